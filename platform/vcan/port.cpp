// Port: one participant's writes, reads, waits and controller state.
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/vcan/segment.h"
#include "platform/vcan/vcan.h"

namespace vcan {
namespace {

// The longest a receiver sleeps between looks at its ring; see receive.
constexpr long long kLostWakeUs = kDrainingMs * 1000LL / 2;

bool validFrame(const Frame& frame) {
  if (frame.dlc > 8) {
    return false;
  }
  if (frame.error) {
    return true;
  }
  return frame.id <= (frame.extended ? kExtendedIdMask : kStandardIdMask);
}

// The microseconds left until `deadline_ns`; negative deadline: no limit.
long long remainingUs(std::int64_t deadline_ns) {
  if (deadline_ns < 0) {
    return -1;
  }
  std::int64_t left = deadline_ns - monotonicNs();
  if (left <= 0) {
    return 0;
  }
  return (left + 999) / 1000;
}

// A thread counted among a slot's sleepers from its first sleep on, as an
// eager one (woken by every frame: a wait on the status, which every frame
// changes) or a receiver (woken by the frame that ends an empty ring).
//
// The handshake with a writer has no lost wake-up: the count and the wake
// sequence are read under the bus lock, and a writer pushes, bumps the
// sequence and looks at the count under the same lock. A frame pushed after
// the sleeper let go of the lock has moved the sequence, so the futex wait
// returns at once; one pushed before it was taken in the loop that found the
// ring empty. A receiver sleeps only on an empty ring, so the frame that
// makes the ring non-empty always wakes it; the frames that follow before it
// has taken them need no wake of their own.
class Sleeper {
 public:
  explicit Sleeper(Segment::Lock& lock) : lock_(lock) {}

  // Sleeps until the slot's wake sequence moves or `left_us` pass, with the
  // segment unlocked meanwhile. False when the lock cannot be taken again
  // (the bus became unusable; the count is then left as it is). `self` may
  // be reclaimed once this returns. Not analysed: it gives back the lock
  // that the caller's scope holds and takes it again.
  bool sleep(SlotState& self, bool eager, long long left_us) VELNOR_NO_THREAD_SAFETY_ANALYSIS {
    if (!counted_) {
      ++self.waiters;
      counted_ = true;
    }
    if (eager && !counted_eager_) {
      ++self.eager_waiters;
      counted_eager_ = true;
    } else if (!eager && counted_eager_) {
      self.eager_waiters -= self.eager_waiters > 0 ? 1 : 0;
      counted_eager_ = false;
    }
    std::uint32_t seq = __atomic_load_n(&self.wake_seq, __ATOMIC_SEQ_CST);
    lock_.unlock();
    futexWait(&self.wake_seq, seq, left_us);
    return lock_.lock();
  }

  // Leaves the slot's sleepers. REQUIRES: the lock is held.
  void done(SlotState& self) {
    if (counted_) {
      self.waiters -= self.waiters > 0 ? 1 : 0;
      if (counted_eager_ && self.eager_waiters > 0) {
        --self.eager_waiters;
      }
      counted_ = counted_eager_ = false;
    }
  }

