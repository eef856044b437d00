// The console tool as it runs: the real kestrune program, in a process of
// its own on bus 0 through the Pimbry server, fed by the paced sender in a
// process of its own pinned to another core, each frame at its due time
// (47.6 us apart at 21,000 frames/s). The tool's CPU is read from /proc of
// its process alone, per thread (/proc/<pid>/task/*/stat); an idle baseline
// of the same process and length, with no traffic, comes first, and the fed
// run's CPU less the baseline's, over the frames delivered, is the tool's
// CPU per frame. Standard output goes to /dev/null or to a pseudo-terminal
// that this process drains as a terminal window would (the drain's CPU is
// the terminal's, not the tool's).
//
//   kestrune_process_bench [--out null|pty] [--rate FRAMES_PER_S] [--seconds S]
//                          [--runs N] [--tool-cpu N] [--sender-cpu N] [--feed even|bursty]
//
// Defaults: /dev/null, 21000 frames/s (a full 1 Mbit/s bus) for 30 s, one
// run, the tool on no core of its own, the sender on the highest core this
// process may use ($VELNOR_BENCH_SENDER_CPU). It reports the frames offered,
// refused by the bus, delivered to the tool and lost apart; the pty case also
// the frames shown. min/median/max of the runs close the report:
//
//   build-release/bin/kestrune_process_bench --out null --runs 3 --tool-cpu 2 --sender-cpu 3
//   build-release/bin/kestrune_process_bench --out pty --runs 3 --tool-cpu 2 --sender-cpu 3
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/paced_sender.h"
#include "bench/common/run_spread.h"
#include "bench/common/sender_process.h"
#include "bench/common/thread_cpu.h"
#include "platform/vcan/vcan.h"
#include "tests/support/child_process.h"

namespace {

struct Options {
  bool pty = false;
  std::uint32_t rate = 21000;
  int seconds = 30;
  int runs = 1;
  int toolCpu = -1;
  int senderCpu = -1;
  std::string feed = "even";
};

// A mix of traffic: an expedited SDO reply, a PDO and a heartbeat.
const std::vector<std::string> kMix = {"590:4300100091010F00", "290:1027204E3075409C", "710:05"};

// Drains the tool's terminal, counting the frames it shows.
class TerminalReader {
 public:
  explicit TerminalReader(int master) : master_(master), thread_([this] { run(); }) {}
  ~TerminalReader() {
    stop_ = true;
    thread_.join();
  }
  std::uint64_t framesShown() const { return frames_.load(); }

