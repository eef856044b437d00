// Text that one thread hands over and a writer thread of its own puts out
// to a descriptor: everything handed over since the writer's last write goes
// out in one write. When it writes is the pacing step's (platform/base/
// pacing.h): a text that
// comes after a quiet spell is written at once, while under a flood the
// writer writes at most once per gap (about a millisecond), on a timer of
// its own, so the frames of a busy bus cost a wake per gap, not one per
// frame. Whoever hands text over wakes the writer only when it sleeps with
// nothing pending. Each text handed over is written whole and in order,
// never cut by another.
#pragma once

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/base/pacing.h"
#include "platform/win32/thread_safety.h"

class BatchedWriter {
 public:
  using Clock = velnor::pacing::Clock;
  // The gap between two writes under a flood: frames reach their descriptor
  // within about this much of being handed over.
  static constexpr Clock::duration kGap = std::chrono::milliseconds(1);

  // Writes go to `fd` (not owned; -1: text handed over is dropped), at most
  // one per `gap` under a flood.
  explicit BatchedWriter(int fd, Clock::duration gap = kGap)
      : gap_(gap), fd_(fd), owner_(getpid()) {}
  BatchedWriter(const BatchedWriter&) = delete;
  BatchedWriter& operator=(const BatchedWriter&) = delete;

  // Hands text over. Waits only while a large backlog (a descriptor that
  // does not take it) is pending.
  void hand(const char* text, std::size_t size) VELNOR_EXCLUDES(mutex_);

  // Writes everything handed over so far before it returns, from the
  // calling thread.
  void flush() VELNOR_EXCLUDES(write_mutex_, mutex_);

  // flush() for an exit handler: in a process forked from the one that
  // made this writer it does nothing, since the text pending there is the
  // parent's (and a lock may have been held by a thread the child lacks).
  void flushAtExit() VELNOR_EXCLUDES(write_mutex_, mutex_);

  // Writes everything handed over so far to the old descriptor, then sends
  // later text to `fd`. Returns the old descriptor.
  int retarget(int fd) VELNOR_EXCLUDES(write_mutex_, mutex_);

  // The tool has just sent a frame: the next text handed over (its answer,
  // as a rule) is written at once instead of at the end of the gap.
  void expectAnswer() VELNOR_EXCLUDES(mutex_);

  // How often the writer thread has woken so far (timers, hand-overs and
  // spurious wakes alike).
  std::uint64_t wakeups() VELNOR_EXCLUDES(mutex_);

 private:
  void start() VELNOR_REQUIRES(mutex_);
  void run() VELNOR_EXCLUDES(mutex_, write_mutex_);
  void writePending() VELNOR_REQUIRES(write_mutex_) VELNOR_EXCLUDES(mutex_);

  velnor::Mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable drained_;
  std::string pending_ VELNOR_GUARDED_BY(mutex_);
  bool started_ VELNOR_GUARDED_BY(mutex_) = false;
  bool sleeping_ VELNOR_GUARDED_BY(mutex_) = false;    // the writer waits for text
  bool answer_due_ VELNOR_GUARDED_BY(mutex_) = false;  // see expectAnswer
  Clock::time_point last_write_ VELNOR_GUARDED_BY(mutex_);
  std::uint64_t wakeups_ VELNOR_GUARDED_BY(mutex_) = 0;
  const Clock::duration gap_;
  velnor::Mutex write_mutex_;                          // one writer at a time; taken before mutex_
  std::string batch_ VELNOR_GUARDED_BY(write_mutex_);  // the text being written
  int fd_ VELNOR_GUARDED_BY(write_mutex_);
  const pid_t owner_;  // the process that made this writer
};
