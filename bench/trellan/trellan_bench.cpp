// A port window in the "CANopen" format with its log file on, fed from the
// virtual bus through the real Pimbry server as a live bus feeds it: each
// frame at its due time, evenly spaced (47.6 us apart at 21,000 frames/s),
// from a sender process that spins to each due time on a core of its own. How often
// the GUI thread wakes, and so what the window costs, depends on that; a
// feed that sleeps 1 ms and then writes the frames due meanwhile back to back
// wakes it about 20 times less often and makes the window look much cheaper
// than it is. That bursty feed stays as a named case (--feed bursty).
//
// Each run first measures an idle baseline of the same program (the same
// window, format and log, no traffic, the same length), then the fed run.
// It reports what was offered, refused by the bus, shown and logged, dropped
// by the window and lost apart, the CPU share of the program (all its
// threads, the in-process server's among them; not the bench's own thread,
// and the sender runs in a process of its own), of its GUI thread, and, under --ui gtk, of the X
// server (a private Xvfb), each from /proc per thread, the GUI thread's wake-ups per second (its
// voluntary and involuntary context switches), and the peak memory.
//
//   trellan_bench [--rate FRAMES_PER_S] [--seconds S] [--stall-every S] [--runs N]
//                 [--ui headless|gtk] [--feed even|bursty] [--sender-cpu N]
//                 [--tool-cpu N] [--x-cpu N]
//
// Defaults 21000 frames/s (a full 1 Mbit/s bus) for 30 s, even feed, one
// run, the sender on the highest core the bench may use (or
// $VELNOR_BENCH_SENDER_CPU), the program and the X server on no core of
// their own. Each run is a process of its own (the program's
// loop starts once per process); min/median/max of the runs' figures close
// the report. --stall-every blocks the GUI thread every S seconds with an
// SDO Client read of a node that does not answer (2.5 s without handling
// messages), so the window's queue must hold or drop what arrives meanwhile.
//
// The figures for a live bus, 30 s each:
//
//   build-release/bin/trellan_bench --ui gtk --runs 3 --tool-cpu 2 --x-cpu 4 --sender-cpu 3
//   build-release/bin/trellan_bench --ui headless --runs 3 --tool-cpu 2 --sender-cpu 3
//
// (--seconds 3 for a quick run while developing.)
#include <sched.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/paced_sender.h"
#include "bench/common/run_spread.h"
#include "bench/common/sender_process.h"
#include "bench/common/thread_cpu.h"
#include "tests/gui_tool/app/in_process_trellan.h"
#include "tests/platform/ui/gtk/xvfb_display.h"

namespace automation = velnor::ui::automation;
using trellan_test::InProcessTrellan;

namespace {

long peakKib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) {
      return std::atol(line.c_str() + 6);
    }
  }
  return -1;
}

struct LogCounts {
  std::uint64_t frames = 0, dropped = 0, dropReports = 0, other = 0;
};

LogCounts countLog(const std::string& path) {
  LogCounts counts;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (line.find("PDO1-Tx, Node ID = 01") != std::string::npos) {
      ++counts.frames;
    } else if (const auto at = line.find(" lines dropped"); at != std::string::npos) {
      ++counts.dropReports;
      counts.dropped += std::strtoull(line.c_str() + line.find(": ") + 2, nullptr, 10);
    } else {
      ++counts.other;
    }
  }
  return counts;
}

std::vector<std::string> lastLogLines(const std::string& path, std::size_t n) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    lines.push_back(std::move(line));
    if (lines.size() > 2 * n) {
      lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(n));
    }
  }
  if (lines.size() > n) {
    lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(n));
  }
  return lines;
}

struct Options {
  std::uint32_t rate = 21000;
  int seconds = 30;
  int stallEvery = 0;
  int runs = 1;
  std::string ui = "headless";
  velnor_bench::Feed feed = velnor_bench::Feed::kEven;
  int senderCpu = -1;
  int toolCpu = -1;   // the run's process, the program's threads with it
  int xCpu = -1;      // the private display's server
  pid_t xServer = 0;  // the private display's server under gtk
};

// The figures of one run, sent from the run's process to the parent.
// CPU shares in % of a core, wake-ups per second.
struct Load {
  double program = 0, gui = 0, xServer = 0, guiWakeups = 0;
};

struct RunFigures {
  std::uint64_t offered = 0, refused = 0, logged = 0, dropped = 0, dropReports = 0, other = 0,
                lost = 0, late = 0;
  bool pinned = false;
  Load idle, fed;
  long peakBeforeKib = 0, peakKib = 0;
  bool listMatchesLog = false;
  int stalls = 0;
};

