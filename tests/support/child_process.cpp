/*
 * Starts a test's child program with fork and execve. The parent prepares the argument and
 * environment arrays, the program path and the standard streams; after the fork the child only
 * redirects descriptors and execs. ChildProcess owns the pid, a pidfd used for bounded waits, the
 * parent's side of a pseudo-terminal or input socket, and the collected status. Once status_ is
 * set, wait, signal and the destructor leave the process alone. runProgram and runCaptured wrap
 * start and wait and kill a child that outlives the timeout, and cpuSeconds reads a process's CPU
 * use from /proc.
 */
#include "tests/support/child_process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

extern char** environ;

namespace velnor_test {
namespace {

// The name runs up to the first '='; an entry without '=' is its own name.
std::string nameOf(const std::string& entry) {
  return entry.substr(0, entry.find('='));
}

// Given entries come first. Each inherited entry follows unless its name equals a given one or
// starts with a drop_env prefix, so an `env` entry is always passed. An empty prefix drops every
// inherited entry.
std::vector<std::string> environmentFor(const ChildOptions& options) {
  std::vector<std::string> out = options.env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = nameOf(entry);
    bool replaced = false;
    for (const std::string& given : options.env)
      replaced = replaced || nameOf(given) == name;
    for (const std::string& prefix : options.drop_env)
      replaced = replaced || name.rfind(prefix, 0) == 0;
    if (!replaced)
      out.push_back(entry);
  }
  return out;
}

// The pointers point into the buffers of `words`, so they stay valid only while `words` lives
// unchanged. The trailing nullptr ends the array, as execve requires.
std::vector<char*> pointersTo(std::vector<std::string>& words) {
  std::vector<char*> out;
  for (std::string& w : words)
    out.push_back(w.data());
  out.push_back(nullptr);
  return out;
}

// A program name without '/' as the shell finds it in $PATH; the name
// itself when no entry has it (the exec then fails with ENOENT).
std::string programPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (name.find('/') != std::string::npos || path == nullptr)
    return name;
  // An empty PATH element means the current directory, as in the shell, and the first executable
  // candidate wins.
  std::istringstream dirs(path);
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return name;
}

// An empty path gives -1, meaning no redirection, so the child keeps this process's stream.
int openOutput(const std::string& path) {
  if (path.empty())
    return -1;
  return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
}

void closeIfOpen(int& fd) {
  if (fd >= 0)
    close(fd);
  fd = -1;
}

}  // namespace

