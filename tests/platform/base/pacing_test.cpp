// The pacing step: at once after a quiet spell, once a gap under a flood,
// lingering after a take, and what is due at once skipping the gap.
#include "platform/base/pacing.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using velnor::pacing::Action;
using velnor::pacing::Clock;

struct PacingCase {
  const char* what;
  bool pending;
  Clock::duration sinceLastTake;  // negative: no take yet
  Action action;
  bool atOnce = false;  // an answer to the taker's own request
};

TEST(Pacing, TakesAtOnceAfterQuietAndOncePerGapUnderAFlood) {
  const PacingCase cases[] = {
      {"first item ever", true, microseconds(-1), Action::kNow},
      {"nothing ever handed over", false, microseconds(-1), Action::kSleep},
      {"an item after a quiet spell", true, milliseconds(50), Action::kNow},
      {"an item just as the gap ends", true, milliseconds(1), Action::kNow},
      {"an item inside the gap waits for its end", true, microseconds(48), Action::kWaitUntil},
      {"right after a take, nothing pending: linger", false, microseconds(0), Action::kWaitUntil},
      {"gap over, nothing pending: sleep", false, milliseconds(1), Action::kSleep},
      {"long quiet, nothing pending: sleep", false, milliseconds(50), Action::kSleep},
      {"an answer inside the gap: at once", true, microseconds(48), Action::kNow, true},
      {"answer due, nothing pending yet: linger", false, microseconds(0), Action::kWaitUntil, true},
  };
  const Clock::time_point now = Clock::now();
  for (const PacingCase& c : cases) {
    const Clock::time_point last =
        c.sinceLastTake < Clock::duration::zero() ? Clock::time_point{} : now - c.sinceLastTake;
    const velnor::pacing::Step step =
        velnor::pacing::nextStep(c.pending, now, last, milliseconds(1), c.atOnce);
    EXPECT_EQ(step.action, c.action) << c.what;
    if (step.action == Action::kWaitUntil) {
      EXPECT_EQ(step.until, last + milliseconds(1)) << c.what << ": the gap's end";
    }
  }
}

}  // namespace
