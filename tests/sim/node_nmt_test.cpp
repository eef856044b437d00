// NMT states and commands, node guarding, heartbeat, and the silent and slow
// faults, frame by frame through the node.
#include <gtest/gtest.h>

#include "tests/sim/node_fixture.h"

namespace daxo::test {
namespace {

using NmtTest = NodeTest;

// Node guarding is a remote request of length 1 on 700h + node id. Its reply is one byte: the
// toggle in bit 7, the state in the rest.
const Frame kGuardRequest = makeRemote(kErrorControlBase + kNode, 1);
Frame guardReply(std::uint8_t b) {
  return makeFrame(kErrorControlBase + kNode, {b});
}
const Frame kBootUp = makeFrame(kErrorControlBase + kNode, {0x00});

TEST_F(NmtTest, PowerOn_SendsBootUpAndEntersPreOperational) {
  EXPECT_EQ(bootFrames_, std::vector<Frame>{kBootUp});
  EXPECT_EQ(node_->state(), NmtState::PreOperational);
}

// Each step optionally sends an NMT command, then a guard request. The toggle flips on every guard
// request regardless of the command, so 0x85 is toggle 0x80 plus operational 0x05. Commands for
// another node, unknown commands, and NMT frames without a node byte leave the state unchanged.
TEST_F(NmtTest, Guarding_GivesStateWithAlternatingToggleThroughEveryCommand) {
  struct Step {
    const char* what;
    Frame command;  // id 0 with len 0: none
    std::uint8_t reply;
  };
  const Step steps[] = {
      {"pre-operational", {}, 0x7F},
      {"toggle set", {}, 0xFF},
      {"started", nmt(0x01, kNode), 0x05},
      {"toggle set", {}, 0x85},
      {"stopped", nmt(0x02, kNode), 0x04},
      {"toggle set", {}, 0x84},
      {"to pre-operational", nmt(0x80, kNode), 0x7F},
      {"all nodes started", nmt(0x01, 0), 0x85},
      {"other node stopped", nmt(0x02, kNode + 1), 0x05},
      {"all nodes stopped", nmt(0x02, 0), 0x84},
      {"unknown command", nmt(0x03, kNode), 0x04},
      {"NMT without node byte", makeFrame(kNmtId, {0x01}), 0x84},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    // A default Frame has length 0, which marks a step that only guards.
    if (s.command.len != 0) {
      EXPECT_TRUE(send(s.command).empty());
    }
    EXPECT_EQ(reply(kGuardRequest), guardReply(s.reply));
  }
}

TEST_F(NmtTest, Resets_SendBootUpAndStartGuardingAfresh) {
  // 0x81 resets the node and 0x82 resets communication. Both send a boot-up, return to
  // pre-operational, and restart the toggle from clear.
  for (std::uint8_t command : {std::uint8_t{0x81}, std::uint8_t{0x82}}) {
    SCOPED_TRACE(command);
    send(nmt(0x01, kNode));
    EXPECT_EQ(reply(kGuardRequest), guardReply(0x05));
    EXPECT_EQ(send(nmt(command, 0)), std::vector<Frame>{kBootUp});
    EXPECT_EQ(node_->state(), NmtState::PreOperational);
    EXPECT_EQ(reply(kGuardRequest), guardReply(0x7F));
    EXPECT_EQ(reply(kGuardRequest), guardReply(0xFF));
  }
}

// 2100h sub 1 starts at 8 and is set to 3, while 1017h is set to 50. Reset communication keeps 3
// but returns 1017h to 0. Reset node also brings 2100h sub 1 back to 8.
TEST_F(NmtTest, ResetNode_BringsBackUnsavedApplicationValues_ResetCommunicationKeepsThem) {
  ASSERT_EQ(reply(downloadRequest(0x2F, 0x2100, 1, 3)), downloadAck(0x2100, 1));
  ASSERT_EQ(reply(downloadRequest(0x2B, 0x1017, 0, 50)), downloadAck(0x1017, 0));
  send(nmt(0x82, kNode));
  EXPECT_EQ(value(0x2100, 1), 3);
  EXPECT_EQ(value(0x1017, 0), 0);
  ASSERT_EQ(reply(downloadRequest(0x2B, 0x1017, 0, 50)), downloadAck(0x1017, 0));
  send(nmt(0x81, kNode));
  EXPECT_EQ(value(0x2100, 1), 8);
  EXPECT_EQ(value(0x1017, 0), 0);
}

TEST_F(NmtTest, Stopped_AnswersOnlyGuardingAndNmt) {
  send(nmt(0x02, kNode));
  // While stopped, neither SDO requests nor SYNC get any frame back; only guarding answers, with
  // state 0x04.
  EXPECT_TRUE(send(uploadRequest(0x1000, 0)).empty());
  EXPECT_TRUE(send(makeFrame(kSyncId, {})).empty());
  EXPECT_EQ(reply(kGuardRequest), guardReply(0x04));
  send(nmt(0x80, kNode));
  EXPECT_EQ(reply(uploadRequest(0x1000, 0)).data[0], 0x43);
}

TEST_F(NmtTest, Stop_EndsATransferInProgress) {
  ASSERT_EQ(reply(uploadRequest(0x1008, 0)).data[0], 0x41);
  send(nmt(0x02, kNode));
  send(nmt(0x80, kNode));
  // The segmented upload of 1008h was dropped by the stop. The segment request therefore gets
  // abort 05040001h with index and sub-index 0, since no transfer is open.
  EXPECT_EQ(reply(sdoRequest({0x60, 0, 0, 0, 0, 0, 0, 0})), abortReply(0, 0, 0x05040001));
}

TEST_F(NmtTest, AutoStart_GoesOperationalAfterBootUp) {
  // 1 is written to 3200h sub 2 and saved through 1010h sub 3. After a reset the node sends its
  // boot-up and goes straight to operational.
  ASSERT_EQ(reply(downloadRequest(0x2F, 0x3200, 2, 1)), downloadAck(0x3200, 2));
  ASSERT_EQ(reply(downloadRequest(0x23, 0x1010, 3, kSaveSignature)), downloadAck(0x1010, 3));
  EXPECT_EQ(send(nmt(0x81, kNode)), std::vector<Frame>{kBootUp});
  EXPECT_EQ(node_->state(), NmtState::Operational);
}

TEST_F(NmtTest, Heartbeat_FollowsTheProducerTime) {
  EXPECT_TRUE(node_->tick(Millis(5000)).empty()) << "no heartbeat while 1017h is 0";
  // The write is handled at the last tick time, 5000, so with a 100 ms period the first heartbeat
  // is due at 5100 and nothing comes at 5099.
  ASSERT_EQ(reply(downloadRequest(0x2B, 0x1017, 0, 100)), downloadAck(0x1017, 0));
  EXPECT_TRUE(node_->tick(Millis(5099)).empty());
  EXPECT_EQ(node_->tick(Millis(5100)), std::vector<Frame>{guardReply(0x7F)});
  EXPECT_TRUE(node_->tick(Millis(5150)).empty());
  send(nmt(0x01, kNode));
  // After the start the heartbeat reports operational, 0x05. Writing 0 to 1017h ends heartbeats
  // altogether.
  EXPECT_EQ(node_->tick(Millis(5200)), std::vector<Frame>{guardReply(0x05)});
  // Heartbeats carry no toggle bit.
  EXPECT_EQ(node_->tick(Millis(5300)), std::vector<Frame>{guardReply(0x05)});
  ASSERT_EQ(reply(downloadRequest(0x2B, 0x1017, 0, 0)), downloadAck(0x1017, 0));
  EXPECT_TRUE(node_->tick(Millis(9000)).empty());
}

TEST_F(NmtTest, Heartbeat_AfterAPauseDoesNotBurst) {
  ASSERT_EQ(reply(downloadRequest(0x2B, 0x1017, 0, 10)), downloadAck(0x1017, 0));
  // With a 10 ms period, a first tick at 1000 gives one heartbeat rather than one for every missed
  // period. The next one is due 10 ms after that send.
  EXPECT_EQ(node_->tick(Millis(1000)).size(), 1u);
  EXPECT_TRUE(node_->tick(Millis(1005)).empty());
  EXPECT_EQ(node_->tick(Millis(1010)).size(), 1u);
}

// nextDue reports the earliest of the pending heartbeat, the window check and any held-back
// answer. The check started by writing 1 to 2140h runs every 10 ms from the last tick, so a tick
// at 1012 moves it to 1022. With a 5 ms delay the held guard reply is due at 1012 + 5 = 1017.
TEST_F(NmtTest, NextDue_NamesTheEarliestTimedWork) {
  EXPECT_EQ(node_->nextDue(), std::nullopt) << "nothing timed by default";
  node_->tick(Millis(1000));
  ASSERT_EQ(reply(downloadRequest(0x2B, 0x1017, 0, 100)), downloadAck(0x1017, 0));
  EXPECT_EQ(node_->nextDue(), Millis(1100));
  ASSERT_EQ(reply(downloadRequest(0x2F, 0x2140, 0, 1)), downloadAck(0x2140, 0));
  EXPECT_EQ(node_->nextDue(), Millis(1010)) << "window checks every 10 ms";
  node_->tick(Millis(1012));
  EXPECT_EQ(node_->nextDue(), Millis(1022));
  node_->setDelay(Millis(5));
  EXPECT_TRUE(send(kGuardRequest).empty());
  EXPECT_EQ(node_->nextDue(), Millis(1017));
}

TEST(NodeFaultTest, Silent_SendsNothingButStillFollowsNmt) {
  NodeOptions options;
  options.silent = true;
  DaxoNode node(kNode, options);
  // A silent node sends not even its boot-up, yet it still changes state on NMT commands.
  EXPECT_TRUE(node.powerOn(Millis(0)).empty());
  EXPECT_TRUE(node.onFrame(uploadRequest(0x1000, 0)).empty());
  EXPECT_TRUE(node.onFrame(kGuardRequest).empty());
  node.onFrame(nmt(0x01, 0));
  EXPECT_EQ(node.state(), NmtState::Operational);
  node.setSilent(false);
  // Expected guard reply: toggle 0x80 plus operational 0x05.
  EXPECT_EQ(node.onFrame(kGuardRequest), std::vector<Frame>{guardReply(0x85)})
      << "the unanswered request still flipped the toggle";
}

// Each answer is held for the delay counted from the last tick time: the SDO reply from 1000 is
// due at 1300 and the guard reply from 1100 at 1400. Nothing is released at 1299, and the answers
// come out in the order their requests arrived.
TEST(NodeFaultTest, Delay_HoldsBackAnswersInOrder) {
  NodeOptions options;
  options.delay = Millis(300);
  DaxoNode node(kNode, options);
  EXPECT_EQ(node.powerOn(Millis(0)).size(), 1u) << "boot-up is not an answer";
  node.tick(Millis(1000));
  EXPECT_TRUE(node.onFrame(uploadRequest(0x1000, 0)).empty());
  node.tick(Millis(1100));
  EXPECT_TRUE(node.onFrame(kGuardRequest).empty());
  EXPECT_TRUE(node.tick(Millis(1299)).empty());
  const std::vector<Frame> first = node.tick(Millis(1300));
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].id, kSdoTxBase + kNode);
  EXPECT_EQ(node.tick(Millis(1400)), std::vector<Frame>{guardReply(0x7F)});
  node.setDelay(Millis(0));
  // With the delay cleared, the answer comes at once, and the toggle continues from the delayed
  // reply.
  EXPECT_EQ(node.onFrame(kGuardRequest), std::vector<Frame>{guardReply(0xFF)});
}

TEST(NodeFaultTest, BeforePowerOn_NothingIsHeard) {
  DaxoNode node(kNode);
  EXPECT_TRUE(node.onFrame(uploadRequest(0x1000, 0)).empty());
  EXPECT_TRUE(node.onFrame(kGuardRequest).empty());
  // Before powerOn the node stays Initialising and answers nothing.
  EXPECT_EQ(node.state(), NmtState::Initialising);
}

TEST(NodeFaultTest, InvalidConstruction_Throws) {
  // Node ids 0 and 128 are refused, as is the seven-character version string.
  EXPECT_THROW(DaxoNode(0), std::invalid_argument);
  EXPECT_THROW(DaxoNode(128), std::invalid_argument);
  NodeOptions options;
  options.version = "toolong";
  EXPECT_THROW(DaxoNode(kNode, options), std::invalid_argument);
}

}  // namespace
}  // namespace daxo::test
