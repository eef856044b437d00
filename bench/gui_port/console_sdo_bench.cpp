// For comparison with the port's sdoUpload: the console tool's SDO path
// against the simulated board, through Pimbry and through Ostrel. A round
// trip runs from the request to the reply's text on the tool's terminal: the
// tool's send path, the server, its sink and its console writer, standard
// output on a pseudo-terminal. The measuring thread waits for that text in
// poll, it does not spin. Its own program: the console tool and the port
// each have a sink class of the same name.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/gui_port/bench_env.h"
#include "bench/gui_port/round_trip_stats.h"
#include "console_tool/console_output.h"
#include "console_tool/console_state.h"
#include "console_tool/server_connection.h"

namespace {

// Standard output on a pseudo-terminal whose other side this thread reads.
class Terminal {
 public:
  Terminal() {
    std::fflush(stdout);
    int slave = -1;
    if (openpty(&master_, &slave, nullptr, nullptr, nullptr) != 0)
      return;
    saved_ = dup(1);
    dup2(slave, 1);
    close(slave);
  }
  ~Terminal() {
    if (saved_ < 0)
      return;
    flushConsoleOutput();
    std::fflush(stdout);
    dup2(saved_, 1);
    close(saved_);
    close(master_);
  }
  bool ok() const { return saved_ >= 0; }

  // Reads the terminal until `needle` has come, at most `limit`; whatever
  // came before it is dropped.
  bool waitFor(const std::string& needle, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      const std::size_t at = text_.find(needle);
      if (at != std::string::npos) {
        text_.erase(0, at + needle.size());
        return true;
      }
      if (text_.size() >= needle.size())
        text_.erase(0, text_.size() - needle.size() + 1);  // a needle split between reads
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd p{master_, POLLIN, 0};
      if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count()) + 1) <= 0)
        return false;
      char chunk[4096];
      const ssize_t n = read(master_, chunk, sizeof chunk);
      if (n <= 0)
        return false;
      text_.append(chunk, static_cast<std::size_t>(n));
    }
  }

 private:
  int master_ = -1;
  int saved_ = -1;
  std::string text_;
};

// range(0): round trips; range(1): 0 Pimbry, 1 Ostrel.
void BM_ConsoleSdoRoundTrip(benchmark::State& state) {
  const bool ostrel = state.range(1) == 1;
  state.SetLabel(ostrel ? "Ostrel" : "Pimbry");
  Terminal terminal;
  if (!terminal.ok()) {
    state.SkipWithError("no pseudo-terminal");
    return;
  }
  busName = ostrel ? "NICANserver+:can1" : "KVCANserver+:1";
  openServer(busName);
  const bool opened = initialiseBus(busName, "125000") == 0;
  std::string error;
  auto board = opened ? gui_port_bench::Board::start(1, 16, error) : nullptr;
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
    state.counters["median_us"] = r.median_us;
    state.counters["p99_us"] = r.p99_us;
    state.counters["failed"] = failed;
  }
  board.reset();
  closeServer();
  if (!started)
    state.SkipWithError(opened ? error.c_str() : "bus did not open");
}
BENCHMARK(BM_ConsoleSdoRoundTrip)
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return gui_port_bench::runBenchmarks(argc, argv, "gui-port-console", PIMBRY_PATH, OSTREL_PATH);
}
