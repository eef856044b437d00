/*
 * Starts the paced sender program with pipes on its standard input and output and waits for its
 * "ready" line. It then sends "go" and, optionally, "stop" lines and parses the single line of
 * figures the program prints at its end. start() must succeed before go(), stop() or finish() are
 * called; finish() reaps the child, and otherwise the destructor kills it.
 */
#include "bench/common/sender_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace velnor_bench {

namespace {

// Reads until `stop` has come or the output ends.
std::string readUntil(int fd, const std::string& stop) {
  std::string text;
  char chunk[256];
  // Returns on the stop text or at the end of output, so a sender that dies also ends the wait;
  // the text may run past the stop text.
  while (text.find(stop) == std::string::npos) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n <= 0)
      break;
    text.append(chunk, static_cast<std::size_t>(n));
  }
  return text;
}

}  // namespace

std::vector<std::string> senderArgs(int bus, std::uint32_t rate, double seconds, int cpu,
                                    const std::vector<std::string>& frames, bool count,
                                    const char* feed) {
  // std::to_string prints seconds with six decimals, such as "5.000000", which the sender's atof
  // reads back.
  std::vector<std::string> args = {"--bus",     std::to_string(bus),
                                   "--rate",    std::to_string(rate),
                                   "--seconds", std::to_string(seconds),
                                   "--cpu",     std::to_string(cpu),
                                   "--feed",    feed};
  if (count)
    args.emplace_back("--count");
  args.insert(args.end(), frames.begin(), frames.end());
  return args;
}

bool SenderProcess::start(const std::string& path, const std::vector<std::string>& args,
                          std::string& error) {
  // A sender that died makes a write to it fail instead of ending the bench.
  signal(SIGPIPE, SIG_IGN);
  int in[2], out[2];
  // O_CLOEXEC keeps these descriptors out of the executed program; the copies dup2 makes on 0 and
  // 1 do not carry the flag.
  if (pipe2(in, O_CLOEXEC) != 0)
    return error = "no pipe", false;
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    return error = "no pipe", false;
  }
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // Flushing every stream before fork keeps buffered output from being written twice, once by each
  // process.
  std::fflush(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    execv(path.c_str(), argv.data());
    // 127 when execv fails; _exit skips atexit handlers and the stream buffers copied from the
    // parent.
    _exit(127);
  }
  // Closing the parent's copies of the child's ends lets readUntil see end of output once the
  // child is gone.
  close(in[0]);
  close(out[1]);
  input_ = in[1];
  output_ = out[0];
  if (pid_ < 0)
    return error = "no process", false;
  if (readUntil(output_, "ready\n").find("ready\n") == std::string::npos)
    return error = "the sender did not come onto its bus", false;
  return true;
}

SenderProcess::~SenderProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (input_ >= 0)
    close(input_);
  if (output_ >= 0)
    close(output_);
}

void SenderProcess::go() {
  // The sender reads this with fgets as its start line; with SIGPIPE ignored, a dead sender makes
  // the write fail rather than end the bench.
  const ssize_t n = write(input_, "go\n", 3);
  (void)n;
}

void SenderProcess::stop() {
  const ssize_t n = write(input_, "stop\n", 5);
  (void)n;
}

bool SenderProcess::finish(SenderFigures& figures) {
  const std::string text = readUntil(output_, "\n");
  int status = 0;
  const bool ended = waitpid(pid_, &status, 0) == pid_;
  // Cleared so the destructor neither kills nor waits for a process already reaped or one waitpid
  // failed on.
  pid_ = -1;
  unsigned long long offered = 0, refused = 0, late = 0;
  int pinned = 0;
  double cpu = 0;
  if (!ended || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
      std::sscanf(text.c_str(), "offered %llu refused %llu late %llu pinned %d cpu %lf", &offered,
                  &refused, &late, &pinned, &cpu) != 5)
    return false;
  figures.offered = offered;
  figures.refused = refused;
  figures.late = late;
  figures.pinned = pinned != 0;
  figures.cpuSeconds = cpu;
  return true;
}

}  // namespace velnor_bench
