// The NI-CAN receive thread through COM: frames with the interface's own
// time stamps, remote frames, the "no new frame" status, read failures with
// their reset and start, paced retries of failing waits, error states.
#include "tests/can_server/nican/ostrel_test_support.h"

#include <gmock/gmock.h>

namespace {

using nican_spy::Call;
using ::testing::ElementsAre;

class OstrelReceiveTest : public OstrelCan0Test {
 protected:
  void SetUp() override {
    OstrelCan0Test::SetUp();
    if (HasFatalFailure())
      return;
    m_watcher = attachPeer(0);  // sees every frame the peer sends, with its bus time
  }

  // Sends a frame from the peer; returns it as the watcher saw it on the bus.
  vcan::Frame send(std::uint32_t id, std::initializer_list<std::uint8_t> bytes, bool remote = false,
                   std::uint8_t remote_dlc = 0) {
    vcan::Frame frame;
    frame.id = id;
    frame.remote = remote;
    frame.dlc = remote ? remote_dlc : static_cast<std::uint8_t>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), frame.data);
    EXPECT_EQ(m_peer->write(frame), vcan::WriteResult::kOk);
    return readFrame(*m_watcher);
  }

  std::unique_ptr<vcan::Port> m_watcher;
};

TEST_F(OstrelReceiveTest, DataFrame_LengthZeroTailAndTheFramesOwnTimeStamp) {
  HRESULT apartment = S_OK;
  m_h.sink->setHook([&](const SinkEvent& e) {
    // The receive thread lives in a single-threaded apartment of its own.
    if (e.kind == SinkEvent::Kind::kChange)
      apartment = CoInitializeEx(nullptr, 0);
  });
  vcan::Frame sent = send(0x123, {0x11, 0x22, 0x33});
  ASSERT_TRUE(m_h.sink->waitForCount(SinkEvent::Kind::kChange, 1));

  SinkEvent e = m_h.sink->events(SinkEvent::Kind::kChange).at(0);
  EXPECT_EQ(e.bus, kBus);
  EXPECT_EQ(e.cobID, 0x123);
  EXPECT_EQ(e.flag, 0);
  EXPECT_EQ(e.len, 3u);
  EXPECT_THAT(e.data, ElementsAre(0x11, 0x22, 0x33, 0, 0, 0, 0, 0));
  EXPECT_EQ(e.time, sent.time);
  EXPECT_NE(sent.time, 0u);
  EXPECT_EQ(apartment, RPC_E_CHANGED_MODE);
}

TEST_F(OstrelReceiveTest, RemoteFrame_FlagOneAndTheReportedLength) {
  send(0x45, {}, /*remote=*/true, /*remote_dlc=*/2);
  send(0x46, {0x01});
  ASSERT_TRUE(m_h.sink->waitForCount(SinkEvent::Kind::kChange, 2));
  std::vector<SinkEvent> frames = m_h.sink->events(SinkEvent::Kind::kChange);
  EXPECT_EQ(frames[0].cobID, 0x45);
  EXPECT_EQ(frames[0].flag, 1);
  EXPECT_EQ(frames[0].len, 2u);
  EXPECT_EQ(frames[1].cobID, 0x46);
  EXPECT_EQ(frames[1].flag, 0);
}

TEST_F(OstrelReceiveTest, NoNewFrameStatus_RaisesNothing) {
  ASSERT_EQ(bus()->inject(vcan::Target::slot(m_slot), vcan::FaultKind::kReadFailure, 1,
                          static_cast<std::int32_t>(NICAN_WARN_OLD_DATA)),
            1);
  send(0x10, {0xAA});
  // The status is not a failure: the frame is read in the next round.
  ASSERT_TRUE(m_h.sink->waitForCount(SinkEvent::Kind::kChange, 1));
  std::vector<Call> reads = nican_spy::ofKind(nican_spy::calls(), Call::Kind::kRead);
  ASSERT_GE(reads.size(), 2u);
  EXPECT_EQ(reads[0].status, NICAN_WARN_OLD_DATA);
  EXPECT_TRUE(m_h.sink->events(SinkEvent::Kind::kError).empty());
  EXPECT_TRUE(nican_spy::ofKind(nican_spy::calls(), Call::Kind::kAction).empty());
}

