// For comparison with the port's sdoUpload: the console tool's SDO path
// (its send path through Pimbry and its sink) against the simulated board.
// A round trip ends when the tool's sink has counted the reply, as the
// port's ends when its capture has taken it. Its own program: the console
// tool and the port each have a sink class of the same name.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "bench/gui_port/bench_env.h"
#include "bench/gui_port/round_trip_stats.h"
#include "console_tool/console_state.h"
#include "console_tool/server_connection.h"

namespace {

void BM_ConsoleSdoRoundTrip(benchmark::State& state) {
  // The tool prints every frame; that goes to /dev/null here.
  std::fflush(stdout);
  const int saved = dup(1);
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  close(null);
  busName = "KVCANserver+:1";
  openServer(busName);
  const bool opened = initialiseBus(busName, "125000") == 0;
  std::string error;
  auto board = opened ? gui_port_bench::Board::start(1, 16, error) : nullptr;
  const bool started = board != nullptr;
  const int requests = static_cast<int>(state.range(0));
  for (auto _ : state) {
    if (!board)
      break;
    std::vector<double> us;
    us.reserve(static_cast<std::size_t>(requests));
    int failed = 0;
    // The board's boot-up first, so it is not taken for a reply.
    const auto bootDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (rxCount.load() == 0 && std::chrono::steady_clock::now() < bootDeadline)
      std::this_thread::yield();
    const std::uint8_t request[8] = {0x40, 0x00, 0x10, 0x00, 0, 0, 0, 0};
    for (int i = 0; i < requests; ++i) {
      const int before = rxCount.load();
      const auto t0 = std::chrono::steady_clock::now();
      sendFrame(16, 0x600, 0, 8, request);
      auto t1 = t0;
      while (rxCount.load() == before) {
        t1 = std::chrono::steady_clock::now();
        if (t1 - t0 > std::chrono::milliseconds(2500))
          break;
      }
      if (rxCount.load() == before) {
        ++failed;
        continue;
      }
      t1 = std::chrono::steady_clock::now();
      us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    const gui_port_bench::RoundTrips r = gui_port_bench::summarise(us);
    state.counters["median_us"] = r.median_us;
    state.counters["p99_us"] = r.p99_us;
    state.counters["failed"] = failed;
  }
  board.reset();
  closeServer();
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  if (!started)
    state.SkipWithError(opened ? error.c_str() : "bus did not open");
}
BENCHMARK(BM_ConsoleSdoRoundTrip)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return gui_port_bench::runBenchmarks(argc, argv, "gui-port-console", PIMBRY_PATH);
}
