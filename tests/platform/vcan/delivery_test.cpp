// Frame delivery, receive rings, acknowledge and error counters of the bus.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/platform/vcan/bus_fixture.h"
#include "tests/platform/vcan/hold_back.h"

namespace vcan_test {
namespace {

// Attach options for a participant on the bus, with the other fields at their defaults. Used where
// a port must be attached through an existing Bus handle instead of peer().
vcan::AttachOptions onBusOptions() {
  vcan::AttachOptions options;
  options.on_bus = true;
  return options;
}

using vcan::Frame;
using vcan::ReadResult;
using vcan::WriteResult;

// Adds nothing to BusFixture; through it, each test gets its own segment prefix and its buses are
// unlinked afterwards.
class Delivery : public BusFixture {};

TEST_F(Delivery, FrameReachesEveryOtherParticipantInOrderButNotItsSender) {
  auto a = peer();
  auto b = peer();
  auto c = peer();
  ASSERT_TRUE(a && b && c);
  // a writes 100 frames with ids 0x100 to 0x163, each carrying its index as the first byte.
  for (std::uint8_t i = 0; i < 100; ++i) {
    ASSERT_EQ(a->write(dataFrame(0x100 + i, {i, 0xAA})), WriteResult::kOk);
  }
  // Each receiver must hold all 100 frames in write order, with strictly rising time stamps, and
  // then nothing more.
  for (auto* receiver : {b.get(), c.get()}) {
    std::uint64_t last_time = 0;
    for (std::uint8_t i = 0; i < 100; ++i) {
      Frame f;
      ASSERT_EQ(receiver->read(f, 1000), ReadResult::kFrame);
      EXPECT_EQ(f.id, 0x100u + i);
      EXPECT_EQ(f.dlc, 2);
      EXPECT_EQ(f.data[0], i);
      EXPECT_GT(f.time, last_time) << "time stamps rise with the order on the bus";
      last_time = f.time;
    }
    Frame none;
    EXPECT_EQ(receiver->read(none, 0), ReadResult::kTimeout);
  }
  Frame own;
  EXPECT_EQ(a->read(own, 0), ReadResult::kTimeout) << "the sender never gets its own frame";
  // sent counts a's writes and received counts b's reads, 100 each.
  EXPECT_EQ(a->counters().sent, 100u);
  EXPECT_EQ(b->counters().received, 100u);
}

TEST_F(Delivery, FrameKindsArriveAsSentWithBytesPastLengthZero) {
  auto a = peer();
  auto b = peer();
  Frame data = dataFrame(0x7FF, {1, 2, 3});
  data.data[5] = 0xEE;  // past dlc: not sent
  Frame remote;
  remote.id = 0x601;
  remote.remote = true;
  remote.dlc = 4;
  // A byte given to a remote frame is expected to be dropped on delivery.
  remote.data[0] = 0x55;
  // kExtendedIdMask itself is used as the id and must arrive unchanged.
  Frame extended = dataFrame(vcan::kExtendedIdMask, {9});
  extended.extended = true;
  Frame error;
  error.error = true;
  error.id = 0x123;
  // Written in this order, so b reads them back in the same order.
  for (const Frame& f : {data, remote, extended, error}) {
    ASSERT_EQ(a->write(f), WriteResult::kOk);
  }
  Frame got;
  ASSERT_EQ(b->read(got, 1000), ReadResult::kFrame);
  EXPECT_EQ(got.id, 0x7FFu);
  EXPECT_EQ(got.data[2], 3);
  // data[5] was set past dlc and arrives as 0.
  EXPECT_EQ(got.data[5], 0);
  ASSERT_EQ(b->read(got, 1000), ReadResult::kFrame);
  EXPECT_TRUE(got.remote);
  EXPECT_EQ(got.dlc, 4);
  EXPECT_EQ(got.data[0], 0) << "a remote frame carries no data";
  ASSERT_EQ(b->read(got, 1000), ReadResult::kFrame);
  EXPECT_TRUE(got.extended);
  EXPECT_EQ(got.id, vcan::kExtendedIdMask);
  ASSERT_EQ(b->read(got, 1000), ReadResult::kFrame);
  EXPECT_TRUE(got.error);
  // The error frame's id is expected to arrive as 0.
  EXPECT_EQ(got.id, 0u);
}

TEST_F(Delivery, InvalidFramesAreRefused) {
  auto a = peer();
  auto b = peer();
  Frame long_frame;
  // The three frames have a dlc of 9, a standard id one past 0x7FF, and an extended id past the
  // accepted range; each is refused.
  long_frame.dlc = 9;
  Frame wide_std;
  wide_std.id = 0x800;
  Frame wide_ext;
  wide_ext.id = 0x20000000;
  wide_ext.extended = true;
  for (const Frame& f : {long_frame, wide_std, wide_ext}) {
    EXPECT_EQ(a->write(f), WriteResult::kInvalidFrame);
  }
  // None of the refused frames reached b.
  EXPECT_EQ(b->status().rx_pending, 0u);
}

TEST_F(Delivery, ReaderBlockedOnAnotherThreadWakesForTheFrame) {
  auto a = peer();
  auto b = peer();
  Frame got;
  ReadResult result = ReadResult::kTimeout;
  // The read has a 10 s timeout; the write below must wake it with the frame, whether it comes
  // before or after the read starts.
  std::thread reader([&] { result = b->read(got, 10000); });
  ASSERT_EQ(a->write(dataFrame(0x42, {7})), WriteResult::kOk);
  reader.join();
  EXPECT_EQ(result, ReadResult::kFrame);
  EXPECT_EQ(got.id, 0x42u);
}

TEST_F(Delivery, WaitWakesOnStateChange) {
  auto a = peer();
  auto b = bus();
  bool passive = false;
  std::thread waiter([&] {
    // wait returns the predicate's result: true once a's status shows error passive within 10 s.
    passive = a->wait(
        [](const vcan::PortStatus& s) { return s.state == vcan::BusState::kErrorPassive; }, 10000);
  });
  // A second handle to bus 0 forces a's slot into error passive from outside the port.
  b->forceState(vcan::Target::slot(a->slot()), vcan::BusState::kErrorPassive);
  waiter.join();
  EXPECT_TRUE(passive);
}

TEST_F(Delivery, ReadTimesOutWhenNothingComes) {
  auto a = peer();
  Frame f;
  EXPECT_EQ(a->read(f, 20), ReadResult::kTimeout);
}

TEST_F(Delivery, OverrunDropsTheOldestFramesAndSetsTheFlag) {
  auto a = peer();
  auto b = peer();
  constexpr std::uint32_t kExtra = 10;
  // Writes kRxRingFrames + 10 frames; bytes 0 and 1 carry i's low and high bytes, so the reader
  // can rebuild i.
  for (std::uint32_t i = 0; i < vcan::kRxRingFrames + kExtra; ++i) {
    ASSERT_EQ(a->write(dataFrame(
                  i & 0x7FF, {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8)})),
              WriteResult::kOk);
  }
  vcan::PortStatus status = b->status();
  EXPECT_TRUE(status.overrun);
  EXPECT_EQ(status.rx_pending, vcan::kRxRingFrames);
  EXPECT_EQ(b->counters().lost, kExtra);
  Frame first;
  ASSERT_EQ(b->read(first, 0), ReadResult::kFrame);
  // With 10 extra frames, the oldest kept frame carries i == 10, so frames 0 to 9 were dropped.
  EXPECT_EQ(first.data[0] | (first.data[1] << 8), static_cast<int>(kExtra))
      << "the oldest frames went, the newest stayed";
  b->clearOverrun();
  EXPECT_FALSE(b->status().overrun);
}

// Fills the ring of `reader` to the brim, then lets it take one frame and
// puts one more in: it is now a receiver that is taking frames with a full
// ring. False when this thread was held up so long between the take and the
// check that the reader no longer counts as taking frames.
bool fillWhileTaking(vcan::Port& writer, vcan::Port& reader) {
  // Fills the reader's ring with exactly kRxRingFrames frames.
  for (std::uint32_t i = 0; i < vcan::kRxRingFrames; ++i) {
    if (writer.write(dataFrame(i & 0x7FF, {})) != WriteResult::kOk) {
      return false;
    }
  }
  // Taken before the read, so the measured span is no shorter than the real time since the take.
  auto taken = std::chrono::steady_clock::now();
  Frame f;
  if (reader.read(f, 0) != ReadResult::kFrame ||
      writer.write(dataFrame(1, {})) != WriteResult::kOk) {
    return false;
  }
  // This write meets the full ring of a reader that has just taken a frame, and is expected to be
  // refused with kTxQueueFull.
  WriteResult held = writer.write(dataFrame(2, {}));
  // True only if the write was refused and the whole span from take to check stayed under
  // kDrainingMs.
  return held == WriteResult::kTxQueueFull &&
         std::chrono::steady_clock::now() - taken < std::chrono::milliseconds(vcan::kDrainingMs);
}

TEST_F(Delivery, AFullReceiverThatIsTakingFramesHoldsTheBusBackInsteadOfLosingFrames) {
  auto a = peer();
  auto b = peer();
  bool held = false;
  for (int attempt = 0; attempt < 5 && !held; ++attempt) {
    // reset(true) flushes b's ring, so each attempt starts from an empty ring.
    b->reset(true);
    held = fillWhileTaking(*a, *b);
  }
  ASSERT_TRUE(held) << "a write was not refused while the reader's ring was full";
  vcan::PortStatus status = b->status();
  EXPECT_FALSE(status.overrun);
  EXPECT_EQ(status.rx_pending, vcan::kRxRingFrames);
  // There is no room yet, so a zero-timeout wait for writability fails.
  EXPECT_FALSE(a->waitWritable(0));

  // Room made by the reader lets the writer's wait end.
  std::thread reader([&] {
    Frame f;
    // One read frees a slot, and the writer's wait must end on it.
    b->read(f, 0);
  });
  EXPECT_TRUE(a->waitWritable(10000));
  reader.join();
  EXPECT_EQ(a->write(dataFrame(3, {})), WriteResult::kOk);
}

// Who holds a bus back with a full ring: one that took frames within the
// draining window, counted in milliseconds; not one that took its last
// frames longer ago, nor one that is bus off.
TEST_F(Delivery, AFullRingHoldsTheBusBackOnlyWhileItsReceiverIsTakingFramesOnTheBus) {
  // Nanoseconds per millisecond, the unit of monotonicNowNs.
  constexpr std::int64_t kMs = 1'000'000;
  struct Case {
    const char* what;
    std::int64_t last_take_ago_ns;  // before the write that meets the full ring
    bool bus_off;
    bool held;
  };
  // The third case puts the last take kAnHourNs after now, so the time window alone would hold the
  // bus; only the bus-off state keeps it from holding.
  const Case cases[] = {
      {"took frames 10 ms ago", 10 * kMs, false, true},
      {"took frames longer ago than the window", (vcan::kDrainingMs + 50) * kMs, false, false},
      {"bus off, though taking frames", -kAnHourNs, true, false},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A held bus is seen only when this thread got to the check well
    // within the window; a check held up past it says nothing and is done
    // again on a bus of its own.
    bool conclusive = false;
    // Each attempt uses a fresh bus number. With 3 cases of at most 3 attempts, buses 0 to 8 are
    // used, within kBusesUsed.
    for (int attempt = 0; attempt < 3 && !conclusive; ++attempt, ++number) {
      auto filler = peer(number);
      auto receiver = peer(number);
      auto writer = peer(number);
      ASSERT_TRUE(filler && receiver && writer);
      // The writer's own ring fills as well; it never took a frame.
      ASSERT_TRUE(fillRings(*filler));
      // set_at anchors both the faked last take and the conclusiveness check below.
      const std::int64_t set_at = monotonicNowNs();
      ASSERT_TRUE(setLastTake(*receiver, set_at - c.last_take_ago_ns));
      if (c.bus_off) {
        ASSERT_EQ(
            bus(number)->forceState(vcan::Target::slot(receiver->slot()), vcan::BusState::kBusOff),
            1);
      }
      // Read just before the write, so both see the same held or free state.
      const bool writable = writer->waitWritable(0);
      const WriteResult result = writer->write(dataFrame(0x55, {}));
      // A case that does not hold is always conclusive. A held case counts only if the check came
      // within kDrainingMs - 20 ms of set_at; for the 10 ms case, the take is then at most
      // kDrainingMs - 10 ms old.
      conclusive = !c.held || monotonicNowNs() - set_at < (vcan::kDrainingMs - 20) * kMs;
      if (!conclusive) {
        continue;
      }
      EXPECT_EQ(writable, !c.held);
      EXPECT_EQ(result == WriteResult::kTxQueueFull, c.held) << vcan::toString(result);
      // Only a non-holding receiver that is still on the bus takes the frame into its full ring
      // and overruns; a bus-off one takes nothing.
      EXPECT_EQ(receiver->status().overrun, !c.held && !c.bus_off)
          << "a receiver that does not hold the bus back falls behind";
    }
    EXPECT_TRUE(conclusive) << "this thread never got to the check within the window";
  }
}

TEST_F(Delivery, AListenOnlyReceiverNeverHoldsTheBusBack) {
  auto a = peer();
  auto b = peer();  // acknowledges; it takes nothing, so it falls behind as well
  // The third argument attaches a listen-only monitor.
  auto monitor = peer(0, true);
  for (std::uint32_t i = 0; i < vcan::kRxRingFrames; ++i) {
    ASSERT_EQ(a->write(dataFrame(1, {})), WriteResult::kOk);
  }
  Frame f;
  // The monitor takes one frame, as a draining receiver would.
  ASSERT_EQ(monitor->read(f, 0), ReadResult::kFrame);
  // The test expects both writes to go through: the monitor is listen only and does not hold the
  // bus back.
  EXPECT_EQ(a->write(dataFrame(1, {})), WriteResult::kOk);
  EXPECT_EQ(a->write(dataFrame(1, {})), WriteResult::kOk);
  // The first write refilled the monitor's freed slot and the second overran it, losing one frame.
  EXPECT_TRUE(monitor->status().overrun);
  EXPECT_EQ(monitor->counters().lost, 1u);
}

TEST_F(Delivery, UnacknowledgedFramesMakeTheWriterErrorPassiveButNeverBusOff) {
  auto a = peer();
  // Alone on the bus, each write gets no acknowledge and adds 8 to tx_errors, so 16 writes reach
  // 128.
  for (int i = 1; i <= 16; ++i) {
    ASSERT_EQ(a->write(dataFrame(0x10, {})), WriteResult::kNoAck);
    EXPECT_EQ(a->status().tx_errors, 8 * i);
  }
  EXPECT_EQ(a->status().state, vcan::BusState::kErrorPassive);
  for (int i = 0; i < 50; ++i) {
    a->write(dataFrame(0x10, {}));
  }
  EXPECT_EQ(a->status().tx_errors, 128) << "error passive: acknowledge errors do not count";
  // 16 unacknowledged writes plus 50 more give 66.
  EXPECT_EQ(a->counters().no_ack, 66u);

  auto b = peer();
  // With b on the bus, the write is acknowledged, tx_errors drops by one from 128 to 127, and the
  // state returns to error active.
  EXPECT_EQ(a->write(dataFrame(0x10, {})), WriteResult::kOk);
  EXPECT_EQ(a->status().tx_errors, 127);
  EXPECT_EQ(a->status().state, vcan::BusState::kErrorActive);
}

TEST_F(Delivery, OnlyParticipantsOnTheBusAcknowledge) {
  struct Case {
    const char* what;
    bool on_bus;
    bool listen_only;
    vcan::BusState state;
    WriteResult expected;
    bool receives;
  };
  const Case cases[] = {
      {"on the bus", true, false, vcan::BusState::kErrorActive, WriteResult::kOk, true},
      {"error passive", true, false, vcan::BusState::kErrorPassive, WriteResult::kOk, true},
      {"off the bus", false, false, vcan::BusState::kErrorActive, WriteResult::kNoAck, false},
      {"listen only", true, true, vcan::BusState::kErrorActive, WriteResult::kNoAck, true},
      {"bus off", true, false, vcan::BusState::kBusOff, WriteResult::kNoAck, false},
  };
  auto b = bus();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // writer and other are created for each case and released at the end of the iteration, so
    // cases do not see each other's ports.
    auto writer = peer();
    vcan::AttachOptions options;
    options.on_bus = c.on_bus;
    options.listen_only = c.listen_only;
    auto other = b->attach(options);
    b->forceState(vcan::Target::slot(other->slot()), c.state);
    EXPECT_EQ(writer->write(dataFrame(0x1, {})), c.expected);
    EXPECT_EQ(other->status().rx_pending, c.receives ? 1u : 0u);
    // When other does not receive the frame, it counts as lost for it.
    EXPECT_EQ(other->counters().lost, c.receives ? 0u : 1u) << "a frame missed counts as lost";
  }
}

