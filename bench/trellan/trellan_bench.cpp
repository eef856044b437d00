// A port window in the "CANopen" format with its log file on, fed from the
// virtual bus at a fixed rate through the real Pimbry server. Reports what
// was offered and refused on the bus, what the window showed and logged
// (frame lines, its drop reports, other status lines), what was lost on the
// way, the CPU share of the program (all its threads, the in-process server's
// among them; not the feeder's or the bench's own) and of its GUI thread,
// and the process's peak memory. With --ui gtk the windows are drawn on a
// private Xvfb display, whose server's CPU share is reported beside.
//
//   trellan_bench [--rate FRAMES_PER_S] [--seconds S] [--stall-every S] [--runs N]
//                 [--ui headless|gtk]
//
// Defaults 21000 frames/s (a full 1 Mbit/s bus) for 30 s, one run. Each run
// is a process of its own (the program's loop starts once per process);
// min/median/max of the runs' figures close the report. --stall-every
// blocks the GUI thread every S seconds with an SDO Client read of a node
// that does not answer (2.5 s without handling messages), so the window's
// queue must hold or drop what arrives meanwhile.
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
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/gui_tool/app/in_process_trellan.h"
#include "tests/platform/ui/gtk/xvfb_display.h"

namespace automation = velnor::ui::automation;
using trellan_test::FrameFeeder;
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

double clockSeconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Another process's CPU time (user and system), in seconds; 0 when unknown.
double processCpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The fields after the command's closing parenthesis: utime and stime are
  // the 12th and 13th of them.
  const auto close = text.rfind(')');
  if (close == std::string::npos) {
    return 0;
  }
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 1; i <= 13 && fields >> field; ++i) {
    if (i == 12) {
      utime = std::strtoull(field.c_str(), nullptr, 10);
    } else if (i == 13) {
      stime = std::strtoull(field.c_str(), nullptr, 10);
    }
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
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
  pid_t xServer = 0;  // the private display's server under gtk
};

// The figures of one run, sent from the run's process to the parent.
struct RunFigures {
  std::uint64_t offered = 0, refused = 0, logged = 0, dropped = 0, dropReports = 0, other = 0,
                lost = 0;
  double guiCpuPercent = 0, programCpuPercent = 0, xServerCpuPercent = 0;
  long peakBeforeKib = 0, peakKib = 0;
  bool listMatchesLog = false;
  int stalls = 0;
};