 private:
  void run() {
    static const std::string kMark = "Recvd msg#";
    std::string carry;
    char chunk[65536];
    while (!stop_) {
      pollfd fd{master_, POLLIN, 0};
      if (poll(&fd, 1, 50) <= 0)
        continue;
      const ssize_t n = read(master_, chunk, sizeof chunk);
      if (n <= 0)
        break;
      carry.append(chunk, static_cast<std::size_t>(n));
      std::size_t at = 0, found = 0;
      while ((found = carry.find(kMark, at)) != std::string::npos) {
        frames_.fetch_add(1);
        at = found + kMark.size();
      }
      // Keep a tail that may hold the start of a mark.
      carry.erase(0, std::max(at, carry.size() > kMark.size() ? carry.size() - kMark.size() : 0));
    }
  }
  int master_;
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> frames_{0};
  std::thread thread_;
};

struct Share {
  double cpuSeconds = 0, seconds = 0;
  std::uint64_t contextSwitches = 0;
};

// The tool's CPU and context switches over `length`, per thread on stderr
// when `print`.
Share measure(pid_t pid, std::chrono::duration<double> length, bool print,
              const std::function<void()>& during = nullptr) {
  const auto before = velnor_bench::sampleProcess(pid);
  const auto begin = std::chrono::steady_clock::now();
  if (during)
    during();
  else
    std::this_thread::sleep_for(length);
  const auto after = velnor_bench::sampleProcess(pid);
  Share share;
  share.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  share.cpuSeconds = after.cpuSeconds - before.cpuSeconds;
  for (const velnor_bench::ThreadUsage& t : velnor_bench::threadUsage(before, after)) {
    share.contextSwitches += t.contextSwitches;
    if (print && t.cpuSeconds > 0)
      std::fprintf(stderr, "    thread %d (%s): %.3f s CPU, %llu context switches\n", t.tid,
                   t.name.c_str(), t.cpuSeconds,
                   static_cast<unsigned long long>(t.contextSwitches));
  }
  return share;
}

// The tool's participant on bus 0, once it is on the bus.
std::optional<vcan::ParticipantInfo> toolOnBus(vcan::Bus& bus, pid_t pid) {
  for (const vcan::ParticipantInfo& p : bus.participants()) {
    if (p.pid == pid && p.status.on_bus)
      return p;
  }
  return std::nullopt;
}

struct RunFigures {
  std::uint64_t offered = 0, refused = 0, delivered = 0, lost = 0, shown = 0, late = 0;
  bool pinned = false;
  double idlePct = 0, fedPct = 0, usPerFrame = 0, idleWakeups = 0, fedWakeups = 0;
};

bool runOnce(const Options& options, RunFigures& figures) {
  std::vector<std::string> argv;
  if (options.toolCpu >= 0)
    argv = {"taskset", "-c", std::to_string(options.toolCpu)};
  argv.insert(argv.end(), {KESTRUNE_PATH, "KVCANserver+:0", "1000000"});
  velnor_test::ChildOptions childOptions;
  childOptions.on_terminal = options.pty;
  velnor_test::ChildProcess tool;
  std::string error;
  if (!tool.start(argv, childOptions, &error)) {
    std::fprintf(stderr, "kestrune_process_bench: kestrune did not start: %s\n", error.c_str());
    return false;
  }
  std::optional<TerminalReader> terminal;
  if (options.pty)
    terminal.emplace(tool.terminal());
  auto bus = vcan::Bus::open(0, &error);
  std::optional<vcan::ParticipantInfo> on;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (bus && !(on = toolOnBus(*bus, tool.pid())) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (!on) {
    std::fprintf(stderr, "kestrune_process_bench: kestrune did not come onto bus 0\n");
    return false;
  }
  const auto length = std::chrono::duration<double>(options.seconds);
  std::this_thread::sleep_for(std::chrono::seconds(1));  // its start-up over
  const Share idle = measure(tool.pid(), length, false);

  velnor_bench::SenderProcess sender;
  if (!sender.start(PACED_SENDER_PATH,
                    velnor_bench::senderArgs(0, options.rate, options.seconds, options.senderCpu,
                                             kMix, false, options.feed.c_str()),
                    error)) {
    std::fprintf(stderr, "kestrune_process_bench: %s\n", error.c_str());
    return false;
  }
  const vcan::Counters before = toolOnBus(*bus, tool.pid()).value_or(*on).counters;
  velnor_bench::SenderFigures sent;
  bool finished = false;
  const std::uint64_t shownBefore = terminal ? terminal->framesShown() : 0;
  const Share fed = measure(tool.pid(), length, true, [&] {
    sender.go();
    finished = sender.finish(sent);
    // What is on its way still comes: the tool has it all when its counts
    // stand still.
    std::uint64_t last = ~0ull;
    for (int i = 0; i < 100; ++i) {
      const auto p = toolOnBus(*bus, tool.pid());
      const std::uint64_t now = p ? p->counters.received + p->counters.lost : 0;
      if (now >= before.received + before.lost + sent.written() || now == last)
        break;
      last = now;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the writer's last gap
  });
  if (!finished) {
    std::fprintf(stderr, "kestrune_process_bench: the sender failed\n");
    return false;
  }
  const auto after = toolOnBus(*bus, tool.pid());
  if (!after) {
    std::fprintf(stderr, "kestrune_process_bench: kestrune left the bus\n");
    return false;
  }
  figures.offered = sent.offered;
  figures.refused = sent.refused;
  figures.late = sent.late;
  figures.pinned = sent.pinned;
  figures.delivered = after->counters.received - before.received;
  figures.lost = after->counters.lost - before.lost;
  if (terminal) {
    // The last lines reach the terminal within the writer's gap.
    for (int i = 0; i < 100 && terminal->framesShown() - shownBefore < figures.delivered; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    figures.shown = terminal->framesShown() - shownBefore;
  }
  const double idleScaled = idle.cpuSeconds * fed.seconds / idle.seconds;
  figures.idlePct = 100.0 * idle.cpuSeconds / idle.seconds;
  figures.fedPct = 100.0 * fed.cpuSeconds / fed.seconds;
  figures.usPerFrame = 1e6 * (fed.cpuSeconds - idleScaled) /
                       static_cast<double>(std::max<std::uint64_t>(figures.delivered, 1));
  figures.idleWakeups = static_cast<double>(idle.contextSwitches) / idle.seconds;
  figures.fedWakeups = static_cast<double>(fed.contextSwitches) / fed.seconds;
  tool.signal(SIGTERM);
  tool.wait();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  options.senderCpu = velnor_bench::senderCpu();
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const char* value = argv[i + 1];
    if (name == "--out") {
      options.pty = std::strcmp(value, "pty") == 0;
      if (!options.pty && std::strcmp(value, "null") != 0) {
        std::fprintf(stderr, "kestrune_process_bench: --out takes null or pty\n");
        return 2;
      }
    } else if (name == "--rate") {
      options.rate = static_cast<std::uint32_t>(std::strtoul(value, nullptr, 10));
    } else if (name == "--seconds") {
      options.seconds = std::atoi(value);
    } else if (name == "--runs") {
      options.runs = std::max(1, std::atoi(value));
    } else if (name == "--tool-cpu") {
      options.toolCpu = std::atoi(value);
    } else if (name == "--sender-cpu") {
      options.senderCpu = std::atoi(value);
    } else if (name == "--feed") {
      options.feed = value;
    } else {
      std::fprintf(stderr, "kestrune_process_bench: unknown option %s\n", argv[i]);
      return 2;
    }
  }
  if (options.seconds < 1 || options.rate == 0 ||
      (options.feed != "even" && options.feed != "bursty")) {
    std::fprintf(stderr, "kestrune_process_bench: bad --seconds, --rate or --feed\n");
    return 2;
  }
  const char* tmp = std::getenv("TMPDIR");
  const std::string tag = std::to_string(getpid());
  const std::string registry =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kestrune-process-bench-" + tag;
  setenv("VELNOR_VCAN_PREFIX", ("kes-proc-bench-" + tag + "-").c_str(), 1);
  setenv("VELNOR_REGISTRY", registry.c_str(), 1);
  if (velnor_test::runProgram({REGSVR_PATH, PIMBRY_PATH}) != 0) {
    std::fprintf(stderr, "kestrune_process_bench: Pimbry did not register\n");
    return 1;
  }
  const std::string loadBefore = velnor_bench::loadAverage();
  std::vector<RunFigures> runs;
  bool whole = true;
  for (int run = 1; run <= options.runs; ++run) {
    RunFigures f;
    if (!runOnce(options, f)) {
      whole = false;
      break;
    }
    using ull = unsigned long long;
    std::printf(
        "run %d: %u frames/s for %d s, %s feed, to %s; tool on core %d, sender on core %d (%s)\n"
        "  offered %llu, refused %llu, delivered %llu, lost %llu%s%s, sent late %llu\n"
        "  tool CPU idle %.2f%%, fed %.2f%% of a core; %.2f us per frame; wake-ups idle %.0f/s, "
        "fed %.0f/s\n",
        run, options.rate, options.seconds, options.feed.c_str(),
        options.pty ? "a pseudo-terminal" : "/dev/null", options.toolCpu, options.senderCpu,
        f.pinned ? "pinned" : "NOT pinned", ull(f.offered), ull(f.refused), ull(f.delivered),
        ull(f.lost), options.pty ? ", shown " : "",
        options.pty ? std::to_string(f.shown).c_str() : "", ull(f.late), f.idlePct, f.fedPct,
        f.usPerFrame, f.idleWakeups, f.fedWakeups);
    std::fflush(stdout);
    whole = whole && f.lost == 0 && (!options.pty || f.shown == f.delivered);
    runs.push_back(f);
  }
  std::remove(registry.c_str());
  std::remove((registry + ".lock").c_str());
  vcan::unlinkBus(0);
  if (runs.empty())
    return 1;
  std::printf("%zu run(s); load average before %s, after %s\n", runs.size(), loadBefore.c_str(),
              velnor_bench::loadAverage().c_str());
  velnor_bench::printSpread<double>(
      runs, "tool CPU per frame, us", [](const RunFigures& f) { return f.usPerFrame; }, "%.2f");
  velnor_bench::printSpread<double>(
      runs, "tool CPU fed, % of a core", [](const RunFigures& f) { return f.fedPct; }, "%.2f");
  velnor_bench::printSpread<double>(
      runs, "tool CPU idle, % of a core", [](const RunFigures& f) { return f.idlePct; }, "%.2f");
  velnor_bench::printSpread<double>(
      runs, "tool wake-ups fed, per s", [](const RunFigures& f) { return f.fedWakeups; }, "%.0f");
  velnor_bench::printSpread<unsigned long long>(
      runs, "lost", [](const RunFigures& f) { return f.lost; }, "%llu");
  return whole ? 0 : 3;
}
