#include "gui_tool/app/line_pacing.h"

namespace trellan {

bool LinePacing::onPush() {
  if (posted_ || ticking_) {
    return false;
  }
  posted_ = true;
  return true;
}

bool LinePacing::onDrain(bool took, Clock::time_point now) {
  posted_ = false;
  if (!took) {
    ticking_ = false;
    return false;
  }
  // Taken inside the gap after the last take: the lines keep coming.
  const bool soon = velnor::pacing::nextStep(true, now, last_taken_, kBusyGap).action ==
                    velnor::pacing::Action::kWaitUntil;
  ticking_ = ticking_ || soon;
  last_taken_ = now;
  return ticking_;
}

}  // namespace trellan