TEST_F(Delivery, WriterStatesRefuseFrames) {
  // attach() with default options leaves a off the bus.
  auto a = bus()->attach();  // not on the bus yet
  auto b = peer();
  EXPECT_EQ(a->write(dataFrame(1, {})), WriteResult::kOffBus);
  a->setOnBus(true);
  EXPECT_EQ(a->write(dataFrame(1, {})), WriteResult::kOk);
  a->setListenOnly(true);
  EXPECT_EQ(a->write(dataFrame(1, {})), WriteResult::kOffBus);
  a->setListenOnly(false);
  // a->bus() gives the handle of a's own bus, used to force it bus off.
  a->bus()->forceState(vcan::Target::slot(a->slot()), vcan::BusState::kBusOff);
  EXPECT_EQ(a->write(dataFrame(1, {})), WriteResult::kBusOff);
  // reset(false) takes a from bus off back to error active and counts one restart.
  a->reset(false);
  EXPECT_EQ(a->status().state, vcan::BusState::kErrorActive);
  EXPECT_EQ(a->write(dataFrame(1, {})), WriteResult::kOk);
  EXPECT_EQ(a->counters().restarts, 1u);
}

TEST_F(Delivery, ResetFlushesOnlyWhenAsked) {
  auto a = peer();
  auto b = peer();
  a->write(dataFrame(1, {}));
  a->write(dataFrame(2, {}));
  // Without a flush, both frames from a stay pending in b's ring.
  b->reset(false);
  EXPECT_EQ(b->status().rx_pending, 2u);
  b->reset(true);
  EXPECT_EQ(b->status().rx_pending, 0u);
}

