// For comparison with the port's sdoUpload: the console tool's SDO path
// against the simulated board, through Pimbry and through Ostrel. A round
// trip runs from the request to the reply's text on the tool's terminal: the
// tool's send path, the server, its sink and its console writer, standard
// output on a pseudo-terminal. The measuring thread waits for that text in
// poll, it does not spin. Its own program: the console tool and the port
// each have a sink class of the same name.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "bench/common/pty_stdout.h"
#include "bench/gui_port/bench_env.h"
#include "bench/gui_port/round_trip_stats.h"
#include "console_tool/console_output.h"
#include "console_tool/console_state.h"
#include "console_tool/server_connection.h"

namespace {

// range(0): round trips; range(1): 0 Pimbry, 1 Ostrel; range(2): 0 a quiet
// bus, 1 beside a full bus of other traffic (OtherTraffic), whose frames
// the tool shows on its terminal too.
void BM_ConsoleSdoRoundTrip(benchmark::State& state) {
  const bool ostrel = state.range(1) == 1;
  const bool fullBus = state.range(2) == 1;
  state.SetLabel(std::string(ostrel ? "Ostrel" : "Pimbry") + (fullBus ? ", full bus" : ", quiet"));
  velnor_bench::PtyStdout terminal(velnor_bench::PtyStdout::Reader::kCaller, flushConsoleOutput);
  if (!terminal.ok()) {
    state.SkipWithError("no pseudo-terminal");
    return;
  }
  busName = ostrel ? "NICANserver+:can1" : "KVCANserver+:1";
  openServer(busName);
  const bool opened = initialiseBus(busName, "125000") == 0;
  std::string error;
  auto board = opened ? gui_port_bench::Board::start(1, 16, error) : nullptr;
  std::unique_ptr<gui_port_bench::OtherTraffic> traffic;
  if (board && fullBus && !(traffic = gui_port_bench::OtherTraffic::start(1, error)))
    board.reset();
  const bool started = board != nullptr;
  const int requests = static_cast<int>(state.range(0));
  const std::string reply = "COB=SDOserver (580)";
  for (auto _ : state) {
    if (!board)
      break;
    std::vector<double> us;
    us.reserve(static_cast<std::size_t>(requests));
    int failed = 0;
    const std::uint8_t request[8] = {0x40, 0x00, 0x10, 0x00, 0, 0, 0, 0};
    for (int i = 0; i < requests; ++i) {
      const auto t0 = std::chrono::steady_clock::now();
      sendFrame(16, 0x600, 0, 8, request);
      if (!terminal.waitFor(reply, std::chrono::milliseconds(2500))) {
        ++failed;
        continue;
      }
      const auto t1 = std::chrono::steady_clock::now();
      us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    const gui_port_bench::RoundTrips r = gui_port_bench::summarise(us);
    state.counters["round_trips"] = requests;
    state.counters["median_us"] = r.median_us;
    state.counters["p99_us"] = r.p99_us;
    state.counters["failed"] = failed;
  }
  if (traffic)
    traffic->stopAndReport(state);
  board.reset();
  closeServer();
  if (!started)
    state.SkipWithError(opened ? error.c_str() : "bus did not open");
}
BENCHMARK(BM_ConsoleSdoRoundTrip)
    ->Args({10000, 0, 0})
    ->Args({10000, 1, 0})
    ->Args({10000, 0, 1})
    ->Args({10000, 1, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return gui_port_bench::runBenchmarks(argc, argv, "gui-port-console", PIMBRY_PATH, OSTREL_PATH);
}
