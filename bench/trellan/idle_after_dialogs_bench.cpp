// What an idle Trellan window costs under GTK once a script has used it:
// the real program in a process of its own on a private Xvfb display, driven
// through its automation socket as the focus test drives it (port 0 opened,
// the quick setup of a format, a log file and logging on, then every port
// and board dialog opened and closed, Calibration behind the password
// included), then left alone with no traffic at all (the simulated board
// stopped, nothing on the bus, no requests). A focus change the program
// made once came back to it from the X server as a person's, and the two
// then kept each other busy; only an idle window after such a sequence
// shows that, so this measures exactly that window.
//
// Over the measured time it reports, from /proc, the program's CPU (all its
// threads), its GUI thread's apart with that thread's wake-ups per second
// (voluntary and involuntary context switches), and the X server's CPU, each
// in % of a core. Each run has a fresh Xvfb, bus, registry and program;
// min/median/max of the runs close the report. The wanted figure: at most
// 1 % of a core for the program and for the X server over 10 s.
//
//   trellan_idle_bench [--seconds S] [--runs N]
//
// Defaults 10 s, 3 runs (--seconds 3 for a quick run while developing).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/run_spread.h"
#include "bench/common/thread_cpu.h"
#include "sim/bus_runner.h"
#include "tests/gui_tool/app/gtk/dialog_round.h"
#include "tests/gui_tool/app/gtk/gtk_environment.h"
#include "tests/gui_tool/app/trellan_session.h"
#include "tests/platform/ui/gtk/xvfb_display.h"
#include "tests/support/board_on_bus.h"
#include "tests/support/child_process.h"
#include "tests/support/private_environment.h"

namespace dialogs = trellan_gtk_round;
using trellan_test::quoted;
using trellan_test::TrellanSession;

namespace {

constexpr const char kSelection[] = "Interface selection";

// CPU shares in % of a core, wake-ups per second.
struct Figures {
  double program = 0, gui = 0, guiWakeups = 0, xServer = 0;
};

// Requests that must succeed, each followed by an idle of the program so
// the next one finds its target in place; the first failure is kept.
class Driver {
 public:
  explicit Driver(TrellanSession& t) : t_(t) {}

  bool send(const std::string& line) {
    if (!error_.empty()) {
      return false;
    }
    for (const std::string& request : {line, std::string("idle 30000")}) {
      const auto reply = t_.request(request);
      if (reply.empty() || reply.back() != "ok") {
        error_ = request + " -> " + (reply.empty() ? "no reply" : reply.back());
        return false;
      }
    }
    return true;
  }

  // Until the window is up and GTK has placed it on the screen.
  bool waitDrawn(const std::string& caption) {
    return send("waitwindow " + quoted(caption) + " 30000") &&
           until(caption + " is not drawn",
                 [&] { return t_.request("geometry " + quoted(caption) + " 0").back() == "ok"; });
  }

  bool waitGone(const std::string& caption) {
    return until(caption + " does not close", [&] {
      const auto captions = t_.windowCaptions();
      return std::find(captions.begin(), captions.end(), caption) == captions.end();
    });
  }

  // The dialog opened from port 0's window, drawn, closed and gone.
  bool visit(const dialogs::Stop& stop, bool activate = true) {
    if (activate && !send("activate " + quoted(dialogs::kPort0))) {
      return false;
    }
    if (!send(stop.open) || !waitDrawn(stop.caption)) {
      return false;
    }
    for (const std::string& request : stop.close) {
      if (!send(request)) {
        return false;
      }
    }
    return waitGone(stop.caption);
  }

  const std::string& error() const { return error_; }

