// What the port benchmarks share: a private bus prefix and registry for the
// process, server registration, and a view that only counts lines.
#pragma once

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <string>

#include "bench/common/sender_process.h"
#include "gui_tool/port/port_view.h"

namespace gui_port_bench {

// Sets VELNOR_VCAN_PREFIX and VELNOR_REGISTRY to names of this process
// (tag in them) and registers the server libraries at `library` and
// `second` (each may be null). Aborts when registration fails.
void setUpProcess(const char* tag, const char* library, const char* second = nullptr);
// Removes the registry file and the buses 0 and 1.
void tearDownProcess();
// A benchmark program's main: sets the process up as setUpProcess does,
// runs the benchmarks the command line names, then tears down.
int runBenchmarks(int argc, char** argv, const char* tag, const char* library,
                  const char* second = nullptr);

// A simulated board with one node on a virtual bus, stopped when it goes
// (kept apart from the console tool's headers, whose globals clash).
class Board {
 public:
  // Null and a reason in error when the board cannot start.
  static std::unique_ptr<Board> start(int bus, int nodeId, std::string& error);
  ~Board();

 private:
  struct Impl;
  explicit Board(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Other traffic beside a round trip: kOtherTrafficRate PDOs a second of node
// 5 (285h) on `bus`, evenly spaced, from a sender process pinned to a core of
// its own, until stopped. Reported as the benchmark's traffic_* counters.
inline constexpr std::uint32_t kOtherTrafficRate = 20000;
class OtherTraffic {
 public:
  // Null and a reason in error when the sender does not start.
  static std::unique_ptr<OtherTraffic> start(int bus, std::string& error);
  // Stops the feed and reports what it offered, what the bus refused and
  // how many frames went late.
  void stopAndReport(benchmark::State& state);

 private:
  velnor_bench::SenderProcess sender_;
};

class CountingView final : public IPortView {
 public:
  void appendLine(const char* text, LineKind kind) override {
    // Touch the text as a real view would copy it.
    bytes.fetch_add(text[0] != '\0' ? 1 : 0, std::memory_order_relaxed);
    lines[kind < 0 || kind > 2 ? 2 : kind].fetch_add(1, std::memory_order_release);
  }
  void refreshNodeList() override {}
  int selectedNodeId() override { return -1; }
  std::atomic<unsigned long> lines[3] = {0, 0, 0};
  std::atomic<unsigned long> bytes{0};
};

}  // namespace gui_port_bench
