// The analog inputs as the bus sees them: PDOs on SYNC and on request, and
// emergencies when a reading leaves its window.
#include <gtest/gtest.h>

#include "sim/analog_inputs.h"
#include "tests/sim/node_fixture.h"

namespace daxo::test {
namespace {

const Frame kSync = makeFrame(kSyncId, {});

// Counts PDO on this node's TPDO2 COB-ID: the channel, a zero byte, then the 16-bit count low byte
// first, four bytes in all.
Frame countsPdo(std::uint8_t channel, std::uint16_t counts) {
  return makeFrame(kTpdo2Base + kNode, {channel, 0, lo(counts), hi(counts)});
}
// Voltage PDO on this node's TPDO3 COB-ID: the channel, a zero byte and the signed microvolt
// reading as four little-endian bytes, six bytes in all. The cast to unsigned keeps the
// two's-complement bits, so -1000 becomes 18 FC FF FF.
Frame voltagePdo(std::uint8_t channel, std::int32_t uv) {
  const auto raw = static_cast<std::uint32_t>(uv);
  return makeFrame(kTpdo3Base + kNode,
                   {channel, 0, static_cast<std::uint8_t>(raw), static_cast<std::uint8_t>(raw >> 8),
                    static_cast<std::uint8_t>(raw >> 16), static_cast<std::uint8_t>(raw >> 24)});
}

class PdoTest : public NodeTest {
 protected:
  // Every test starts with the node started by NMT command 01h, so it is operational, and its
  // clock advanced to 1234 ms.
  void SetUp() override {
    send(nmt(0x01, kNode));
    node_->tick(Millis(1234));
  }
  // Expedited SDO write that must be acknowledged. A failed ASSERT here ends only this helper, not
  // the calling test.
  void write(std::uint8_t command, std::uint16_t index, std::uint8_t sub, std::uint32_t v) {
    ASSERT_EQ(reply(downloadRequest(command, index, sub, v)), downloadAck(index, sub));
  }
};

// Worked numbers: 1 V is (1 + 5) / 10 of 65535 = 39321, and -1000 µV is 0.4999 × 65535 = 32760.9,
// rounded to 32761. Channel 2 is not pinned, so its expected PDOs take whatever the node reads
// now. Three channels (2100h sub 1 = 3) give six frames, counts before voltage, in channel order.
TEST_F(PdoTest, Sync_SendsCountsAndVoltageOfEveryConfiguredChannel) {
  write(0x2F, 0x2100, 1, 3);
  node_->pinInput(0, 1000000);
  node_->pinInput(1, -1000);
  // 5 V range, bipolar: -5 V..5 V over 0..65535.
  const std::vector<Frame> expected = {
      countsPdo(0, 39321),
      voltagePdo(0, 1000000),
      countsPdo(1, 32761),
      voltagePdo(1, -1000),
      countsPdo(2, node_->inputCounts(2)),
      voltagePdo(2, node_->inputMicrovolts(2)),
  };
  EXPECT_EQ(send(kSync), expected);
  // Voltage PDOs are six bytes long, and the unused tail of the data array stays zero.
  EXPECT_EQ(expected[3].len, 6);
  EXPECT_EQ(expected[3].data, (std::array<std::uint8_t, 8>{1, 0, 0x18, 0xFC, 0xFF, 0xFF, 0, 0}));
}

// SYNC yields PDOs only in operational: pre-operational (80h) and stopped (02h) stay silent. A
// channel count of 0 also silences SYNC, even in operational.
TEST_F(PdoTest, Sync_OnlyWhileOperational) {
  send(nmt(0x80, kNode));
  EXPECT_TRUE(send(kSync).empty());
  send(nmt(0x02, kNode));
  EXPECT_TRUE(send(kSync).empty());
  send(nmt(0x01, kNode));
  EXPECT_EQ(send(kSync).size(), 16u) << "8 channels by default, two PDOs each";
  write(0x2F, 0x2100, 1, 0);
  EXPECT_TRUE(send(kSync).empty());
}

// Transmission type 2 sends the counts PDO on every second SYNC, so of three SYNCs only the middle
// one yields a frame. Voltage is left out entirely.
TEST_F(PdoTest, TransmissionType_SendsOnEveryNthSync) {
  write(0x2F, 0x2100, 1, 1);
  write(0x2F, 0x1801, 2, 2);    // counts every second SYNC
  write(0x2F, 0x1802, 2, 254);  // voltage not on SYNC
  EXPECT_TRUE(send(kSync).empty());
  std::vector<Frame> second = send(kSync);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].id, kTpdo2Base + kNode);
  EXPECT_TRUE(send(kSync).empty());
}

