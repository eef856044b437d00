// Standard output on a pseudo-terminal for the time of a benchmark, line
// buffered as a program has it on a terminal. Its other side is read either
// by a thread of its own that drains it as a terminal window would (its CPU
// kept apart, since it is the terminal's share), or by the caller, which
// waits for a text.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace velnor_bench {

class PtyStdout {
 public:
  enum class Reader { kBackground, kCaller };

  // `flush` (may be null) runs before standard output is put back: it puts
  // out what the program under test still holds.
  explicit PtyStdout(Reader reader, void (*flush)() = nullptr);
  ~PtyStdout();
  PtyStdout(const PtyStdout&) = delete;
  PtyStdout& operator=(const PtyStdout&) = delete;

  bool ok() const { return saved_ >= 0; }

  // Reader::kBackground: CPU seconds the reader thread has used so far.
  double readerCpuSeconds() const { return readerCpu_.load(); }
  // Reader::kBackground: the reader thread's id (0 until it runs).
  pid_t readerThreadId() const { return readerTid_.load(); }

  // Reader::kCaller: reads the terminal until `needle` has come, at most
  // `limit`; whatever came before it is dropped.
  bool waitFor(const std::string& needle, std::chrono::milliseconds limit);

 private:
  void drain();

  void (*flush_)();
  int master_ = -1;
  int saved_ = -1;
  std::atomic<double> readerCpu_{0};
  std::atomic<pid_t> readerTid_{0};
  std::thread reader_;
  std::string text_;
};

}  // namespace velnor_bench
