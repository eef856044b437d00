#include "tests/platform/ui/gtk/xvfb_display.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

namespace velnor::ui::test {
namespace {

// Standard input from /dev/null, output and errors to the test's own.
velnor_test::ChildOptions inheritedOutput() {
  velnor_test::ChildOptions options;
  options.output.clear();
  options.errors.clear();
  return options;
}

}  // namespace

bool XvfbDisplay::start(std::string* error, const std::string& screen) {
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
    *error = "no pipe";
    return false;
  }
  // -displayfd: the server picks a free display and writes its number.
  // Without GLX, GTK loads no OpenGL driver, whose start-up probes every
  // processor in turn and takes seconds on a busy machine.
  velnor_test::ChildOptions options = inheritedOutput();
  options.descriptors = {{pipe_fds[1], pipe_fds[1]}};
  const bool started =
      server_.start({"Xvfb", "-displayfd", std::to_string(pipe_fds[1]), "-screen", "0", screen,
                     "-nolisten", "tcp", "-noreset", "-extension", "GLX"},
                    options);
  close(pipe_fds[1]);
  if (!started) {
    *error = "cannot run Xvfb (scripts/setup installs it)";
    close(pipe_fds[0]);
    return false;
  }
  char number[32] = {};
  FILE* stream = fdopen(pipe_fds[0], "r");
  const bool got = std::fgets(number, sizeof number, stream) != nullptr;
  std::fclose(stream);
  if (!got) {
    // A program that cannot be run ends with 127 before it writes anything.
    const std::optional<int> status = server_.wait(std::chrono::seconds(5));
    *error = status && velnor_test::exitCode(*status) == 127
                 ? "cannot run Xvfb (scripts/setup installs it)"
                 : "Xvfb gave no display";
    return false;
  }
  number[std::strcspn(number, "\n")] = '\0';
  name_ = std::string(":") + number;
  setenv("DISPLAY", name_.c_str(), 1);
  return true;
}

bool XvfbDisplay::startWindowManager(const std::string& config_dir, std::string* error,
                                     bool* missing) {
  *missing = false;
  // Nothing but the defaults: no desktops to switch, no dock, no menus.
  const std::string config = config_dir + "/openbox-rc.xml";
  std::ofstream(config) << "<?xml version=\"1.0\"?>\n"
                           "<openbox_config xmlns=\"http://openbox.org/3.4/rc\">\n"
                           "  <desktops><number>1</number></desktops>\n"
                           "</openbox_config>\n";
  if (!window_manager_.start({"openbox", "--config-file", config}, inheritedOutput())) {
    *error = "cannot run openbox";
    return false;
  }
  Display* display = XOpenDisplay(name_.c_str());
  if (display == nullptr) {
    *error = "cannot open " + name_;
    return false;
  }
  const Atom selection = XInternAtom(display, "WM_S0", False);
  bool owned = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!owned && std::chrono::steady_clock::now() < deadline) {
    owned = XGetSelectionOwner(display, selection) != None;
    if (!owned) {
      // A program that cannot be run ends with 127 at once.
      if (const std::optional<int> status = window_manager_.wait(std::chrono::milliseconds(50))) {
        *missing = velnor_test::exitCode(*status) == 127;
        *error = *missing ? "openbox is not installed (scripts/setup installs it)"
                          : "openbox ended before it managed the screen";
        break;
      }
    }
  }
  XCloseDisplay(display);
  if (!owned && error->empty()) {
    *error = "openbox did not take the screen";
  }
  return owned;
}

XvfbDisplay::~XvfbDisplay() {
  if (window_manager_.started()) {
    window_manager_.signal(SIGTERM);
    window_manager_.wait();
  }
  // SIGTERM lets the server remove its socket and lock file; one that does
  // not end is killed by the child's own destructor.
  server_.signal(SIGTERM);
  server_.wait();
}

bool xdotool(const std::vector<std::string>& words) {
  std::vector<std::string> argv = {"xdotool"};
  argv.insert(argv.end(), words.begin(), words.end());
  return velnor_test::runProgram(argv, inheritedOutput()) == 0;
}

bool clickPoint(long x, long y) {
  // A synchronous move waits for the pointer to leave where it is, so it
  // starts from the corner: a second click on the same spot moves it too.
  return xdotool({"mousemove", "0", "0", "mousemove", "--sync", std::to_string(x),
                  std::to_string(y), "click", "1"});
}

bool clickAt(long left, long top, long right, long bottom) {
  return clickPoint((left + right) / 2, (top + bottom) / 2);
}

}  // namespace velnor::ui::test