// 6426h sub 1 sets a 500 µV delta for channel 0, and 2130h switches delta mode on. The reference
// is the last value sent: 10499 is 499 from 10000 and stays quiet, while 9500 is exactly 500 away
// and goes out. A move equal to the delta therefore counts.
TEST_F(PdoTest, DeltaMode_SendsAChannelOnlyWhenItMovedByItsDelta) {
  write(0x2F, 0x2100, 1, 1);
  write(0x22, 0x6426, 1, 500);
  write(0x2F, 0x2130, 0, 1);
  node_->pinInput(0, 10000);
  EXPECT_EQ(send(kSync).size(), 2u) << "first reading always goes out";
  node_->pinInput(0, 10499);
  EXPECT_TRUE(send(kSync).empty());
  node_->pinInput(0, 9500);
  EXPECT_EQ(send(kSync).size(), 2u);
}

// Each remote request answers one configured channel and moves on: counts go 0, 1, 0, wrapping at
// the channel count. The voltage request then gives channel 0, so each PDO keeps its own turn. 0 V
// in the 5 V bipolar range is 32767.5, rounded to 32768; 2.5 V gives 49151.
TEST_F(PdoTest, RemoteRequest_AnswersOneChannelInTurn) {
  write(0x2F, 0x2100, 1, 2);
  node_->pinInput(0, 0);
  node_->pinInput(1, 2500000);
  const Frame counts = makeRemote(kTpdo2Base + kNode);
  const Frame voltage = makeRemote(kTpdo3Base + kNode);
  EXPECT_EQ(send(counts), std::vector<Frame>{countsPdo(0, 32768)});
  EXPECT_EQ(send(counts), std::vector<Frame>{countsPdo(1, 49151)});
  EXPECT_EQ(send(counts), std::vector<Frame>{countsPdo(0, 32768)});
  EXPECT_EQ(send(voltage), std::vector<Frame>{voltagePdo(0, 0)});
  write(0x2F, 0x3200, 1, 1);  // remote frames disabled
  EXPECT_TRUE(send(counts).empty());
  write(0x2F, 0x3200, 1, 0);
  // Remote frames are answered only while operational.
  send(nmt(0x80, kNode));
  EXPECT_TRUE(send(voltage).empty());
}

TEST_F(PdoTest, RangeAndMode_ScaleTheCounts) {
  struct Case {
    std::uint8_t range;
    std::uint8_t unipolar;
    std::int32_t uv;
    std::uint16_t counts;
  };
  // Range 0 spans ±100 mV: bipolar ±100000 µV maps to 65535 and 0, and unipolar 50000 µV is half
  // of 65535, rounded to 32768. A negative reading in unipolar mode gives 0.
  const Case cases[] = {
      {0, 0, 100000, 65535},  {0, 0, -100000, 0},  {0, 1, 50000, 32768},
      {3, 1, 2000000, 65535}, {5, 0, -5000000, 0}, {2, 1, -1, 0},
  };
  write(0x2F, 0x2100, 1, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "range " << int(c.range) << " uv " << c.uv);
    // 2100h sub 3 picks the range and sub 4 the unipolar flag. The count is read back by a remote
    // request on the counts PDO.
    write(0x2F, 0x2100, 3, c.range);
    write(0x2F, 0x2100, 4, c.unipolar);
    node_->pinInput(0, c.uv);
    EXPECT_EQ(send(makeRemote(kTpdo2Base + kNode)), std::vector<Frame>{countsPdo(0, c.counts)});
  }
}

// The simulated inputs stay within plus or minus the range's full scale and move by at most one
// hundredth of it over 100 ms. They are never negative when unipolar, and they differ between
// times and between channels.
TEST(AnalogInputsTest, Readings_DriftSlowlyWithinTheRange) {
  AnalogInputs inputs;
  for (int range = 0; range < 6; ++range) {
    const std::int32_t fs = AnalogInputs::fullScaleMicrovolts(range);
    for (int ch = 0; ch < kChannelCount; ++ch) {
      const std::int32_t a = inputs.microvolts(ch, Millis(10000), range, false);
      const std::int32_t b = inputs.microvolts(ch, Millis(10100), range, false);
      EXPECT_LE(std::abs(a), fs);
      EXPECT_LE(std::abs(a - b), fs / 100) << "channel " << ch << " jumps";
      EXPECT_GE(inputs.microvolts(ch, Millis(777), range, true), 0);
    }
  }
  EXPECT_NE(inputs.microvolts(0, Millis(0), 4, false),
            inputs.microvolts(0, Millis(5000), 4, false));
  EXPECT_NE(inputs.microvolts(0, Millis(0), 4, false), inputs.microvolts(1, Millis(0), 4, false));
}

