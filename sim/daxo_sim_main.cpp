// daxo-sim: simulated DAXO boards on a virtual CAN bus, until SIGINT or
// SIGTERM.
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "sim/bus_runner.h"
#include "sim/sim_options.h"

// Runs the simulator from the command line. A parse error prints the message and the usage and
// exits 2; help prints the usage and exits 0. All nodes share one parameter store: in memory, or
// from a file whose failed open exits 1. Each node gets the same version, silence, abort and delay
// options. SIGINT and SIGTERM are blocked before BusRunner::start so the started threads inherit
// the mask. The running line is flushed so it shows at once even when stdout is a pipe. The
// program then waits in sigwait, stops the runner and exits 0.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const auto parsed = daxo::parseSimOptions(args);
  if (!parsed) {
    std::fprintf(stderr, "daxo-sim: %s\n%s", parsed.message().c_str(), daxo::simUsage().c_str());
    return 2;
  }
  const daxo::SimOptions& options = *parsed;
  if (options.help) {
    std::fputs(daxo::simUsage().c_str(), stdout);
    return 0;
  }

  std::shared_ptr<daxo::ParameterStore> store;
  if (options.storePath.empty()) {
    store = std::make_shared<daxo::MemoryStore>();
  } else {
    auto file = daxo::FileStore::open(options.storePath);
    if (!file) {
      std::fprintf(stderr, "daxo-sim: %s\n", file.message().c_str());
      return 1;
    }
    store = std::move(file).value();
  }

  // The node threads inherit this mask, so the signals reach only sigwait.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  std::vector<daxo::NodeSpec> nodes;
  for (std::uint8_t id : options.nodes) {
    daxo::NodeSpec spec;
    spec.nodeId = id;
    spec.options.version = options.version;
    spec.options.silent = options.silent;
    spec.options.aborts = options.aborts;
    spec.options.delay = daxo::Millis(options.delayMs);
    spec.options.store = store;
    nodes.push_back(std::move(spec));
  }
  velnor::Result<std::unique_ptr<daxo::BusRunner>> started =
      daxo::BusRunner::start(options.bus, nodes);
  if (!started.ok()) {
    std::fprintf(stderr, "daxo-sim: %s\n", started.message().c_str());
    return 1;
  }
  std::unique_ptr<daxo::BusRunner> runner = std::move(started).value();

  std::string list;
  for (std::uint8_t id : options.nodes) {
    list += " " + std::to_string(id);
  }
  std::printf("daxo-sim: running node%s%s on bus %d\n", options.nodes.size() > 1 ? "s" : "",
              list.c_str(), options.bus);
  std::fflush(stdout);

  int signal = 0;
  sigwait(&signals, &signal);
  runner->stop();
  std::printf("daxo-sim: stopped (%s)\n", signal == SIGINT ? "SIGINT" : "SIGTERM");
  return 0;
}
