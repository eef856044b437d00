// Creating, checking and mapping a bus segment; participants' liveness
// locks; the ring entries; futex waits; the clock.
#include "platform/vcan/segment.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

namespace vcan {
namespace {

// Time the opener of an existing segment gives its creator to finish.
constexpr int kInitWaitMs = 2000;
// maybeSweepLocked sweeps once more than this has passed since last_sweep_ns: 50,000,000 ns is 50
// ms, so frequent locking reclaims dead slots at most about once per 50 ms rather than on every
// lock.
constexpr std::int64_t kSweepIntervalNs = 50'000'000;

// Reads errno when it is called, so callers build the text before anything else that can change
// errno, such as close() or munmap().
std::string errnoText(const char* what, const std::string& name) {
  return std::string(what) + " " + name + ": " + std::strerror(errno);
}

// Splits milliseconds into seconds and nanoseconds: 1500 gives {1, 500000000}; a signal can end
// the sleep early, which the polling loops that call it tolerate.
void sleepMs(int ms) {
  timespec ts{ms / 1000, (ms % 1000) * 1'000'000L};
  nanosleep(&ts, nullptr);
}

// Only the user's own, private segment is used: anyone else who could write
// it could read and forge every participant's frames and faults.
bool trusted(int fd, const std::string& name, std::string* error) {
  // fstat on the descriptor already opened checks the very object that will be mapped, whatever
  // the name points to by then.
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    if (error) {
      *error = errnoText("cannot inspect bus segment", name);
    }
    return false;
  }
  std::string why;
  if (!S_ISREG(st.st_mode)) {
    why = "is not a regular shared-memory object";
  } else if (st.st_uid != geteuid()) {
    why = "belongs to user " + std::to_string(st.st_uid) + ", not to this user (" +
          std::to_string(geteuid()) + ")";
  } else if ((st.st_mode & 077) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    why = std::string("is open to group or others (mode ") + mode + ")";
  }
  if (!why.empty()) {
    if (error) {
      *error = "bus segment " + name + " " + why + "; refusing it";
    }
    return false;
  }
  return true;
}

// Each field the creator writes before setting ready must match this build's constants, and size
// must equal sizeof(SegmentLayout).
bool headerOk(const SegmentLayout& layout, std::size_t size) {
  return layout.magic == kSegmentMagic && layout.version == kSegmentVersion &&
         layout.size == size && layout.ring_frames == kRxRingFrames &&
         layout.slot_count == static_cast<std::uint32_t>(kMaxParticipants);
}

void fail(std::string* error, const std::string& text) {
  if (error) {
    *error = text;
  }
}

}  // namespace

