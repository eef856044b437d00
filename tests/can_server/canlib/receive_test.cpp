// The receive thread: delivery of frames, the bus's error state, recovery
// from bus off, overrun and error frames, and read failures.
#include "tests/can_server/canlib/bus_fixture.h"

#include "platform/canlib/canlib.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

using pimbry_test::BusFixture;
using pimbry_test::CanCall;
using pimbry_test::errorsOf;
using pimbry_test::Event;
using pimbry_test::spyCalls;
using pimbry_test::writeAcknowledged;

class Receive : public BusFixture {
 protected:
  void SetUp() override {
    BusFixture::SetUp();
    name = open(0);
    handle = pimbry_test::spyHandleOfChannel(0);
  }
  // Sends a frame from the peer and waits until the sink has it.
  void deliver(const vcan::Frame& frame) {
    std::size_t before = sink.events(Event::Kind::kChange).size();
    ASSERT_TRUE(writeAcknowledged(*peers[0], frame));
    ASSERT_TRUE(sink.waitForCount(Event::Kind::kChange, before + 1));
  }
  std::vector<int> states() {
    std::vector<int> out;
    for (const Event& e : sink.events(Event::Kind::kState))
      out.push_back(e.flag);
    return out;
  }
  // Whether the receive thread ran a recovery: bus off, clear counters, bus on.
  bool recovered() {
    std::vector<std::string> seq;
    for (const CanCall& call : spyCalls())
      if (call.handle == handle && call.function != "canOpenChannel")
        seq.push_back(call.function);
    for (std::size_t i = 0; i + 2 < seq.size(); ++i)
      if (seq[i] == "canBusOff" && seq[i + 1] == "canIoCtl" && seq[i + 2] == "canBusOn")
        return true;
    return false;
  }
  void inject(vcan::FaultKind kind, std::uint32_t count, std::int32_t status = 0) {
    ASSERT_EQ(buses[0]->inject(serverTarget(0), kind, count, status), 1);
  }
  std::string name;
  int handle = -1;
};

TEST_F(Receive, FramesArriveWithTheirFieldsOnTheReceiveThread) {
  std::uint64_t before = pimbry_test::fileTimeNow();
  deliver(dataFrame(0x181, {0x11, 0x22, 0x33}));
  vcan::Frame remote;
  remote.id = 0x701;
  remote.remote = true;
  remote.dlc = 2;
  deliver(remote);
  std::uint64_t after = pimbry_test::fileTimeNow();

  auto events = sink.events();
  ASSERT_EQ(events.size(), 2u);
  const Event& data = events[0];
  EXPECT_EQ(data.bus, name);
  EXPECT_EQ(data.cobID, 0x181);
  EXPECT_EQ(data.flag & canMSG_RTR, 0);
  EXPECT_EQ(data.len, 3u);
  const std::uint8_t want[8] = {0x11, 0x22, 0x33, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::vector<std::uint8_t>(data.data, data.data + 8),
            std::vector<std::uint8_t>(want, want + 8));
  EXPECT_GE(data.time, before);
  EXPECT_LE(data.time, after);
  EXPECT_NE(data.thread, GetCurrentThreadId());

  const Event& rtr = events[1];
  EXPECT_EQ(rtr.cobID, 0x701);
  EXPECT_EQ(rtr.flag & canMSG_RTR, canMSG_RTR);
  EXPECT_EQ(rtr.len, 2u);
  EXPECT_EQ(rtr.thread, data.thread);
}

TEST_F(Receive, BusOffIsReportedRecoveredAndReportedGone) {
  ASSERT_EQ(buses[0]->forceState(serverTarget(0), vcan::BusState::kBusOff), 1);
  ASSERT_TRUE(sink.waitForCount(Event::Kind::kState, 2));
  EXPECT_EQ(states(), (std::vector<int>{1, 0}));
  EXPECT_TRUE(recovered());
  deliver(dataFrame(0x100, {1}));  // back on the bus
  EXPECT_TRUE(errorsOf(sink).empty());
}

TEST_F(Receive, ABusThatIsOffAtOpenIsReportedInTheFirstRound) {
  peerOn(3);
  pimbry_test::spyAfterNext("canBusOn", [&](int) {
    ASSERT_EQ(buses[3]->forceState(serverTarget(3), vcan::BusState::kBusOff), 1);
  });
  std::string bus = pimbry_test::busName(3);
  ASSERT_EQ(server->createBUS(bus.c_str(), "125000"), S_OK);
  ASSERT_TRUE(sink.waitForCount(Event::Kind::kState, 2));
  auto events = sink.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].flag, 1) << "the first round finds it bus off";
  EXPECT_EQ(events[1].flag, 0) << "back after the recovery";
  EXPECT_EQ(events[0].bus, bus);
  EXPECT_EQ(buses[3]->participants().size(), 2u);
  ASSERT_TRUE(writeAcknowledged(*peers[3], dataFrame(0x100, {1})));
  ASSERT_TRUE(sink.waitForCount(Event::Kind::kChange, 1));
}