TEST_F(Delivery, ErrorCountersClearButBusOffStaysUntilReset) {
  auto a = peer();
  // Alone on the bus, these unacknowledged writes leave tx_errors at 128 before the clear sets it
  // to 0.
  for (int i = 0; i < 20; ++i) {
    a->write(dataFrame(1, {}));
  }
  a->clearErrorCounters();
  EXPECT_EQ(a->status().tx_errors, 0);
  a->bus()->forceState(vcan::Target::slot(a->slot()), vcan::BusState::kBusOff);
  a->clearErrorCounters();
  // Clearing the counters does not take a out of bus off.
  EXPECT_EQ(a->status().state, vcan::BusState::kBusOff);
}

bool segmentExists(int number) {
  // Opened read-only only to test that the segment exists; the descriptor is closed at once.
  int fd = shm_open(vcan::segmentName(number).c_str(), O_RDONLY, 0);
  if (fd >= 0) {
    close(fd);
  }
  return fd >= 0;
}

TEST_F(Delivery, LastParticipantToLeaveRemovesTheSegment) {
  // handle keeps a Bus open with no participant, and the test expects this not to keep the
  // segment.
  auto handle = bus();
  auto a = peer();
  auto b = peer();
  b.reset();
  EXPECT_TRUE(segmentExists(0)) << "one is still on the bus";
  a.reset();
  EXPECT_FALSE(segmentExists(0));

  // A handle that outlived the segment meets later participants again.
  auto c = handle->attach(onBusOptions());
  auto d = peer();
  ASSERT_TRUE(c && d);
  EXPECT_EQ(c->write(dataFrame(0x42, {})), WriteResult::kOk);
  EXPECT_EQ(handle->participantCount(), 2);

  // Open failures waiting for a later opener keep the segment.
  ASSERT_TRUE(handle->failOpens(-3, 1));
  c.reset();
  d.reset();
  EXPECT_TRUE(segmentExists(0));
  EXPECT_EQ(bus()->takeOpenFault(), -3);
}

}  // namespace
}  // namespace vcan_test
