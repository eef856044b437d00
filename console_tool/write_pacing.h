// When the output writer writes: at once for text that comes after a quiet
// spell, and otherwise no sooner than one gap after its last write, so that
// a flood of frames costs one wake and one write per gap instead of one per
// frame. After a write the writer lingers until the gap is over (text that
// comes meanwhile needs no wake of its own); only then, with nothing
// pending, does it sleep until text is handed over. The answer to a frame the
// tool itself just sent is the exception: it is written at once, so a person
// (or a script) waiting for a reply is not kept waiting by the pacing.
#pragma once

#include <chrono>

namespace write_pacing {

using Clock = std::chrono::steady_clock;

// The gap between two writes under a flood: frames reach their descriptor
// within about this much of being handed over.
inline constexpr Clock::duration kGap = std::chrono::milliseconds(1);

enum class Action {
  kWrite,      // write everything pending now
  kWaitUntil,  // wait until `until` (no wake needed from whoever hands text)
  kSleep,      // wait until text is handed over
};

struct Step {
  Action action;
  Clock::time_point until;  // for kWaitUntil
};

// The writer's next step, from whether text is pending, the time now, the
// time of its last write (Clock::time_point{} for none yet) and whether an
// answer to the tool's own send is due (text pending then is written at once).
Step nextStep(bool pending, Clock::time_point now, Clock::time_point lastWrite,
              Clock::duration gap = kGap, bool answerDue = false);

}  // namespace write_pacing
