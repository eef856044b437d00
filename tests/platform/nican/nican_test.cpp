// The NI-CAN stand-in: configure and open, the two records, waits for
// state, reads, writes, attributes, actions, faults and status texts.
#include "platform/nican/nican.h"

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

// These are the eight attributes open() sets, in the same order as its values array. Tests that
// pass a count of 1 use only the first one, the baud rate.
constexpr NCTYPE_ATTRID kPartAttrIds[8] = {
    NC_ATTR_BAUD_RATE, NC_ATTR_START_ON_OPEN, NC_ATTR_READ_Q_LEN, NC_ATTR_WRITE_Q_LEN,
    NC_ATTR_COMP_STD,  NC_ATTR_MASK_STD,      NC_ATTR_COMP_XTD,   NC_ATTR_MASK_XTD};

// Every handle opened through the fixture goes into opened_ and is closed in TearDown before the
// bus fixture tears down, so no object outlives its bus. Handles a test closes itself are never
// pushed.
class Nican : public vcan_test::BusFixture {
 protected:
  void TearDown() override {
    for (NCTYPE_OBJH h : opened_) {
      ncCloseObject(h);
    }
    BusFixture::TearDown();
  }
  // Configures and opens `name` as the server does.
  NCTYPE_OBJH open(const char* name, std::uint32_t baud = 125000, std::uint32_t queue = 140) {
    // The values are baud, start on open, read queue, write queue 10, then comparators and masks
    // of 0. A mask of 0 compares no identifier bits, so every frame passes.
    const std::uint32_t values[8] = {baud, 1, queue, 10, 0, 0, 0, 0};
    EXPECT_EQ(ncConfig(name, 8, kPartAttrIds, values), NICAN_SUCCESS);
    NCTYPE_OBJH h = 0;
    EXPECT_EQ(ncOpenObject(name, &h), NICAN_SUCCESS);
    // If the open fails, h stays 0 and is not recorded, so TearDown never closes a handle that was
    // never opened.
    if (h) {
      opened_.push_back(h);
    }
    return h;
  }
  std::uint32_t attribute(NCTYPE_OBJH h, NCTYPE_ATTRID id) {
    // The sentinel shows whether the call wrote the value at all.
    std::uint32_t value = 0xDEADBEEF;
    EXPECT_EQ(ncGetAttribute(h, id, 4, &value), NICAN_SUCCESS);
    return value;
  }
  NCTYPE_STATUS write(NCTYPE_OBJH h, std::uint32_t id, std::uint8_t remote, std::uint8_t len) {
    NCTYPE_CAN_FRAME frame{};
    frame.ArbitrationId = id;
    frame.IsRemote = remote;
    frame.DataLength = len;
    // All eight data bytes are always filled (0xA0 to 0xA7), whatever the length. A length of 3
    // must therefore send A0 A1 A2 and nothing more, which the peer test checks at byte 3.
    for (int i = 0; i < 8; ++i) {
      frame.Data[i] = static_cast<std::uint8_t>(0xA0 + i);
    }
    return ncWrite(h, sizeof frame, &frame);
  }
  // The participant slot of the first open object.
  Target objectTarget() { return Target::slot(bus()->participants()[0].slot); }
  std::vector<NCTYPE_OBJH> opened_;
};

// The offsets leave no padding: the frame record is a 4-byte identifier followed by single bytes,
// so it is 14 bytes long. The read record adds an 8-byte timestamp before that, giving 22 bytes.
// The size checks in the write and read tests depend on these sizes.
TEST_F(Nican, RecordLayoutsArePacked) {
  EXPECT_EQ(offsetof(NCTYPE_CAN_FRAME, IsRemote), 4u);
  EXPECT_EQ(offsetof(NCTYPE_CAN_FRAME, DataLength), 5u);
  EXPECT_EQ(offsetof(NCTYPE_CAN_FRAME, Data), 6u);
  EXPECT_EQ(offsetof(NCTYPE_CAN_STRUCT, ArbitrationId), 8u);
  EXPECT_EQ(offsetof(NCTYPE_CAN_STRUCT, FrameType), 12u);
  EXPECT_EQ(offsetof(NCTYPE_CAN_STRUCT, DataLength), 13u);
  EXPECT_EQ(offsetof(NCTYPE_CAN_STRUCT, Data), 14u);
}