// The program's and the X server's CPU from /proc between its making and
// load(): the program is this process less the threads in `others`.
class Sampler {
 public:
  Sampler(pid_t self, pid_t xServer)
      : self_(self),
        xServer_(xServer),
        begin_(std::chrono::steady_clock::now()),
        program_(velnor_bench::sampleProcess(self)),
        x_(xServer != 0 ? velnor_bench::sampleProcess(xServer) : velnor_bench::ProcessSample{}) {}

  Load load(pid_t gui, const std::vector<pid_t>& others) const {
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin_).count();
    const velnor_bench::ProcessSample program = velnor_bench::sampleProcess(self_);
    Load load;
    double cpu = program.cpuSeconds - program_.cpuSeconds;
    for (const velnor_bench::ThreadUsage& t : velnor_bench::threadUsage(program_, program)) {
      if (std::find(others.begin(), others.end(), t.tid) != others.end()) {
        cpu -= t.cpuSeconds;
      } else if (t.tid == gui) {
        load.gui = 100.0 * t.cpuSeconds / wall;
        load.guiWakeups = static_cast<double>(t.contextSwitches) / wall;
      }
    }
    load.program = 100.0 * cpu / wall;
    if (xServer_ != 0) {
      load.xServer =
          100.0 * (velnor_bench::sampleProcess(xServer_).cpuSeconds - x_.cpuSeconds) / wall;
    }
    return load;
  }

 private:
  pid_t self_, xServer_;
  std::chrono::steady_clock::time_point begin_;
  velnor_bench::ProcessSample program_, x_;
};

// One run in this process; false when the program or the sender did not
// come up.
bool runOnce(const Options& options, RunFigures& figures) {
  const char* tmp = std::getenv("TMPDIR");
  const std::string dir =
      std::string(tmp != nullptr ? tmp : "/tmp") + "/trellan-bench-" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  const std::string log = dir + "/bench.log";
  bool fed = false;
  {
    InProcessTrellan trellan;
    if (!trellan.start(dir, REGSVR_PATH, PIMBRY_PATH, options.ui.c_str())) {
      std::fprintf(stderr, "trellan_bench: the program did not start\n");
      return false;
    }
    HWND port = trellan.openPort0();
    automation::choose(port, 1010, 1);  // "CANopen"
    trellan.setLogging(port, log, true);
    HWND sdo = nullptr;
    if (options.stallEvery > 0) {
      automation::clickMenu(port, 40030);
      automation::waitIdle(30000);
      sdo = automation::findWindow("SDO Client");
      automation::replaceText(sdo, 1020, "99");
      automation::replaceText(sdo, 1021, "1000");
      automation::setStandingBoxAnswer(IDOK);
    }
    automation::waitIdle(30000);
    figures.peakBeforeKib = peakKib();
    const pid_t self = getpid();
    const std::vector<pid_t> bench = {velnor_bench::currentThreadId()};
    const auto length = std::chrono::seconds(options.seconds);

    // Idle: the same program and setup, no traffic, the same length.
    Sampler idle(self, options.xServer);
    std::this_thread::sleep_for(length);
    figures.idle = idle.load(trellan.guiThreadId(), bench);

    // PDO1-Tx frames of node 1 with a running count in their data, from a
    // sender process of its own: this process's CPU is the program's.
    velnor_bench::SenderProcess sender;
    std::string error;
    if (!sender.start(PACED_SENDER_PATH,
                      velnor_bench::senderArgs(0, options.rate, options.seconds, options.senderCpu,
                                               {"181:0000000000000000"}, true,
                                               velnor_bench::feedName(options.feed)),
                      error)) {
      std::fprintf(stderr, "trellan_bench: %s\n", error.c_str());
      trellan.closePort(port);
      std::filesystem::remove_all(dir);
      return false;
    }
    fed = true;
    Sampler feeding(self, options.xServer);
    const auto begin = std::chrono::steady_clock::now();
    sender.go();
    for (int second = 1; second <= options.seconds; ++second) {
      std::this_thread::sleep_until(begin + std::chrono::seconds(second));
      if (options.stallEvery > 0 && second % options.stallEvery == 0 && second < options.seconds) {
        automation::click(sdo, 1024);
        ++figures.stalls;
      }
    }
    velnor_bench::SenderFigures sent;
    const bool finished = sender.finish(sent);
    // The shares are those of the feeding time; what the window still has
    // to show after it is little unless it fell behind, which the lost and
    // dropped counts tell.
    figures.fed = feeding.load(trellan.guiThreadId(), bench);
    if (!finished) {
      std::fprintf(stderr, "trellan_bench: the sender failed\n");
      trellan.closePort(port);
      std::filesystem::remove_all(dir);
      return false;
    }
    figures.offered = sent.offered;
    figures.refused = sent.refused;
    figures.late = sent.late;
    figures.pinned = sent.pinned;
    // Let the receive path and the window finish what is under way.
    std::uint64_t lines = 0;
    for (int steady = 0; steady < 3;) {
      automation::waitIdle(30000);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      const std::uint64_t now = trellan_test::countLines(log);
      steady = now == lines ? steady + 1 : 0;
      lines = now;
    }
    const LogCounts counts = countLog(log);
    figures.logged = counts.frames;
    figures.dropped = counts.dropped;
    figures.dropReports = counts.dropReports;
    figures.other = counts.other;
    // Frames the bus took that the window never got: lost on the way (the
    // server's receive queue overrun), which the window cannot see.
    const std::uint64_t taken = figures.offered - figures.refused;
    figures.lost = taken - std::min(taken, counts.frames + counts.dropped);
    // Every handled line is logged and then added to the list, which keeps
    // the newest 100: shown and logged agree when the list is the log's tail.
    const auto list = automation::control(port, 1008);
    figures.listMatchesLog =
        list && list->items.size() == 100 && lastLogLines(log, 100) == list->items;
    figures.peakKib = peakKib();
    trellan.closePort(port);
  }
  std::filesystem::remove_all(dir);
  return fed;
}