TEST_F(Receive, ErrorPassiveHoldsReadsUntilItPasses) {
  ASSERT_EQ(buses[0]->forceState(serverTarget(0), vcan::BusState::kErrorPassive), 1);
  ASSERT_TRUE(sink.waitForCount(Event::Kind::kState, 1));
  // An error-passive controller still acknowledges; the frame waits unread.
  ASSERT_TRUE(writeAcknowledged(*peers[0], dataFrame(0x100, {7})));
  ASSERT_EQ(buses[0]->forceState(serverTarget(0), vcan::BusState::kErrorActive), 1);
  ASSERT_TRUE(sink.waitForCount(Event::Kind::kChange, 1));
  auto events = sink.events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].kind, Event::Kind::kState);
  EXPECT_EQ(events[0].flag, 1);
  EXPECT_EQ(events[1].kind, Event::Kind::kState);
  EXPECT_EQ(events[1].flag, 0);
  EXPECT_EQ(events[2].kind, Event::Kind::kChange) << "not read while error passive";
  EXPECT_FALSE(recovered()) << "error passive is waited out, not recovered";
}

TEST_F(Receive, OverrunIsRecoveredWithoutAnEvent) {
  ASSERT_EQ(buses[0]->forceOverrun(serverTarget(0)), 1);
  // The round that delivers the first frame may have begun before the
  // overrun; the one after it sees it and recovers before the second is read.
  deliver(dataFrame(0x100, {1}));
  deliver(dataFrame(0x100, {2}));
  EXPECT_TRUE(recovered());
  EXPECT_TRUE(sink.events(Event::Kind::kState).empty());
  EXPECT_TRUE(sink.events(Event::Kind::kError).empty());
}

TEST_F(Receive, ErrorFramesAreNotDeliveredButRecovered) {
  ASSERT_EQ(buses[0]->injectErrorFrames(serverTarget(0), 1), 1);
  deliver(dataFrame(0x123, {5}));
  auto changes = sink.events(Event::Kind::kChange);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].cobID, 0x123);
  EXPECT_TRUE(recovered());
  EXPECT_TRUE(errorsOf(sink).empty());
}

TEST_F(Receive, ReadFailuresShareTheStatusRuleWithWrites) {
  const unsigned char data[1] = {1};
  failNextWrite(0, canERR_TIMEOUT);
  EXPECT_EQ(server->sendMessage(name.c_str(), 0x100, 1, data), S_FALSE);
  ASSERT_EQ(errorsOf(sink), std::vector<LONG>{canERR_TIMEOUT});

  // The same status from a read: nothing new. The frame after it proves the
  // failed read is behind us.
  inject(vcan::FaultKind::kReadFailure, 1, canERR_TIMEOUT);
  deliver(dataFrame(0x100, {1}));
  EXPECT_EQ(errorsOf(sink), std::vector<LONG>{canERR_TIMEOUT});

  // A different one, lasting several reads: reported once, from the receive
  // thread, and reading goes on.
  inject(vcan::FaultKind::kReadFailure, 3, canERR_DRIVER);
  ASSERT_TRUE(sink.waitForCount(Event::Kind::kError, 2));
  deliver(dataFrame(0x100, {2}));
  EXPECT_EQ(errorsOf(sink), (std::vector<LONG>{canERR_TIMEOUT, canERR_DRIVER}));
  auto errors = sink.events(Event::Kind::kError);
  EXPECT_NE(errors[1].thread, GetCurrentThreadId());

  // A good write clears it.
  EXPECT_EQ(server->sendMessage(name.c_str(), 0x100, 1, data), S_OK);
  EXPECT_EQ(errorsOf(sink), (std::vector<LONG>{canERR_TIMEOUT, canERR_DRIVER, 0}));
}

TEST_F(Receive, EventsOfSeveralBusesCarryTheirOwnNames) {
  std::string other = open(1);
  deliver(dataFrame(0x100, {1}));
  ASSERT_TRUE(writeAcknowledged(*peers[1], dataFrame(0x200, {2})));
  ASSERT_TRUE(sink.waitForCount(Event::Kind::kChange, 2));
  auto changes = sink.events(Event::Kind::kChange);
  EXPECT_EQ(changes[0].bus, name);
  EXPECT_EQ(changes[1].bus, other);
  EXPECT_NE(changes[0].thread, changes[1].thread) << "one receive thread per bus";
}

TEST_F(Receive, EventsOfTwoBusesReachTheSinkOneAtATime) {
  // Two buses stream at once into a sink that takes a moment over each
  // event: their receive threads must never be inside the sink together.
  // The counters are shared with the hook, which a late state or error event
  // may still be running when the test body ends.
  struct Overlap {
    std::atomic<int> inside{0};
    std::atomic<int> most{0};
  };
  auto overlap = std::make_shared<Overlap>();
  std::string other = open(1);
  sink.setHook([overlap](const Event&) {
    int now = ++overlap->inside;
    int seen = overlap->most.load();
    while (now > seen && !overlap->most.compare_exchange_weak(seen, now)) {
    }
    std::this_thread::sleep_for(std::chrono::microseconds(300));
    --overlap->inside;
  });
  constexpr int kFrames = 100;
  auto stream = [&](int channel) {
    for (int i = 0; i < kFrames; ++i)
      ASSERT_TRUE(writeAcknowledged(*peers[channel], dataFrame(0x180 + channel, {1})));
  };
  std::thread first(stream, 0), second(stream, 1);
  first.join();
  second.join();
  ASSERT_TRUE(sink.waitForCount(Event::Kind::kChange, 2 * kFrames));
  release();  // waits for both receive threads: no event is in flight after
  EXPECT_EQ(overlap->most.load(), 1);
}

}  // namespace
