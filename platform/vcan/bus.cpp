// Bus: opening a bus, attaching participants, queries and fault injection.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/result.h"
#include "platform/vcan/segment.h"
#include "platform/vcan/test_hooks.h"
#include "platform/vcan/vcan.h"

namespace vcan {
namespace {

// A slot that is not in use never matches. Otherwise kAll matches it, kSlot compares the slot
// index and kPid compares the owning pid. An enum value outside the three cases falls through to
// false.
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

// This text is appended to "bus N" or "bus segment NAME" whenever a Segment::Lock cannot be taken.
const char kUnusable[] = " is unusable: its lock stays taken or is broken";

// Runs `change` on every slot the target hits, under the lock, and wakes
// their waiters afterwards. Returns how many were hit, -1 when the bus is
// unusable.
template <typename Change>
int forTargets(Segment& segment, const Target& target, Change change) {
  // Hit slots are collected here and woken only after the inner scope closes, so the lock is
  // already released when their waiters are woken.
  std::vector<SlotState*> woken;
  {
    Segment::Lock lock(segment);
    if (!lock) {
      return -1;
    }
    // The sweep runs before the scan, so the in_use flags that hits() reads are the ones left
    // after sweepDeadLocked.
    segment.sweepDeadLocked();
    auto* layout = segment.layout();
    for (int i = 0; i < kMaxParticipants; ++i) {
      SlotState& slot = layout->slots[i];
      if (hits(target, i, slot)) {
        // For each hit slot the order is: the caller's change, then rearmLocked and bumpLocked,
        // all still under the lock.
        change(layout, slot);
        rearmLocked(slot);
        bumpLocked(slot);
        woken.push_back(&slot);
      }
    }
  }
  for (auto* slot : woken) {
    wakeAll(*slot);
  }
  // This is the number of slots hit, which is 0 when the target matches nobody; it is never -1
  // here.
  return static_cast<int>(woken.size());
}

}  // namespace

const char* toString(BusState state) {
  switch (state) {
    case BusState::kErrorActive:
      return "error active";
    case BusState::kErrorPassive:
      return "error passive";
    case BusState::kBusOff:
      return "bus off";
  }
  // A value outside the enumerators yields "?" instead of crashing.
  return "?";
}

const char* toString(WriteResult result) {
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
    case WriteResult::kBusError:
      return "bus unusable";
  }
  return "?";
}

const char* toString(FaultKind kind) {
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
    // kCount only counts the kinds and is not itself a fault, so it maps to "?".
    case FaultKind::kCount:
      break;
  }
  return "?";
}

// Example: with VELNOR_VCAN_PREFIX unset, euid 1000 and number 3 this gives "/velnor-vcan-1000-3".
// With the prefix "lab-" it gives "/lab-3". An empty prefix counts as unset.
std::string segmentName(int number) {
  const char* prefix = std::getenv("VELNOR_VCAN_PREFIX");
  std::string name = "/";
  // Per user by default, so two users' buses never meet.
  name +=
      (prefix && *prefix) ? std::string(prefix) : "velnor-vcan-" + std::to_string(geteuid()) + "-";
  name += std::to_string(number);
  return name;
}

// There is no range check here, unlike checkedName. It returns true only when shm_unlink
// succeeded.
bool unlinkBus(int number) {
  return shm_unlink(segmentName(number).c_str()) == 0;
}

