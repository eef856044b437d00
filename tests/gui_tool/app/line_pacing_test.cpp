// When the GUI thread takes queued lines: a line after a quiet spell posts
// at once, lines that keep coming are left to the timer, and the timer
// stops at the first tick that finds nothing.
#include "gui_tool/app/line_pacing.h"

#include <gtest/gtest.h>

#include <vector>

namespace trellan {
namespace {

using Clock = LinePacing::Clock;
using std::chrono::microseconds;

struct Step {
  enum Kind { kPush, kDrain } kind;
  microseconds at{0};   // drains: the time of the drain
  bool took = false;    // drains: something was queued
  bool result = false;  // push: posts; drain: the timer runs
};

struct Case {
  const char* name;
  std::vector<Step> steps;
};

Step push(bool posts) {
  return Step{Step::kPush, {}, false, posts};
}
Step drain(int at_us, bool took, bool ticking) {
  return Step{Step::kDrain, microseconds(at_us), took, ticking};
}

TEST(LinePacing, WhenTheGuiThreadIsWoken) {
  const Case cases[] = {
      {"one message for what comes before the drain",
       {push(true), push(false), drain(0, true, false), push(true)}},
      {"a line long after the last drain is posted at once",
       {push(true), drain(0, true, false), push(true), drain(50000, true, false), push(true)}},
      {"a drain soon after the last one starts the timer; pushes then post nothing",
       {push(true), drain(0, true, false), push(true), drain(48, true, true), push(false),
        push(false)}},
      {"the timer keeps running while its ticks find lines, late ticks included",
       {push(true), drain(0, true, false), push(true), drain(50, true, true), push(false),
        drain(1050, true, true), push(false), drain(9000, true, true)}},
      {"the first tick that finds nothing stops it and the next line posts",
       {push(true), drain(0, true, false), push(true), drain(50, true, true), push(false),
        drain(1050, true, true), drain(2050, false, false), push(true), drain(30000, true, false)}},
      {"a drain that finds nothing is no reason to tick",
       {drain(0, false, false), drain(10, false, false), push(true), drain(20, true, false)}},
  };
  for (const Case& c : cases) {
    LinePacing pacing;
    const Clock::time_point start = Clock::now();
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      const bool result =
          step.kind == Step::kPush ? pacing.onPush() : pacing.onDrain(step.took, start + step.at);
      EXPECT_EQ(result, step.result) << c.name << ", step " << i;
    }
  }
}

}  // namespace
}  // namespace trellan