// A name is "can" in either case followed by a decimal bus number with no leading zero, sign,
// space or trailing text. The number chooses the bus, so can1 is a participant of bus 1.
TEST_F(Nican, ObjectNamesSelectTheBus) {
  struct Case {
    const char* name;
    NCTYPE_STATUS expected;
  };
  const Case cases[] = {
      {"can0", NICAN_SUCCESS},     {"can1", NICAN_SUCCESS},        {"CAN2", NICAN_SUCCESS},
      {"can3", NICAN_SUCCESS},     {"can256", NICAN_ERR_BAD_NAME}, {"can01", NICAN_ERR_BAD_NAME},
      {"can", NICAN_ERR_BAD_NAME}, {"can1x", NICAN_ERR_BAD_NAME},  {"vcan0", NICAN_ERR_BAD_NAME},
      {"", NICAN_ERR_BAD_NAME},    {" can1", NICAN_ERR_BAD_NAME},  {"can-1", NICAN_ERR_BAD_NAME}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NCTYPE_OBJH h = 0;
    EXPECT_EQ(ncOpenObject(c.name, &h), c.expected);
    if (c.expected == NICAN_SUCCESS) {
      EXPECT_NE(h, 0u);
      opened_.push_back(h);
    }
  }
  EXPECT_EQ(bus(1)->participantCount(), 1) << "can1 is a participant of bus 1";
  // The out pointer is checked before the name: with both null the result is BAD_PARAM, and with
  // only the name null it is BAD_NAME.
  EXPECT_EQ(ncOpenObject(nullptr, nullptr), NICAN_ERR_BAD_PARAM);
  NCTYPE_OBJH h = 0;
  EXPECT_EQ(ncOpenObject(nullptr, &h), NICAN_ERR_BAD_NAME);
}

TEST_F(Nican, ConfigureSetsTheAttributesOfTheNextOpen) {
  NCTYPE_OBJH h = open("can1", 500000, 50);
  EXPECT_EQ(attribute(h, NC_ATTR_BAUD_RATE), 500000u);
  EXPECT_EQ(attribute(h, NC_ATTR_READ_Q_LEN), 50u);
  EXPECT_EQ(attribute(h, NC_ATTR_WRITE_Q_LEN), 10u);
  EXPECT_EQ(attribute(h, NC_ATTR_START_ON_OPEN), 1u);
  EXPECT_EQ(attribute(h, NC_ATTR_MASK_STD), 0u);
  const std::uint32_t baud[1] = {250000};
  // Once an object is open, its name can be neither configured again nor opened a second time.
  EXPECT_EQ(ncConfig("can1", 1, kPartAttrIds, baud), NICAN_ERR_ALREADY_OPEN);
  NCTYPE_OBJH second = 0;
  EXPECT_EQ(ncOpenObject("can1", &second), NICAN_ERR_ALREADY_OPEN);
}

// A call with one bad entry stores none of its entries, not even a valid baud rate next to the bad
// one. -5 reaches the call as 0xFFFFFFFB, which is refused as a baud value. The unconfigured open
// at the end must therefore show the default of 125000.
TEST_F(Nican, ConfigureRefusesBadAttributesWholly) {
  const NCTYPE_ATTRID ids[2] = {NC_ATTR_BAUD_RATE, 0x80001234u};
  const std::uint32_t values[2] = {250000, 1};
  EXPECT_EQ(ncConfig("can0", 2, ids, values), NICAN_ERR_BAD_ATTRIBUTE);
  const NCTYPE_ATTRID bad_value_ids[2] = {NC_ATTR_BAUD_RATE, NC_ATTR_START_ON_OPEN};
  const std::uint32_t bad_values[2] = {250000, 2};
  EXPECT_EQ(ncConfig("can0", 2, bad_value_ids, bad_values), NICAN_ERR_BAD_ATTR_VALUE);
  const std::uint32_t negative_baud[1] = {static_cast<std::uint32_t>(-5)};
  EXPECT_EQ(ncConfig("can0", 1, kPartAttrIds, negative_baud), NICAN_ERR_BAD_ATTR_VALUE);
  EXPECT_EQ(ncConfig("can0", 1, nullptr, values), NICAN_ERR_BAD_PARAM);
  EXPECT_EQ(ncConfig("bus0", 1, ids, values), NICAN_ERR_BAD_NAME);
  NCTYPE_OBJH h = 0;
  ASSERT_EQ(ncOpenObject("can0", &h), NICAN_SUCCESS);
  opened_.push_back(h);
  EXPECT_EQ(attribute(h, NC_ATTR_BAUD_RATE), 125000u) << "nothing of the failed calls stored";
}

