// Bus: opening a bus, attaching participants, queries and fault injection.
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/vcan/segment.h"
#include "platform/vcan/vcan.h"

namespace vcan {
namespace {

bool hits(const Target& target, int index, const SlotState& slot) {
  if (!slot.in_use) {
    return false;
  }
  switch (target.kind) {
    case Target::Kind::kAll:
      return true;
    case Target::Kind::kSlot:
      return target.value == index;
    case Target::Kind::kPid:
      return target.value == slot.pid;
  }
  return false;
}

// Runs `change` on every slot the target hits, under the lock, and wakes
// their waiters afterwards. Returns how many were hit.
template <typename Change>
int for_targets(Segment& segment, const Target& target, Change change) {
  std::vector<SlotState*> woken;
  {
    Segment::Lock lock(segment);
    segment.sweep_dead_locked();
    auto* layout = segment.layout();
    for (int i = 0; i < kMaxParticipants; ++i) {
      SlotState& slot = layout->slots[i];
      if (hits(target, i, slot)) {
        change(layout, slot);
        bump_locked(slot);
        woken.push_back(&slot);
      }
    }
  }
  for (auto* slot : woken) {
    wake_all(*slot);
  }
  return static_cast<int>(woken.size());
}

}  // namespace

const char* to_string(BusState state) {
  switch (state) {
    case BusState::kErrorActive:
      return "error active";
    case BusState::kErrorPassive:
      return "error passive";
    case BusState::kBusOff:
      return "bus off";
  }
  return "?";
}

const char* to_string(WriteResult result) {
  switch (result) {
    case WriteResult::kOk:
      return "ok";
    case WriteResult::kNoAck:
      return "no acknowledge";
    case WriteResult::kTxQueueFull:
      return "transmit queue full";
    case WriteResult::kBusOff:
      return "bus off";
    case WriteResult::kOffBus:
      return "not on the bus";
    case WriteResult::kInvalidFrame:
      return "invalid frame";
  }
  return "?";
}

const char* to_string(FaultKind kind) {
  switch (kind) {
    case FaultKind::kTxQueueFull:
      return "tx-full";
    case FaultKind::kReadFailure:
      return "read-fail";
    case FaultKind::kWaitFailure:
      return "wait-fail";
    case FaultKind::kStateFailure:
      return "state-fail";
    case FaultKind::kWriteWaitTimeout:
      return "write-wait-timeout";
    case FaultKind::kPendingTx:
      return "pending";
    case FaultKind::kCount:
      break;
  }
  return "?";
}

std::string segment_name(int number) {
  const char* prefix = std::getenv("VELNOR_VCAN_PREFIX");
  std::string name = "/";
  name += (prefix && *prefix) ? prefix : "velnor-vcan-";
  name += std::to_string(number);
  return name;
}

bool unlink_bus(int number) {
  return shm_unlink(segment_name(number).c_str()) == 0;
}

std::shared_ptr<Bus> Bus::open(int number, std::string* error) {
  if (number < 0 || number > kMaxBusNumber) {
    if (error) {
      *error = "bus number " + std::to_string(number) + " out of range 0.." +
               std::to_string(kMaxBusNumber);
    }
    return nullptr;
  }
  std::string name = segment_name(number);
  if (name.size() > 200 || name.find('/', 1) != std::string::npos) {
    if (error) {
      *error = "invalid bus segment name " + name + " (check VELNOR_VCAN_PREFIX)";
    }
    return nullptr;
  }
  auto segment = Segment::open(name, error);
  if (!segment) {
    return nullptr;
  }
  return std::shared_ptr<Bus>(new Bus(number, std::move(segment)));
}

Bus::Bus(int number, std::unique_ptr<Segment> segment)
    : number_(number), segment_(std::move(segment)) {}

Bus::~Bus() = default;

std::unique_ptr<Port> Bus::attach(const AttachOptions& options, std::string* error) {
  int index = -1;
  std::uint32_t generation = 0;
  {
    Segment::Lock lock(*segment_);
    segment_->sweep_dead_locked();
    auto* layout = segment_->layout();
    for (int i = 0; i < kMaxParticipants; ++i) {
      if (!layout->slots[i].in_use) {
        index = i;
        break;
      }
    }
    if (index < 0) {
      if (error) {
        *error = "bus " + std::to_string(number_) + " has no free participant slot (" +
                 std::to_string(kMaxParticipants) + " in use)";
      }
      return nullptr;
    }
    SlotState& slot = layout->slots[index];
    generation = ++layout->next_generation;
    std::uint32_t seq = slot.wake_seq;  // keep counting so stale waiters see a change
    std::memset(static_cast<void*>(&slot), 0, offsetof(SlotState, ring));
    slot.wake_seq = seq + 1;
    slot.in_use = 1;
    slot.pid = static_cast<std::int32_t>(getpid());
    slot.generation = generation;
    slot.on_bus = options.on_bus ? 1 : 0;
    slot.listen_only = options.listen_only ? 1 : 0;
    std::strncpy(slot.label, options.label.c_str(), kLabelBytes - 1);
  }
  std::shared_ptr<Bus> self = shared_from_this();
  return std::unique_ptr<Port>(new Port(std::move(self), index, generation));
}

int Bus::participant_count() {
  Segment::Lock lock(*segment_);
  segment_->sweep_dead_locked();
  int count = 0;
  for (const auto& slot : segment_->layout()->slots) {
    count += slot.in_use ? 1 : 0;
  }
  return count;
}

std::vector<ParticipantInfo> Bus::participants() {
  std::vector<ParticipantInfo> result;
  Segment::Lock lock(*segment_);
  segment_->sweep_dead_locked();
  auto* layout = segment_->layout();
  for (int i = 0; i < kMaxParticipants; ++i) {
    const SlotState& slot = layout->slots[i];
    if (!slot.in_use) {
      continue;
    }
    ParticipantInfo info;
    info.slot = i;
    info.pid = slot.pid;
    info.label.assign(slot.label, strnlen(slot.label, kLabelBytes));
    info.status.state = state_of(slot);
    info.status.tx_errors = slot.tx_errors;
    info.status.rx_errors = slot.rx_errors;
    info.status.overrun = slot.overrun != 0;
    info.status.on_bus = slot.on_bus != 0;
    info.status.listen_only = slot.listen_only != 0;
    info.status.rx_pending = static_cast<std::uint32_t>(slot.tail - slot.head);
    info.status.read_fault_pending =
        slot.faults[static_cast<int>(FaultKind::kReadFailure)].remaining > 0;
    info.counters = slot.counters;
    for (int k = 0; k < kFaultKinds; ++k) {
      info.faults[k] = slot.faults[k].remaining;
    }
    result.push_back(info);
  }
  return result;
}

int Bus::inject(const Target& target, FaultKind kind, std::uint32_t count, std::int32_t status) {
  if (kind == FaultKind::kCount) {
    return 0;
  }
  return for_targets(*segment_, target, [&](SegmentLayout*, SlotState& slot) {
    slot.faults[static_cast<int>(kind)] = FaultCounter{status, count};
  });
}

int Bus::force_state(const Target& target, BusState state) {
  return for_targets(*segment_, target, [&](SegmentLayout*, SlotState& slot) {
    switch (state) {
      case BusState::kErrorActive:
        slot.tx_errors = 0;
        slot.rx_errors = 0;
        slot.bus_off = 0;
        break;
      case BusState::kErrorPassive:
        slot.bus_off = 0;
        slot.tx_errors = std::max(slot.tx_errors, kErrorPassiveLimit);
        break;
      case BusState::kBusOff:
        slot.bus_off = 1;
        slot.tx_errors = kBusOffLimit;
        break;
    }
  });
}

int Bus::force_overrun(const Target& target) {
  return for_targets(*segment_, target, [&](SegmentLayout*, SlotState& slot) { slot.overrun = 1; });
}

int Bus::inject_error_frames(const Target& target, std::uint32_t count) {
  return for_targets(*segment_, target, [&](SegmentLayout* layout, SlotState& slot) {
    for (std::uint32_t n = 0; n < count; ++n) {
      Frame frame;
      frame.error = true;
      frame.time = std::max(filetime_now(), layout->last_time + 1);
      layout->last_time = frame.time;
      push_frame_locked(slot, frame);
    }
  });
}

int Bus::clear_faults(const Target& target) {
  return for_targets(*segment_, target, [&](SegmentLayout*, SlotState& slot) {
    std::memset(slot.faults, 0, sizeof slot.faults);
  });
}

void Bus::fail_opens(std::int32_t status, std::uint32_t count) {
  Segment::Lock lock(*segment_);
  segment_->layout()->open_fault = FaultCounter{status, count};
}

std::optional<std::int32_t> Bus::take_open_fault() {
  Segment::Lock lock(*segment_);
  FaultCounter& fault = segment_->layout()->open_fault;
  if (fault.remaining == 0) {
    return std::nullopt;
  }
  if (fault.remaining != kForever) {
    --fault.remaining;
  }
  return fault.status;
}

std::uint32_t Bus::open_faults_remaining() {
  Segment::Lock lock(*segment_);
  return segment_->layout()->open_fault.remaining;
}

void Bus::lock_and_leave_locked_for_test() {
  auto* lock = new Segment::Lock(*segment_);  // never released: the caller dies holding it
  (void)lock;
}

}  // namespace vcan