int exitCode(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Worked example: utime 150 and stime 50 at 100 ticks per second give 2.0 seconds. A missing file
// gives empty text, no ')', and so nothing.
std::optional<double> cpuSeconds(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The command name may hold spaces and parentheses; the fields after its
  // last ')' do not. utime and stime are fields 14 and 15, the state is 3.
  const std::size_t name_end = text.rfind(')');
  if (name_end == std::string::npos) {
    return std::nullopt;
  }
  std::istringstream fields(text.substr(name_end + 1));
  std::string skipped;
  // The text after ')' starts at field 3, so skipping fields 3 to 13 leaves the stream at utime.
  for (int field = 3; field <= 13; ++field) {
    fields >> skipped;
  }
  long long utime = 0;
  long long stime = 0;
  fields >> utime >> stime;
  const long ticks_per_s = sysconf(_SC_CLK_TCK);
  if (!fields || ticks_per_s <= 0) {
    return std::nullopt;
  }
  return static_cast<double>(utime + stime) / static_cast<double>(ticks_per_s);
}

ChildProcess::~ChildProcess() {
  // A set status_ means the child was already reaped, and its pid may since belong to another
  // process, so it is not killed.
  if (started() && !status_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  closeIfOpen(pidfd_);
  closeIfOpen(terminal_);
  closeIfOpen(input_);
}

bool ChildProcess::start(const std::vector<std::string>& argv, const ChildOptions& options,
                         std::string* error) {
  auto fail = [&](const std::string& what) {
    if (error != nullptr)
      *error = what + ": " + std::strerror(errno);
    return false;
  };
  // A second start on the same object, or an empty argv, is refused with EINVAL so that fail has a
  // reason to report.
  if (started() || argv.empty()) {
    errno = EINVAL;
    return fail("start");
  }
  // Everything the child needs is made before the fork: after it, the child
  // of a threaded process may only make plain system calls.
  std::vector<std::string> args = argv;
  const std::string program = programPath(argv[0]);
  std::vector<std::string> env = environmentFor(options);
  std::vector<char*> arg_pointers = pointersTo(args);
  std::vector<char*> env_pointers = pointersTo(env);

  int child_input = -1, output = -1, errors = -1, child_terminal = -1;
  auto closeAll = [&] {
    closeIfOpen(child_input);
    closeIfOpen(output);
    closeIfOpen(errors);
    closeIfOpen(child_terminal);
  };
  if (options.on_terminal) {
    winsize size{};
    size.ws_row = options.rows;
    size.ws_col = options.columns;
    if (openpty(&terminal_, &child_terminal, nullptr, nullptr, &size) != 0)
      return fail("openpty");
    // Both pty ends are close-on-exec so neither leaks into the program; the child gets its
    // terminal only through dup2 onto 0..2, which clears the flag on the copies.
    fcntl(terminal_, F_SETFD, FD_CLOEXEC);
    fcntl(child_terminal, F_SETFD, FD_CLOEXEC);
  } else {
    if (options.input) {
      // A socket rather than a pipe: a child that leaves without reading
      // its input gives a write error, not SIGPIPE in the test.
      int pair[2];
      if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return fail("socketpair");
      input_ = pair[0];
      child_input = pair[1];
    } else {
      child_input = open("/dev/null", O_RDONLY | O_CLOEXEC);
    }
    output = openOutput(options.output);
    // One open file for both keeps their order; two would overwrite each other.
    errors = !options.errors.empty() && options.errors == options.output
                 ? fcntl(output, F_DUPFD_CLOEXEC, 0)
                 : openOutput(options.errors);
    // Only an output that was asked for and failed to open counts as failure; -1 from an empty
    // name is expected.
    if (child_input < 0 || (!options.output.empty() && output < 0) ||
        (!options.errors.empty() && errors < 0)) {
      // errno is saved because the close calls may change it, and fail reports it.
      const int saved = errno;
      closeAll();
      closeIfOpen(input_);
      errno = saved;
      return fail("child's standard input or output");
    }
  }

  const pid_t pid = fork();
  if (pid == 0) {
    if (options.on_terminal) {
      // A new session is needed so that TIOCSCTTY can make the pty the child's controlling
      // terminal.
      setsid();
      ioctl(child_terminal, TIOCSCTTY, 0);
      for (int fd = 0; fd < 3; ++fd)
        dup2(child_terminal, fd);
    } else {
      dup2(child_input, STDIN_FILENO);
      if (output >= 0)
        dup2(output, STDOUT_FILENO);
      if (errors >= 0)
        dup2(errors, STDERR_FILENO);
    }
    // This runs after the standard streams are set up, so a pair whose target is 0..2 overrides
    // them.
    for (const auto& [from, to] : options.descriptors) {
      // dup2 onto itself keeps close-on-exec; the child must get it.
      if (from == to)
        fcntl(to, F_SETFD, 0);
      else
        dup2(from, to);
    }
    execve(program.c_str(), arg_pointers.data(), env_pointers.data());
    // 127 is reached only when execve fails; callers see it as an ordinary exit code.
    _exit(127);
  }
  // errno is saved before closeAll. closeAll closes the parent's copies of the child's ends; the
  // child keeps its own.
  const int saved = errno;
  closeAll();
  if (pid < 0) {
    closeIfOpen(terminal_);
    closeIfOpen(input_);
    errno = saved;
    return fail("fork");
  }
  pid_ = pid;
  // If pidfd_open fails, pidfd_ is -1 and wait falls back to a blocking waitpid with no timeout.
  pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
  // A child that does not read all of its input still runs: what it does
  // then is its result.
  if (options.input)
    writeInput(*options.input);
  return true;
}

void ChildProcess::writeInput(const std::string& input) {
  std::size_t done = 0;
  while (done < input.size()) {
    const ssize_t n = send(input_, input.data() + done, input.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    done += static_cast<std::size_t>(n);
  }
  closeIfOpen(input_);  // end of input
}

// The pidfd becomes readable when the child ends. A poll that times out returns nothing, EINTR
// retries with the time left, and any other poll error falls through to the blocking waitpid.
std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
  if (status_ || !started())
    return status_;
  if (pidfd_ >= 0) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd ended{pidfd_, POLLIN, 0};
      const int n = poll(&ended, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
      if (n > 0)
        break;
      if (n == 0)
        return std::nullopt;
      if (errno != EINTR)
        break;  // fall back to the blocking wait below
    }
  }
  int status = 0;
  // waitpid is retried while a signal interrupts it.
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  status_ = status;
  return status_;
}

void ChildProcess::signal(int number) {
  if (started() && !status_)
    kill(pid_, number);
}

int runProgram(const std::vector<std::string>& argv, const ChildOptions& options) {
  ChildProcess child;
  if (!child.start(argv, options))
    return -1;
  // A child still running after kChildTimeout is killed and waited for again; exitCode then gives
  // -1 for the signal death.
  std::optional<int> status = child.wait();
  if (!status) {
    child.signal(SIGKILL);
    status = child.wait();
  }
  return status ? exitCode(*status) : -1;
}

ProgramRun runCaptured(const std::vector<std::string>& argv, ChildOptions options) {
  const char* tmp = std::getenv("TMPDIR");
  // mkstemp fills in the XXXXXX in place and creates the file. Its descriptor is closed because
  // start reopens the path, truncating it, with one descriptor shared by both streams.
  std::string path =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/velnor-output-XXXXXX";
  const int fd = mkstemp(path.data());
  // If the temporary file cannot be made, the default ProgramRun gives code -1 and no output.
  if (fd < 0)
    return {};
  close(fd);
  options.output = path;
  options.errors = path;
  ProgramRun run;
  run.code = runProgram(argv, options);
  // The file is read only after the child has ended, then removed.
  std::ifstream in(path, std::ios::binary);
  run.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  unlink(path.c_str());
  return run;
}

// Any run of whitespace separates words, and quotes are kept as ordinary characters.
std::vector<std::string> splitWords(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string word; in >> word;)
    words.push_back(word);
  return words;
}

}  // namespace velnor_test