TEST_F(Nican, OpenFailuresAndClose) {
  // The next open on bus 2 fails once with the given status; the retry then succeeds.
  bus(2)->failOpens(NICAN_ERR_DRIVER, 1);
  NCTYPE_OBJH h = 0;
  EXPECT_EQ(ncOpenObject("can2", &h), NICAN_ERR_DRIVER);
  ASSERT_EQ(ncOpenObject("can2", &h), NICAN_SUCCESS);
  EXPECT_EQ(ncCloseObject(h), NICAN_SUCCESS);
  // A closed handle is unknown from then on, like handle 0, and every call made with it gives
  // BAD_HANDLE.
  EXPECT_EQ(ncCloseObject(h), NICAN_ERR_BAD_HANDLE);
  EXPECT_EQ(ncCloseObject(0), NICAN_ERR_BAD_HANDLE);
  EXPECT_EQ(bus(2)->participantCount(), 0) << "closing detaches";
  NCTYPE_STATE state = 0;
  std::uint8_t record[22];
  EXPECT_EQ(ncWaitForState(h, 0x31, 0, &state), NICAN_ERR_BAD_HANDLE);
  EXPECT_EQ(ncRead(h, 22, record), NICAN_ERR_BAD_HANDLE);
  EXPECT_EQ(write(h, 1, 0, 0), NICAN_ERR_BAD_HANDLE);
  EXPECT_EQ(ncAction(h, NC_OP_START, 0), NICAN_ERR_BAD_HANDLE);
}

TEST_F(Nican, WriteSendsDataAndRemoteFrames) {
  NCTYPE_OBJH h = open("can0");
  auto peer = this->peer();
  ASSERT_EQ(write(h, 0x601, 0, 3), NICAN_SUCCESS);
  ASSERT_EQ(write(h, 0x701, 1, 0), NICAN_SUCCESS);
  // The extended flag is ORed into the identifier on the way in; the peer sees the bare identifier
  // with its extended flag set.
  ASSERT_EQ(write(h, NC_FL_CAN_ARBID_XTD | 0x1ABCDEF, 0, 8), NICAN_SUCCESS);
  vcan::Frame f;
  ASSERT_EQ(peer->read(f, 1000), vcan::ReadResult::kFrame);
  EXPECT_EQ(f.id, 0x601u);
  EXPECT_EQ(f.dlc, 3);
  EXPECT_EQ(f.data[2], 0xA2);
  EXPECT_EQ(f.data[3], 0) << "bytes past the length are not sent";
  ASSERT_EQ(peer->read(f, 1000), vcan::ReadResult::kFrame);
  EXPECT_TRUE(f.remote);
  ASSERT_EQ(peer->read(f, 1000), vcan::ReadResult::kFrame);
  EXPECT_TRUE(f.extended);
  EXPECT_EQ(f.id, 0x1ABCDEFu);
}

TEST_F(Nican, WriteRefusesBadFrames) {
  NCTYPE_OBJH h = open("can0");
  NCTYPE_CAN_FRAME frame{};
  // 13 is one byte short of the frame record. The null frame uses the full size, so only the
  // pointer is wrong.
  EXPECT_EQ(ncWrite(h, 13, &frame), NICAN_ERR_BAD_PARAM);
  EXPECT_EQ(ncWrite(h, 14, nullptr), NICAN_ERR_BAD_PARAM);
  // 0x7FF is the largest 11-bit standard identifier, so 0x800 is refused. IsRemote must be 0 or 1,
  // and the data length at most 8.
  EXPECT_EQ(write(h, 0x800, 0, 0), NICAN_ERR_BAD_PARAM);
  EXPECT_EQ(write(h, 0xFFFFFFFF, 0, 0), NICAN_ERR_BAD_PARAM) << "a negative cobID widened";
  EXPECT_EQ(write(h, 0x100, 2, 0), NICAN_ERR_BAD_PARAM);
  EXPECT_EQ(write(h, 0x100, 0, 9), NICAN_ERR_BAD_PARAM);
}

