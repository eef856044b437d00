// A program run by a test in a process of its own: its arguments, its
// environment (this process's, with some names changed or left out), its
// standard input (nothing, a text, or a pseudo-terminal), its output (a file,
// /dev/null or this process's), and descriptors handed to it. Waits are
// bounded and sleep on the child's process descriptor, never in a loop.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velnor_test {

struct ChildOptions {
  // NAME=value entries that are added to this process's environment or
  // replace the entry of that name.
  std::vector<std::string> env;
  // Entries of this process's environment whose names start with one of
  // these are not passed on (unless `env` gives them).
  std::vector<std::string> drop_env;
  // Written to the child's standard input, which is then closed; without
  // it, standard input is /dev/null.
  std::optional<std::string> input;
  // Where standard output and standard error go: a file (created or
  // truncated); empty means this process's own. The same path for both
  // puts both into that one file, in the order they were written.
  std::string output = "/dev/null";
  std::string errors = "/dev/null";
  // Descriptors of this process that the child gets under other numbers
  // (this process's descriptor, the child's number).
  std::vector<std::pair<int, int>> descriptors;
  // Runs the child on a new pseudo-terminal of this size (its standard
  // input, output and error, and its controlling terminal); the terminal's
  // other side is terminal(). `input`, `output` and `errors` do not apply.
  bool on_terminal = false;
  unsigned short rows = 50;
  unsigned short columns = 160;
};

// Long enough for a loaded machine; only a fault reaches it.
inline constexpr std::chrono::milliseconds kChildTimeout{60000};

class ChildProcess {
 public:
  ChildProcess() = default;
  // Kills (SIGKILL) and collects a child that still runs.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts argv[0] (a path, or a name without '/' looked up in $PATH)
  // with argv; false with the reason in *error.
  bool start(const std::vector<std::string>& argv, const ChildOptions& options = {},
             std::string* error = nullptr);

  pid_t pid() const { return pid_; }
  bool started() const { return pid_ > 0; }
  // The other side of the child's terminal, or -1.
  int terminal() const { return terminal_; }
  // Hands the terminal's descriptor to the caller, who closes it.
  int takeTerminal() { return std::exchange(terminal_, -1); }

  // Waits for the child's end; its wait status (as waitpid gives it), or
  // nothing when it still runs after `timeout`.
  std::optional<int> wait(std::chrono::milliseconds timeout = kChildTimeout);
  // Sends a signal to a child that was not collected yet.
  void signal(int number);

 private:
  void writeInput(const std::string& input);

  pid_t pid_ = -1;
  int pidfd_ = -1;
  int terminal_ = -1;
  int input_ = -1;
  std::optional<int> status_;
};

// The exit code of a wait status, or -1 when the program did not exit by
// itself (killed by a signal).
int exitCode(int status);

// The CPU time (user and system) a running process has used so far, in
// seconds; nothing when it cannot be read.
std::optional<double> cpuSeconds(pid_t pid);

// Runs a program to its end (bounded by kChildTimeout, then killed); its
// exit code, -1 when it could not start or did not exit by itself.
int runProgram(const std::vector<std::string>& argv, const ChildOptions& options = {});

// A program's exit code (-1 as runProgram gives it) and what it wrote to
// its standard output and error, together.
struct ProgramRun {
  int code = -1;
  std::string output;
};
// Runs a program to its end as runProgram does, its output captured;
// `options.output` and `options.errors` are not used.
ProgramRun runCaptured(const std::vector<std::string>& argv, ChildOptions options = {});

// The words of a command line, split at spaces (no quoting).
std::vector<std::string> splitWords(const std::string& line);

}  // namespace velnor_test
