// When the GUI thread takes a port window's queued lines. A line after a
// quiet spell is taken at once: its push posts the drain message. Lines that
// keep coming are taken in batches by a timer of the GUI thread, one batch a
// tick, at the pace of the screen rather than of the bus: however busy the
// bus, the GUI thread wakes for its lines about a hundred times a second,
// more often than a screen shows a new picture, and a line reaches the list
// and the log file within about a tick. The timer stops at the first tick
// that finds nothing, and the next line posts again.
//
// Pure: the caller holds the state under its own lock and passes the time.
#pragma once

#include <chrono>

#include "platform/base/pacing.h"

namespace trellan {

class LinePacing {
 public:
  using Clock = velnor::pacing::Clock;
  // The timer's period.
  static constexpr std::chrono::milliseconds kTick{10};
  // A drain this soon after the previous one that took lines means they
  // keep coming: the timer takes the next ones.
  static constexpr std::chrono::milliseconds kBusyGap = kTick;

  // Something was queued: true when the caller posts the drain message now
  // (none is on its way and the timer does not run).
  bool onPush();
  // The GUI thread took what was queued at `now` (by the message or a
  // tick); `took` says whether there was anything. True while the timer is
  // to run.
  bool onDrain(bool took, Clock::time_point now);

  bool ticking() const { return ticking_; }

 private:
  bool posted_ = false;
  bool ticking_ = false;
  Clock::time_point last_taken_{};  // the last drain that took something; none yet
};

}  // namespace trellan
