#include "console_tool/console_output.h"

#include <errno.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/win32/thread_safety.h"

namespace {

// Beyond this much pending text a sink waits for the writer.
constexpr std::size_t kMostPending = 1 << 20;

class Output {
 public:
  void hand(const char* text, std::size_t size) VELNOR_EXCLUDES(mutex_) {
    velnor::MutexLock lock(mutex_);
    if (!started_)
      start();
    while (pending_.size() >= kMostPending)
      mutex_.wait(drained_);
    const bool was_empty = pending_.empty();
    pending_.append(text, size);
    if (was_empty)
      wake_.notify_one();
  }

  void flush() VELNOR_EXCLUDES(writeMutex_) {
    velnor::MutexLock writing(writeMutex_);
    writePending();
  }

 private:
  // Starts the writer. It is detached and runs until the process ends; exit
  // writes what is still pending (flushAtExit).
  void start() VELNOR_REQUIRES(mutex_) {
    started_ = true;
    std::atexit([] { flushConsoleOutput(); });
    std::thread([this] { run(); }).detach();
  }

  void run() VELNOR_EXCLUDES(mutex_, writeMutex_) {
    for (;;) {
      {
        velnor::MutexLock lock(mutex_);
        while (pending_.empty())
          mutex_.wait(wake_);
      }
      velnor::MutexLock writing(writeMutex_);
      writePending();
    }
  }

  // Takes what is pending and writes it (writeMutex_ held, so batches keep
  // their order whoever writes them). Standard output's own buffer is left
  // alone: a line the console thread is still printing goes out whole when
  // it ends, never cut by a frame.
  void writePending() VELNOR_REQUIRES(writeMutex_) VELNOR_EXCLUDES(mutex_) {
    batch_.clear();  // keeps its capacity, which the next swap hands back
    {
      velnor::MutexLock lock(mutex_);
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

  velnor::Mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable drained_;
  std::string pending_ VELNOR_GUARDED_BY(mutex_);
  bool started_ VELNOR_GUARDED_BY(mutex_) = false;
  velnor::Mutex writeMutex_;                          // one writer at a time
  std::string batch_ VELNOR_GUARDED_BY(writeMutex_);  // the text being written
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
