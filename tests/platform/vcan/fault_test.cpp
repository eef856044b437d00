// Fault injection, targets, participant slots and bus handles.
#include "tests/platform/vcan/bus_fixture.h"

namespace vcan_test {
namespace {

using vcan::FaultKind;
using vcan::Target;

class Faults : public BusFixture {};

TEST_F(Faults, TransmitQueueFullForTheNextWrites) {
  auto a = peer();
  auto b = peer();
  // inject returns how many participants the target matched; a slot target matches only a, so 1,
  // and the count 2 arms the fault for exactly two writes.
  EXPECT_EQ(a->bus()->inject(Target::slot(a->slot()), FaultKind::kTxQueueFull, 2), 1);
  EXPECT_EQ(a->write(dataFrame(1, {})), vcan::WriteResult::kTxQueueFull);
  EXPECT_EQ(a->write(dataFrame(1, {})), vcan::WriteResult::kTxQueueFull);
  // The third write succeeds because the two refused writes used up the count.
  EXPECT_EQ(a->write(dataFrame(1, {})), vcan::WriteResult::kOk);
  // Only the accepted third write is queued in b's ring, so b has 1 pending rather than 3.
  EXPECT_EQ(b->status().rx_pending, 1u) << "refused frames never reach the bus";
}

TEST_F(Faults, StatusFaultsAreTakenOneAtATimeWithTheirStatus) {
  auto a = peer();
  for (FaultKind kind : {FaultKind::kReadFailure, FaultKind::kWaitFailure, FaultKind::kStateFailure,
                         FaultKind::kWriteWaitTimeout}) {
    SCOPED_TRACE(vcan::toString(kind));
    // The trailing argument is the status each take hands back, and the count 2 allows exactly two
    // takes before nullopt.
    a->bus()->inject(Target::all(), kind, 2, -77);
    EXPECT_EQ(a->takeFault(kind), -77);
    EXPECT_EQ(a->takeFault(kind), -77);
    EXPECT_EQ(a->takeFault(kind), std::nullopt);
  }
}

TEST_F(Faults, ForeverFaultLastsUntilCleared) {
  auto a = peer();
  // With kForever the count never runs down, so all 100 takes below still return the status 5.
  a->bus()->inject(Target::all(), FaultKind::kReadFailure, vcan::kForever, 5);
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(a->takeFault(FaultKind::kReadFailure), 5);
  }
  a->bus()->clearFaults(Target::all());
  EXPECT_EQ(a->takeFault(FaultKind::kReadFailure), std::nullopt);
}

TEST_F(Faults, PendingCountRunsDown) {
  auto a = peer();
  // With no status given, takeFault for kPendingTx returns the remaining count itself (3, 2, 1)
  // instead of a fixed status.
  a->bus()->inject(Target::all(), FaultKind::kPendingTx, 3);
  EXPECT_EQ(a->takeFault(FaultKind::kPendingTx), 3);
  EXPECT_EQ(a->takeFault(FaultKind::kPendingTx), 2);
  EXPECT_EQ(a->takeFault(FaultKind::kPendingTx), 1);
  EXPECT_EQ(a->takeFault(FaultKind::kPendingTx), std::nullopt);
}

TEST_F(Faults, TargetsHitOnlyTheirParticipants) {
  auto b = bus();
  auto x = peer();
  auto y = peer();
  EXPECT_EQ(b->inject(Target::slot(y->slot()), FaultKind::kReadFailure, 1, 9), 1);
  EXPECT_EQ(x->takeFault(FaultKind::kReadFailure), std::nullopt);
  EXPECT_EQ(y->takeFault(FaultKind::kReadFailure), 9);
  // Both peers live in this process, so a pid target matches 2, while pid 1 and a free slot match
  // none.
  EXPECT_EQ(b->inject(Target::pid(getpid()), FaultKind::kReadFailure, 1, 8), 2);
  EXPECT_EQ(b->inject(Target::pid(1), FaultKind::kReadFailure, 1, 8), 0);
  EXPECT_EQ(b->inject(Target::slot(15), FaultKind::kReadFailure, 1, 8), 0) << "a free slot";
  // forceState also returns the number of participants it changed, here both x and y.
  EXPECT_EQ(b->forceState(Target::all(), vcan::BusState::kBusOff), 2);
  EXPECT_EQ(x->status().state, vcan::BusState::kBusOff);
}

TEST_F(Faults, ForcedStatesAndOverrun) {
  auto b = bus();
  auto a = peer();
  b->forceState(Target::all(), vcan::BusState::kErrorPassive);
  EXPECT_EQ(a->status().state, vcan::BusState::kErrorPassive);
  // Forcing error-passive sets the transmit error counter to 128, and forcing error-active below
  // puts it back to 0.
  EXPECT_EQ(a->status().tx_errors, 128);
  b->forceState(Target::all(), vcan::BusState::kBusOff);
  EXPECT_EQ(a->status().state, vcan::BusState::kBusOff);
  b->forceState(Target::all(), vcan::BusState::kErrorActive);
  EXPECT_EQ(a->status().state, vcan::BusState::kErrorActive);
  EXPECT_EQ(a->status().tx_errors, 0);
  b->forceOverrun(Target::all());
  EXPECT_TRUE(a->status().overrun);
  // reset(false) clears the forced overrun flag.
  a->reset(false);
  EXPECT_FALSE(a->status().overrun);
}

TEST_F(Faults, InjectedErrorFramesQueueAndRaiseTheReceiveCounter) {
  auto b = bus();
  auto a = peer();
  // One participant is hit; each of the 3 injected error frames raises rx_errors by one and also
  // queues a frame that read returns with the error flag and a nonzero time.
  EXPECT_EQ(b->injectErrorFrames(Target::all(), 3), 1);
  EXPECT_EQ(a->status().rx_errors, 3);
  for (int i = 0; i < 3; ++i) {
    vcan::Frame f;
    ASSERT_EQ(a->read(f, 0), vcan::ReadResult::kFrame);
    EXPECT_TRUE(f.error);
    EXPECT_NE(f.time, 0u);
  }
}

TEST_F(Faults, OpenFailuresCountDown) {
  auto b = bus();
  // Arms two failing opens with status -3, counted in the segment and shared by every handle of
  // the bus.
  b->failOpens(-3, 2);
  EXPECT_EQ(b->openFaultsRemaining(), 2u);
  auto other_handle = bus();  // the fault lives in the segment, not the handle
  EXPECT_EQ(other_handle->takeOpenFault(), -3);
  EXPECT_EQ(b->takeOpenFault(), -3);
  EXPECT_EQ(b->takeOpenFault(), std::nullopt);
}

TEST_F(Faults, FaultsShowInTheParticipantList) {
  auto b = bus();
  auto a = peer();
  b->inject(Target::all(), FaultKind::kTxQueueFull, 4);
  auto list = b->participants();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].slot, a->slot());
  EXPECT_EQ(list[0].pid, getpid());
  EXPECT_EQ(list[0].label, "test peer");
  // The participant list holds the remaining count of each fault kind, indexed by FaultKind, so
  // kTxQueueFull shows 4.
  EXPECT_EQ(list[0].faults[static_cast<int>(FaultKind::kTxQueueFull)], 4u);
}