// Ticks the node in 20 ms steps from 2000 ms; each later() returns what the node sends on that
// tick.
class WindowTest : public PdoTest {
 protected:
  Frame emcy(std::initializer_list<std::uint8_t> bytes) {
    return makeFrame(kEmcyBase + kNode, bytes);
  }
  Millis t_{2000};
  std::vector<Frame> later() { return node_->tick(t_ += Millis(20)); }
};

// 6424h and 6425h sub 4 set channel 3's window to ±1000 µV. Leaving it sends one EMCY: bytes 0-1
// the code (01 FF above, 02 FF below), byte 2 the error register 81h, byte 3 the channel, and
// bytes 4-7 the reading, so 2000 is D0 07 00 00 and -3000 is 48 F4 FF FF. Going back inside sends
// an all-zero EMCY and clears 1001h. Each exit increments 2150h.
TEST_F(WindowTest, LeavingTheWindow_SendsOneEmergencyAndCounts) {
  write(0x23, 0x6424, 4, 1000);
  write(0x23, 0x6425, 4, static_cast<std::uint32_t>(-1000));
  node_->pinInput(3, 2000);
  EXPECT_TRUE(later().empty()) << "window mode is off";
  write(0x2F, 0x2140, 0, 1);
  EXPECT_EQ(later(), std::vector<Frame>{emcy({0x01, 0xFF, 0x81, 3, 0xD0, 0x07, 0, 0})});
  EXPECT_TRUE(later().empty()) << "reported once while it stays outside";
  EXPECT_EQ(value(0x2150, 0), 1);
  EXPECT_EQ(value(0x1001, 0), 0x81);
  node_->pinInput(3, 0);
  EXPECT_EQ(later(), std::vector<Frame>{emcy({0, 0, 0, 0, 0, 0, 0, 0})}) << "error reset";
  EXPECT_EQ(value(0x1001, 0), 0);
  node_->pinInput(3, -3000);
  EXPECT_EQ(later(), std::vector<Frame>{emcy({0x02, 0xFF, 0x81, 3, 0x48, 0xF4, 0xFF, 0xFF})});
  EXPECT_EQ(value(0x2150, 0), 2);
}

// Channel 0's upper limit of 0 makes 10 µV an exit and -10 µV a return, so three rounds would take
// 254 to 257. The counter stops at 255, and a write of 0 resets it.
TEST_F(WindowTest, ExceedCounter_StopsAt255AndIsWritable) {
  write(0x2F, 0x2140, 0, 1);
  write(0x2F, 0x2150, 0, 254);
  write(0x23, 0x6424, 1, 0);
  for (int i = 0; i < 3; ++i) {
    node_->pinInput(0, 10);
    later();
    node_->pinInput(0, -10);
    later();
  }
  EXPECT_EQ(value(0x2150, 0), 255);
  write(0x2F, 0x2150, 0, 0);
  EXPECT_EQ(value(0x2150, 0), 0);
}

// Sub 21h is channel 32's upper limit. With the default 8 channels it is not checked. Raising the
// count to 64 through setValue while stopped still gives nothing until NMT start, when one
// emergency follows.
TEST_F(WindowTest, UnconfiguredChannelsAndStoppedNodes_AreNotChecked) {
  write(0x2F, 0x2140, 0, 1);
  write(0x23, 0x6424, 0x21, 0);
  node_->pinInput(32, 100);
  EXPECT_TRUE(later().empty()) << "channel 32 is beyond the 8 configured";
  send(nmt(0x02, kNode));
  ASSERT_TRUE(node_->setValue(0x2100, 1, 64));
  EXPECT_TRUE(later().empty()) << "a stopped node sends no emergency";
  send(nmt(0x01, kNode));
  EXPECT_EQ(later().size(), 1u);
}

}  // namespace
}  // namespace daxo::test
