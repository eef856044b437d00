// RxBatch: batches of received frames with the status that goes with them.
#include "platform/vcan/rx_batch.h"

#include <algorithm>
#include <chrono>
#include <optional>

namespace vcan {

PortStatus RxBatch::heldStatusLocked() const {
  PortStatus status = status_;
  status.rx_pending += static_cast<std::uint32_t>(count_);
  if (take_overrun_) {
    status.overrun = overrun_held_;
  }
  return status;
}

void RxBatch::popLocked(Frame& out) {
  out = frames_[head_];
  head_ = (head_ + 1) % kFrames;
  --count_;
}

bool RxBatch::statusCurrentLocked() const {
  return status_valid_ && status_generation_ == generation_.load(std::memory_order_acquire);
}

void RxBatch::invalidate() {
  generation_.fetch_add(1, std::memory_order_seq_cst);
  // Seen either here or by linger() after it marks itself lingering.
  if (lingering_.load(std::memory_order_seq_cst)) {
    velnor::MutexLock guard(linger_lock_);
    linger_changed_.notify_all();
  }
}

void RxBatch::linger(velnor::pacing::Clock::time_point until, std::uint64_t seen) {
  lingering_.store(true, std::memory_order_seq_cst);
  {
    velnor::MutexLock guard(linger_lock_);
    while (generation_.load(std::memory_order_seq_cst) == seen &&
           velnor::pacing::Clock::now() < until) {
      linger_lock_.waitUntil(linger_changed_, until);
    }
  }
  lingering_.store(false, std::memory_order_seq_cst);
}

ReadResult RxBatch::refill(int timeout_ms, const std::function<bool(const PortStatus&)>* until) {
  using velnor::pacing::Clock;
  std::uint64_t generation = generation_.load(std::memory_order_acquire);
  int wait_ms = timeout_ms;
  if (timeout_ms != 0) {
    const bool bounded = timeout_ms > 0;
    const Clock::time_point deadline =
        bounded ? Clock::now() + std::chrono::milliseconds(timeout_ms) : Clock::time_point::max();
    for (;;) {
      // The ring's content is unknown until looked at: every step is a look,
      // at once (after a quiet spell, with frames left by a full batch, or
      // after the owner acted) or at the end of the interval.
      const bool at_once = frames_left_ || generation != take_generation_;
      const velnor::pacing::Step step =
          velnor::pacing::nextStep(true, Clock::now(), last_take_, kInterval, at_once);
      if (step.action != velnor::pacing::Action::kWaitUntil) {
        break;
      }
      linger(std::min(step.until, deadline), generation);
      generation = generation_.load(std::memory_order_acquire);
      if (Clock::now() >= deadline) {
        break;
      }
    }
    if (bounded) {
      // Rounded up, so that a wait never ends before its time; 0 once the
      // time is up: one look.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      wait_ms = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
    }
  }
  Frame taken[kFrames];
  Batch batch;
  ReadResult result = port_.receive(taken, kFrames, wait_ms, batch, until, take_overrun_);
  if (batch.count > 0) {
    last_take_ = Clock::now();
    take_generation_ = generation;
  }
  frames_left_ = batch.count > 0 && batch.status.rx_pending > 0;
  velnor::MutexLock guard(lock_);
  for (std::size_t i = 0; i < batch.count; ++i) {
    frames_[(head_ + count_) % kFrames] = taken[i];
    ++count_;
  }
  status_ = batch.status;
  status_valid_ = !batch.status.bus_error;
  status_generation_ = generation;
  if (take_overrun_ && batch.status.overrun) {
    overrun_held_ = true;
  }
  return result;
}

PortStatus RxBatch::status() {
  {
    velnor::MutexLock guard(lock_);
    if (count_ > 0 && statusCurrentLocked()) {
      return heldStatusLocked();
    }
  }
  velnor::MutexLock reader(reader_);
  bool held = false;
  {
    velnor::MutexLock guard(lock_);
    held = count_ > 0;
  }
  if (!held) {
    if (refill(0, nullptr) == ReadResult::kBusError) {
      velnor::MutexLock guard(lock_);
      return status_;
    }
  } else {
    std::uint64_t generation = generation_.load(std::memory_order_acquire);
    PortStatus fresh = port_.status();
    if (fresh.bus_error) {
      return fresh;
    }
    // An overrun on the bus is reported once the held frames, which came
    // before it, are used up.
    velnor::MutexLock guard(lock_);
    status_ = fresh;
    status_valid_ = true;
    status_generation_ = generation;
  }
  velnor::MutexLock guard(lock_);
  return heldStatusLocked();
}

ReadResult RxBatch::next(Frame& out, int timeout_ms) {
  auto held = [&]() -> std::optional<ReadResult> {
    velnor::MutexLock guard(lock_);
    if (take_overrun_ && overrun_held_) {
      return ReadResult::kTimeout;  // the frames held came after the loss
    }
    if (count_ > 0) {
      popLocked(out);
      return ReadResult::kFrame;
    }
    return std::nullopt;
  };
  if (auto result = held()) {
    return *result;
  }
  velnor::MutexLock reader(reader_);
  if (auto result = held()) {
    return *result;  // another reader took a batch meanwhile
  }
  ReadResult result = refill(timeout_ms, nullptr);
  velnor::MutexLock guard(lock_);
  if (count_ > 0 && !(take_overrun_ && overrun_held_)) {
    popLocked(out);
    return ReadResult::kFrame;
  }
  return result == ReadResult::kBusError ? result : ReadResult::kTimeout;
}

PortStatus RxBatch::wait(int timeout_ms, const std::function<bool(const PortStatus&)>& until,
                         bool* came) {
  velnor::MutexLock reader(reader_);
  std::size_t held = 0;
  {
    velnor::MutexLock guard(lock_);
    held = count_;
    if (held > 0 && statusCurrentLocked()) {
      PortStatus status = heldStatusLocked();
      if (until(status)) {
        *came = true;
        return status;
      }
    }
  }
  // Looks at the bus's status as this queue would report it.
  bool overrun_held = false;
  {
    velnor::MutexLock guard(lock_);
    overrun_held = overrun_held_;
  }
  auto as_reported = [&](PortStatus status) {
    status.rx_pending += static_cast<std::uint32_t>(held);
    if (take_overrun_) {
      status.overrun = status.overrun || overrun_held;
    }
    return status;
  };
  PortStatus status;
  if (held > 0) {
    // Frames are held: wait on the state alone, taking no more frames.
    port_.wait([&](const PortStatus& s) { return until(as_reported(s)); }, timeout_ms, &status);
    if (status.bus_error) {
      *came = false;
      return status;
    }
    velnor::MutexLock guard(lock_);
    status_ = status;
    status_valid_ = true;
    status_generation_ = generation_.load(std::memory_order_acquire);
    status = heldStatusLocked();
  } else {
    std::function<bool(const PortStatus&)> reported = [&](const PortStatus& s) {
      return until(as_reported(s));
    };
    if (refill(timeout_ms, &reported) == ReadResult::kBusError) {
      *came = false;
      velnor::MutexLock guard(lock_);
      return status_;
    }
    velnor::MutexLock guard(lock_);
    status = heldStatusLocked();
  }
  *came = until(status);
  return status;
}

bool RxBatch::takeOverrun() {
  velnor::MutexLock guard(lock_);
  bool seen = overrun_held_;
  overrun_held_ = false;
  return seen;
}

void RxBatch::flush() {
  velnor::MutexLock guard(lock_);
  head_ = count_ = 0;
  overrun_held_ = false;
  status_valid_ = false;
}

}  // namespace vcan