std::unique_ptr<Segment> Segment::open(const std::string& name, bool create, std::string* error,
                                       bool* missing) {
  const std::size_t size = sizeof(SegmentLayout);
  if (missing) {
    *missing = false;
  }
  bool creator = create;
  // O_EXCL makes exactly one process the creator; a creator that gets EEXIST falls back to the
  // plain open below and joins as an opener.
  int fd = create ? shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600) : -1;
  if (!create || (fd < 0 && errno == EEXIST)) {
    creator = false;
    fd = shm_open(name.c_str(), O_RDWR | O_CLOEXEC, 0);
    // missing is set only when the plain open finds no object, not for other failures such as a
    // permission error.
    if (fd < 0 && errno == ENOENT && missing) {
      *missing = true;
    }
  }
  if (fd < 0) {
    fail(error, errnoText("cannot open bus segment", name));
    return nullptr;
  }
  // The creator skips trusted(): it made the object itself with mode 0600 and O_EXCL.
  if (creator) {
    if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
      fail(error, errnoText("cannot size bus segment", name));
      close(fd);
      // Unlinking keeps a zero-size object from staying under the name, where later openers would
      // wait on it and then refuse it.
      shm_unlink(name.c_str());
      return nullptr;
    }
  } else {
    if (!trusted(fd, name, error)) {
      close(fd);
      return nullptr;
    }
    // The creator sizes the segment right after creating it.
    struct stat st {};
    // Polls once per millisecond, for at most kInitWaitMs polls, until the creator's ftruncate
    // shows; a failing fstat also ends the wait and falls through to the size check.
    for (int waited = 0;; ++waited) {
      if (fstat(fd, &st) != 0 || static_cast<std::size_t>(st.st_size) >= size ||
          waited >= kInitWaitMs) {
        break;
      }
      sleepMs(1);
    }
    // The size must match exactly: a larger object is refused as well as a smaller one.
    if (static_cast<std::size_t>(st.st_size) != size) {
      fail(error, "bus segment " + name + " has another size (" + std::to_string(st.st_size) +
                      " bytes, not " + std::to_string(size) + "; another version of vcan?)");
      close(fd);
      return nullptr;
    }
  }
  void* map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (map == MAP_FAILED) {
    fail(error, errnoText("cannot map bus segment", name));
    close(fd);
    return nullptr;
  }
  auto* layout = static_cast<SegmentLayout*>(map);
  // Shared failure path once mapped; a creator also unlinks the name so a half-initialised segment
  // is not left behind.
  auto drop = [&](const std::string& text) -> std::unique_ptr<Segment> {
    fail(error, text);
    munmap(map, size);
    close(fd);
    if (creator) {
      shm_unlink(name.c_str());
    }
    return nullptr;
  };
  std::uint32_t token = 0;
  if (creator) {
    // A new segment is zero-filled: every slot is free, and so is the lock.
    // The creator's token is taken first: it is 1.
    token = takeOwnerToken(fd, layout->lock);
    if (token == 0) {
      return drop(errnoText("cannot take an owner token of bus segment", name));
    }
    layout->magic = kSegmentMagic;
    layout->version = kSegmentVersion;
    layout->size = size;
    layout->ring_frames = kRxRingFrames;
    layout->slot_count = kMaxParticipants;
    // ready is stored last, with release, so an opener whose acquire load sees 1 also sees every
    // header field written above.
    __atomic_store_n(&layout->ready, 1u, __ATOMIC_RELEASE);
  } else {
    for (int waited = 0; __atomic_load_n(&layout->ready, __ATOMIC_ACQUIRE) == 0; ++waited) {
      if (waited >= kInitWaitMs) {
        return drop("bus segment " + name + " was never initialised (its creator died?)");
      }
      sleepMs(1);
    }
    if (!headerOk(*layout, size)) {
      return drop("bus segment " + name + " has a bad header (another version of vcan?)");
    }
    // An opener takes its token only once the header has checked out.
    token = takeOwnerToken(fd, layout->lock);
    if (token == 0) {
      return drop(errnoText("cannot take an owner token of bus segment", name));
    }
  }
  return std::unique_ptr<Segment>(new Segment(layout, size, fd, name, token));
}

Segment::~Segment() {
  munmap(layout_, size_);
  close(fd_);
}