TEST_F(Nican, ReadFillsTheRecordWithTheFramesBusTime) {
  NCTYPE_OBJH h = open("can0");
  auto peer = this->peer();
  // The witness reads the same frame from the bus with its bus time, which the record's timestamp
  // must match.
  auto witness = this->peer(0, true);  // sees the same frame with its time on the bus
  ASSERT_EQ(peer->write(dataFrame(0x181, {1, 2, 3})), vcan::WriteResult::kOk);
  vcan::Frame remote;
  remote.id = 0x701;
  remote.remote = true;
  remote.dlc = 2;
  ASSERT_EQ(peer->write(remote), vcan::WriteResult::kOk);

  NCTYPE_CAN_STRUCT record;
  // The 0xEE fill makes any byte the read leaves unwritten show up; Data[3] reading 0 shows that
  // bytes past the length are zeroed.
  std::memset(&record, 0xEE, sizeof record);
  ASSERT_EQ(ncRead(h, sizeof record, &record), NICAN_SUCCESS);
  vcan::Frame seen;
  ASSERT_EQ(witness->read(seen, 0), vcan::ReadResult::kFrame);
  EXPECT_EQ(record.TimestampLow, static_cast<std::uint32_t>(seen.time));
  EXPECT_EQ(record.TimestampHigh, static_cast<std::uint32_t>(seen.time >> 32));
  EXPECT_EQ(record.ArbitrationId, 0x181u);
  EXPECT_EQ(record.FrameType, NC_FRMTYPE_DATA);
  EXPECT_EQ(record.DataLength, 3);
  EXPECT_EQ(record.Data[2], 3);
  EXPECT_EQ(record.Data[3], 0);
  ASSERT_EQ(ncRead(h, sizeof record, &record), NICAN_SUCCESS);
  EXPECT_EQ(record.FrameType, NC_FRMTYPE_REMOTE);
  EXPECT_EQ(record.DataLength, 2);
  // An empty read queue gives the warning NICAN_WARN_OLD_DATA, not an error. A buffer one byte
  // short of the 22-byte record is refused.
  EXPECT_EQ(ncRead(h, sizeof record, &record), NICAN_WARN_OLD_DATA);
  EXPECT_EQ(ncRead(h, 21, &record), NICAN_ERR_BAD_PARAM);
}

TEST_F(Nican, FiltersPassOnlyMatchingIdentifiers) {
  const NCTYPE_ATTRID ids[2] = {NC_ATTR_COMP_STD, NC_ATTR_MASK_STD};
  // A frame passes when (id & mask) == comparator. For example 0x185 & 0x780 = 0x180 and 0x1FF &
  // 0x780 = 0x180 pass, while 0x281 gives 0x280 and 0x701 gives 0x700, so both are dropped.
  const std::uint32_t values[2] = {0x180, 0x780};
  ASSERT_EQ(ncConfig("can0", 2, ids, values), NICAN_SUCCESS);
  NCTYPE_OBJH h = 0;
  ASSERT_EQ(ncOpenObject("can0", &h), NICAN_SUCCESS);
  opened_.push_back(h);
  auto peer = this->peer();
  for (std::uint32_t id : {0x281u, 0x185u, 0x701u, 0x1FFu}) {
    peer->write(dataFrame(id, {}));
  }
  NCTYPE_CAN_STRUCT record;
  ASSERT_EQ(ncRead(h, sizeof record, &record), NICAN_SUCCESS);
  EXPECT_EQ(record.ArbitrationId, 0x185u);
  ASSERT_EQ(ncRead(h, sizeof record, &record), NICAN_SUCCESS);
  EXPECT_EQ(record.ArbitrationId, 0x1FFu);
  EXPECT_EQ(ncRead(h, sizeof record, &record), NICAN_WARN_OLD_DATA);
}