void printRun(const Options& options, const RunFigures& f) {
  using ull = unsigned long long;
  std::printf(
      "rate %u frames/s for %d s, %s feed (CANopen format, log file on, %s), %d GUI stalls of "
      "2.5 s\n",
      options.rate, options.seconds, velnor_bench::feedName(options.feed), options.ui.c_str(),
      f.stalls);
  std::printf("  offered %llu, refused by the bus %llu; sent late (>100 us) %llu; sender %s\n",
              ull(f.offered), ull(f.refused), ull(f.late),
              f.pinned ? "pinned to its core" : "NOT pinned");
  std::printf(
      "  shown and logged frame lines %llu (list = newest lines of the log: %s); dropped by "
      "the window %llu in %llu reports; other status lines %llu\n",
      ull(f.logged), f.listMatchesLog ? "yes" : "NO", ull(f.dropped), ull(f.dropReports),
      ull(f.other));
  std::printf("  lost (taken by the bus, neither logged nor reported by the window) %llu\n",
              ull(f.lost));
  const auto load = [&](const char* what, const Load& l) {
    std::printf(
        "  %s: program (all its threads) %.1f%% of a core, its GUI thread %.1f%%, "
        "GUI wake-ups %.0f/s",
        what, l.program, l.gui, l.guiWakeups);
    if (options.xServer != 0) {
      std::printf(", X server %.1f%%", l.xServer);
    }
    std::printf("\n");
  };
  load("idle", f.idle);
  load("fed ", f.fed);
  std::printf("  peak memory (VmHWM) %ld KiB before feeding, %ld KiB after\n", f.peakBeforeKib,
              f.peakKib);
  std::fflush(stdout);
}

// Pins every thread of `pid` (0: this process, before it has threads of its
// own) to `cpu`; nothing for -1.
void pinTo(pid_t pid, int cpu) {
  if (cpu < 0) {
    return;
  }
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  if (pid == 0) {
    sched_setaffinity(0, sizeof one, &one);
    return;
  }
  std::error_code error;
  for (const auto& task :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    sched_setaffinity(static_cast<pid_t>(std::atol(task.path().filename().c_str())), sizeof one,
                      &one);
  }
}

