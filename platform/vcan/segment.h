// The layout of one bus's shared-memory segment and the lock over it.
// Internal to platform/vcan.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/vcan/vcan.h"

namespace vcan {

inline constexpr std::uint32_t kSegmentMagic = 0x4E414356;  // "VCAN"
inline constexpr std::uint32_t kSegmentVersion = 1;
inline constexpr int kFaultKinds = static_cast<int>(FaultKind::kCount);
inline constexpr std::size_t kLabelBytes = 32;

struct FaultCounter {
  std::int32_t status;
  std::uint32_t remaining;  // kForever: never runs out
};

// One participant. Every field is guarded by SegmentLayout::lock except
// wake_seq, which is also read without it (it is the futex word).
struct SlotState {
  std::uint32_t in_use;
  std::int32_t pid;
  std::uint32_t generation;
  std::uint32_t wake_seq;  // bumped on every change a waiter may care about
  std::uint32_t waiters;   // threads sleeping on wake_seq
  std::uint8_t on_bus;
  std::uint8_t listen_only;
  std::uint8_t bus_off;
  std::uint8_t overrun;
  std::uint16_t tx_errors;
  std::uint16_t rx_errors;
  char label[kLabelBytes];
  std::uint64_t head;  // ring holds frames [head, tail), index modulo kRxRingFrames
  std::uint64_t tail;
  Counters counters;
  FaultCounter faults[kFaultKinds];
  Frame ring[kRxRingFrames];
};

struct SegmentLayout {
  std::uint32_t magic;
  std::uint32_t version;
  std::uint64_t size;
  std::uint32_t ready;          // set last by the creator (release), read with acquire
  pthread_mutex_t lock;         // process-shared, robust; guards everything below
  std::uint64_t last_time;      // time stamp of the last frame, FILETIME form
  std::uint64_t last_sweep_ns;  // CLOCK_MONOTONIC of the last dead-slot sweep
  std::uint32_t next_generation;
  FaultCounter open_fault;
  SlotState slots[kMaxParticipants];
};

class Segment {
 public:
  // Maps (creating on first use) the named segment. Null and `error` on failure.
  static std::unique_ptr<Segment> open(const std::string& name, std::string* error);
  ~Segment();

  SegmentLayout* layout() const { return layout_; }

  // Holds the bus lock. Taking it over from a dead owner repairs the segment
  // and reclaims dead participants' slots.
  class Lock {
   public:
    explicit Lock(Segment& segment);
    ~Lock();
    void unlock();
    void lock();

   private:
    Segment& segment_;
    bool held_ = false;
  };

  // REQUIRES: the lock is held. Frees the slots of processes that are gone.
  void sweep_dead_locked();
  // REQUIRES: the lock is held. Sweeps when the last sweep is older than 50 ms.
  void maybe_sweep_locked();

 private:
  Segment(SegmentLayout* layout, std::size_t size) : layout_(layout), size_(size) {}
  void repair_locked();
  SegmentLayout* layout_;
  std::size_t size_;
};

// Appends a frame to the slot's receive ring, dropping the oldest frame (and
// setting the overrun flag) when the ring is full, and updates the receive
// error counter. Bumps the futex word. REQUIRES: the lock is held.
void push_frame_locked(SlotState& slot, const Frame& frame);
// Bumps the slot's futex word. REQUIRES: the lock is held.
void bump_locked(SlotState& slot);
// Wakes every thread sleeping on the slot's futex word (lock need not be held).
void wake_all(SlotState& slot);
// Sleeps while *word == expected, at most timeout_ms (negative: no limit).
void futex_wait(std::uint32_t* word, std::uint32_t expected, long timeout_ms);

std::int64_t monotonic_ns();
BusState state_of(const SlotState& slot);

}  // namespace vcan
