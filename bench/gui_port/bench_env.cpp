/*
 * Gives each benchmark process its own bus prefix and registry file, both named with its pid,
 * registers the server libraries, and runs the benchmarks between set-up and tear-down. Board
 * keeps a simulated bus runner behind an opaque Impl and stops it when the Board is destroyed.
 * OtherTraffic drives a separate sender process and turns its figures into counters.
 */
#include "bench/gui_port/bench_env.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/common/paced_sender.h"
#include "platform/com/com.h"
#include "platform/vcan/vcan.h"
#include "sim/bus_runner.h"

namespace gui_port_bench {
namespace {
// Kept so that tearDownProcess removes the same file and its lock file.
std::string g_registry;
}

namespace {

void registerServer(const char* library) {
  // Aborts when the library does not load, lacks DllRegisterServer, or its call does not return
  // S_OK. The handle stays open.
  void* handle = dlopen(library, RTLD_NOW);
  if (handle == nullptr)
    std::abort();
  auto reg = reinterpret_cast<DllRegisterServerFn>(dlsym(handle, "DllRegisterServer"));
  if (reg == nullptr || reg() != S_OK)
    std::abort();
}

}  // namespace

void setUpProcess(const char* tag, const char* library, const char* second) {
  const std::string pid = std::to_string(getpid());
  setenv("VELNOR_VCAN_PREFIX", (std::string(tag) + "-bench-" + pid + "-").c_str(), 1);
  g_registry =
      (std::filesystem::temp_directory_path() / (std::string(tag) + "-bench-registry-" + pid))
          .string();
  // Both variables are set before CoInitializeEx and registration, so anything those read from the
  // environment already sees this process's names.
  setenv("VELNOR_REGISTRY", g_registry.c_str(), 1);
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  for (const char* server : {library, second}) {
    if (server != nullptr)
      registerServer(server);
  }
}

std::unique_ptr<OtherTraffic> OtherTraffic::start(int bus, std::string& error) {
  auto traffic = std::make_unique<OtherTraffic>();
  const std::vector<std::string> args = velnor_bench::senderArgs(
      bus, kOtherTrafficRate, 0, velnor_bench::senderCpu(), {"285:0000000000000000"}, true);
  if (!traffic->sender_.start(PACED_SENDER_PATH, args, error))
    return nullptr;
  // go is reached only after start succeeded; on failure the object is dropped and null returned.
  traffic->sender_.go();
  return traffic;
}

void OtherTraffic::stopAndReport(benchmark::State& state) {
  sender_.stop();
  velnor_bench::SenderFigures figures;
  // When the sender's figures cannot be collected, the benchmark is marked failed and no traffic
  // counters are written.
  if (!sender_.finish(figures)) {
    state.SkipWithError("the other traffic's sender failed");
    return;
  }
  state.counters["traffic_offered"] = static_cast<double>(figures.offered);
  state.counters["traffic_refused"] = static_cast<double>(figures.refused);
  state.counters["traffic_late"] = static_cast<double>(figures.late);
  state.counters["traffic_pinned"] = figures.pinned ? 1 : 0;
}

struct Board::Impl {
  std::unique_ptr<daxo::BusRunner> runner;
};

Board::Board(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Board::~Board() {
  // impl_ is never null here, because start builds a Board only after the runner has started.
  impl_->runner->stop();
}

std::unique_ptr<Board> Board::start(int bus, int nodeId, std::string& error) {
  auto impl = std::make_unique<Impl>();
  velnor::Result<std::unique_ptr<daxo::BusRunner>> runner =
      daxo::BusRunner::start(bus, {daxo::NodeSpec{static_cast<std::uint8_t>(nodeId), {}}});
  if (!runner.ok()) {
    error = runner.message();
    return nullptr;
  }
  impl->runner = std::move(runner).value();
  return std::unique_ptr<Board>(new Board(std::move(impl)));
}

void tearDownProcess() {
  vcan::unlinkBus(0);
  vcan::unlinkBus(1);
  std::remove(g_registry.c_str());
  std::remove((g_registry + ".lock").c_str());
}

int runBenchmarks(int argc, char** argv, const char* tag, const char* library, const char* second) {
  setUpProcess(tag, library, second);
  benchmark::Initialize(&argc, argv);
  // Returns 1 before any benchmark runs when arguments remain that the library did not use.
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  tearDownProcess();
  return 0;
}

}  // namespace gui_port_bench
