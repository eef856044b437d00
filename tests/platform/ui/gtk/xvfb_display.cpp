#include "tests/platform/ui/gtk/xvfb_display.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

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

XvfbDisplay::~XvfbDisplay() {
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
