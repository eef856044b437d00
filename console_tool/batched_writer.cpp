#include "console_tool/batched_writer.h"

#include <unistd.h>

#include <thread>

#include "platform/posix/write_all.h"

namespace {

// Beyond this much pending text a caller of hand waits for the writer.
constexpr std::size_t kMostPending = 1 << 20;

}  // namespace

void BatchedWriter::hand(const char* text, std::size_t size) {
  velnor::MutexLock lock(mutex_);
  if (!started_)
    start();
  while (pending_.size() >= kMostPending)
    mutex_.wait(drained_);
  pending_.append(text, size);
  if (sleeping_ || answer_due_) {
    // Once: the writer takes everything pending when it runs. A writer
    // that waits on its timer needs no wake, it writes when the gap ends,
    // unless this is the answer to the tool's own send.
    sleeping_ = false;
    wake_.notify_one();
  }
}

void BatchedWriter::expectAnswer() {
  velnor::MutexLock lock(mutex_);
  answer_due_ = true;
}

void BatchedWriter::flush() {
  velnor::MutexLock writing(write_mutex_);
  writePending();
}

void BatchedWriter::flushAtExit() {
  if (getpid() == owner_)
    flush();
}

std::uint64_t BatchedWriter::wakeups() {
  velnor::MutexLock lock(mutex_);
  return wakeups_;
}

int BatchedWriter::retarget(int fd) {
  velnor::MutexLock writing(write_mutex_);
  writePending();
  const int old = fd_;
  fd_ = fd;
  return old;
}

// The writer is detached and runs until the process ends; whoever needs the
// text out at a given point (exit included) flushes.
void BatchedWriter::start() {
  started_ = true;
  std::thread([this] { run(); }).detach();
}

void BatchedWriter::run() {
  for (;;) {
    {
      velnor::MutexLock lock(mutex_);
      for (;;) {
        const velnor::pacing::Step step = velnor::pacing::nextStep(!pending_.empty(), Clock::now(),
                                                                   last_write_, gap_, answer_due_);
        if (step.action == velnor::pacing::Action::kNow)
          break;
        if (step.action == velnor::pacing::Action::kSleep) {
          sleeping_ = true;
          mutex_.wait(wake_);
        } else {
          mutex_.waitUntil(wake_, step.until);
        }
        ++wakeups_;
      }
      sleeping_ = false;
    }
    velnor::MutexLock writing(write_mutex_);
    writePending();
  }
}

// Takes what is pending and writes it (write_mutex_ held, so batches keep
// their order whoever writes them).
void BatchedWriter::writePending() {
  batch_.clear();  // keeps its capacity, which the next swap hands back
  {
    velnor::MutexLock lock(mutex_);
    batch_.swap(pending_);
    if (!batch_.empty())
      answer_due_ = false;
    last_write_ = Clock::now();
  }
  drained_.notify_all();
  if (batch_.empty() || fd_ < 0)
    return;
  // A descriptor that is gone drops the text.
  (void)velnor::posix::writeAll(fd_, batch_);
}
