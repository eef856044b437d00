// The CANlib stand-in: each call's results, the faults as CANlib reports
// them, and the error texts.
#include "platform/canlib/canlib.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <set>
#include <thread>

#include "tests/platform/vcan/bus_fixture.h"
#include "tests/platform/vcan/hold_back.h"
#include "tests/platform/vcan/raw_segment.h"
#include "tests/support/status_texts.h"

namespace {

using vcan::FaultKind;
using vcan::Target;
using vcan_test::dataFrame;

// Each test gets a fresh bus from BusFixture with the library initialised. Every handle opened
// through open() is closed in TearDown, so a test that closes a handle itself must also drop it
// from opened_.
class Canlib : public vcan_test::BusFixture {
 protected:
  void SetUp() override {
    BusFixture::SetUp();
    // Calls made before this fail, as the CanlibInit test shows.
    canInitializeLibrary();
  }
  void TearDown() override {
    // Handles are closed before BusFixture::TearDown, while their bus still exists.
    for (canHandle h : opened_) {
      canClose(h);
    }
    BusFixture::TearDown();
  }
  // Channel `n` opened, set up and on the bus as the server's open sequence does.
  canHandle onBus(int n = 0) {
    canHandle h = open(n, canOPEN_EXCLUSIVE);
    EXPECT_GE(h, 0);
    EXPECT_EQ(canIoCtl(h, canIOCTL_CLEAR_ERROR_COUNTERS, nullptr, 0), canOK);
    EXPECT_EQ(canSetBusParams(h, canBITRATE_125K, 0, 0, 0, 0, 0), canOK);
    EXPECT_EQ(canSetBusOutputControl(h, canDRIVER_NORMAL), canOK);
    EXPECT_EQ(canBusOn(h), canOK);
    return h;
  }
  canHandle open(int n, int flags) {
    canHandle h = canOpenChannel(n, flags);
    if (h >= 0) {
      opened_.push_back(h);
    }
    return h;
  }
  unsigned long statusWord(canHandle h) {
    // 0xDEAD marks the word as unwritten, so a failed read shows in the value as well as in the
    // expectation.
    unsigned long flags = 0xDEAD;
    EXPECT_EQ(canReadStatus(h, &flags), canOK);
    return flags;
  }
  std::vector<canHandle> opened_;
};

TEST(CanlibInit, CallsFailUntilTheLibraryIsInitialised) {
  // The library's state is process-wide: look at it in a fresh process.
  pid_t pid = fork();
  // The child makes the calls before any initialisation and reports through its exit status alone.
  if (pid == 0) {
    bool ok = canOpenChannel(0, 0) == canERR_NOTINITIALIZED &&
              canBusOn(0) == canERR_NOTINITIALIZED && canClose(0) == canERR_NOTINITIALIZED;
    // _exit skips the test framework's exit handlers in the child.
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(Canlib, OpenGivesHandlesAndEnforcesExclusiveUse) {
  canHandle first = open(0, canOPEN_EXCLUSIVE);
  ASSERT_GE(first, 0);
  EXPECT_EQ(open(0, canOPEN_EXCLUSIVE), canERR_CHANNEL_IN_USE);
  // An exclusive holder also blocks shared opens.
  EXPECT_EQ(open(0, 0), canERR_CHANNEL_IN_USE);
  canHandle other_channel = open(1, canOPEN_EXCLUSIVE);
  EXPECT_GE(other_channel, 0);
  EXPECT_NE(other_channel, first);
  EXPECT_EQ(canClose(first), canOK);
  // first is already closed, so it leaves opened_ to avoid a second close in TearDown.
  opened_.erase(opened_.begin());
  canHandle shared = open(0, 0);
  EXPECT_GE(shared, 0);
  // Shared opens can stack, but any of them blocks an exclusive open.
  EXPECT_GE(open(0, 0), 0) << "two shared opens";
  EXPECT_EQ(open(0, canOPEN_EXCLUSIVE), canERR_CHANNEL_IN_USE);
}

TEST_F(Canlib, OpenFailures) {
  // Channel numbers below 0 or above kMaxBusNumber are not found.
  EXPECT_EQ(canOpenChannel(-1, 0), canERR_NOTFOUND);
  EXPECT_EQ(canOpenChannel(vcan::kMaxBusNumber + 1, 0), canERR_NOTFOUND);
  // The next two opens on bus 0 fail with the given status, and the third succeeds, so the fault
  // runs out after its count.
  bus(0)->failOpens(canERR_NOCHANNELS, 2);
  EXPECT_EQ(open(0, canOPEN_EXCLUSIVE), canERR_NOCHANNELS);
  EXPECT_EQ(open(0, canOPEN_EXCLUSIVE), canERR_NOCHANNELS);
  EXPECT_GE(open(0, canOPEN_EXCLUSIVE), 0);
}

TEST_F(Canlib, ClosedOrUnknownHandlesAreRefused) {
  canHandle h = onBus();
  ASSERT_EQ(canClose(h), canOK);
  // Clearing opened_ keeps TearDown from closing h a second time.
  opened_.clear();
  unsigned long flags = 0;
  long id = 0;
  EXPECT_EQ(canClose(h), canERR_INVHANDLE);
  EXPECT_EQ(canBusOn(h), canERR_INVHANDLE);
  EXPECT_EQ(canBusOff(h), canERR_INVHANDLE);
  EXPECT_EQ(canWrite(h, 1, nullptr, 0, 0), canERR_INVHANDLE);
  EXPECT_EQ(canWriteSync(h, 0), canERR_INVHANDLE);
  EXPECT_EQ(canReadWait(h, &id, nullptr, nullptr, nullptr, nullptr, 0), canERR_INVHANDLE);
  EXPECT_EQ(canReadStatus(h, &flags), canERR_INVHANDLE);
  EXPECT_EQ(canIoCtl(h, canIOCTL_CLEAR_ERROR_COUNTERS, nullptr, 0), canERR_INVHANDLE);
  // A negative number that was never a handle is refused the same way.
  EXPECT_EQ(canIoCtl(-5, canIOCTL_CLEAR_ERROR_COUNTERS, nullptr, 0), canERR_INVHANDLE);
  EXPECT_EQ(canSetBusParams(h, canBITRATE_1M, 0, 0, 0, 0, 0), canERR_INVHANDLE);
  EXPECT_EQ(canSetBusOutputControl(h, canDRIVER_NORMAL), canERR_INVHANDLE);
}

TEST_F(Canlib, BusParamsTakeTheConstantsAndPlainRates) {
  canHandle h = open(0, canOPEN_EXCLUSIVE);
  struct Case {
    long freq;
    canStatus expected;
  };
  // Both the canBITRATE_ constants and plain rates such as 62500 are accepted, while 0, negative
  // rates and 1000001 are refused.
  const Case cases[] = {
      {canBITRATE_1M, canOK},   {canBITRATE_500K, canOK}, {canBITRATE_250K, canOK},
      {canBITRATE_125K, canOK}, {canBITRATE_100K, canOK}, {canBITRATE_62K, canOK},
      {canBITRATE_50K, canOK},  {62500, canOK},           {1000000, canOK},
      {125000, canOK},          {0, canERR_PARAM},        {-8, canERR_PARAM},
      {1000001, canERR_PARAM}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.freq);
    EXPECT_EQ(canSetBusParams(h, c.freq, 4, 3, 1, 1, 0), c.expected);
  }
  // GetBusParams overwrites all the 9s, giving back the rate and zero for the five timing fields
  // set here.
  ASSERT_EQ(canSetBusParams(h, 125000, 0, 0, 0, 0, 0), canOK);
  long freq = 0;
  unsigned int t1 = 9, t2 = 9, sjw = 9, samp = 9, sync = 9;
  ASSERT_EQ(canGetBusParams(h, &freq, &t1, &t2, &sjw, &samp, &sync), canOK);
  EXPECT_EQ(freq, 125000);
  EXPECT_EQ(t1 + t2 + sjw + samp + sync, 0u);
}

TEST_F(Canlib, OutputControlNormalOrSilent) {
  canHandle h = onBus();
  auto peer = this->peer();
  // 0 and 2 are refused as output modes.
  EXPECT_EQ(canSetBusOutputControl(h, 0), canERR_PARAM);
  EXPECT_EQ(canSetBusOutputControl(h, 2), canERR_PARAM);
  ASSERT_EQ(canSetBusOutputControl(h, canDRIVER_SILENT), canOK);
  // A silent channel refuses to send.
  EXPECT_EQ(canWrite(h, 0x100, "x", 1, 0), canERR_SILENT);
  ASSERT_EQ(canSetBusOutputControl(h, canDRIVER_NORMAL), canOK);
  EXPECT_EQ(canWrite(h, 0x100, "x", 1, 0), canOK);
}

TEST_F(Canlib, IoCtlClearsTheErrorCountersOnly) {
  canHandle h = onBus();
  // No peer is on the bus, so no frame is acknowledged; 16 such writes bring the channel to error
  // passive.
  for (int i = 0; i < 16; ++i) {
    canWrite(h, 0x1, nullptr, 0, 0);  // nobody acknowledges
  }
  EXPECT_TRUE(statusWord(h) & canSTAT_ERROR_PASSIVE);
  // An unknown control code is not implemented rather than a parameter error.
  EXPECT_EQ(canIoCtl(h, 99, nullptr, 0), canERR_NOT_IMPLEMENTED);
  ASSERT_EQ(canIoCtl(h, canIOCTL_CLEAR_ERROR_COUNTERS, nullptr, 0), canOK);
  // After clearing, the word holds the error-active bit and nothing else.
  EXPECT_EQ(statusWord(h), static_cast<unsigned long>(canSTAT_ERROR_ACTIVE));
}

TEST_F(Canlib, WriteSendsDataAndRemoteFrames) {
  canHandle h = onBus();
  auto peer = this->peer();
  const unsigned char bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_EQ(canWrite(h, 0x601, bytes, 8, 0), canOK);
  ASSERT_EQ(canWrite(h, 0x701, bytes, 0, canMSG_RTR), canOK);
  ASSERT_EQ(canWrite(h, 0x18FF0001, bytes, 2, canMSG_EXT), canOK);
  // A zero-length frame needs no data pointer.
  ASSERT_EQ(canWrite(h, 0x123, nullptr, 0, 0), canOK) << "no data, no buffer needed";
  vcan::Frame f;
  ASSERT_EQ(peer->read(f, 1000), vcan::ReadResult::kFrame);
  EXPECT_EQ(f.id, 0x601u);
  EXPECT_EQ(f.dlc, 8);
  EXPECT_EQ(f.data[7], 8);
  ASSERT_EQ(peer->read(f, 1000), vcan::ReadResult::kFrame);
  EXPECT_TRUE(f.remote);
  EXPECT_EQ(f.id, 0x701u);
  ASSERT_EQ(peer->read(f, 1000), vcan::ReadResult::kFrame);
  EXPECT_TRUE(f.extended);
  EXPECT_EQ(f.id, 0x18FF0001u);
  ASSERT_EQ(peer->read(f, 1000), vcan::ReadResult::kFrame);
  EXPECT_EQ(f.dlc, 0);
}

TEST_F(Canlib, WriteRefusesBadArguments) {
  canHandle h = onBus();
  struct Case {
    long id;
    const void* msg;
    unsigned int dlc, flags;
  };
  const char data[9] = {};
  // Each case breaks one rule: a standard id over 11 bits, a negative id, an extended id over 29
  // bits, length 9, no data for a non-zero length, an unknown flag bit, or both frame-format flags
  // at once.
  const Case cases[] = {
      {0x800, data, 1, 0},
      {-1, data, 1, 0},
      {0x20000000, data, 1, canMSG_EXT},
      {0x100, data, 9, 0},
      {0x100, nullptr, 1, 0},
      {0x100, data, 1, 0x100},
      {0x100, data, 1, canMSG_STD | canMSG_EXT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(canWrite(h, c.id, c.msg, c.dlc, c.flags), canERR_PARAM);
  }
}

TEST_F(Canlib, WriteNeedsTheBus) {
  canHandle h = open(0, canOPEN_EXCLUSIVE);
  // Writes need the bus on: refused before canBusOn and again after canBusOff.
  EXPECT_EQ(canWrite(h, 0x100, nullptr, 0, 0), canERR_NOT_ON_BUS);
  ASSERT_EQ(canBusOn(h), canOK);
  EXPECT_EQ(canWrite(h, 0x100, nullptr, 0, 0), canOK) << "unacknowledged is still sent";
  ASSERT_EQ(canBusOff(h), canOK);
  EXPECT_EQ(canWrite(h, 0x100, nullptr, 0, 0), canERR_NOT_ON_BUS);
}

TEST_F(Canlib, ReadWaitDeliversFramesWithCanlibFlags) {
  canHandle h = onBus();
  auto peer = this->peer();
  vcan::Frame data = dataFrame(0x181, {0x11, 0x22, 0x33});
  vcan::Frame remote;
  remote.id = 0x701;
  remote.remote = true;
  remote.dlc = 1;
  vcan::Frame extended = dataFrame(0x1ABCDE, {});
  extended.extended = true;
  for (const auto& f : {data, remote, extended}) {
    ASSERT_EQ(peer->write(f), vcan::WriteResult::kOk);
  }
  long id = 0;
  unsigned char msg[8];
  // The 0xEE fill shows which bytes the read writes: for the 3-byte frame, msg[3] onward come back
  // zero.
  std::memset(msg, 0xEE, sizeof msg);
  unsigned int dlc = 0, flags = 0;
  unsigned long time = 0;
  ASSERT_EQ(canReadWait(h, &id, msg, &dlc, &flags, &time, 1000), canOK);
  EXPECT_EQ(id, 0x181);
  EXPECT_EQ(dlc, 3u);
  EXPECT_EQ(flags, static_cast<unsigned>(canMSG_STD));
  EXPECT_EQ(msg[2], 0x33);
  EXPECT_EQ(msg[3], 0) << "bytes past the length are zero";
  ASSERT_EQ(canReadWait(h, &id, msg, &dlc, &flags, &time, 1000), canOK);
  EXPECT_EQ(flags, static_cast<unsigned>(canMSG_STD | canMSG_RTR)) << "bit 0 marks remote";
  EXPECT_EQ(dlc, 1u);
  ASSERT_EQ(canReadWait(h, &id, msg, &dlc, &flags, &time, 1000), canOK);
  EXPECT_EQ(flags, static_cast<unsigned>(canMSG_EXT));
  EXPECT_EQ(id, 0x1ABCDE);
  // With nothing left, a 10 ms wait ends with canERR_NOMSG.
  EXPECT_EQ(canReadWait(h, &id, msg, &dlc, &flags, &time, 10), canERR_NOMSG);
}

TEST_F(Canlib, InjectedErrorFramesReadAsErrorFrames) {
  canHandle h = onBus();
  // One error frame goes to every participant; only the flags are checked.
  bus()->injectErrorFrames(Target::all(), 1);
  long id = -1;
  unsigned int dlc = 9, flags = 0;
  ASSERT_EQ(canReadWait(h, &id, nullptr, &dlc, &flags, nullptr, 1000), canOK);
  EXPECT_EQ(flags, static_cast<unsigned>(canMSG_ERROR_FRAME));
}

TEST_F(Canlib, ReadStatusReportsStateBits) {
  canHandle h = onBus();
  auto peer = this->peer();
  EXPECT_EQ(statusWord(h), static_cast<unsigned long>(canSTAT_ERROR_ACTIVE));
  peer->write(dataFrame(1, {}));
  // A frame from the peer adds the pending bit on top of the state.
  EXPECT_EQ(statusWord(h), static_cast<unsigned long>(canSTAT_ERROR_ACTIVE | canSTAT_RX_PENDING));
  // A zero wait with every out-pointer null drains that frame.
  canReadWait(h, nullptr, nullptr, nullptr, nullptr, nullptr, 0);

  auto b = bus();
  Target target = Target::slot(b->participants()[0].slot);
  // Masking with 0x3 compares the state bits alone.
  b->forceState(target, vcan::BusState::kErrorPassive);
  EXPECT_EQ(statusWord(h) & 0x3, static_cast<unsigned long>(canSTAT_ERROR_PASSIVE));
  b->forceState(target, vcan::BusState::kBusOff);
  EXPECT_EQ(statusWord(h) & 0x3, static_cast<unsigned long>(canSTAT_BUS_OFF))
      << "bus off alone, so that a reader runs its recovery";
  b->forceOverrun(target);
  // An overrun sets at least one of the bits in 0x600.
  EXPECT_TRUE(statusWord(h) & 0x600);

  // The recovery: off the bus, clear the counters, on again.
  ASSERT_EQ(canBusOff(h), canOK);
  ASSERT_EQ(canIoCtl(h, canIOCTL_CLEAR_ERROR_COUNTERS, nullptr, 0), canOK);
  ASSERT_EQ(canBusOn(h), canOK);
  EXPECT_EQ(statusWord(h), static_cast<unsigned long>(canSTAT_ERROR_ACTIVE));
  // The counter counts both restarts, the one at open and the one in the recovery.
  EXPECT_EQ(b->participants()[0].counters.restarts, 2u) << "open and recovery";
}

TEST_F(Canlib, ReadStatusFailureLeavesTheWordAlone) {
  canHandle h = onBus();
  // Only the next status read fails; it leaves the caller's word as it was, and the read after
  // succeeds.
  bus()->inject(Target::all(), FaultKind::kStateFailure, 1, canERR_DRIVER);
  unsigned long flags = 0x1234;
  EXPECT_EQ(canReadStatus(h, &flags), canERR_DRIVER);
  EXPECT_EQ(flags, 0x1234u);
  EXPECT_EQ(canReadStatus(h, &flags), canOK);
  EXPECT_EQ(canReadStatus(h, nullptr), canERR_PARAM);
}

TEST_F(Canlib, ReadFailureComesAtOnceThenReadsGoOn) {
  canHandle h = onBus();
  auto peer = this->peer();
  peer->write(dataFrame(0x10, {}));
  // A frame is already waiting, yet the two injected failures come first; the third read gets the
  // frame.
  bus()->inject(Target::all(), FaultKind::kReadFailure, 2, canERR_TIMEOUT);
  long id = 0;
  EXPECT_EQ(canReadWait(h, &id, nullptr, nullptr, nullptr, nullptr, 10000), canERR_TIMEOUT);
  EXPECT_EQ(canReadWait(h, &id, nullptr, nullptr, nullptr, nullptr, 10000), canERR_TIMEOUT);
  EXPECT_EQ(canReadWait(h, &id, nullptr, nullptr, nullptr, nullptr, 10000), canOK);
  EXPECT_EQ(id, 0x10);
}

TEST_F(Canlib, TransmitQueueFullThenWriteSyncAndRetry) {
  canHandle h = onBus();
  auto peer = this->peer();
  auto b = bus();
  // The refused write sends nothing, so after WriteSync the retry is the only frame the peer
  // holds.
  b->inject(Target::all(), FaultKind::kTxQueueFull, 1);
  EXPECT_EQ(canWrite(h, 0x200, "a", 1, 0), canERR_TXBUFOFL);
  EXPECT_EQ(canWriteSync(h, 1000), canOK);
  EXPECT_EQ(canWrite(h, 0x200, "a", 1, 0), canOK);
  EXPECT_EQ(peer->status().rx_pending, 1u) << "only the retry went out";

  // With two failures injected, WriteSync does not consume them, so the write after it is refused
  // too.
  b->inject(Target::all(), FaultKind::kTxQueueFull, 2);
  EXPECT_EQ(canWrite(h, 0x200, "a", 1, 0), canERR_TXBUFOFL);
  EXPECT_EQ(canWriteSync(h, 1000), canOK);
  EXPECT_EQ(canWrite(h, 0x200, "a", 1, 0), canERR_TXBUFOFL);
}

TEST_F(Canlib, WriteSyncWaitsForRoomWhileAReceiverHoldsTheBusBack) {
  canHandle h = onBus();
  auto filler = peer();
  auto holder = peer();
  ASSERT_TRUE(filler && holder);
  // The rings are filled and the holder's last take is set an hour ahead, so the write finds no
  // room and a 20 ms sync times out.
  ASSERT_TRUE(vcan_test::fillRings(*filler));
  ASSERT_TRUE(vcan_test::setLastTake(*holder, vcan_test::monotonicNowNs() + vcan_test::kAnHourNs));
  EXPECT_EQ(canWrite(h, 0x200, "a", 1, 0), canERR_TXBUFOFL);
  EXPECT_EQ(canWriteSync(h, 20), canERR_TIMEOUT) << "no room was made";

  // The holder's read takes a frame and frees room; the sync with a 10 s limit returns once that
  // happens.
  std::thread reader([&] {
    vcan::Frame f;
    holder->read(f, 0);
  });
  EXPECT_EQ(canWriteSync(h, 10000), canOK) << "the frame taken made room";
  reader.join();
  EXPECT_EQ(canWrite(h, 0x200, "a", 1, 0), canOK);
}

TEST_F(Canlib, WriteSyncFaults) {
  canHandle h = onBus();
  auto b = bus();
  // The wait failure affects one sync only; the next one succeeds.
  b->inject(Target::all(), FaultKind::kWaitFailure, 1, canERR_DRIVER);
  EXPECT_EQ(canWriteSync(h, 1000), canERR_DRIVER);
  EXPECT_EQ(canWriteSync(h, 1000), canOK);

  b->inject(Target::all(), FaultKind::kWriteWaitTimeout, 1);
  // The injected time-out does not return early: the elapsed time must reach the full 50 ms.
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(canWriteSync(h, 50), canERR_TIMEOUT);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50))
      << "a time-out runs the whole wait";
}

TEST_F(Canlib, EveryStatusHasItsOwnText) {
  const std::vector<int> statuses = {canOK,
                                     canERR_PARAM,
                                     canERR_NOMSG,
                                     canERR_NOTFOUND,
                                     canERR_NOMEM,
                                     canERR_NOCHANNELS,
                                     canERR_CHANNEL_IN_USE,
                                     canERR_TIMEOUT,
                                     canERR_NOTINITIALIZED,
                                     canERR_INVHANDLE,
                                     canERR_NOT_IMPLEMENTED,
                                     canERR_DRIVER,
                                     canERR_TXBUFOFL,
                                     canERR_NOT_ON_BUS,
                                     canERR_BUS_OFF,
                                     canERR_SILENT};
  // canGetErrorText must succeed for each listed status; the helper compares the texts with one
  // another and with the marker "Unknown".
  velnor_test::expectDistinctKnownTexts<int>(
      statuses,
      [](int s) {
        char buf[300];
        EXPECT_EQ(canGetErrorText(s, buf, sizeof buf), canOK);
        return std::string(buf);
      },
      "Unknown");
  char buf[300];
  // A bare number gets the text of its status; a number with no text gets "Unknown error" followed
  // by the number in parentheses.
  canGetErrorText(-13, buf, sizeof buf);
  EXPECT_STREQ(buf, "Transmit buffer overflow");
  canGetErrorText(-99, buf, sizeof buf);
  EXPECT_STREQ(buf, "Unknown error (-99)");
}

TEST_F(Canlib, ErrorTextIsTruncatedSafely) {
  char buf[8];
  // The 'x' fill shows where writing stops: bufsiz 5 gives four characters and a terminator in
  // buf[4], leaving buf[5] as 'x'.
  std::memset(buf, 'x', sizeof buf);
  ASSERT_EQ(canGetErrorText(canERR_TXBUFOFL, buf, 5), canOK);
  EXPECT_STREQ(buf, "Tran");
  EXPECT_EQ(buf[5], 'x') << "nothing written past bufsiz";
  // A one-byte buffer holds only the terminator.
  ASSERT_EQ(canGetErrorText(canERR_TXBUFOFL, buf, 1), canOK);
  EXPECT_STREQ(buf, "");
  // A zero size or a null buffer is refused.
  EXPECT_EQ(canGetErrorText(canOK, buf, 0), canERR_PARAM);
  EXPECT_EQ(canGetErrorText(canOK, nullptr, 10), canERR_PARAM);
}

// A bus whose lock stays taken (bytes written over it): the calls give up
// after a bounded wait with the driver failure status, as from a broken driver.
TEST_F(Canlib, UnusableBusGivesTheDriverFailureStatus) {
  canHandle h = onBus(0);
  {
    // The raw view of bus 0 closes at the end of this block, before the calls, and the lock word
    // stays at 1.
    vcan_test::RawSegment raw(0);
    ASSERT_TRUE(raw);
    std::uint32_t init = 1;
    // memcpy sets the 4-byte lock to 1 without going through the lock's own type.
    std::memcpy(&raw->lock, &init, 4);
  }
  const unsigned char data[1] = {1};
  EXPECT_EQ(canWrite(h, 0x100, data, 1, 0), canERR_DRIVER);
  long id = 0;
  unsigned char msg[8];
  unsigned int dlc = 0, flags = 0;
  unsigned long time = 0;
  EXPECT_EQ(canReadWait(h, &id, msg, &dlc, &flags, &time, 100), canERR_DRIVER);
}

}  // namespace
