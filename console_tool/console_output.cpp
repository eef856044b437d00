#include "console_tool/console_output.h"

#include <errno.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace {

// Beyond this much pending text a sink waits for the writer.
constexpr std::size_t kMostPending = 1 << 20;

class Output {
 public:
  void hand(const char* text, std::size_t size) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!started_)
      start();
    drained_.wait(lock, [&] { return pending_.size() < kMostPending; });
    const bool was_empty = pending_.empty();
    pending_.append(text, size);
    if (was_empty)
      wake_.notify_one();
  }

  void flush() {
    std::lock_guard<std::mutex> writing(writeMutex_);
    writePending();
  }

 private:
  // Starts the writer (mutex_ held). It is detached and runs until the
  // process ends; exit writes what is still pending (flushAtExit).
  void start() {
    started_ = true;
    std::atexit([] { flushConsoleOutput(); });
    std::thread([this] { run(); }).detach();
  }

  void run() {
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [&] { return !pending_.empty(); });
      }
      std::lock_guard<std::mutex> writing(writeMutex_);
      writePending();
    }
  }

  // Takes what is pending and writes it (writeMutex_ held, so batches keep
  // their order whoever writes them). Standard output's own buffer is left
  // alone: a line the console thread is still printing goes out whole when
  // it ends, never cut by a frame.
  void writePending() {
    batch_.clear();  // keeps its capacity, which the next swap hands back
    {
      std::lock_guard<std::mutex> lock(mutex_);
      batch_.swap(pending_);
    }
    drained_.notify_all();
    if (batch_.empty())
      return;
    const char* p = batch_.data();
    std::size_t left = batch_.size();
    while (left > 0) {
      const ssize_t n = ::write(1, p, left);
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        return;  // standard output is gone: the text is dropped
      p += n;
      left -= static_cast<std::size_t>(n);
    }
  }

  std::mutex mutex_;  // guards pending_ and started_
  std::condition_variable wake_;
  std::condition_variable drained_;
  std::string pending_;
  bool started_ = false;
  std::mutex writeMutex_;  // one writer at a time
  std::string batch_;      // guarded by writeMutex_: the text being written
};

Output& output() {
  static Output* instance = new Output;  // never destroyed: the writer outlives statics
  return *instance;
}

}  // namespace

void consoleOutput(const char* text, std::size_t size) {
  output().hand(text, size);
}

void flushConsoleOutput() {
  output().flush();
}
