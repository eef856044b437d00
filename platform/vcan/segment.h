// The layout of one bus's shared-memory segment and the lock over it.
// Internal to platform/vcan.
//
// Nothing in the segment is trusted blindly: it lives in a file that any
// process of the user can write. The header is checked on attach, the lock
// is a plain word every value of which means something, every wait for it is
// bounded, and ring entries and slot fields are plain bytes and integers that
// are checked before use.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/vcan/vcan.h"

namespace vcan {

inline constexpr std::uint32_t kSegmentMagic = 0x4E414356;  // "VCAN"
inline constexpr std::uint32_t kSegmentVersion = 4;
inline constexpr int kFaultKinds = static_cast<int>(FaultKind::kCount);
inline constexpr std::size_t kLabelBytes = 32;

struct FaultCounter {
  std::int32_t status;
  std::uint32_t remaining;  // kForever: never runs out
};

// A frame as it lies in a receive ring: bytes only, checked when taken out.
inline constexpr std::uint8_t kWireExtended = 0x1;
inline constexpr std::uint8_t kWireRemote = 0x2;
inline constexpr std::uint8_t kWireError = 0x4;
struct WireFrame {
  std::uint64_t time;
  std::uint32_t id;
  std::uint8_t flags;  // kWire* bits
  std::uint8_t dlc;
  std::uint8_t reserved[2];
  std::uint8_t data[8];
};
static_assert(sizeof(WireFrame) == 24);

// One participant. Every field is guarded by SegmentLayout::lock except
// wake_seq (the futex word) and armed, which are also read without it.
struct SlotState {
  std::uint32_t in_use;
  std::int32_t pid;
  std::uint32_t generation;
  std::uint32_t wake_seq;       // bumped on every change a waiter may care about
  std::uint32_t waiters;        // threads sleeping on wake_seq
  std::uint32_t eager_waiters;  // of those, the ones to wake on every frame
  std::uint32_t armed;          // bit per FaultKind with a count left
  std::uint8_t on_bus;
  std::uint8_t listen_only;
  std::uint8_t bus_off;
  std::uint8_t overrun;
  std::uint16_t tx_errors;
  std::uint16_t rx_errors;
  char label[kLabelBytes];
  std::uint64_t head;  // ring holds frames [head, tail), index modulo kRxRingFrames
  std::uint64_t tail;
  std::int64_t last_take_ns;  // CLOCK_MONOTONIC when frames were last taken out
  Counters counters;
  FaultCounter faults[kFaultKinds];
  WireFrame ring[kRxRingFrames];
};

// The bus lock. `word` is 0 when the lock is free; else its low 31 bits are
// the owner token of the holder and its top bit (kLockContended) says that a
// thread may sleep on the word, so the release must wake one. Every mapping
// of the segment (Segment) holds a token of its own for its life, as a lock
// on byte kOwnerLockBase + token of the segment file; a waiter that finds
// nobody holding the token of the word's owner (a holder that died, or
// bytes that name nobody) takes the lock over and repairs the segment.
// Nothing of the lock lies outside this process but these two words.
struct BusLock {
  std::uint32_t word;
  std::uint32_t next_token;  // hint for the next token to hand out (from 1 up)
};
inline constexpr std::uint32_t kLockContended = 0x80000000u;
inline constexpr std::uint32_t kLockTokenMask = 0x7FFFFFFFu;
// Past the participants' liveness bytes (0..kMaxParticipants-1); locks on
// bytes past the end of the file are as good as any.
inline constexpr off_t kOwnerLockBase = 1 << 20;

struct SegmentLayout {
  std::uint32_t magic;
  std::uint32_t version;
  std::uint64_t size;
  std::uint32_t ring_frames;
  std::uint32_t slot_count;
  std::uint32_t ready;          // set last by the creator (release), read with acquire
  BusLock lock;                 // guards everything below
  std::uint32_t removed;        // the last participant unlinked the segment's name
  std::uint64_t last_time;      // time stamp of the last frame, FILETIME form
  std::uint64_t last_sweep_ns;  // CLOCK_MONOTONIC of the last dead-slot sweep
  std::uint32_t next_generation;
  FaultCounter open_fault;
  SlotState slots[kMaxParticipants];
};

class VELNOR_CAPABILITY("bus lock") Segment {
 public:
  // Maps the named segment, creating it on first use when `create` is set.
  // Null and `error` on failure (a segment of another user, one with group
  // or other permission bits, one whose header does not check out).
  // `missing` is set when the segment did not exist and was not created.
  static std::unique_ptr<Segment> open(const std::string& name, bool create, std::string* error,
                                       bool* missing = nullptr);
  ~Segment();
  Segment(const Segment&) = delete;
  Segment& operator=(const Segment&) = delete;