class Slots : public BusFixture {};

TEST_F(Slots, BusHoldsAtMostMaxParticipantsAndFreesOnDetach) {
  auto b = bus();
  std::vector<std::unique_ptr<vcan::Port>> ports;
  // Filling every slot makes the next attach return null with a "no free participant slot" error.
  for (int i = 0; i < vcan::kMaxParticipants; ++i) {
    ports.push_back(b->attach());
    ASSERT_TRUE(ports.back());
  }
  std::string error;
  EXPECT_EQ(b->attach({}, &error), nullptr);
  EXPECT_NE(error.find("no free participant slot"), std::string::npos) << error;
  EXPECT_EQ(b->participantCount(), vcan::kMaxParticipants);
  // Destroying a Port detaches it and frees its slot, so the count drops by one and a new attach
  // succeeds.
  ports.pop_back();
  EXPECT_EQ(b->participantCount(), vcan::kMaxParticipants - 1);
  EXPECT_TRUE(b->attach());
}

TEST_F(Slots, BadBusNumbersAndPrefixesFail) {
  std::string error;
  EXPECT_EQ(vcan::Bus::open(-1, &error), nullptr);
  EXPECT_NE(error.find("out of range"), std::string::npos);
  EXPECT_EQ(vcan::Bus::open(vcan::kMaxBusNumber + 1, &error), nullptr);
  // A prefix containing a slash is refused, and the error names the variable.
  setenv("VELNOR_VCAN_PREFIX", "bad/prefix-", 1);
  EXPECT_EQ(vcan::Bus::open(0, &error), nullptr);
  EXPECT_NE(error.find("VELNOR_VCAN_PREFIX"), std::string::npos) << error;
}

TEST_F(Slots, SegmentNameFollowsThePrefix) {
  // For bus 7 the name is a slash, the prefix, then 7.
  EXPECT_EQ(vcan::segmentName(7), "/" + prefix_ + "7");
}

TEST_F(Slots, TwoHandlesOfOneBusShareIt) {
  // peer(2) and peer(3) open buses 2 and 3, so a frame on bus 2 reaches b but not elsewhere.
  auto a = peer(2);
  auto b = peer(2);
  auto elsewhere = peer(3);
  ASSERT_EQ(a->write(dataFrame(5, {})), vcan::WriteResult::kOk);
  EXPECT_EQ(b->status().rx_pending, 1u);
  EXPECT_EQ(elsewhere->status().rx_pending, 0u) << "buses are separate";
}

}  // namespace
}  // namespace vcan_test
