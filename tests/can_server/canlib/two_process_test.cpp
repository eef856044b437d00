// One process writes frames on a bus; this one receives every one of them,
// in order, through Pimbry.
#include "tests/can_server/canlib/bus_fixture.h"

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace {

using pimbry_test::BusFixture;
using pimbry_test::Event;

class TwoProcesses : public BusFixture {};

TEST_F(TwoProcesses, EveryFrameArrivesInOrder) {
  // Fewer frames than a receive ring holds: nothing may be lost even if this
  // process is slow to read.
  constexpr long kFrames = 3000;
  std::string name = open(5);
  std::string bus = "5", count = std::to_string(kFrames);
  char* argv[] = {const_cast<char*>(PIMBRY_FRAME_WRITER), bus.data(), count.data(), nullptr};
  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, PIMBRY_FRAME_WRITER, nullptr, nullptr, argv, environ), 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);

  ASSERT_TRUE(sink.waitForCount(Event::Kind::kChange, kFrames));
  auto changes = sink.events(Event::Kind::kChange);
  ASSERT_EQ(changes.size(), static_cast<std::size_t>(kFrames));
  for (long i = 0; i < kFrames; ++i) {
    const Event& e = changes[static_cast<std::size_t>(i)];
    long n =
        e.data[0] | (e.data[1] << 8) | (e.data[2] << 16) | (static_cast<long>(e.data[3]) << 24);
    ASSERT_EQ(n, i) << "frame " << i;
    ASSERT_EQ(e.cobID, 0x100 + i % 0x400);
    ASSERT_EQ(e.len, 8u);
    ASSERT_EQ(e.bus, name);
  }
  EXPECT_TRUE(sink.events(Event::Kind::kError).empty());
  EXPECT_TRUE(sink.events(Event::Kind::kState).empty());
}

}  // namespace