namespace {

// The segment name of a valid bus number.
velnor::Result<std::string> checkedName(int number) {
  if (number < 0 || number > kMaxBusNumber) {
    return velnor::fail("bus number " + std::to_string(number) + " out of range 0.." +
                        std::to_string(kMaxBusNumber));
  }
  std::string name = segmentName(number);
  // Only the leading slash may appear. A prefix such as "a/b" yields "/a/b3", which is rejected,
  // as is any name over 200 characters.
  if (name.size() > 200 || name.find('/', 1) != std::string::npos) {
    return velnor::fail("invalid bus segment name " + name + " (check VELNOR_VCAN_PREFIX)");
  }
  return name;
}

// Hands a failure's message to an optional out parameter of the public API.
void tell(const velnor::Result<std::string>& result, std::string* error) {
  if (error) {
    *error = result.message();
  }
}

// Whether `name` still names the segment behind `fd` (and not a newer one).
bool stillNamed(int fd, const std::string& name) {
  // Reopens the name read-only and compares device and inode with `fd`. It returns false when the
  // name is gone or names a segment created since. The probe descriptor is always closed.
  int now = shm_open(name.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (now < 0) {
    return false;
  }
  struct stat a {
  }, b{};
  bool same =
      fstat(fd, &a) == 0 && fstat(now, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
  close(now);
  return same;
}

}  // namespace

// Called with the lock held. It gives up while any slot is in use or open faults are still armed.
// Otherwise it marks the layout removed and unlinks the name only if it still refers to this
// segment, so a newer segment under the same name survives. It returns true even when it skipped
// the unlink.
bool Segment::unlinkIfUnusedLocked() {
  for (const auto& slot : layout_->slots) {
    if (slot.in_use) {
      return false;
    }
  }
  if (layout_->open_fault.remaining > 0) {
    return false;  // meant for a later open
  }
  // The release store pairs with the acquire load in liveSegment, so other mappings see the
  // removal and move to a fresh segment.
  __atomic_store_n(&layout_->removed, 1u, __ATOMIC_RELEASE);
  if (stillNamed(fd_, name_)) {
    shm_unlink(name_.c_str());
  }
  return true;
}

// Opens without creating. A missing name gives kMissing. If the segment cannot be opened or
// locked, the name is still unlinked and the reason is recorded in the message. A locked segment
// with live participants after the sweep is kept (kInUse).
RemoveResult removeUnusableBus(int number, std::string* message) {
  velnor::Result<std::string> checked = checkedName(number);
  if (!checked.ok()) {
    tell(checked, message);
    return RemoveResult::kFailed;
  }
  const std::string name = std::move(checked).value();
  auto say = [&](RemoveResult result, const std::string& text) {
    if (message) {
      *message = text;
    }
    return result;
  };
  std::string error;
  bool missing = false;
  auto segment = Segment::open(name, false, &error, &missing);
  if (missing) {
    return say(RemoveResult::kMissing, "bus " + std::to_string(number) + ": no segment " + name);
  }
  std::string why;
  if (!segment) {
    why = error;
  } else {
    Segment::Lock lock(*segment);
    if (!lock) {
      why = "bus segment " + name + kUnusable;
    } else {
      segment->sweepDeadLocked();
      int live = 0;
      for (const auto& slot : segment->layout()->slots) {
        live += slot.in_use ? 1 : 0;
      }
      if (live > 0) {
        return say(RemoveResult::kInUse, "bus " + std::to_string(number) + " is in use by " +
                                             std::to_string(live) + " participant(s); segment " +
                                             name + " kept");
      }
      // Marking the layout removed before unlinking lets processes that still map it notice and
      // reopen under the name.
      __atomic_store_n(&segment->layout()->removed, 1u, __ATOMIC_RELEASE);
      why = "nobody is on it";
    }
  }
  if (shm_unlink(name.c_str()) != 0) {
    return say(RemoveResult::kFailed,
               "cannot remove " + name + " (" + why + "): " + std::strerror(errno));
  }
  return say(RemoveResult::kRemoved, "removed bus segment " + name + " (" + why + ")");
}

// Passes create = true, so a bus that does not exist yet is made here. openExisting passes false.
std::shared_ptr<Bus> Bus::open(int number, std::string* error) {
  velnor::Result<std::string> name = checkedName(number);
  if (!name.ok()) {
    tell(name, error);
    return nullptr;
  }
  std::shared_ptr<Segment> segment = Segment::open(name.value(), true, error);
  if (!segment) {
    return nullptr;
  }
  return std::shared_ptr<Bus>(new Bus(number, std::move(segment)));
}

std::shared_ptr<Bus> Bus::openExisting(int number, std::string* error, bool* missing) {
  // Cleared first so `missing` is defined even when the number check fails before any open.
  if (missing) {
    *missing = false;
  }
  velnor::Result<std::string> name = checkedName(number);
  if (!name.ok()) {
    tell(name, error);
    return nullptr;
  }
  std::shared_ptr<Segment> segment = Segment::open(name.value(), false, error, missing);
  if (!segment) {
    return nullptr;
  }
  return std::shared_ptr<Bus>(new Bus(number, std::move(segment)));
}

Bus::Bus(int number, std::shared_ptr<Segment> segment)
    : number_(number), segment_(std::move(segment)) {}

Bus::~Bus() = default;

// Copies the pointer under segment_lock_ because liveSegment may replace segment_ from another
// thread.
std::shared_ptr<Segment> Bus::current() {
  velnor::MutexLock guard(segment_lock_);
  return segment_;
}

std::shared_ptr<Segment> Bus::liveSegment(bool create, std::string* error) {
  std::shared_ptr<Segment> segment = current();
  // The fast path: the current segment has not been removed, so it is returned without opening
  // anything.
  if (__atomic_load_n(&segment->layout()->removed, __ATOMIC_ACQUIRE) == 0) {
    return segment;
  }
  // The last participant left and removed the segment: later participants
  // meet under the name again, in a new segment. A query keeps the removed
  // one (nobody is on it) rather than create one.
  bool missing = false;
  std::shared_ptr<Segment> fresh = Segment::open(segment->name(), create, error, &missing);
  if (!fresh) {
    // With create false, a missing name is not an error: the removed segment is returned.
    return missing ? segment : nullptr;
  }
  velnor::MutexLock guard(segment_lock_);
  // Replaces segment_ only if no other thread swapped it meanwhile. Returning segment_ hands back
  // whichever fresh segment won.
  if (segment_ == segment) {
    segment_ = fresh;
  }
  return segment_;
}

std::unique_ptr<Port> Bus::attach(const AttachOptions& options, std::string* error,
                                  bool* bus_error) {
  if (bus_error) {
    *bus_error = false;
  }
  auto unusable = [&](const std::string& text) -> std::unique_ptr<Port> {
    if (error) {
      *error = text;
    }
    if (bus_error) {
      *bus_error = true;
    }
    return nullptr;
  };
  // Up to three tries, each restarted when the segment turns out removed between liveSegment and
  // taking the lock.
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::string open_error;
    std::shared_ptr<Segment> segment = liveSegment(true, &open_error);
    if (!segment) {
      return unusable(open_error);
    }
    Segment::Lock lock(*segment);
    if (!lock) {
      return unusable("bus " + std::to_string(number_) + kUnusable);
    }
    auto* layout = segment->layout();
    if (layout->removed) {
      continue;  // removed since live_segment looked: open the new one
    }
    segment->sweepDeadLocked();
    int index = -1;
    int alive_fd = -1;
    // The scan stops at the first free slot whose liveness byte holdSlot can take. A failed hold
    // leaves index at -1 and the scan continues.
    for (int i = 0; i < kMaxParticipants && alive_fd < 0; ++i) {
      if (!layout->slots[i].in_use) {
        // A slot whose liveness byte someone still holds (a forked child of
        // its last owner) is skipped.
        alive_fd = segment->holdSlot(i);
        index = alive_fd >= 0 ? i : -1;
      }
    }
    // A full bus is not reported as a bus error: bus_error stays false.
    if (index < 0) {
      if (error) {
        *error = "bus " + std::to_string(number_) + " has no free participant slot (" +
                 std::to_string(kMaxParticipants) + " in use)";
      }
      return nullptr;
    }
    SlotState& slot = layout->slots[index];
    // The shared counter is bumped under the lock, so each attach gets a new generation until the
    // counter wraps.
    std::uint32_t generation = ++layout->next_generation;
    std::uint32_t seq = slot.wake_seq;  // keep counting so stale waiters see a change
    // Zeroes every field before `ring`, leaving the ring itself untouched.
    std::memset(static_cast<void*>(&slot), 0, offsetof(SlotState, ring));
    slot.wake_seq = seq + 1;
    slot.in_use = 1;
    slot.pid = static_cast<std::int32_t>(getpid());
    slot.generation = generation;
    slot.on_bus = options.on_bus ? 1 : 0;
    slot.listen_only = options.listen_only ? 1 : 0;
    // At most kLabelBytes - 1 bytes are copied and longer labels are cut. Readers bound the label
    // with strnlen(kLabelBytes).
    std::strncpy(slot.label, options.label.c_str(), kLabelBytes - 1);
    // The lock is released before building the Port. shared_from_this works because Bus objects
    // are only made inside shared_ptrs by open and openExisting.
    lock.unlock();
    std::shared_ptr<Bus> self = shared_from_this();
    return std::unique_ptr<Port>(
        new Port(std::move(self), std::move(segment), index, generation, alive_fd));
  }
  return unusable("bus " + std::to_string(number_) + ": its segment keeps being removed");
}

// Uses create = false so a query never recreates a removed bus. It returns -1 when the segment
// cannot be opened or locked.
int Bus::participantCount() {
  auto segment = liveSegment(false);
  if (!segment) {
    return -1;
  }
  Segment::Lock lock(*segment);
  if (!lock) {
    return -1;
  }
  segment->sweepDeadLocked();
  int count = 0;
  for (const auto& slot : segment->layout()->slots) {
    count += slot.in_use ? 1 : 0;
  }
  return count;
}

// Returns an empty vector both for an empty bus and on failure. Only the failure sets `error`.
std::vector<ParticipantInfo> Bus::participants(std::string* error) {
  std::vector<ParticipantInfo> result;
  auto segment = liveSegment(false, error);
  if (!segment) {
    return result;
  }
  Segment::Lock lock(*segment);
  if (!lock) {
    if (error) {
      *error = "bus " + std::to_string(number_) + kUnusable;
    }
    return result;
  }
  segment->sweepDeadLocked();
  auto* layout = segment->layout();
  for (int i = 0; i < kMaxParticipants; ++i) {
    const SlotState& slot = layout->slots[i];
    if (!slot.in_use) {
      continue;
    }
    ParticipantInfo info;
    info.slot = i;
    info.pid = slot.pid;
    info.label.assign(slot.label, strnlen(slot.label, kLabelBytes));
    info.status = statusLocked(slot);
    info.counters = slot.counters;
    for (int k = 0; k < kFaultKinds; ++k) {
      info.faults[k] = slot.faults[k].remaining;
    }
    result.push_back(info);
  }
  return result;
}

// kCount is not a fault and hits nothing. Each hit slot's counter for `kind` is overwritten with
// {status, count}, replacing any earlier one.
int Bus::inject(const Target& target, FaultKind kind, std::uint32_t count, std::int32_t status) {
  if (kind == FaultKind::kCount) {
    return 0;
  }
  auto segment = liveSegment(false);
  if (!segment) {
    return -1;
  }
  return forTargets(*segment, target, [&](SegmentLayout*, SlotState& slot) {
    slot.faults[static_cast<int>(kind)] = FaultCounter{status, count};
  });
}

// kErrorActive clears both error counters and bus-off. kErrorPassive lifts tx_errors to at least
// kErrorPassiveLimit and keeps a higher value. kBusOff sets bus_off and tx_errors to kBusOffLimit.
int Bus::forceState(const Target& target, BusState state) {
  auto segment = liveSegment(false);
  if (!segment) {
    return -1;
  }
  return forTargets(*segment, target, [&](SegmentLayout*, SlotState& slot) {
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

int Bus::forceOverrun(const Target& target) {
  auto segment = liveSegment(false);
  if (!segment) {
    return -1;
  }
  return forTargets(*segment, target, [&](SegmentLayout*, SlotState& slot) { slot.overrun = 1; });
}

// With count 0 no frame is pushed, but each hit slot is still rearmed, bumped, woken and counted.
int Bus::injectErrorFrames(const Target& target, std::uint32_t count) {
  auto segment = liveSegment(false);
  if (!segment) {
    return -1;
  }
  return forTargets(*segment, target, [&](SegmentLayout* layout, SlotState& slot) {
    for (std::uint32_t n = 0; n < count; ++n) {
      Frame frame;
      frame.error = true;
      // Frame times strictly increase across the bus. Example: last_time 100 and now 100 give 101,
      // and last_time becomes 101.
      frame.time = std::max(filetimeNow(), layout->last_time + 1);
      layout->last_time = frame.time;
      pushFrameLocked(slot, frame);
    }
  });
}

int Bus::clearFaults(const Target& target) {
  auto segment = liveSegment(false);
  if (!segment) {
    return -1;
  }
  return forTargets(*segment, target, [&](SegmentLayout*, SlotState& slot) {
    std::memset(slot.faults, 0, sizeof slot.faults);
  });
}

// Creates the segment if needed, so open faults can be armed before anyone attaches. Like attach,
// it retries up to three times when the segment is removed underneath.
bool Bus::failOpens(std::int32_t status, std::uint32_t count) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    auto segment = liveSegment(true);
    if (!segment) {
      return false;
    }
    Segment::Lock lock(*segment);
    if (!lock) {
      return false;
    }
    if (segment->layout()->removed) {
      continue;
    }
    segment->layout()->open_fault = FaultCounter{status, count};
    return true;
  }
  return false;
}

// Each call consumes one armed fault and returns its status. A count of kForever is never
// decremented, and a count of 0 yields nullopt.
std::optional<std::int32_t> Bus::takeOpenFault() {
  auto segment = liveSegment(false);
  if (!segment) {
    return std::nullopt;
  }
  Segment::Lock lock(*segment);
  if (!lock) {
    return std::nullopt;  // the attach that follows reports the bus
  }
  FaultCounter& fault = segment->layout()->open_fault;
  if (fault.remaining == 0) {
    return std::nullopt;
  }
  if (fault.remaining != kForever) {
    --fault.remaining;
  }
  return fault.status;
}

std::uint32_t Bus::openFaultsRemaining() {
  auto segment = liveSegment(false);
  if (!segment) {
    return 0;
  }
  Segment::Lock lock(*segment);
  // An unlockable segment reports 0 armed faults.
  return lock ? segment->layout()->open_fault.remaining : 0;
}

// The lock is leaked on the heap so its destructor never runs and the segment stays locked.
void BusTestHooks::lockAndLeaveLocked(Bus& bus) {
  // Never released: the caller dies holding it.
  auto* lock = new Segment::Lock(*bus.current());
  (void)lock;
}

}  // namespace vcan
