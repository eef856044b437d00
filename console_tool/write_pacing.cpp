#include "console_tool/write_pacing.h"

namespace write_pacing {

Step nextStep(bool pending, Clock::time_point now, Clock::time_point lastWrite, Clock::duration gap,
              bool answerDue) {
  if (pending && answerDue)
    return {Action::kWrite, {}};
  // The first write ever is never held back, whatever the gap.
  const bool gapOver = lastWrite == Clock::time_point{} || now - lastWrite >= gap;
  if (!gapOver)
    return {Action::kWaitUntil, lastWrite + gap};
  if (pending)
    return {Action::kWrite, {}};
  return {Action::kSleep, {}};
}

}  // namespace write_pacing