  SegmentLayout* layout() const { return layout_; }
  const std::string& name() const { return name_; }

  // Holds the bus lock. Taking it over from a dead owner repairs the segment
  // and reclaims dead participants' slots. The wait is bounded: a lock that
  // stays taken (by a live process, or by bytes that name one) leaves the
  // Lock not held (test with bool) and the bus is to be reported as failed.
  class VELNOR_SCOPED_CAPABILITY Lock {
   public:
    // The analysis takes the lock as held from here on; a caller that finds
    // it not held (false) returns at once.
    explicit Lock(Segment& segment) VELNOR_ACQUIRE(segment);
    ~Lock() VELNOR_RELEASE();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    explicit operator bool() const { return held_; }
    void unlock() VELNOR_RELEASE();
    bool lock() VELNOR_ACQUIRE();

   private:
    bool waitForLock();
    Segment& segment_;
    bool held_ = false;
  };

  // The liveness lock of a participant in `slot`: a lock on one byte of the
  // segment file, owned by an open file description of its own that the
  // participant keeps for its life. The kernel drops it when the process
  // ends (a zombie holds none), so neither a dead process nor a reused PID
  // passes for a live participant. -1 on failure.
  int holdSlot(int slot);
  // REQUIRES: the lock is held. Whether a live process holds the slot's
  // liveness lock.
  bool slotAlive(int slot) const VELNOR_REQUIRES(this);
  // This mapping's owner token (1..kLockTokenMask).
  std::uint32_t token() const { return token_; }

  // REQUIRES: the lock is held. When no participant is left (and no open
  // fault waits for a later one), marks the segment removed and unlinks its
  // name if it still names this segment. Returns whether it did.
  bool unlinkIfUnusedLocked() VELNOR_REQUIRES(this);
  // REQUIRES: the lock is held. Frees the slots of processes that are gone.
  void sweepDeadLocked() VELNOR_REQUIRES(this);
  // REQUIRES: the lock is held. Sweeps when the last sweep is older than 50 ms.
  void maybeSweepLocked() VELNOR_REQUIRES(this);

 private:
  Segment(SegmentLayout* layout, std::size_t size, int fd, std::string name, std::uint32_t token)
      : layout_(layout), size_(size), fd_(fd), token_(token), name_(std::move(name)) {}
  void repairLocked() VELNOR_REQUIRES(this);
  // Whether a live process holds owner token `token` (this mapping's own
  // counts as live: another thread of this process holds the lock).
  bool ownerAlive(std::uint32_t token) const;
  SegmentLayout* layout_;
  std::size_t size_;
  int fd_;               // kept open for the liveness queries and the participants' own opens
  std::uint32_t token_;  // its lock is held through fd_
  std::string name_;
};

// Takes a free owner token for the segment behind `fd`: its lock is held
// through `fd` from then on. 0 (and errno) when none could be taken.
std::uint32_t takeOwnerToken(int fd, BusLock& lock);

// REQUIRES: the lock is held. Repairs a ring whose indices do not check out.
void checkRingLocked(SlotState& slot);
// Appends a frame to the slot's receive ring, dropping the oldest frame (and
// setting the overrun flag) when the ring is full, and updates the receive
// error counter. Bumps the futex word. REQUIRES: the lock is held.
void pushFrameLocked(SlotState& slot, const Frame& frame);
// Takes the oldest frame of the ring into `out`; false when the entry does
// not check out (it is dropped and counted). REQUIRES: the lock is held, the
// ring is not empty.
bool popFrameLocked(SlotState& slot, Frame& out);
// Recomputes the slot's lock-free fault flags. REQUIRES: the lock is held.
void rearmLocked(SlotState& slot);
// Bumps the slot's futex word. REQUIRES: the lock is held.
void bumpLocked(SlotState& slot);
// Wakes every thread sleeping on the slot's futex word (lock need not be held).
void wakeAll(SlotState& slot);
// Sleeps while *word == expected, at most timeout_us (negative: no limit).
void futexWait(std::uint32_t* word, std::uint32_t expected, long long timeout_us);

std::int64_t monotonicNs();
BusState stateOf(const SlotState& slot);
PortStatus statusLocked(const SlotState& slot);

}  // namespace vcan
