// A driver stand-in's receive queue in front of a Port: frames come off the
// bus in batches, each with the status taken in the same locked section, so
// a receive loop that asks for the status and then a frame, frame after
// frame, takes the bus lock once per batch rather than several times per
// frame. Order of frames, overrun reports and fault injection are the
// Port's; the status a loop sees is at most one batch (kFrames) old, and is
// taken afresh after the participant's own state changes (invalidate).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

#include "platform/vcan/vcan.h"
#include "platform/win32/thread_safety.h"

namespace vcan {

class RxBatch {
 public:
  static constexpr std::size_t kFrames = 64;

  // With `take_overrun` an overrun is taken off the bus as it is seen (the
  // flag clears there) and held here until take_overrun(); else it stays on
  // the bus until the controller is reset.
  RxBatch(Port& port, bool take_overrun) : port_(port), take_overrun_(take_overrun) {}

  // The status to report: rx_pending counts the frames held here too. Taken
  // with the held frames, or afresh (with a batch, non-blocking) when none
  // are held or the state changed since.
  PortStatus status() VELNOR_EXCLUDES(reader_, lock_);

  // The oldest frame: a held one, else one of a batch waited for up to
  // timeout_ms (negative: forever). With take_overrun, kTimeout while an
  // overrun is held: the frames after a loss wait until take_overrun() has
  // reported it.
  ReadResult next(Frame& out, int timeout_ms) VELNOR_EXCLUDES(reader_, lock_);

  // Waits up to timeout_ms until `until` holds of the status (as status()
  // reports it); frames that come meanwhile are held. `came` tells whether
  // it held. Returns the status last looked at.
  PortStatus wait(int timeout_ms, const std::function<bool(const PortStatus&)>& until, bool* came)
      VELNOR_EXCLUDES(reader_, lock_);

  // With take_overrun: whether an overrun was seen since the last call.
  bool take_overrun() VELNOR_EXCLUDES(lock_);

  // The participant's state was changed (reset, on or off the bus): the
  // status held is stale. Safe from any thread.
  void invalidate() { generation_.fetch_add(1, std::memory_order_acq_rel); }
  // Drops the held frames and a held overrun (a reset that flushes).
  void flush() VELNOR_EXCLUDES(lock_);

 private:
  // Takes a batch from the port. REQUIRES: reader_ held, no frame held.
  ReadResult refill(int timeout_ms, const std::function<bool(const PortStatus&)>* until)
      VELNOR_REQUIRES(reader_) VELNOR_EXCLUDES(lock_);
  PortStatus held_status_locked() const VELNOR_REQUIRES(lock_);
  bool status_current_locked() const VELNOR_REQUIRES(lock_);
  void pop_locked(Frame& out) VELNOR_REQUIRES(lock_);  // a frame held

  Port& port_;
  const bool take_overrun_;
  velnor::Mutex reader_;  // one receive-side call at a time; held across port waits
  velnor::Mutex lock_ VELNOR_ACQUIRED_AFTER(reader_);  // never held across a wait
  Frame frames_[kFrames] VELNOR_GUARDED_BY(lock_);
  std::size_t head_ VELNOR_GUARDED_BY(lock_) = 0;
  std::size_t count_ VELNOR_GUARDED_BY(lock_) = 0;
  PortStatus status_ VELNOR_GUARDED_BY(lock_);
  bool status_valid_ VELNOR_GUARDED_BY(lock_) = false;  // status_ is not a failure
  // generation_ when status_ was taken
  std::uint64_t status_generation_ VELNOR_GUARDED_BY(lock_) = 0;
  bool overrun_held_ VELNOR_GUARDED_BY(lock_) = false;
  std::atomic<std::uint64_t> generation_{0};
};

}  // namespace vcan