TEST_F(Nican, ReceiveWaitReturnsForAFrameOrAChangeOfErrorState) {
  NCTYPE_OBJH h = open("can0");
  auto peer = this->peer();
  NCTYPE_STATE state = 0;
  // With nothing to report, the wait runs to its time-out and leaves none of the waited-for bits
  // set.
  EXPECT_EQ(ncWaitForState(h, 0x31, 10, &state), NICAN_ERR_TIMEOUT);
  EXPECT_EQ(state & 0x31, 0u);

  NCTYPE_STATUS result = 0;
  // The waiter may block before or after the peer writes; either way it must return with the frame
  // as READ_AVAIL.
  std::thread waiter([&] { result = ncWaitForState(h, 0x31, 10000, &state); });
  peer->write(dataFrame(0x10, {}));
  waiter.join();
  EXPECT_EQ(result, NICAN_SUCCESS);
  EXPECT_EQ(state & 0x31, NC_ST_READ_AVAIL);
  NCTYPE_CAN_STRUCT record;
  ASSERT_EQ(ncRead(h, sizeof record, &record), NICAN_SUCCESS);

  auto b = bus();
  b->forceState(objectTarget(), vcan::BusState::kErrorPassive);
  ASSERT_EQ(ncWaitForState(h, 0x31, 10000, &state), NICAN_SUCCESS);
  EXPECT_EQ(state & 0x31, NC_ST_WARNING);
  // The wait returns on a change of error state, not on an error state that merely lasts, yet the
  // state it reports still carries the warning.
  EXPECT_EQ(ncWaitForState(h, 0x31, 10, &state), NICAN_ERR_TIMEOUT)
      << "a lasting warning does not end every wait";
  EXPECT_EQ(state & 0x31, NC_ST_WARNING);
  b->forceState(objectTarget(), vcan::BusState::kBusOff);
  ASSERT_EQ(ncWaitForState(h, 0x31, 10000, &state), NICAN_SUCCESS);
  EXPECT_EQ(state & 0x31, NC_ST_ERROR);
  b->forceState(objectTarget(), vcan::BusState::kErrorActive);
  ASSERT_EQ(ncWaitForState(h, 0x31, 10000, &state), NICAN_SUCCESS);
  EXPECT_EQ(state & 0x31, 0u) << "the end of the error state is seen";
  // A null state pointer is refused even when the wait could succeed.
  EXPECT_EQ(ncWaitForState(h, 0x31, 10000, nullptr), NICAN_ERR_BAD_PARAM);
}

TEST_F(Nican, WriteWaitReportsWriteSuccessWithTheErrorBits) {
  NCTYPE_OBJH h = open("can0");
  NCTYPE_STATE state = 0;
  // Nothing is pending, so the write-success wait returns at once.
  ASSERT_EQ(ncWaitForState(h, NC_ST_WRITE_SUCCESS, 1000, &state), NICAN_SUCCESS);
  EXPECT_EQ(state & 0x32, NC_ST_WRITE_SUCCESS);
  bus()->forceState(objectTarget(), vcan::BusState::kBusOff);
  ASSERT_EQ(ncWaitForState(h, NC_ST_WRITE_SUCCESS, 1000, &state), NICAN_SUCCESS);
  // Error bits ride along with WRITE_SUCCESS; with the bus off, the status attribute and new
  // writes both report NICAN_ERR_BUS_OFF.
  EXPECT_EQ(state & 0x32, NC_ST_WRITE_SUCCESS | NC_ST_ERROR);
  EXPECT_EQ(attribute(h, NC_ATTR_STATUS), static_cast<std::uint32_t>(NICAN_ERR_BUS_OFF));
  EXPECT_EQ(write(h, 0x100, 0, 0), NICAN_ERR_BUS_OFF);
}

TEST_F(Nican, WaitFaultsHitTheirSideOnly) {
  NCTYPE_OBJH h = open("can0");
  auto b = bus();
  NCTYPE_STATE state = 0;
  // Each fault is injected once and hits only its own kind of wait. kWaitFailure ends the next
  // write-success wait, kStateFailure the next receive wait. Afterwards the same waits behave
  // normally: success for the write wait, a plain time-out for the receive wait with nothing
  // queued.
  b->inject(objectTarget(), FaultKind::kWaitFailure, 1, NICAN_ERR_WRITE_PENDING);
  b->inject(objectTarget(), FaultKind::kStateFailure, 1, NICAN_ERR_DRIVER);
  EXPECT_EQ(ncWaitForState(h, NC_ST_WRITE_SUCCESS, 1000, &state), NICAN_ERR_WRITE_PENDING);
  EXPECT_EQ(ncWaitForState(h, NC_ST_WRITE_SUCCESS, 1000, &state), NICAN_SUCCESS);
  EXPECT_EQ(ncWaitForState(h, 0x31, 1000, &state), NICAN_ERR_DRIVER);
  EXPECT_EQ(ncWaitForState(h, 0x31, 10, &state), NICAN_ERR_TIMEOUT);

  // The injected time-out must still take the full 50 ms before returning, not come back early.
  b->inject(objectTarget(), FaultKind::kWriteWaitTimeout, 1);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ncWaitForState(h, NC_ST_WRITE_SUCCESS, 50, &state), NICAN_ERR_TIMEOUT);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50))
      << "a time-out runs the whole wait";
  EXPECT_EQ(ncWaitForState(h, NC_ST_WRITE_SUCCESS, 50, &state), NICAN_SUCCESS);
}