TEST_F(OstrelReceiveTest, ReadFailures_EachRaisesAnEventThenResetAndStart) {
  const NCTYPE_STATUS failure = NICAN_ERR_DRIVER;
  m_h.sink->setHook([](const SinkEvent& e) {
    if (e.kind == SinkEvent::Kind::kError)
      nican_spy::mark("FireOnError");
  });
  ASSERT_EQ(bus()->inject(vcan::Target::slot(m_slot), vcan::FaultKind::kReadFailure, 2,
                          static_cast<std::int32_t>(failure)),
            1);
  auto startsSeen = [&](size_t n, int timeout_ms = 5000) {
    return nican_spy::waitFor(
        [&](const std::vector<Call>& calls) {
          size_t starts = 0;
          for (const Call& c : calls)
            starts += c.kind == Call::Kind::kAction && c.arg == NC_OP_START ? 1 : 0;
          return starts >= n;
        },
        timeout_ms);
  };
  // A failed read needs the interface to report a frame (or the fault) as
  // ready; a frame is sent for each failure still to come.
  send(0x20, {1});
  ASSERT_TRUE(startsSeen(1));
  if (!startsSeen(2, 0))
    send(0x21, {2});
  ASSERT_TRUE(startsSeen(2));
  send(0x22, {3});  // the interface works again
  ASSERT_TRUE(m_h.sink->waitFor([](const std::vector<SinkEvent>& events) {
    for (const SinkEvent& e : events)
      if (e.kind == SinkEvent::Kind::kChange && e.cobID == 0x22)
        return true;
    return false;
  }));

  std::vector<SinkEvent> errors = m_h.sink->events(SinkEvent::Kind::kError);
  ASSERT_EQ(errors.size(), 2u);
  for (const SinkEvent& e : errors) {
    EXPECT_EQ(e.bus, kBus);
    EXPECT_EQ(e.error, failure);
  }
  EXPECT_THAT(nican_spy::sequence(nican_spy::calls(), {Call::Kind::kAction}),
              ElementsAre("FireOnError", "reset", "start", "FireOnError", "reset", "start"));
}

TEST_F(OstrelReceiveTest, FailingWait_IsRetriedAtAPaceNotAtOnce) {
  // Make the thread's next waits fail at once; the one in progress runs out first.
  ASSERT_EQ(bus()->inject(vcan::Target::slot(m_slot), vcan::FaultKind::kStateFailure, 3,
                          static_cast<std::int32_t>(NICAN_ERR_DRIVER)),
            1);
  auto failedWaits = [](const std::vector<Call>& calls) {
    std::vector<Call> out;
    for (const Call& c : calls)
      if (c.kind == Call::Kind::kWait && c.arg == 0x31 && c.status == NICAN_ERR_DRIVER)
        out.push_back(c);
    return out;
  };
  ASSERT_TRUE(nican_spy::waitFor(
      [&](const std::vector<Call>& calls) { return failedWaits(calls).size() >= 3; }));
  std::vector<Call> waits = failedWaits(nican_spy::calls());
  for (size_t i = 1; i < waits.size(); ++i)
    EXPECT_GE(waits[i].begin_ms - waits[i - 1].begin_ms, 90) << "retry " << i;
  // Failed waits are not reported, and the bus still delivers afterwards.
  send(0x30, {7});
  ASSERT_TRUE(m_h.sink->waitForCount(SinkEvent::Kind::kChange, 1));
  EXPECT_TRUE(m_h.sink->events(SinkEvent::Kind::kError).empty());
}

TEST_F(OstrelReceiveTest, ErrorAndWarningStates_RaiseFireOnStateOnChange) {
  // The receive thread has reported a state with `bits` from its wait.
  auto seen = [&](NCTYPE_STATE bits) {
    return nican_spy::waitFor([&](const std::vector<Call>& calls) {
      for (const Call& c : calls)
        if (c.kind == Call::Kind::kWait && c.handle == m_handle && c.arg == 0x31 &&
            (c.value & bits) != 0)
          return true;
      return false;
    });
  };
  ASSERT_EQ(bus()->forceState(vcan::Target::slot(m_slot), vcan::BusState::kErrorPassive), 1);
  ASSERT_TRUE(m_h.sink->waitForCount(SinkEvent::Kind::kState, 1));
  ASSERT_EQ(bus()->forceState(vcan::Target::slot(m_slot), vcan::BusState::kBusOff), 1);
  // warning -> error keeps the flag at 1: no event, once the thread has seen
  // the error; back to active gives 0.
  ASSERT_TRUE(seen(NC_ST_ERROR));
  ASSERT_EQ(bus()->forceState(vcan::Target::slot(m_slot), vcan::BusState::kErrorActive), 1);
  ASSERT_TRUE(m_h.sink->waitForCount(SinkEvent::Kind::kState, 2));
  std::vector<SinkEvent> states = m_h.sink->events(SinkEvent::Kind::kState);
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[0].flag, 1);
  EXPECT_EQ(states[1].flag, 0);
  EXPECT_EQ(states[0].bus, kBus);
}

TEST_F(OstrelReceiveTest, ABusInItsErrorStateAtOpenIsReportedInTheFirstRound) {
  auto peer = attachPeer(1);
  ASSERT_NE(peer, nullptr);
  nican_spy::afterNextOpen([&](NCTYPE_OBJH) {
    ASSERT_EQ(
        m_buses.back()->forceState(vcan::Target::slot(serverSlot(1)), vcan::BusState::kBusOff), 1);
  });
  const char* name = "NICANserver+:can1";
  ASSERT_EQ(m_h.server->createBUS(name, ""), S_OK);
  ASSERT_TRUE(m_h.sink->waitFor([&](const std::vector<SinkEvent>& events) {
    for (const SinkEvent& e : events)
      if (e.kind == SinkEvent::Kind::kState && e.bus == name)
        return true;
    return false;
  }));
  std::vector<SinkEvent> states = m_h.sink->events(SinkEvent::Kind::kState);
  ASSERT_EQ(states.size(), 1u);
  EXPECT_EQ(states[0].bus, name);
  EXPECT_EQ(states[0].flag, 1);
}

}  // namespace