// One run in this process; false when the program or the feeder did not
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
    const double cpu_before = trellan.guiCpuSeconds();
    const double process_before = clockSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const double bench_before = clockSeconds(CLOCK_THREAD_CPUTIME_ID);
    const double x_before = options.xServer != 0 ? processCpuSeconds(options.xServer) : 0;
    const auto begin = std::chrono::steady_clock::now();
    FrameFeeder feeder(options.rate);
    fed = feeder.start();
    if (!fed) {
      std::fprintf(stderr, "trellan_bench: no feeder on the bus\n");
    }
    for (int second = 1; fed && second <= options.seconds; ++second) {
      std::this_thread::sleep_until(begin + std::chrono::seconds(second));
      if (options.stallEvery > 0 && second % options.stallEvery == 0 && second < options.seconds) {
        automation::click(sdo, 1024);
        ++figures.stalls;
      }
    }
    feeder.stop();
    // Let the receive path and the window finish what is under way.
    std::uint64_t lines = 0;
    for (int steady = 0; fed && steady < 3;) {
      automation::waitIdle(30000);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      const std::uint64_t now = trellan_test::countLines(log);
      steady = now == lines ? steady + 1 : 0;
      lines = now;
    }
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    figures.guiCpuPercent = 100.0 * (trellan.guiCpuSeconds() - cpu_before) / wall;
    // The process's threads but the feeder and this one, which drives the
    // program and counts the log.
    const double program = clockSeconds(CLOCK_PROCESS_CPUTIME_ID) - process_before -
                           feeder.cpuSeconds() -
                           (clockSeconds(CLOCK_THREAD_CPUTIME_ID) - bench_before);
    figures.programCpuPercent = 100.0 * program / wall;
    if (options.xServer != 0) {
      figures.xServerCpuPercent = 100.0 * (processCpuSeconds(options.xServer) - x_before) / wall;
    }
    const LogCounts counts = countLog(log);
    figures.offered = feeder.written();
    figures.refused = feeder.refused();
    figures.logged = counts.frames;
    figures.dropped = counts.dropped;
    figures.dropReports = counts.dropReports;
    figures.other = counts.other;
    // Frames the window never got: lost on the bus side (the server's
    // receive queue overrun), which the window cannot see.
    figures.lost = figures.offered - std::min(figures.offered, counts.frames + counts.dropped);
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
      "rate %u frames/s for %d s (CANopen format, log file on, %s), %d GUI stalls of 2.5 s\n",
      options.rate, options.seconds, options.ui.c_str(), f.stalls);
  std::printf("  offered (acknowledged on the bus) %llu, refused by the bus %llu\n", ull(f.offered),
              ull(f.refused));
  std::printf(
      "  shown and logged frame lines %llu (list = newest lines of the log: %s); dropped by "
      "the window %llu in %llu reports; other status lines %llu\n",
      ull(f.logged), f.listMatchesLog ? "yes" : "NO", ull(f.dropped), ull(f.dropReports),
      ull(f.other));
  std::printf("  lost (offered, neither logged nor reported by the window) %llu\n", ull(f.lost));
  std::printf("  program CPU (all its threads) %.1f%% of a core, its GUI thread %.1f%%\n",
              f.programCpuPercent, f.guiCpuPercent);
  if (options.xServer != 0) {
    std::printf("  X server CPU %.1f%% of a core\n", f.xServerCpuPercent);
  }
  std::printf("  peak memory (VmHWM) %ld KiB before feeding, %ld KiB after\n", f.peakBeforeKib,
              f.peakKib);
  std::fflush(stdout);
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

std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

template <typename T, typename Field>
void printSpread(const std::vector<RunFigures>& runs, const char* what, Field field,
                 const char* format) {
  std::vector<T> values;
  for (const RunFigures& f : runs) {
    values.push_back(static_cast<T>(field(f)));
  }
  std::sort(values.begin(), values.end());
  const std::string line =
      std::string("  %-36s min ") + format + "  median " + format + "  max " + format + "\n";
  std::printf(line.c_str(), what, values.front(), values[values.size() / 2], values.back());
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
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
    }
  }
  if (options.ui != "headless" && options.ui != "gtk") {
    std::fprintf(stderr, "trellan_bench: --ui takes headless or gtk\n");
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
  }
  const std::string load_before = loadAverage();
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
  std::printf("%d run(s) at %u frames/s; load average before %s, after %s\n", options.runs,
              options.rate, load_before.c_str(), loadAverage().c_str());
  printSpread<ull>(
      runs, "offered", [](const RunFigures& f) { return f.offered; }, "%llu");
  printSpread<ull>(
      runs, "shown and logged", [](const RunFigures& f) { return f.logged; }, "%llu");
  printSpread<ull>(
      runs, "dropped by the window (reported)", [](const RunFigures& f) { return f.dropped; },
      "%llu");
  printSpread<ull>(
      runs, "lost (not logged, not reported)", [](const RunFigures& f) { return f.lost; }, "%llu");
  printSpread<double>(
      runs, "program CPU (all threads), % of a core",
      [](const RunFigures& f) { return f.programCpuPercent; }, "%.1f");
  printSpread<double>(
      runs, "GUI thread CPU, % of a core", [](const RunFigures& f) { return f.guiCpuPercent; },
      "%.1f");
  if (options.xServer != 0) {
    printSpread<double>(
        runs, "X server CPU, % of a core", [](const RunFigures& f) { return f.xServerCpuPercent; },
        "%.1f");
  }
  printSpread<long>(
      runs, "peak memory, KiB", [](const RunFigures& f) { return f.peakKib; }, "%ld");
  bool whole = true;
  for (const RunFigures& f : runs) {
    whole = whole && f.lost == 0 && f.listMatchesLog;
  }
  return whole ? 0 : 3;
}
