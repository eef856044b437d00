// When to take what keeps coming: at once after a quiet spell, and while it
// keeps coming no sooner than one gap after the last take, so that a flood
// costs one wake per gap instead of one per item. After a take the taker
// lingers until the gap is over (what comes meanwhile needs no wake of its
// own); only then, with nothing pending, does it wait to be woken. What is
// to be taken at once (the answer to a request of the taker's own) skips the
// gap, so nobody waiting for a reply is kept waiting by the pacing.
//
// Pure: the caller keeps the time of its last take and passes the time now.
#pragma once

#include <chrono>

namespace velnor::pacing {

using Clock = std::chrono::steady_clock;

enum class Action {
  kNow,        // take everything pending now
  kWaitUntil,  // wait until `until` (no wake needed from whoever hands things over)
  kSleep,      // wait until something is handed over
};

struct Step {
  Action action;
  Clock::time_point until;  // for kWaitUntil
};

// The next step, from whether anything is pending, the time now, the time of
// the last take (Clock::time_point{} for none yet), the gap, and whether
// what is pending is to be taken at once whatever the gap.
constexpr Step nextStep(bool pending, Clock::time_point now, Clock::time_point lastTake,
                        Clock::duration gap, bool atOnce = false) {
  if (pending && atOnce)
    return {Action::kNow, {}};
  // The first take ever is never held back, whatever the gap.
  const bool gapOver = lastTake == Clock::time_point{} || now - lastTake >= gap;
  if (!gapOver)
    return {Action::kWaitUntil, lastTake + gap};
  if (pending)
    return {Action::kNow, {}};
  return {Action::kSleep, {}};
}

}  // namespace velnor::pacing
