// The bus shared by processes: frames between two processes, and a
// participant that dies (also while holding the bus lock).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/vcan/test_hooks.h"
#include "tests/platform/vcan/bus_fixture.h"
#include "tests/platform/vcan/raw_segment.h"

namespace vcan_test {
namespace {

class Processes : public BusFixture {
 protected:
  // Runs `child` in a forked process and returns its wait status. The child
  // reports failure through its exit code (gtest does not work there).
  template <typename Child>
  int runChild(Child child) {
    pid_t pid = fork();
    if (pid == 0) {
      _exit(child());
    }
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    return status;
  }
};

TEST_F(Processes, FramesFromAnotherProcessArriveAllInOrder) {
  // Fewer frames than a ring holds, so no loss is possible whatever the pace.
  constexpr int kFrames = 4000;
  auto reader = peer();
  ASSERT_TRUE(reader);
  pid_t pid = fork();
  if (pid == 0) {
    auto writer = peer();
    if (!writer) {
      _exit(3);
    }
    for (int i = 0; i < kFrames; ++i) {
      vcan::Frame f = dataFrame(static_cast<std::uint32_t>(i % 0x800),
                                {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8)});
      if (writer->write(f) != vcan::WriteResult::kOk) {
        _exit(4);
      }
    }
    _exit(0);
  }
  int received = 0;
  for (; received < kFrames; ++received) {
    vcan::Frame f;
    ASSERT_EQ(reader->read(f, 10000), vcan::ReadResult::kFrame) << "frame " << received;
    ASSERT_EQ(f.data[0] | (f.data[1] << 8), received);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(reader->counters().lost, 0u);
  EXPECT_FALSE(reader->status().overrun);
}

TEST_F(Processes, ParticipantKilledHoldingTheLockLeavesTheBusUsable) {
  auto survivor = peer();
  ASSERT_TRUE(survivor);
  int status = runChild([&] {
    auto doomed = peer();
    if (!doomed) {
      return 3;
    }
    vcan::BusTestHooks::lockAndLeaveLocked(*doomed->bus());
    raise(SIGKILL);
    return 4;
  });
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

  auto b = bus();
  EXPECT_EQ(b->participantCount(), 1) << "the dead child's slot is reclaimed";
  auto other = peer();
  ASSERT_TRUE(other);
  ASSERT_EQ(survivor->write(dataFrame(0x55, {1})), vcan::WriteResult::kOk);
  vcan::Frame f;
  ASSERT_EQ(other->read(f, 1000), vcan::ReadResult::kFrame);
  EXPECT_EQ(f.id, 0x55u);
}

// A participant whose process died: reaped, still a zombie, or reaped with
// its PID now naming a live process. None of them acknowledges.
TEST_F(Processes, DeadParticipantNoLongerAcknowledges) {
  enum class After { kReaped, kZombie, kPidReused };
  for (After after : {After::kReaped, After::kZombie, After::kPidReused}) {
    SCOPED_TRACE(static_cast<int>(after));
    auto writer = peer();
    pid_t pid = fork();
    if (pid == 0) {
      auto child_port = peer();
      raise(SIGKILL);  // dies attached, without detaching
      _exit(child_port ? 4 : 3);
    }
    // The child is dead once its slot is no longer held, reaped or not.
    siginfo_t info{};
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);
    if (after != After::kZombie) {
      ASSERT_EQ(waitpid(pid, nullptr, 0), pid);
    }
    if (after == After::kPidReused) {
      // What the slot shows when the PID has gone to a live process.
      RawSegment raw(0);
      ASSERT_TRUE(raw);
      for (auto& slot : raw->slots) {
        if (slot.in_use && slot.pid == pid) {
          slot.pid = getpid();
        }
      }
    }
    EXPECT_EQ(bus()->participantCount(), 1);
    EXPECT_EQ(writer->write(dataFrame(1, {})), vcan::WriteResult::kNoAck);
    if (after == After::kZombie) {
      ASSERT_EQ(waitpid(pid, nullptr, 0), pid);
    }
    writer.reset();
  }
}

TEST_F(Processes, ForkedChildDoesNotDetachItsParentsPort) {
  auto port = peer();
  int status = runChild([&] {
    port.reset();  // the child's copy: must leave the parent's slot alone
    return 0;
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(bus()->participantCount(), 1);
}

}  // namespace
}  // namespace vcan_test
