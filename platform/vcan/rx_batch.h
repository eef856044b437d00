// A driver stand-in's receive queue in front of a Port: frames come off the
// bus in batches, each with the status taken in the same locked section, so
// a receive loop that asks for the status and then a frame, frame after
// frame, takes the bus lock once per batch rather than several times per
// frame. Order of frames, overrun reports and fault injection are the
// Port's; the status a loop sees is at most one batch (kFrames) old, and is
// taken afresh after the participant's own state changes (invalidate).
//
// A busy bus is taken in batches, as a USB adapter hands its host the frames
// of a busy bus in one packet per USB frame (every 1 ms at full speed, every
// 125 us at high speed) instead of one interrupt per frame. A frame after a
// quiet spell wakes the receiver at once. A receiver that has just taken
// frames does not ask the port to wake it per frame: it lingers until
// kInterval after that take and then takes what has come, and it is woken
// per frame again once such a look finds its ring empty. So no frame waits
// in the ring longer than kInterval, and a full bus costs a wake per batch.
// What the owner does on the bus (a write, a reset, going on or off the bus:
// invalidate) ends the lingering, so the answer to a request of its own is
// taken as it comes.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

#include "platform/base/pacing.h"
#include "platform/vcan/vcan.h"
#include "platform/win32/thread_safety.h"

namespace vcan {

class RxBatch {
 public:
  static constexpr std::size_t kFrames = 64;
  // The longest a frame of a busy bus waits for its batch. Half a full-speed
  // USB frame: a full 1 Mbit/s bus (a frame every 47.6 us) comes in batches
  // of about ten, a tenth of the wakes, while a frame is never later than a
  // full-speed adapter would hand it over; at 650,000 frames/s a batch fills
  // a small part of the ring, far from an overrun or holding the bus back.
  static constexpr std::chrono::microseconds kInterval{500};

  // With `take_overrun` an overrun is taken off the bus as it is seen (the
  // flag clears there) and held here until takeOverrun(); else it stays on
  // the bus until the controller is reset.
  RxBatch(Port& port, bool take_overrun) : port_(port), take_overrun_(take_overrun) {}

  // The status to report: rx_pending counts the frames held here too. Taken
  // with the held frames, or afresh (with a batch, non-blocking) when none
  // are held or the state changed since.
  PortStatus status() VELNOR_EXCLUDES(reader_, lock_);

  // The oldest frame: a held one, else one of a batch waited for up to
  // timeout_ms (negative: forever). With take_overrun, kTimeout while an
  // overrun is held: the frames after a loss wait until takeOverrun() has
  // reported it.
  ReadResult next(Frame& out, int timeout_ms) VELNOR_EXCLUDES(reader_, lock_);

  // Waits up to timeout_ms until `until` holds of the status (as status()
  // reports it); frames that come meanwhile are held. `came` tells whether
  // it held. Returns the status last looked at.
  PortStatus wait(int timeout_ms, const std::function<bool(const PortStatus&)>& until, bool* came)
      VELNOR_EXCLUDES(reader_, lock_);

  // With take_overrun: whether an overrun was seen since the last call.
  bool takeOverrun() VELNOR_EXCLUDES(lock_);

  // The participant's state was changed (reset, on or off the bus) or it
  // wrote: the status held is stale, and a receiver lingering for its next
  // batch looks at once. Safe from any thread.
  void invalidate();
  // Drops the held frames and a held overrun (a reset that flushes).
  void flush() VELNOR_EXCLUDES(lock_);

 private:
  // Takes a batch from the port. REQUIRES: reader_ held, no frame held.
  ReadResult refill(int timeout_ms, const std::function<bool(const PortStatus&)>* until)
      VELNOR_REQUIRES(reader_) VELNOR_EXCLUDES(lock_);
  PortStatus heldStatusLocked() const VELNOR_REQUIRES(lock_);
  bool statusCurrentLocked() const VELNOR_REQUIRES(lock_);
  void popLocked(Frame& out) VELNOR_REQUIRES(lock_);  // a frame held
  // Waits until `until`, or until the generation moves from `seen`,
  // without asking the port for a wake per frame.
  void linger(velnor::pacing::Clock::time_point until, std::uint64_t seen)
      VELNOR_EXCLUDES(linger_lock_);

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
  // The pacing of the takes from the port: the last take that took frames,
  // the generation before it, and whether it left frames in the ring.
  velnor::pacing::Clock::time_point last_take_ VELNOR_GUARDED_BY(reader_){};
  std::uint64_t take_generation_ VELNOR_GUARDED_BY(reader_) = 0;
  bool frames_left_ VELNOR_GUARDED_BY(reader_) = false;
  velnor::Mutex linger_lock_;               // for linger_changed_ only
  std::condition_variable linger_changed_;  // invalidate() while lingering
  std::atomic<bool> lingering_{false};
};

}  // namespace vcan
