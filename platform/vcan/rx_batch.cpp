// RxBatch: batches of received frames with the status that goes with them.
#include "platform/vcan/rx_batch.h"

#include <optional>

namespace vcan {

PortStatus RxBatch::held_status_locked() const {
  PortStatus status = status_;
  status.rx_pending += static_cast<std::uint32_t>(count_);
  if (take_overrun_) {
    status.overrun = overrun_held_;
  }
  return status;
}

void RxBatch::pop_locked(Frame& out) {
  out = frames_[head_];
  head_ = (head_ + 1) % kFrames;
  --count_;
}

bool RxBatch::status_current_locked() const {
  return status_valid_ && status_generation_ == generation_.load(std::memory_order_acquire);
}

ReadResult RxBatch::refill(int timeout_ms, const std::function<bool(const PortStatus&)>* until) {
  std::uint64_t generation = generation_.load(std::memory_order_acquire);
  Frame taken[kFrames];
  Batch batch;
  ReadResult result = port_.receive(taken, kFrames, timeout_ms, batch, until, take_overrun_);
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
    if (count_ > 0 && status_current_locked()) {
      return held_status_locked();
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
  return held_status_locked();
}

ReadResult RxBatch::next(Frame& out, int timeout_ms) {
  auto held = [&]() -> std::optional<ReadResult> {
    velnor::MutexLock guard(lock_);
    if (take_overrun_ && overrun_held_) {
      return ReadResult::kTimeout;  // the frames held came after the loss
    }
    if (count_ > 0) {
      pop_locked(out);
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
    pop_locked(out);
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
    if (held > 0 && status_current_locked()) {
      PortStatus status = held_status_locked();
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
    status = held_status_locked();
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
    status = held_status_locked();
  }
  *came = until(status);
  return status;
}

bool RxBatch::take_overrun() {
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
