#include "tests/platform/ui/gtk/xvfb_display.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace velnor::ui::test {
namespace {

int run(const std::vector<std::string>& argv, pid_t* pid_out, const std::vector<int>& keep_fds) {
  std::vector<char*> args;
  for (const std::string& a : argv) {
    args.push_back(const_cast<char*>(a.c_str()));
  }
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd : keep_fds) {
    posix_spawn_file_actions_adddup2(&actions, fd, fd);
  }
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    return -1;
  }
  if (pid_out != nullptr) {
    *pid_out = pid;
    return 0;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

bool XvfbDisplay::start(std::string* error, const std::string& screen) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) {
    *error = "no pipe";
    return false;
  }
  // -displayfd: the server picks a free display and writes its number.
  // Without GLX, GTK loads no OpenGL driver, whose start-up probes every
  // processor in turn and takes seconds on a busy machine.
  if (run({"Xvfb", "-displayfd", std::to_string(pipe_fds[1]), "-screen", "0", screen, "-nolisten",
           "tcp", "-noreset", "-extension", "GLX"},
          &pid_, {pipe_fds[1]}) != 0) {
    *error = "cannot run Xvfb (scripts/setup installs it)";
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    return false;
  }
  close(pipe_fds[1]);
  char number[32] = {};
  FILE* stream = fdopen(pipe_fds[0], "r");
  const bool got = std::fgets(number, sizeof number, stream) != nullptr;
  std::fclose(stream);
  if (!got) {
    *error = "Xvfb gave no display";
    return false;
  }
  number[std::strcspn(number, "\n")] = '\0';
  name_ = std::string(":") + number;
  setenv("DISPLAY", name_.c_str(), 1);
  return true;
}

XvfbDisplay::~XvfbDisplay() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

bool xdotool(const std::vector<std::string>& words) {
  std::vector<std::string> argv = {"xdotool"};
  argv.insert(argv.end(), words.begin(), words.end());
  return run(argv, nullptr, {}) == 0;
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