TEST_F(Nican, ReadFaults) {
  NCTYPE_OBJH h = open("can0");
  auto peer = this->peer();
  auto b = bus();
  NCTYPE_CAN_STRUCT record;
  // Two reads fail, yet the wait already reports a frame waiting, so a caller that waits first
  // still meets the failures. The third read finds the queue empty.
  b->inject(objectTarget(), FaultKind::kReadFailure, 2, NICAN_ERR_DRIVER);
  NCTYPE_STATE ready = 0;
  ASSERT_EQ(ncWaitForState(h, 0x31, 1000, &ready), NICAN_SUCCESS);
  EXPECT_EQ(ready & NC_ST_READ_AVAIL, NC_ST_READ_AVAIL) << "a waiting reader meets the failure";
  EXPECT_EQ(ncRead(h, sizeof record, &record), NICAN_ERR_DRIVER);
  EXPECT_EQ(ncRead(h, sizeof record, &record), NICAN_ERR_DRIVER);
  EXPECT_EQ(ncRead(h, sizeof record, &record), NICAN_WARN_OLD_DATA);

  peer->write(dataFrame(0x10, {}));
  // After the forced overrun, the first read reports the overflow and the next returns the frame
  // that survived.
  b->forceOverrun(objectTarget());
  NCTYPE_STATE state = 0;
  ASSERT_EQ(ncWaitForState(h, NC_ST_READ_AVAIL, 1000, &state), NICAN_SUCCESS);
  EXPECT_EQ(ncRead(h, sizeof record, &record), NICAN_ERR_READ_QUEUE_OVERFLOW);
  EXPECT_EQ(ncRead(h, sizeof record, &record), NICAN_SUCCESS) << "then the frames that stayed";

  // One injected error frame is reported by one read and is not queued as data.
  b->injectErrorFrames(objectTarget(), 1);
  EXPECT_EQ(ncRead(h, sizeof record, &record), NICAN_ERR_BUS_ERROR_FRAME);
  EXPECT_EQ(ncRead(h, sizeof record, &record), NICAN_WARN_OLD_DATA);
}

TEST_F(Nican, TransmitQueueFull) {
  NCTYPE_OBJH h = open("can0");
  // The full-queue fault lasts for one write only.
  bus()->inject(objectTarget(), FaultKind::kTxQueueFull, 1);
  EXPECT_EQ(write(h, 0x100, 0, 1), NICAN_ERR_WRITE_QUEUE_FULL);
  EXPECT_EQ(write(h, 0x100, 0, 1), NICAN_SUCCESS);
}

TEST_F(Nican, WriteWaitWaitsForRoomWhileAReceiverHoldsTheBusBack) {
  NCTYPE_OBJH h = open("can0");
  auto filler = peer();
  auto holder = peer();
  ASSERT_TRUE(filler && holder);
  // The filler fills the rings, and the holder's last take is set an hour ahead. Together they
  // keep the bus held back, so a write finds no room and a short write wait times out.
  ASSERT_TRUE(vcan_test::fillRings(*filler));
  ASSERT_TRUE(vcan_test::setLastTake(*holder, vcan_test::monotonicNowNs() + vcan_test::kAnHourNs));
  EXPECT_EQ(write(h, 0x100, 0, 1), NICAN_ERR_WRITE_QUEUE_FULL);
  NCTYPE_STATE state = 0;
  EXPECT_EQ(ncWaitForState(h, NC_ST_WRITE_SUCCESS, 20, &state), NICAN_ERR_TIMEOUT)
      << "no room was made";

  // Once the holder takes a frame, room is made; the long write-success wait must then return
  // while the reader thread runs.
  std::thread reader([&] {
    vcan::Frame f;
    holder->read(f, 0);
  });
  EXPECT_EQ(ncWaitForState(h, NC_ST_WRITE_SUCCESS, 10000, &state), NICAN_SUCCESS)
      << "the frame taken made room";
  reader.join();
  EXPECT_EQ(write(h, 0x100, 0, 1), NICAN_SUCCESS);
}