int Segment::holdSlot(int slot) {
  // A new open file description of the same segment: the lock belongs to it
  // alone, so the bus's own descriptor can see it from this process too.
  std::string path = "/proc/self/fd/" + std::to_string(fd_);
  // Opening /proc/self/fd/N gives a new open file description, unlike dup, so the OFD lock taken
  // below is owned by this descriptor alone and is released when it is closed or the process ends.
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    return -1;
  }
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = slot;
  lock.l_len = 1;
  // F_OFD_SETLK does not block: when another description already holds the slot's byte, this fails
  // and -1 is returned.
  if (fcntl(fd, F_OFD_SETLK, &lock) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool Segment::slotAlive(int slot) const {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = slot;
  lock.l_len = 1;
  // F_OFD_GETLK through fd_ reports a conflicting lock from any other open file description,
  // including the one holdSlot opened in this process.
  if (fcntl(fd_, F_OFD_GETLK, &lock) != 0) {
    return true;  // cannot tell: keep it
  }
  return lock.l_type != F_UNLCK;
}

void Segment::repairLocked() {
  // Rings are checked before the sweep, so indices left inconsistent by a dead holder are made
  // sane first.
  for (auto& slot : layout_->slots) {
    checkRingLocked(slot);
  }
  sweepDeadLocked();
}

void Segment::sweepDeadLocked() {
  for (int i = 0; i < kMaxParticipants; ++i) {
    SlotState& slot = layout_->slots[i];
    // The bump below changes wake_seq, so a futexWait still passing the old value returns at once
    // instead of sleeping.
    if (slot.in_use && !slotAlive(i)) {
      slot.in_use = 0;
      slot.on_bus = 0;
      slot.waiters = 0;
      slot.eager_waiters = 0;
      bumpLocked(slot);
    }
  }
  layout_->last_sweep_ns = static_cast<std::uint64_t>(monotonicNs());
}

void Segment::maybeSweepLocked() {
  auto now = static_cast<std::uint64_t>(monotonicNs());
  // Unsigned subtraction: a last_sweep_ns larger than now wraps to a huge difference and forces a
  // sweep, which then stores a sane time.
  if (now - layout_->last_sweep_ns > static_cast<std::uint64_t>(kSweepIntervalNs)) {
    sweepDeadLocked();
  }
}

void checkRingLocked(SlotState& slot) {
  // head and tail are ever-growing 64-bit counts; unless 0 <= tail - head <= kRxRingFrames the
  // ring is emptied: head=10, tail=5 gives head=tail=5 and nothing to read.
  if (slot.tail < slot.head || slot.tail - slot.head > kRxRingFrames) {
    slot.head = slot.tail;
  }
}

void pushFrameLocked(SlotState& slot, const Frame& frame) {
  checkRingLocked(slot);
  // Full means tail - head == kRxRingFrames; advancing head drops the oldest frame so the newest
  // always goes in.
  if (slot.tail - slot.head >= kRxRingFrames) {
    ++slot.head;
    ++slot.counters.lost;
    slot.overrun = 1;
  }
  WireFrame wire{};
  wire.time = frame.time;
  wire.id = frame.id;
  wire.flags =
      static_cast<std::uint8_t>((frame.extended ? kWireExtended : 0) |
                                (frame.remote ? kWireRemote : 0) | (frame.error ? kWireError : 0));
  wire.dlc = frame.dlc;
  std::memcpy(wire.data, frame.data, sizeof wire.data);
  std::memcpy(&slot.ring[slot.tail % kRxRingFrames], &wire, sizeof wire);
  ++slot.tail;  // after the frame is in place: a lock repair keeps whole frames
  // Error frames raise rx_errors up to 255; other frames lower it, never below 0.
  if (frame.error) {
    if (slot.rx_errors < 255) {
      ++slot.rx_errors;
    }
  } else if (slot.rx_errors > 0) {
    --slot.rx_errors;
  }
  bumpLocked(slot);
}

bool popFrameLocked(SlotState& slot, Frame& out) {
  WireFrame wire;
  std::memcpy(&wire, &slot.ring[slot.head % kRxRingFrames], sizeof wire);
  // head moves before the entry is checked, so a bad entry is consumed and counted once, never
  // read again.
  ++slot.head;
  const bool extended = (wire.flags & kWireExtended) != 0;
  const bool remote = (wire.flags & kWireRemote) != 0;
  const bool error = (wire.flags & kWireError) != 0;
  // Unknown flag bits or a dlc above 8 reject the entry.
  bool ok = (wire.flags & ~(kWireExtended | kWireRemote | kWireError)) == 0 && wire.dlc <= 8;
  if (ok && error) {
    // An error frame must carry the error flag alone, id 0 and dlc 0.
    ok = wire.flags == kWireError && wire.id == 0 && wire.dlc == 0;
  } else if (ok) {
    ok = wire.id <= (extended ? kExtendedIdMask : kStandardIdMask);
  }
  if (!ok) {
    ++slot.counters.dropped;
    return false;
  }
  out = Frame{};
  out.id = wire.id;
  out.extended = extended;
  out.remote = remote;
  out.error = error;
  out.dlc = wire.dlc;
  out.time = wire.time;
  if (!remote) {
    std::memcpy(out.data, wire.data, wire.dlc);  // the bytes past dlc stay zero
  }
  ++slot.counters.received;
  return true;
}

void rearmLocked(SlotState& slot) {
  std::uint32_t bits = 0;
  for (int k = 0; k < kFaultKinds; ++k) {
    // Bit k of armed is set while faults[k].remaining is nonzero; the release store is for readers
    // that check armed without the lock.
    if (slot.faults[k].remaining > 0) {
      bits |= 1u << k;
    }
  }
  __atomic_store_n(&slot.armed, bits, __ATOMIC_RELEASE);
}

void bumpLocked(SlotState& slot) {
  __atomic_fetch_add(&slot.wake_seq, 1u, __ATOMIC_SEQ_CST);
}

void wakeAll(SlotState& slot) {
  // FUTEX_WAKE without the private flag is keyed by the shared mapping, so sleepers in every
  // process mapping this segment are woken; INT_MAX wakes them all.
  syscall(SYS_futex, &slot.wake_seq, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

void futexWait(std::uint32_t* word, std::uint32_t expected, long long timeout_us) {
  timespec ts{};
  timespec* timeout = nullptr;
  if (timeout_us >= 0) {
    // FUTEX_WAIT takes a relative timeout: 1500000 us gives {1 s, 500000000 ns}.
    ts.tv_sec = static_cast<time_t>(timeout_us / 1'000'000);
    ts.tv_nsec = static_cast<long>((timeout_us % 1'000'000) * 1000);
    timeout = &ts;
  }
  // EAGAIN (the word changed), EINTR and ETIMEDOUT all send the caller back
  // to look at the slot again.
  syscall(SYS_futex, word, FUTEX_WAIT, expected, timeout, nullptr, 0);
}

std::int64_t monotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

BusState stateOf(const SlotState& slot) {
  if (slot.bus_off) {
    return BusState::kBusOff;
  }
  if (slot.tx_errors >= kErrorPassiveLimit || slot.rx_errors >= kErrorPassiveLimit) {
    return BusState::kErrorPassive;
  }
  return BusState::kErrorActive;
}

PortStatus statusLocked(const SlotState& slot) {
  PortStatus status;
  status.state = stateOf(slot);
  // Counts are clamped to their ranges so raw slot bytes never show out-of-range values.
  status.tx_errors = std::min<std::uint16_t>(slot.tx_errors, kBusOffLimit);
  status.rx_errors = std::min<std::uint16_t>(slot.rx_errors, 255);
  status.overrun = slot.overrun != 0;
  status.on_bus = slot.on_bus != 0;
  status.listen_only = slot.listen_only != 0;
  // tail < head reports 0, and the count is capped at kRxRingFrames, so bad indices never report
  // more frames than the ring can hold.
  std::uint64_t pending = slot.tail >= slot.head ? slot.tail - slot.head : 0;
  status.rx_pending = static_cast<std::uint32_t>(std::min<std::uint64_t>(pending, kRxRingFrames));
  status.read_fault_pending = slot.faults[static_cast<int>(FaultKind::kReadFailure)].remaining > 0;
  return status;
}

std::uint64_t filetimeNow() {
  // 369 years between 1601-01-01 and 1970-01-01, in seconds.
  constexpr std::uint64_t kEpochDelta = 11644473600ull;
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  // 100 ns ticks since 1601: Unix time 0 gives 11644473600 × 10000000 = 116444736000000000.
  return (static_cast<std::uint64_t>(ts.tv_sec) + kEpochDelta) * 10'000'000ull +
         static_cast<std::uint64_t>(ts.tv_nsec) / 100;
}

}  // namespace vcan
