// Port: one participant's writes, reads, waits and controller state.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/vcan/segment.h"
#include "platform/vcan/vcan.h"

namespace vcan {
namespace {

PortStatus status_locked(const SlotState& slot) {
  PortStatus status;
  status.state = state_of(slot);
  status.tx_errors = slot.tx_errors;
  status.rx_errors = slot.rx_errors;
  status.overrun = slot.overrun != 0;
  status.on_bus = slot.on_bus != 0;
  status.listen_only = slot.listen_only != 0;
  status.rx_pending = static_cast<std::uint32_t>(slot.tail - slot.head);
  status.read_fault_pending = slot.faults[static_cast<int>(FaultKind::kReadFailure)].remaining > 0;
  return status;
}

bool valid_frame(const Frame& frame) {
  if (frame.dlc > 8) {
    return false;
  }
  if (frame.error) {
    return true;
  }
  return frame.id <= (frame.extended ? kExtendedIdMask : kStandardIdMask);
}

// The milliseconds left until `deadline_ns`; negative deadline: no limit.
long remaining_ms(std::int64_t deadline_ns) {
  if (deadline_ns < 0) {
    return -1;
  }
  std::int64_t left = deadline_ns - monotonic_ns();
  if (left <= 0) {
    return 0;
  }
  return static_cast<long>((left + 999'999) / 1'000'000);
}

// Sleeps until the slot's wake sequence moves or `left` ms pass, with the
// segment unlocked meanwhile; counts the caller among the slot's waiters
// from its first sleep on. `self` may be reclaimed once this returns.
void sleep_on(Segment::Lock& lock, SlotState& self, bool& waiting, long left) {
  if (!waiting) {
    ++self.waiters;
    waiting = true;
  }
  std::uint32_t seq = __atomic_load_n(&self.wake_seq, __ATOMIC_SEQ_CST);
  lock.unlock();
  futex_wait(&self.wake_seq, seq, left);
  lock.lock();
}

// Leaves the slot's waiters once a sleeper's wait is over.
void stop_waiting(SlotState& self, bool waiting) {
  if (waiting) {
    --self.waiters;
  }
}

}  // namespace

Port::Port(std::shared_ptr<Bus> bus, int slot, std::uint32_t generation)
    : bus_(std::move(bus)), slot_(slot), generation_(generation), pid_(getpid()) {}

Port::~Port() {
  if (getpid() != pid_) {
    return;  // a forked child's copy: the slot belongs to the parent
  }
  Segment& segment = *bus_->segment_;
  Segment::Lock lock(segment);
  SlotState& slot = segment.layout()->slots[slot_];
  if (slot.in_use && slot.generation == generation_) {
    slot.in_use = 0;
    slot.on_bus = 0;
    bump_locked(slot);
  }
}

// The slot of this attachment, or null when it was reclaimed.
// REQUIRES: the lock is held.
static SlotState* mine(Segment& segment, int index, std::uint32_t generation) {
  SlotState& slot = segment.layout()->slots[index];
  return (slot.in_use && slot.generation == generation) ? &slot : nullptr;
}

WriteResult Port::write(const Frame& input) {
  if (!valid_frame(input)) {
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

  Segment& segment = *bus_->segment_;
  std::vector<SlotState*> woken;
  WriteResult result = WriteResult::kOk;
  {
    Segment::Lock lock(segment);
    SlotState* self = mine(segment, slot_, generation_);
    if (!self) {
      return WriteResult::kOffBus;
    }
    FaultCounter& full = self->faults[static_cast<int>(FaultKind::kTxQueueFull)];
    if (full.remaining > 0) {
      if (full.remaining != kForever) {
        --full.remaining;
      }
      return WriteResult::kTxQueueFull;
    }
    if (self->bus_off) {
      return WriteResult::kBusOff;
    }
    if (!self->on_bus || self->listen_only) {
      return WriteResult::kOffBus;
    }
    segment.maybe_sweep_locked();
    SegmentLayout* layout = segment.layout();
    frame.time = std::max(filetime_now(), layout->last_time + 1);
    layout->last_time = frame.time;
    int ackers = 0;
    for (auto& other : layout->slots) {
      if (&other == self || !other.in_use || !other.on_bus || other.bus_off) {
        continue;
      }
      push_frame_locked(other, frame);
      if (other.waiters) {
        woken.push_back(&other);
      }
      ackers += other.listen_only ? 0 : 1;
    }
    ++self->counters.sent;
    BusState before = state_of(*self);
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
    if (state_of(*self) != before) {
      bump_locked(*self);
      if (self->waiters) {
        woken.push_back(self);
      }
    }
  }
  for (auto* slot : woken) {
    wake_all(*slot);
  }
  return result;
}

ReadResult Port::read(Frame& out, int timeout_ms) {
  Segment& segment = *bus_->segment_;
  std::int64_t deadline = timeout_ms < 0 ? -1 : monotonic_ns() + timeout_ms * 1'000'000LL;
  Segment::Lock lock(segment);
  bool waiting = false;
  for (;;) {
    SlotState* self = mine(segment, slot_, generation_);
    if (!self) {
      return ReadResult::kTimeout;
    }
    if (self->tail != self->head) {
      out = self->ring[self->head % kRxRingFrames];
      ++self->head;
      ++self->counters.received;
      stop_waiting(*self, waiting);
      return ReadResult::kFrame;
    }
    long left = remaining_ms(deadline);
    if (left == 0) {
      stop_waiting(*self, waiting);
      return ReadResult::kTimeout;
    }
    sleep_on(lock, *self, waiting, left);
  }
}

bool Port::wait(const std::function<bool(const PortStatus&)>& done, int timeout_ms,
                PortStatus* last) {
  Segment& segment = *bus_->segment_;
  std::int64_t deadline = timeout_ms < 0 ? -1 : monotonic_ns() + timeout_ms * 1'000'000LL;
  Segment::Lock lock(segment);
  bool waiting = false;
  for (;;) {
    SlotState* self = mine(segment, slot_, generation_);
    if (!self) {
      return false;
    }
    PortStatus status = status_locked(*self);
    if (last) {
      *last = status;
    }
    bool ok = done(status);
    long left = ok ? 0 : remaining_ms(deadline);
    if (ok || left == 0) {
      stop_waiting(*self, waiting);
      return ok;
    }
    sleep_on(lock, *self, waiting, left);
  }
}

// Runs `change` on this participant's slot under the lock and wakes its
// waiters. Does nothing when the slot was reclaimed.
template <typename Change>
static void change_self(Segment& segment, int index, std::uint32_t generation, Change change) {
  SlotState* self = nullptr;
  {
    Segment::Lock lock(segment);
    self = mine(segment, index, generation);
    if (!self) {
      return;
    }
    change(*self);
    bump_locked(*self);
  }
  wake_all(*self);
}

PortStatus Port::status() {
  Segment& segment = *bus_->segment_;
  Segment::Lock lock(segment);
  SlotState* self = mine(segment, slot_, generation_);
  return self ? status_locked(*self) : PortStatus{};
}

Counters Port::counters() {
  Segment& segment = *bus_->segment_;
  Segment::Lock lock(segment);
  SlotState* self = mine(segment, slot_, generation_);
  return self ? self->counters : Counters{};
}

void Port::set_on_bus(bool on_bus) {
  change_self(*bus_->segment_, slot_, generation_,
              [&](SlotState& slot) { slot.on_bus = on_bus ? 1 : 0; });
}

void Port::set_listen_only(bool listen_only) {
  change_self(*bus_->segment_, slot_, generation_,
              [&](SlotState& slot) { slot.listen_only = listen_only ? 1 : 0; });
}

void Port::reset(bool flush_rx) {
  change_self(*bus_->segment_, slot_, generation_, [&](SlotState& slot) {
    slot.tx_errors = 0;
    slot.rx_errors = 0;
    slot.bus_off = 0;
    slot.overrun = 0;
    ++slot.counters.restarts;
    if (flush_rx) {
      slot.head = slot.tail;
    }
  });
}

void Port::clear_error_counters() {
  change_self(*bus_->segment_, slot_, generation_, [&](SlotState& slot) {
    slot.tx_errors = slot.bus_off ? kBusOffLimit : 0;
    slot.rx_errors = 0;
  });
}

void Port::clear_overrun() {
  change_self(*bus_->segment_, slot_, generation_, [&](SlotState& slot) { slot.overrun = 0; });
}

std::optional<std::int32_t> Port::take_fault(FaultKind kind) {
  if (kind == FaultKind::kCount) {
    return std::nullopt;
  }
  Segment& segment = *bus_->segment_;
  Segment::Lock lock(segment);
  SlotState* self = mine(segment, slot_, generation_);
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
  }
  return value;
}

}  // namespace vcan