TEST_F(Nican, AttributesAndPendingCount) {
  NCTYPE_OBJH h = open("can0");
  EXPECT_EQ(attribute(h, NC_ATTR_WRITE_PENDING), 0u);
  // The injected pending count drops by one each time the attribute is read: 2, then 1, then 0.
  bus()->inject(objectTarget(), FaultKind::kPendingTx, 2);
  EXPECT_EQ(attribute(h, NC_ATTR_WRITE_PENDING), 2u);
  EXPECT_EQ(attribute(h, NC_ATTR_WRITE_PENDING), 1u);
  EXPECT_EQ(attribute(h, NC_ATTR_WRITE_PENDING), 0u);
  EXPECT_EQ(attribute(h, NC_ATTR_STATUS), 0u);
  bus()->forceState(objectTarget(), vcan::BusState::kErrorPassive);
  EXPECT_EQ(attribute(h, NC_ATTR_STATUS), static_cast<std::uint32_t>(NICAN_WARN_ERROR_PASSIVE));
  std::uint32_t value = 0;
  // An unknown attribute id, a value size under 4 bytes, and a null value pointer are each
  // refused.
  EXPECT_EQ(ncGetAttribute(h, 0x80009999u, 4, &value), NICAN_ERR_BAD_ATTRIBUTE);
  EXPECT_EQ(ncGetAttribute(h, NC_ATTR_STATUS, 2, &value), NICAN_ERR_BAD_PARAM);
  EXPECT_EQ(ncGetAttribute(h, NC_ATTR_STATUS, 4, nullptr), NICAN_ERR_BAD_PARAM);
}

TEST_F(Nican, ResetAndStart) {
  NCTYPE_OBJH h = open("can0");
  auto peer = this->peer();
  auto b = bus();
  peer->write(dataFrame(0x10, {}));
  b->forceState(objectTarget(), vcan::BusState::kBusOff);
  // Reset ends bus off and empties the read queue, but leaves the object stopped. Its writes give
  // NOT_STARTED, and with it stopped the peer's frame gets no acknowledgement.
  ASSERT_EQ(ncAction(h, NC_OP_RESET, 0), NICAN_SUCCESS);
  EXPECT_EQ(attribute(h, NC_ATTR_STATUS), 0u) << "bus off ended";
  NCTYPE_CAN_STRUCT record;
  EXPECT_EQ(ncRead(h, sizeof record, &record), NICAN_WARN_OLD_DATA) << "read queue emptied";
  EXPECT_EQ(write(h, 0x100, 0, 0), NICAN_ERR_NOT_STARTED);
  EXPECT_EQ(peer->write(dataFrame(0x11, {})), vcan::WriteResult::kNoAck) << "stopped";
  // Start counts one restart on the participant; stop then refuses writes again.
  ASSERT_EQ(ncAction(h, NC_OP_START, 0), NICAN_SUCCESS);
  EXPECT_EQ(write(h, 0x100, 0, 0), NICAN_SUCCESS);
  EXPECT_EQ(b->participants()[0].counters.restarts, 1u);
  ASSERT_EQ(ncAction(h, NC_OP_STOP, 0), NICAN_SUCCESS);
  EXPECT_EQ(write(h, 0x100, 0, 0), NICAN_ERR_NOT_STARTED);
  EXPECT_EQ(ncAction(h, 0x80000099u, 0), NICAN_ERR_BAD_PARAM);
}

TEST_F(Nican, WithoutStartOnOpenTheObjectWaitsForStart) {
  const NCTYPE_ATTRID ids[1] = {NC_ATTR_START_ON_OPEN};
  const std::uint32_t values[1] = {0};
  // With start on open set to 0, the object opens stopped and needs an explicit start before it
  // can write.
  ASSERT_EQ(ncConfig("can0", 1, ids, values), NICAN_SUCCESS);
  NCTYPE_OBJH h = 0;
  ASSERT_EQ(ncOpenObject("can0", &h), NICAN_SUCCESS);
  opened_.push_back(h);
  EXPECT_EQ(write(h, 0x100, 0, 0), NICAN_ERR_NOT_STARTED);
  ASSERT_EQ(ncAction(h, NC_OP_START, 0), NICAN_SUCCESS);
  EXPECT_EQ(write(h, 0x100, 0, 0), NICAN_SUCCESS);
}