// Runs one measurement in a child process, which prints it; its figures
// come back through a pipe.
bool runInChild(const Options& options, RunFigures& figures) {
  int channel[2];
  if (pipe(channel) != 0) {
    return false;
  }
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid < 0) {
    close(channel[0]);
    close(channel[1]);
    return false;
  }
  if (pid == 0) {
    close(channel[0]);
    // Before the program starts a thread: they all inherit the core.
    pinTo(0, options.toolCpu);
    RunFigures mine;
    const bool ok = runOnce(options, mine);
    if (ok) {
      printRun(options, mine);
      const ssize_t n = write(channel[1], &mine, sizeof mine);
      (void)n;
    }
    _exit(ok ? 0 : 1);
  }
  close(channel[1]);
  const ssize_t n = read(channel[0], &figures, sizeof figures);
  close(channel[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return n == static_cast<ssize_t>(sizeof figures) && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  options.senderCpu = velnor_bench::senderCpu();
  std::string feed = "even";
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--rate") == 0) {
      options.rate = static_cast<std::uint32_t>(std::strtoul(argv[i + 1], nullptr, 10));
    } else if (std::strcmp(argv[i], "--seconds") == 0) {
      options.seconds = std::atoi(argv[i + 1]);
    } else if (std::strcmp(argv[i], "--stall-every") == 0) {
      options.stallEvery = std::atoi(argv[i + 1]);
    } else if (std::strcmp(argv[i], "--runs") == 0) {
      options.runs = std::max(1, std::atoi(argv[i + 1]));
    } else if (std::strcmp(argv[i], "--ui") == 0) {
      options.ui = argv[i + 1];
    } else if (std::strcmp(argv[i], "--feed") == 0) {
      feed = argv[i + 1];
    } else if (std::strcmp(argv[i], "--sender-cpu") == 0) {
      options.senderCpu = std::atoi(argv[i + 1]);
    } else if (std::strcmp(argv[i], "--tool-cpu") == 0) {
      options.toolCpu = std::atoi(argv[i + 1]);
    } else if (std::strcmp(argv[i], "--x-cpu") == 0) {
      options.xCpu = std::atoi(argv[i + 1]);
    }
  }
  if (options.ui != "headless" && options.ui != "gtk") {
    std::fprintf(stderr, "trellan_bench: --ui takes headless or gtk\n");
    return 2;
  }
  if (feed != "even" && feed != "bursty") {
    std::fprintf(stderr, "trellan_bench: --feed takes even or bursty\n");
    return 2;
  }
  options.feed = feed == "even" ? velnor_bench::Feed::kEven : velnor_bench::Feed::kBursty;
  if (options.seconds < 1 || options.rate == 0) {
    std::fprintf(stderr, "trellan_bench: --seconds and --rate take a number above 0\n");
    return 2;
  }
  // One display for all runs; each run counts its server's CPU from its own
  // start to its end.
  velnor::ui::test::XvfbDisplay display;
  if (options.ui == "gtk") {
    std::string error;
    if (!display.start(&error)) {
      std::fprintf(stderr, "trellan_bench: %s\n", error.c_str());
      return 1;
    }
    setenv("NO_AT_BRIDGE", "1", 1);  // no accessibility bus for a bench
    options.xServer = display.pid();
    pinTo(options.xServer, options.xCpu);
  }
  const std::string load_before = velnor_bench::loadAverage();
  std::vector<RunFigures> runs;
  for (int run = 1; run <= options.runs; ++run) {
    RunFigures figures;
    if (!runInChild(options, figures)) {
      std::fprintf(stderr, "trellan_bench: run %d failed\n", run);
      return 1;
    }
    runs.push_back(figures);
  }
  using ull = unsigned long long;
  std::printf("%d run(s) at %u frames/s, %s feed; load average before %s, after %s\n", options.runs,
              options.rate, velnor_bench::feedName(options.feed), load_before.c_str(),
              velnor_bench::loadAverage().c_str());
  velnor_bench::printSpread<ull>(
      runs, "offered", [](const RunFigures& f) { return f.offered; }, "%llu");
  velnor_bench::printSpread<ull>(
      runs, "shown and logged", [](const RunFigures& f) { return f.logged; }, "%llu");
  velnor_bench::printSpread<ull>(
      runs, "dropped by the window (reported)", [](const RunFigures& f) { return f.dropped; },
      "%llu");
  velnor_bench::printSpread<ull>(
      runs, "lost (not logged, not reported)", [](const RunFigures& f) { return f.lost; }, "%llu");
  velnor_bench::printSpread<ull>(
      runs, "refused by the bus", [](const RunFigures& f) { return f.refused; }, "%llu");
  velnor_bench::printSpread<double>(
      runs, "program CPU fed, % of a core", [](const RunFigures& f) { return f.fed.program; },
      "%.1f");
  velnor_bench::printSpread<double>(
      runs, "program CPU idle, % of a core", [](const RunFigures& f) { return f.idle.program; },
      "%.1f");
  velnor_bench::printSpread<double>(
      runs, "GUI thread CPU fed, % of a core", [](const RunFigures& f) { return f.fed.gui; },
      "%.1f");
  velnor_bench::printSpread<double>(
      runs, "GUI thread CPU idle, % of a core", [](const RunFigures& f) { return f.idle.gui; },
      "%.1f");
  velnor_bench::printSpread<double>(
      runs, "GUI wake-ups fed, per s", [](const RunFigures& f) { return f.fed.guiWakeups; },
      "%.0f");
  velnor_bench::printSpread<double>(
      runs, "GUI wake-ups idle, per s", [](const RunFigures& f) { return f.idle.guiWakeups; },
      "%.0f");
  if (options.xServer != 0) {
    velnor_bench::printSpread<double>(
        runs, "X server CPU fed, % of a core", [](const RunFigures& f) { return f.fed.xServer; },
        "%.1f");
    velnor_bench::printSpread<double>(
        runs, "X server CPU idle, % of a core", [](const RunFigures& f) { return f.idle.xServer; },
        "%.1f");
  }
  velnor_bench::printSpread<long>(
      runs, "peak memory, KiB", [](const RunFigures& f) { return f.peakKib; }, "%ld");
  bool whole = true;
  for (const RunFigures& f : runs) {
    whole = whole && f.lost == 0 && f.listMatchesLog;
  }
  return whole ? 0 : 3;
}
