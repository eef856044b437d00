// End-to-end: a bus that fails under the running tool.
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

#include "tests/console_tool/e2e_fixture.h"
#include "tests/platform/vcan/raw_segment.h"

namespace kestrune_e2e {
namespace {

// A segment overwritten under the tool (here: zeroed, its participants'
// slots with it) is told as every other bus failure is, through the
// server's error event, and the tool does not spin on the dead bus.
TEST_F(KestruneE2E, AWipedBusIsToldAsABusFailureAndNotSpunOn) {
  PtySession& s = startAndCheck();
  {
    vcan_test::RawSegment raw(0);
    ASSERT_TRUE(raw);
    std::memset(static_cast<void*>(raw.operator->()), 0, sizeof(vcan::SegmentLayout));
  }
  EXPECT_EQ(s.expect("\n", 30000), "KVCANserver+:0 -12 Virtual bus driver failure\n");
  // A window of wall time over which the tool's CPU time is measured: a
  // tool that spins uses all of it.
  const std::optional<double> before = velnor_test::cpuSeconds(s.pid());
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const std::optional<double> after = velnor_test::cpuSeconds(s.pid());
  const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(before && after);
  // Generous for a busy machine; a spinning receive thread takes most of a core.
  EXPECT_LT((*after - *before) / wall.count(), 0.2);
  quitWithZero();
}

}  // namespace
}  // namespace kestrune_e2e