 private:
  Segment::Lock& lock_;
  bool counted_ = false;
  bool counted_eager_ = false;
};

// Whether `slot` holds the bus back: its ring is full while it is taking
// frames. Listen-only receivers cannot hold a bus back. REQUIRES: the lock
// is held.
bool holdsBusLocked(const SlotState& slot, std::int64_t& now_ns) {
  if (!slot.in_use || !slot.on_bus || slot.bus_off || slot.listen_only ||
      slot.tail - slot.head < kRxRingFrames) {
    return false;
  }
  if (now_ns == 0) {
    now_ns = monotonicNs();
  }
  // Compared, not subtracted: the slot's time may hold any bytes.
  return slot.last_take_ns > now_ns - kDrainingMs * 1'000'000LL;
}

// Whether a write by `self` would be refused for a full ring.
// REQUIRES: the lock is held.
bool busHeldLocked(SegmentLayout& layout, const SlotState* self) {
  std::int64_t now_ns = 0;
  for (const auto& other : layout.slots) {
    if (&other != self && holdsBusLocked(other, now_ns)) {
      return true;
    }
  }
  return false;
}

// The slot of this attachment, or null when it is no longer its own. A live
// participant's slot is never reclaimed (its liveness lock is held), so a
// slot that is gone was overwritten: the bus is unusable for this port.
// REQUIRES: the lock is held.
SlotState* mine(Segment& segment, int index, std::uint32_t generation) {
  SlotState& slot = segment.layout()->slots[index];
  return (slot.in_use && slot.generation == generation) ? &slot : nullptr;
}

PortStatus unusableStatus() {
  PortStatus status;
  status.bus_error = true;
  return status;
}

// Sleeps, with the segment unlocked, until `deadline_ns` (negative: as long
// as a wait for a stuck lock), so that a caller looping on a port whose slot
// is gone is paced as by a broken lock instead of spinning.
void waitOut(std::int64_t deadline_ns) {
  if (deadline_ns < 0) {
    deadline_ns = monotonicNs() + kLockWaitMs * 1'000'000LL;
  }
  timespec until{static_cast<time_t>(deadline_ns / 1'000'000'000),
                 static_cast<long>(deadline_ns % 1'000'000'000)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}

// Runs `change` on this participant's slot under the lock and wakes its
// waiters. False when the bus is unusable (its lock, or this slot, is gone).
template <typename Change>
bool changeSelf(Segment& segment, int index, std::uint32_t generation, Change change) {
  SlotState* self = nullptr;
  {
    Segment::Lock lock(segment);
    if (!lock) {
      return false;
    }
    self = mine(segment, index, generation);
    if (!self) {
      return false;
    }
    change(*self);
    bumpLocked(*self);
  }
  wakeAll(*self);
  return true;
}

}  // namespace

Port::Port(std::shared_ptr<Bus> bus, std::shared_ptr<Segment> segment, int slot,
           std::uint32_t generation, int alive_fd)
    : bus_(std::move(bus)),
      segment_(std::move(segment)),
      slot_(slot),
      alive_fd_(alive_fd),
      generation_(generation),
      pid_(getpid()) {}

Port::~Port() {
  if (getpid() != pid_) {
    // A forked child's copy: the slot belongs to the parent, whose own
    // descriptor keeps the liveness lock.
    close(alive_fd_);
    return;
  }
  {
    Segment::Lock lock(*segment_);
    if (lock) {
      SlotState& slot = segment_->layout()->slots[slot_];
      if (slot.in_use && slot.generation == generation_) {
        slot.in_use = 0;
        slot.on_bus = 0;
        bumpLocked(slot);
      }
      // The last one out removes the segment; dead ones do not count.
      segment_->sweepDeadLocked();
      segment_->unlinkIfUnusedLocked();
    }
  }
  close(alive_fd_);  // else a later sweep reclaims the slot
}

WriteResult Port::write(const Frame& input) {
  if (!validFrame(input)) {
    return WriteResult::kInvalidFrame;
  }
  Frame frame = input;
  if (frame.error) {
    frame.id = 0;
    frame.extended = frame.remote = false;
    frame.dlc = 0;
  }
  std::uint8_t sent = frame.remote ? 0 : frame.dlc;
  std::memset(frame.data + sent, 0, sizeof frame.data - sent);

  Segment& segment = *segment_;
  SlotState* woken[kMaxParticipants];
  int woken_count = 0;
  WriteResult result = WriteResult::kOk;
  {
    Segment::Lock lock(segment);
    if (!lock) {
      return WriteResult::kBusError;
    }
    SlotState* self = mine(segment, slot_, generation_);
    if (!self) {
      return WriteResult::kBusError;
    }
    FaultCounter& full = self->faults[static_cast<int>(FaultKind::kTxQueueFull)];
    if (full.remaining > 0) {
      if (full.remaining != kForever) {
        --full.remaining;
        rearmLocked(*self);
      }
      return WriteResult::kTxQueueFull;
    }
    if (self->bus_off) {
      return WriteResult::kBusOff;
    }
    if (!self->on_bus || self->listen_only) {
      return WriteResult::kOffBus;
    }
    segment.maybeSweepLocked();
    SegmentLayout* layout = segment.layout();
    if (busHeldLocked(*layout, self)) {
      return WriteResult::kTxQueueFull;
    }
    frame.time = std::max(filetimeNow(), layout->last_time + 1);
    layout->last_time = frame.time;
    int ackers = 0;
    for (auto& other : layout->slots) {
      if (&other == self || !other.in_use) {
        continue;
      }
      if (!other.on_bus || other.bus_off) {
        ++other.counters.lost;  // missed while off the bus
        continue;
      }
      pushFrameLocked(other, frame);
      // A receiver asleep has an empty ring: the first frame wakes it, and
      // until it has taken that one it is awake or about to be.
      if (other.eager_waiters > 0 || (other.waiters > 0 && other.tail - other.head == 1)) {
        woken[woken_count++] = &other;
      }
      ackers += other.listen_only ? 0 : 1;
    }
    ++self->counters.sent;
    BusState before = stateOf(*self);
    if (frame.error) {
      // An error frame is nobody's to acknowledge.
    } else if (ackers == 0) {
      // Acknowledge error. An error-passive transmitter's counter stays put
      // (the acknowledge exception), so a lone node never goes bus off.
      ++self->counters.no_ack;
      if (self->tx_errors < kErrorPassiveLimit) {
        self->tx_errors = static_cast<std::uint16_t>(self->tx_errors + 8);
      }
      result = WriteResult::kNoAck;
    } else if (self->tx_errors > 0) {
      --self->tx_errors;
    }
    if (stateOf(*self) != before) {
      bumpLocked(*self);
      if (self->waiters) {
        woken[woken_count++] = self;
      }
    }
  }
  for (int i = 0; i < woken_count; ++i) {
    wakeAll(*woken[i]);
  }
  return result;
}

bool Port::waitWritable(int timeout_ms) {
  // Room comes as the receiver takes its next batch: a short poll, which
  // costs nothing on the receive side.
  constexpr long long kPollUs = 200;
  Segment& segment = *segment_;
  std::int64_t deadline = timeout_ms < 0 ? -1 : monotonicNs() + timeout_ms * 1'000'000LL;
  for (;;) {
    {
      Segment::Lock lock(segment);
      if (!lock) {
        return false;
      }
      SlotState* self = mine(segment, slot_, generation_);
      if (!self) {
        lock.unlock();
        waitOut(deadline);
        return false;
      }
      if (!busHeldLocked(*segment.layout(), self)) {
        return true;
      }
    }
    long long left = remainingUs(deadline);
    if (left == 0) {
      return false;
    }
    timespec pause{0, 1000 * (left < 0 || left > kPollUs ? kPollUs : left)};
    nanosleep(&pause, nullptr);
  }
}

ReadResult Port::read(Frame& out, int timeout_ms) {
  Batch batch;
  return receive(&out, 1, timeout_ms, batch);
}

ReadResult Port::receive(Frame* out, std::size_t max, int timeout_ms, Batch& batch,
                         const std::function<bool(const PortStatus&)>* until, bool take_overrun) {
  Segment& segment = *segment_;
  batch.count = 0;
  std::int64_t deadline = timeout_ms < 0 ? -1 : monotonicNs() + timeout_ms * 1'000'000LL;
  Segment::Lock lock(segment);
  if (!lock) {
    batch.status = unusableStatus();
    return ReadResult::kBusError;
  }
  Sleeper sleeper(lock);
  for (;;) {
    SlotState* self = mine(segment, slot_, generation_);
    if (!self) {
      lock.unlock();
      waitOut(deadline);
      batch.status = unusableStatus();
      return ReadResult::kBusError;
    }
    checkRingLocked(*self);
    std::size_t n = 0;
    while (n < max && self->tail != self->head) {
      n += popFrameLocked(*self, out[n]) ? 1 : 0;
    }
    batch.status = statusLocked(*self);
    long long left = 0;
    if (n == 0 && !(until && (*until)(batch.status))) {
      left = remainingUs(deadline);
    }
    if (left == 0) {
      if (take_overrun) {
        self->overrun = 0;  // reported in batch.status
      }
      sleeper.done(*self);
      batch.count = n;
      if (n == 0) {
        return ReadResult::kTimeout;
      }
      self->last_take_ns = monotonicNs();
      return ReadResult::kFrame;
    }
    // The ring is empty here (every frame was taken, and none was): the
    // next frame wakes this receiver at once. Only a writer that dies
    // between its push and its wake leaves a frame unannounced; a look
    // every kLostWakeUs bounds that case (well within the draining window).
    long long sleep_us = left < 0 || left > kLostWakeUs ? kLostWakeUs : left;
    if (!sleeper.sleep(*self, false, sleep_us)) {
      batch.status = unusableStatus();
      return ReadResult::kBusError;
    }
  }
}

bool Port::wait(const std::function<bool(const PortStatus&)>& done, int timeout_ms,
                PortStatus* last) {
  Segment& segment = *segment_;
  std::int64_t deadline = timeout_ms < 0 ? -1 : monotonicNs() + timeout_ms * 1'000'000LL;
  Segment::Lock lock(segment);
  if (!lock) {
    if (last) {
      *last = unusableStatus();
    }
    return false;
  }
  Sleeper sleeper(lock);
  for (;;) {
    SlotState* self = mine(segment, slot_, generation_);
    if (!self) {
      lock.unlock();
      waitOut(deadline);
      if (last) {
        *last = unusableStatus();
      }
      return false;
    }
    PortStatus status = statusLocked(*self);
    if (last) {
      *last = status;
    }
    bool ok = done(status);
    long long left = ok ? 0 : remainingUs(deadline);
    if (ok || left == 0) {
      sleeper.done(*self);
      return ok;
    }
    if (!sleeper.sleep(*self, true, left)) {
      if (last) {
        *last = unusableStatus();
      }
      return false;
    }
  }
}

bool Port::faultArmed(FaultKind kind) const {
  if (kind == FaultKind::kCount) {
    return false;
  }
  std::uint32_t bits = __atomic_load_n(&segment_->layout()->slots[slot_].armed, __ATOMIC_ACQUIRE);
  return (bits & (1u << static_cast<int>(kind))) != 0;
}

PortStatus Port::status() {
  Segment& segment = *segment_;
  Segment::Lock lock(segment);
  if (!lock) {
    return unusableStatus();
  }
  SlotState* self = mine(segment, slot_, generation_);
  return self ? statusLocked(*self) : unusableStatus();
}

Counters Port::counters() {
  Segment& segment = *segment_;
  Segment::Lock lock(segment);
  SlotState* self = lock ? mine(segment, slot_, generation_) : nullptr;
  return self ? self->counters : Counters{};
}

bool Port::setOnBus(bool on_bus) {
  return changeSelf(*segment_, slot_, generation_,
                    [&](SlotState& slot) { slot.on_bus = on_bus ? 1 : 0; });
}

bool Port::setListenOnly(bool listen_only) {
  return changeSelf(*segment_, slot_, generation_,
                    [&](SlotState& slot) { slot.listen_only = listen_only ? 1 : 0; });
}

bool Port::reset(bool flush_rx) {
  return changeSelf(*segment_, slot_, generation_, [&](SlotState& slot) {
    slot.tx_errors = 0;
    slot.rx_errors = 0;
    slot.bus_off = 0;
    slot.overrun = 0;
    ++slot.counters.restarts;
    if (flush_rx) {
      checkRingLocked(slot);
      slot.counters.lost += slot.tail - slot.head;  // thrown away unread
      slot.head = slot.tail;
    }
  });
}

bool Port::clearErrorCounters() {
  return changeSelf(*segment_, slot_, generation_, [&](SlotState& slot) {
    slot.tx_errors = slot.bus_off ? kBusOffLimit : 0;
    slot.rx_errors = 0;
  });
}

bool Port::clearOverrun() {
  return changeSelf(*segment_, slot_, generation_, [&](SlotState& slot) { slot.overrun = 0; });
}

std::optional<std::int32_t> Port::takeFault(FaultKind kind) {
  if (kind == FaultKind::kCount) {
    return std::nullopt;
  }
  Segment& segment = *segment_;
  Segment::Lock lock(segment);
  SlotState* self = lock ? mine(segment, slot_, generation_) : nullptr;
  if (!self) {
    return std::nullopt;
  }
  FaultCounter& fault = self->faults[static_cast<int>(kind)];
  if (fault.remaining == 0) {
    return std::nullopt;
  }
  std::int32_t value =
      kind == FaultKind::kPendingTx ? static_cast<std::int32_t>(fault.remaining) : fault.status;
  if (fault.remaining != kForever) {
    --fault.remaining;
    rearmLocked(*self);
  }
  return value;
}

}  // namespace vcan