TEST_F(Nican, EveryStatusHasItsOwnText) {
  const std::vector<NCTYPE_STATUS> statuses = {NICAN_SUCCESS,
                                               NICAN_WARN_OLD_DATA,
                                               NICAN_ERR_WRITE_PENDING,
                                               NICAN_ERR_TIMEOUT,
                                               NICAN_ERR_DRIVER,
                                               NICAN_ERR_BAD_NAME,
                                               NICAN_ERR_BAD_PARAM,
                                               NICAN_ERR_BAD_HANDLE,
                                               NICAN_ERR_BAD_ATTRIBUTE,
                                               NICAN_ERR_BAD_ATTR_VALUE,
                                               NICAN_ERR_ALREADY_OPEN,
                                               NICAN_ERR_NO_SLOT,
                                               NICAN_ERR_WRITE_QUEUE_FULL,
                                               NICAN_ERR_READ_QUEUE_OVERFLOW,
                                               NICAN_ERR_BUS_OFF,
                                               NICAN_ERR_NOT_STARTED,
                                               NICAN_ERR_BUS_ERROR_FRAME,
                                               NICAN_WARN_ERROR_PASSIVE};
  velnor_test::expectDistinctKnownTexts<NCTYPE_STATUS>(
      statuses,
      [](NCTYPE_STATUS s) {
        char buf[300];
        ncStatusToString(s, sizeof buf, buf);
        return std::string(buf);
      },
      "unknown status",
      [](NCTYPE_STATUS s, const std::string& text) {
        // A negative status must read as an error and a positive one as a warning. Success (0) has
        // no required prefix.
        if (s < 0) {
          EXPECT_EQ(text.rfind("Error", 0), 0u) << text;
        } else if (s > 0) {
          EXPECT_EQ(text.rfind("Warning", 0), 0u) << text;
        }
      });
  char buf[300];
  // Codes with no text still get the error or warning prefix by sign, followed by the code in hex.
  ncStatusToString(static_cast<NCTYPE_STATUS>(0xBFF69999u), sizeof buf, buf);
  EXPECT_STREQ(buf, "Error: unknown status 0xBFF69999");
  ncStatusToString(0x3FF69999, sizeof buf, buf);
  EXPECT_STREQ(buf, "Warning: unknown status 0x3FF69999");
}

TEST_F(Nican, StatusTextIsTruncatedSafely) {
  char buf[8];
  std::memset(buf, 'x', sizeof buf);
  // A size of 6 holds "Error" plus its terminating null; byte 6 stays 'x', so nothing is written
  // past the given size.
  ncStatusToString(NICAN_ERR_TIMEOUT, 6, buf);
  EXPECT_STREQ(buf, "Error");
  EXPECT_EQ(buf[6], 'x');
  ncStatusToString(NICAN_ERR_TIMEOUT, 0, buf);
  // With size 0 the buffer keeps the text from the call before.
  EXPECT_STREQ(buf, "Error") << "size 0 writes nothing";
  // A null buffer must be handled without writing; the test only checks that the call returns.
  ncStatusToString(NICAN_ERR_TIMEOUT, 10, nullptr);
}

TEST_F(Nican, SharesTheBusWithCanlibStyleParticipants) {
  NCTYPE_OBJH can0 = open("can0");
  NCTYPE_OBJH can1 = open("can1");
  auto on_bus0 = this->peer(0);
  ASSERT_EQ(write(can0, 0x222, 0, 1), NICAN_SUCCESS);
  vcan::Frame f;
  ASSERT_EQ(on_bus0->read(f, 1000), vcan::ReadResult::kFrame);
  EXPECT_EQ(f.id, 0x222u);
  NCTYPE_CAN_STRUCT record;
  // A peer on bus 0 sees can0's frame, while can1 sits on bus 1 and receives nothing.
  EXPECT_EQ(ncRead(can1, sizeof record, &record), NICAN_WARN_OLD_DATA) << "can1 is bus 1";
}

// A bus whose lock stays taken (bytes written over it): the calls give up
// after a bounded wait with the driver failure status.
TEST_F(Nican, UnusableBusGivesTheDriverFailureStatus) {
  NCTYPE_OBJH h = open("can0");
  {
    // The raw mapping is closed at the end of this block, but the lock word stays set to 1, so the
    // bus still looks locked to every later call.
    vcan_test::RawSegment raw(0);
    ASSERT_TRUE(raw);
    std::uint32_t init = 1;
    std::memcpy(&raw->lock, &init, 4);
  }
  EXPECT_EQ(write(h, 0x100, 0, 1), NICAN_ERR_DRIVER);
  NCTYPE_STATE state = 0;
  // Even with a 100 ms wait limit, the lock failure comes back as NICAN_ERR_DRIVER, not as a
  // time-out.
  EXPECT_EQ(ncWaitForState(h, 0x31, 100, &state), NICAN_ERR_DRIVER);
  NCTYPE_CAN_STRUCT record{};
  EXPECT_EQ(ncRead(h, sizeof record, &record), NICAN_ERR_DRIVER);
}

}  // namespace