 private:
  bool until(const std::string& failure, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (error_.empty() && !done()) {
      if (std::chrono::steady_clock::now() > deadline) {
        error_ = failure;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      send("idle 30000");
    }
    return error_.empty();
  }

  TrellanSession& t_;
  std::string error_;
};

// Port 0 opened with node 16 chosen, the quick setup, the round of the
// dialogs: where the idle window is measured from.
bool script(Driver& d, const std::string& dir, const std::string& password) {
  if (!d.waitDrawn(kSelection) || !d.send("click " + quoted(kSelection) + " 1006") ||
      !d.waitDrawn(dialogs::kPort0) ||
      !d.send("settext " + quoted(dialogs::kPort0) + " 1012 \"16\"")) {
    return false;
  }
  for (const std::string& request : dialogs::quickSetup(dir + "/quick.log")) {
    if (!d.send(request)) {
      return false;
    }
  }
  if (!d.waitGone(dialogs::kSave)) {
    return false;
  }
  for (const dialogs::Stop& stop : dialogs::everyDialog()) {
    if (!d.visit(stop)) {
      return false;
    }
  }
  return d.visit(dialogs::unlock(password)) && d.visit(dialogs::calibration(), false);
}

bool registerServers(const velnor_test::PrivateEnvironment& environment, std::string& error) {
  velnor_test::ChildOptions options;
  options.env = {environment.registryVariable()};
  for (const char* server : {PIMBRY_PATH, OSTREL_PATH}) {
    if (velnor_test::runProgram({REGSVR_PATH, server}, options) != 0) {
      error = std::string("cannot register ") + server;
      return false;
    }
  }
  return true;
}

bool setPassword(const std::string& settings, const std::string& password, std::string& error) {
  velnor_test::ChildOptions options;
  options.input = password + "\n";
  options.env = {"VELNOR_TRELLAN_SETTINGS=" + settings};
  if (velnor_test::runProgram({TRELLAN_PATH, "--set-password"}, options) != 0) {
    error = "trellan --set-password failed";
    return false;
  }
  return true;
}

// One run: a fresh display, bus, registry and program, the script, then the
// idle window measured for `seconds`.
bool runOnce(int seconds, Figures& figures, std::string& error) {
  velnor::ui::test::XvfbDisplay display;
  if (!display.start(&error, "1024x768x24")) {
    return false;
  }
  velnor_test::PrivateEnvironment environment("trl-idle");
  const std::string dir = environment.folder();
  velnor_test::StartedBoard board;
  if (!velnor_test::startBoard(0, {daxo::NodeSpec{16, {}}, daxo::NodeSpec{5, {}}}, board, error,
                               "idle bench spy")) {
    return false;
  }
  const std::string settings = dir + "/trellan.conf";
  const std::string password = "idle round";
  if (!registerServers(environment, error) || !setPassword(settings, password, error)) {
    return false;
  }
  std::vector<std::string> env = {environment.registryVariable(), environment.prefixVariable(),
                                  "VELNOR_TRELLAN_SETTINGS=" + settings, "HOME=" + dir, "TZ=UTC"};
  const std::vector<std::string> gtk = trellan_gtk_test::gtkEnvironment(dir);
  env.insert(env.end(), gtk.begin(), gtk.end());
  TrellanSession t;
  if (!t.start(dir, env)) {
    error = "trellan did not come up: " + t.errorOutput();
    return false;
  }
  Driver d(t);
  if (!script(d, dir, password)) {
    error = d.error();
    return false;
  }
  // No traffic at all from here on: the board goes, and so do the requests.
  board.board->stop();
  if (!d.send("idle 30000")) {
    error = d.error();
    return false;
  }
  const pid_t program = t.pid();
  const auto begin = std::chrono::steady_clock::now();
  const velnor_bench::ProcessSample program_before = velnor_bench::sampleProcess(program);
  const velnor_bench::ProcessSample x_before = velnor_bench::sampleProcess(display.pid());
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const velnor_bench::ProcessSample program_after = velnor_bench::sampleProcess(program);
  const velnor_bench::ProcessSample x_after = velnor_bench::sampleProcess(display.pid());
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  // A program or server that died meanwhile would look idle.
  if (program_after.threads.empty() || x_after.threads.empty() || !d.send("idle 30000")) {
    error = "the program or the X server ended while measured";
    return false;
  }
  figures.program = 100.0 * (program_after.cpuSeconds - program_before.cpuSeconds) / wall;
  figures.xServer = 100.0 * (x_after.cpuSeconds - x_before.cpuSeconds) / wall;
  for (const velnor_bench::ThreadUsage& u :
       velnor_bench::threadUsage(program_before, program_after)) {
    if (u.tid == program) {  // the main thread runs the windows
      figures.gui = 100.0 * u.cpuSeconds / wall;
      figures.guiWakeups = static_cast<double>(u.contextSwitches) / wall;
    }
  }
  return true;
}

void printSpread(const std::vector<Figures>& runs, const char* what, double Figures::*field,
                 const char* format) {
  std::vector<double> values;
  for (const Figures& f : runs) {
    values.push_back(f.*field);
  }
  std::sort(values.begin(), values.end());
  std::printf("  %-34s", what);
  for (double v : {values.front(), values[values.size() / 2], values.back()}) {
    std::printf(" ");
    std::printf(format, v);
  }
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 10;
  int runs = 3;
  for (int i = 1; i < argc; ++i) {
    const bool has_value = i + 1 < argc;
    if (std::strcmp(argv[i], "--seconds") == 0 && has_value) {
      seconds = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--runs") == 0 && has_value) {
      runs = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: trellan_idle_bench [--seconds S] [--runs N]\n");
      return 2;
    }
  }
  if (seconds < 1 || runs < 1) {
    std::fprintf(stderr, "trellan_idle_bench: --seconds and --runs take a number above 0\n");
    return 2;
  }
  const std::string load_before = velnor_bench::loadAverage();
  std::vector<Figures> figures;
  for (int run = 1; run <= runs; ++run) {
    Figures f;
    std::string error;
    if (!runOnce(seconds, f, error)) {
      std::fprintf(stderr, "trellan_idle_bench: run %d failed: %s\n", run, error.c_str());
      return 1;
    }
    std::printf("run %d: program %.2f %%, GUI thread %.2f %% (%.1f wake-ups/s), X server %.2f %%\n",
                run, f.program, f.gui, f.guiWakeups, f.xServer);
    std::fflush(stdout);
    figures.push_back(f);
  }
  std::printf(
      "%d run(s), %d s each, idle under GTK after the quick setup and every dialog, no "
      "traffic; load average before %s, after %s\n",
      runs, seconds, load_before.c_str(), velnor_bench::loadAverage().c_str());
  std::printf("  %-34s %s\n", "", "min median max");
  printSpread(figures, "program (all threads), % of a core", &Figures::program, "%.2f");
  printSpread(figures, "GUI thread, % of a core", &Figures::gui, "%.2f");
  printSpread(figures, "GUI thread wake-ups per s", &Figures::guiWakeups, "%.1f");
  printSpread(figures, "X server, % of a core", &Figures::xServer, "%.2f");
  return 0;
}
