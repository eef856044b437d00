/*
 * Points descriptor 1 at the slave side of a new pseudo-terminal for the object's lifetime and
 * restores the old descriptor on destruction. The master side is read either by drain() on a
 * thread started in the constructor, which also records that thread's CPU time, or by the caller
 * through waitFor().
 */
#include "bench/common/pty_stdout.h"

#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

#include "bench/common/thread_cpu.h"

namespace velnor_bench {

namespace {

double threadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

}  // namespace

PtyStdout::PtyStdout(Reader reader, void (*flush)()) : flush_(flush) {
  // Flushed before the switch so that text already buffered goes to the old output.
  std::fflush(stdout);
  int slave = -1;
  // On failure saved_ stays -1, so ok() is false and the destructor does nothing.
  if (openpty(&master_, &slave, nullptr, nullptr, nullptr) != 0)
    return;
  saved_ = dup(1);
  dup2(slave, 1);
  close(slave);
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  if (reader == Reader::kBackground) {
    reader_ = std::thread([this] { drain(); });
    // Its id is known before anyone asks for it.
    while (readerTid_.load() == 0)
      std::this_thread::yield();
  }
}

PtyStdout::~PtyStdout() {
  if (saved_ < 0)
    return;
  if (flush_ != nullptr)
    flush_();
  std::fflush(stdout);
  dup2(saved_, 1);
  close(saved_);
  // The terminal's last slave reference is gone: the reader sees its end.
  if (reader_.joinable())
    reader_.join();
  // Closed only after the join, since the reader thread may still be reading it.
  close(master_);
}

void PtyStdout::drain() {
  pthread_setname_np(pthread_self(), "pty reader");
  readerTid_ = currentThreadId();
  char chunk[65536];
  for (;;) {
    const ssize_t n = read(master_, chunk, sizeof chunk);
    // Stored after every read, including the final failing one, so the figure covers the whole
    // drain.
    readerCpu_.store(threadCpuSeconds());
    if (n <= 0)
      break;
  }
}

bool PtyStdout::waitFor(const std::string& needle, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const std::size_t at = text_.find(needle);
    if (at != std::string::npos) {
      text_.erase(0, at + needle.size());
      return true;
    }
    // Keeps the last needle.size() - 1 bytes: with a 5-byte needle and 12 unmatched bytes, 8 are
    // dropped and 4 stay to join the next read.
    if (text_.size() >= needle.size())
      text_.erase(0, text_.size() - needle.size() + 1);  // a needle split between reads
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd p{master_, POLLIN, 0};
    // The added millisecond covers the fraction that the cast to milliseconds cut off.
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count()) + 1) <= 0)
      return false;
    char chunk[4096];
    const ssize_t n = read(master_, chunk, sizeof chunk);
    if (n <= 0)
      return false;
    text_.append(chunk, static_cast<std::size_t>(n));
  }
}

}  // namespace velnor_bench
