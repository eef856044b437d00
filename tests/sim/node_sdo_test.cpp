// The node's SDO server: expedited and segmented transfers both ways and the
// abort codes, frame by frame.
#include <gtest/gtest.h>

#include <string>

#include "tests/sim/node_fixture.h"

namespace daxo::test {
namespace {

using SdoTest = NodeTest;

// One expected expedited upload reply per object; the loop fills in the index and sub-index bytes
// 1 to 3 itself.
struct UploadCase {
  const char* what;
  std::uint16_t index;
  std::uint8_t sub;
  std::vector<std::uint8_t> reply;  // bytes 0 and 4..7 of the reply
};

// Byte 0 gives the expedited size: 4Fh is one byte, 4Bh two and 43h four, with the value
// little-endian in bytes 4 to 7 and unused bytes zero. The version and serial-number strings come
// back as four characters. The limits show their defaults: 40 4B 4C 00 is 5000000 µV for channel 0
// at sub 1, C0 B4 B3 FF is -5000000 for channel 63 at sub 64, and sub 0 of the limit arrays reads
// 64.
TEST_F(SdoTest, ExpeditedUpload_GivesSizeAndValueOfEachType) {
  const UploadCase cases[] = {
      {"device type", 0x1000, 0, {0x43, 0x91, 0x01, 0x0F, 0x00}},
      {"error register", 0x1001, 0, {0x4F, 0, 0, 0, 0}},
      {"hardware version", 0x1009, 0, {0x43, 'B', '.', '0', '2'}},
      {"software version", 0x100A, 0, {0x43, '1', '.', '4', '2'}},
      {"version digits", 0x100A, 1, {0x43, '0', '3', '1', '1'}},
      {"store count", 0x1010, 0, {0x4F, 5, 0, 0, 0}},
      {"store capability", 0x1010, 5, {0x43, 1, 0, 0, 0}},
      {"heartbeat time", 0x1017, 0, {0x4B, 0, 0, 0, 0}},
      {"identity serial", 0x1018, 4, {0x43, 0x61, 0x12, 0, 0}},
      {"TPDO1 invalid", 0x1800, 1, {0x43, 0x85, 0x01, 0, 0x80}},
      {"TPDO2 COB-ID", 0x1801, 1, {0x43, 0x85, 0x02, 0, 0}},
      {"TPDO2 type", 0x1801, 2, {0x4F, 1, 0, 0, 0}},
      {"TPDO3 event timer", 0x1802, 5, {0x4B, 0, 0, 0, 0}},
      {"channels", 0x2100, 1, {0x4F, 8, 0, 0, 0}},
      {"range", 0x2100, 3, {0x4F, 4, 0, 0, 0}},
      {"DAC channels", 0x2500, 1, {0x4F, 4, 0, 0, 0}},
      {"calibration 100mV #1", 0x2B02, 1, {0x43, 0x27, 0x0E, 0x80, 0x00}},
      {"calibration 25mV #2", 0x2B00, 2, {0x43, 0x1E, 0xFB, 0xFF, 0xFF}},
      {"serial number", 0x3100, 0, {0x43, '4', '7', '0', '5'}},
      {"upper limit ch 0", 0x6424, 1, {0x43, 0x40, 0x4B, 0x4C, 0x00}},
      {"lower limit ch 63", 0x6425, 64, {0x43, 0xC0, 0xB4, 0xB3, 0xFF}},
      {"delta ch 7", 0x6426, 8, {0x43, 0, 0, 0, 0}},
      {"limit count", 0x6424, 0, {0x4F, 64, 0, 0, 0}},
  };
  for (const UploadCase& c : cases) {
    SCOPED_TRACE(c.what);
    const auto& r = c.reply;
    EXPECT_EQ(reply(uploadRequest(c.index, c.sub)),
              sdoReply({r[0], lo(c.index), hi(c.index), c.sub, r[1], r[2], r[3], r[4]}));
  }
}

struct DownloadCase {
  const char* what;
  std::uint8_t command;
  std::uint16_t index;
  std::uint8_t sub;
  std::uint32_t data;
  std::int64_t stored;
};

// Commands 2Fh, 2Bh and 23h indicate one, two and four bytes. 22h indicates none, and then the
// object's own width decides. 012Ch written without size to 100Dh stores only 2Ch, so the high
// byte is dropped rather than refused. FFFFFC18h into the 32-bit limit reads back as -1000.
TEST_F(SdoTest, ExpeditedDownload_TakesEachSizeIndicationAndNone) {
  const DownloadCase cases[] = {
      {"1 byte indicated", 0x2F, 0x2100, 2, 0x05, 5},
      {"2 bytes indicated", 0x2B, 0x1017, 0, 0x03E8, 1000},
      {"4 bytes indicated, negative", 0x23, 0x6424, 1, 0xFFFFFC18, -1000},
      {"4 bytes, no size, to 32-bit", 0x22, 0x6426, 1, 1234, 1234},
      {"4 bytes, no size, to 8-bit", 0x22, 0x2200, 0, 0x07, 7},
      {"4 bytes, no size, to 16-bit", 0x22, 0x1800, 5, 0x01F4, 500},
      {"console 1-byte template", 0x2F, 0x2200, 0, 0x20, 32},
      {"low byte of a 16-bit write", 0x22, 0x100D, 0, 0x012C, 0x2C},
  };
  for (const DownloadCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(reply(downloadRequest(c.command, c.index, c.sub, c.data)),
              downloadAck(c.index, c.sub));
    EXPECT_EQ(value(c.index, c.sub), c.stored);
  }
}

// A request frame and the abort it must draw: the index, the sub-index and the 32-bit abort code.
struct AbortCase {
  const char* what;
  Frame request;
  std::uint16_t index;
  std::uint8_t sub;
  std::uint32_t code;
};

// The codes by case: 06020000h missing object, 06090011h missing sub-index, 06010002h write to
// read-only, 06010001h read of write-only, 06070012h/06070013h data too long/too short, 06090030h
// value out of range, 08000020h store refused, and 08000022h guard not armed. 05040001h marks an
// unknown or out-of-place command specifier, block transfers included. Segment requests with no
// open transfer abort with index and sub-index 0.
TEST_F(SdoTest, BadRequests_AbortWithTheirCode) {
  const AbortCase cases[] = {
      {"no object", uploadRequest(0x2000, 0), 0x2000, 0, 0x06020000},
      {"no object on write", downloadRequest(0x2F, 0x5000, 0, 1), 0x5000, 0, 0x06020000},
      {"no sub-index", uploadRequest(0x1000, 1), 0x1000, 1, 0x06090011},
      {"gap in a record", uploadRequest(0x2100, 5), 0x2100, 5, 0x06090011},
      {"reserved PDO sub-index", uploadRequest(0x1801, 4), 0x1801, 4, 0x06090011},
      {"channel 65", uploadRequest(0x6424, 65), 0x6424, 65, 0x06090011},
      {"write read-only", downloadRequest(0x23, 0x1000, 0, 0), 0x1000, 0, 0x06010002},
      {"write an array count", downloadRequest(0x2F, 0x6424, 0, 3), 0x6424, 0, 0x06010002},
      {"write DAC count", downloadRequest(0x22, 0x2500, 1, 2), 0x2500, 1, 0x06010002},
      {"read guard", uploadRequest(0x2D00, 0), 0x2D00, 0, 0x06010001},
      {"read erase", uploadRequest(0x2C03, 0), 0x2C03, 0, 0x06010001},
      {"read write-all", uploadRequest(0x6424, 0xFF), 0x6424, 0xFF, 0x06010001},
      {"read ADC reset", uploadRequest(0x2110, 0), 0x2110, 0, 0x06010001},
      {"2 bytes to 8-bit", downloadRequest(0x2B, 0x2100, 1, 8), 0x2100, 1, 0x06070012},
      {"4 bytes to 8-bit", downloadRequest(0x23, 0x2100, 1, 8), 0x2100, 1, 0x06070012},
      {"1 byte to 16-bit", downloadRequest(0x2F, 0x1017, 0, 8), 0x1017, 0, 0x06070013},
      {"3 bytes to 32-bit", downloadRequest(0x27, 0x6424, 1, 8), 0x6424, 1, 0x06070013},
      {"range code 6", downloadRequest(0x2F, 0x2100, 3, 6), 0x2100, 3, 0x06090030},
      {"65 channels", downloadRequest(0x2F, 0x2100, 1, 65), 0x2100, 1, 0x06090030},
      {"mode 2", downloadRequest(0x2F, 0x2100, 4, 2), 0x2100, 4, 0x06090030},
      {"limit above 5 V", downloadRequest(0x23, 0x6424, 1, 5000001), 0x6424, 1, 0x06090030},
      {"limit below -5 V", downloadRequest(0x23, 0x6425, 9, static_cast<std::uint32_t>(-5000001)),
       0x6425, 9, 0x06090030},
      {"negative delta", downloadRequest(0x22, 0x6426, 1, 0xFFFFFFFF), 0x6426, 1, 0x06090030},
      {"flag 2", downloadRequest(0x2F, 0x2140, 0, 2), 0x2140, 0, 0x06090030},
      {"wrong guard byte", downloadRequest(0x22, 0x2D00, 0, 0x11), 0x2D00, 0, 0x06090030},
      {"store without signature", downloadRequest(0x23, 0x1010, 1, 0x64636261), 0x1010, 1,
       0x08000020},
      {"restore with save", downloadRequest(0x23, 0x1011, 1, kSaveSignature), 0x1011, 1,
       0x08000020},
      {"store sub 6", downloadRequest(0x23, 0x1010, 6, kSaveSignature), 0x1010, 6, 0x06090011},
      {"restore sub 4", downloadRequest(0x23, 0x1011, 4, kLoadSignature), 0x1011, 4, 0x06090011},
      {"constant without guard", downloadRequest(0x22, 0x2B00, 1, 5), 0x2B00, 1, 0x08000022},
      {"erase without guard", downloadRequest(0x22, 0x2C00, 0, kEraseByte), 0x2C00, 0, 0x08000022},
      {"block download", sdoRequest({0xC6, 0x08, 0x10, 0, 0, 0, 0, 0}), 0x1008, 0, 0x05040001},
      {"block upload", sdoRequest({0xA0, 0x08, 0x10, 0, 0x7F, 0, 0, 0}), 0x1008, 0, 0x05040001},
      {"specifier 7", sdoRequest({0xE0, 0x00, 0x10, 0, 0, 0, 0, 0}), 0x1000, 0, 0x05040001},
      {"download segment, no transfer", sdoRequest({0x0D, 1, 0, 0, 0, 0, 0, 0}), 0, 0, 0x05040001},
      {"upload segment, no transfer", sdoRequest({0x60, 0, 0, 0, 0, 0, 0, 0}), 0, 0, 0x05040001},
  };
  for (const AbortCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(reply(c.request), abortReply(c.index, c.sub, c.code));
  }
  // Nothing was changed by any of them.
  EXPECT_EQ(value(0x2100, 1), 8);
  EXPECT_EQ(value(0x2100, 3), 4);
  EXPECT_EQ(value(0x6424, 1), 5000000);
}

// Command 80h is a client abort, and the server sends nothing back.
TEST_F(SdoTest, ClientAbort_GetsNoAnswer) {
  EXPECT_TRUE(send(sdoRequest({0x80, 0x00, 0x10, 0, 0, 0, 0, 0x08})).empty());
}

// Only the node's own SDO receive COB-ID is served, and a remote frame on it is dropped as well.
TEST_F(SdoTest, RequestsToOtherNodesAndRemoteFrames_AreIgnored) {
  Frame other = uploadRequest(0x1000, 0);
  other.id = kSdoRxBase + kNode + 1;
  EXPECT_TRUE(send(other).empty());
  EXPECT_TRUE(send(makeRemote(kSdoRxBase + kNode, 8)).empty());
}

// Reads a long object segment by segment and checks every command byte.
std::string uploadSegmented(NodeTest& t, DaxoNode& node, std::uint16_t index, std::uint8_t sub) {
  // Initiates the upload. A segmented reply has command 41h, size indicated, with the total length
  // in bytes 4 to 7.
  std::vector<Frame> first = node.onFrame(uploadRequest(index, sub));
  EXPECT_EQ(first.size(), 1u);
  if (first.empty() || first[0].data[0] != 0x41) {
    ADD_FAILURE() << "not a segmented initiate reply: "
                  << (first.empty() ? "" : toString(first[0]));
    return {};
  }
  // Byte 7 is cast first because, shifted by 24 as a promoted int, a byte of 80h or more would
  // overflow the signed int.
  const std::uint32_t size = first[0].data[4] | first[0].data[5] << 8 | first[0].data[6] << 16 |
                             static_cast<std::uint32_t>(first[0].data[7]) << 24;
  std::string text;
  std::uint8_t toggle = 0;
  // At most 64 segment requests (448 bytes), so a server that never sets the last bit cannot keep
  // the loop running.
  for (int guard = 0; guard < 64; ++guard) {
    std::vector<Frame> seg =
        node.onFrame(sdoRequest({static_cast<std::uint8_t>(0x60 | toggle), 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(seg.size(), 1u);
    if (seg.empty()) {
      break;
    }
    const Frame& f = seg[0];
    EXPECT_EQ(f.id, kSdoTxBase + kNode);
    EXPECT_EQ(f.len, 8);
    // Expected reply byte: the toggle in bit 4, the unused byte count in bits 1-3 and the last
    // flag in bit 0. A 20-byte object comes in segments of 7, 7 and 6 bytes, and the third reply
    // byte is 0 | 1 << 1 | 1 = 03h.
    const std::size_t left = size - text.size();
    const std::size_t count = std::min<std::size_t>(7, left);
    const bool last = count == left;
    EXPECT_EQ(f.data[0], toggle | (7 - count) << 1 | (last ? 1 : 0)) << toString(f);
    text.append(f.data.begin() + 1, f.data.begin() + 1 + static_cast<std::ptrdiff_t>(count));
    if (last) {
      return text;
    }
    // Bit 4 flips for each new segment request, starting at 0.
    toggle ^= 0x10;
  }
  ADD_FAILURE() << "upload did not end";
  return text;
}

// The name needs more than two 7-byte segments, so both toggle values occur.
TEST_F(SdoTest, DeviceName_IsUploadedInSegmentsWithAlternatingToggle) {
  const std::string name = uploadSegmented(*this, *node_, 0x1008, 0);
  EXPECT_EQ(name, DaxoNode::kDeviceName);
  EXPECT_GT(name.size(), 7u * 2) << "the name should span several segments";
  // The transfer is over: a further segment request is out of place.
  EXPECT_EQ(reply(sdoRequest({0x60, 0, 0, 0, 0, 0, 0, 0})), abortReply(0, 0, 0x05040001));
}

// The first segment reply, 00h, is toggle 0, seven bytes, not last. Repeating toggle 0 aborts with
// the transfer's own index. The following 70h request has the right toggle but is refused as out
// of place, because the abort closed the transfer.
TEST_F(SdoTest, SegmentedUpload_WrongToggleAbortsAndEndsTheTransfer) {
  ASSERT_EQ(reply(uploadRequest(0x1008, 0)).data[0], 0x41);
  ASSERT_EQ(reply(sdoRequest({0x60, 0, 0, 0, 0, 0, 0, 0})).data[0], 0x00);
  // The second segment must carry toggle 1.
  EXPECT_EQ(reply(sdoRequest({0x60, 0, 0, 0, 0, 0, 0, 0})), abortReply(0x1008, 0, 0x05030000));
  EXPECT_EQ(reply(sdoRequest({0x70, 0, 0, 0, 0, 0, 0, 0})), abortReply(0, 0, 0x05040001));
}

// A client abort (80h) in the middle of the upload gets no reply but closes the transfer, so the
// next segment request is out of place.
TEST_F(SdoTest, SegmentedUpload_ClientAbortEndsItSilently) {
  ASSERT_EQ(reply(uploadRequest(0x1008, 0)).data[0], 0x41);
  EXPECT_TRUE(send(sdoRequest({0x80, 0x08, 0x10, 0, 0, 0, 0, 0x08})).empty());
  EXPECT_EQ(reply(sdoRequest({0x60, 0, 0, 0, 0, 0, 0, 0})), abortReply(0, 0, 0x05040001));
}

// A fresh expedited upload while the segmented one is open is answered with 43h, and the open
// transfer is dropped.
TEST_F(SdoTest, NewInitiate_ReplacesATransferInProgress) {
  ASSERT_EQ(reply(uploadRequest(0x1008, 0)).data[0], 0x41);
  EXPECT_EQ(reply(uploadRequest(0x1000, 0)).data[0], 0x43);
  EXPECT_EQ(reply(sdoRequest({0x60, 0, 0, 0, 0, 0, 0, 0})), abortReply(0, 0, 0x05040001));
}

// 21h is a segmented download initiate with size 2 in bytes 4-7. Segment 0Ch is toggle 0 with six
// unused bytes and carries E8h. 1Dh is toggle 1, six unused bytes and last, and carries 03h; its
// byte 2 lies outside the one valid byte and is ignored. The acks 20h and 30h echo the toggle, and
// the bytes join to 03E8h = 1000.
TEST_F(SdoTest, SegmentedDownload_AsTheConsoleSendsIt) {
  // Initiate with byte counter 2 for 1017h, then two 1-byte segments, the
  // second with the last-segment bit; the "Last segment" byte rides along.
  EXPECT_EQ(reply(sdoRequest({0x21, 0x17, 0x10, 0x00, 0x02, 0, 0, 0})), downloadAck(0x1017, 0));
  EXPECT_EQ(reply(sdoRequest({0x0C, 0xE8, 0x00, 0, 0, 0, 0, 0})),
            sdoReply({0x20, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(reply(sdoRequest({0x1D, 0x03, 0x01, 0, 0, 0, 0, 0})),
            sdoReply({0x30, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(value(0x1017, 0), 1000);
}

// 20h opens without size. Segment 07h has three unused bytes and the last flag, so its four bytes
// 10 27 00 00 give 2710h = 10000.
TEST_F(SdoTest, SegmentedDownload_WithoutSizeIndication) {
  EXPECT_EQ(reply(sdoRequest({0x20, 0x24, 0x64, 0x02, 0, 0, 0, 0})), downloadAck(0x6424, 2));
  EXPECT_EQ(reply(sdoRequest({0x07, 0x10, 0x27, 0x00, 0x00, 0, 0, 0})),
            sdoReply({0x20, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(value(0x6424, 2), 10000);
}

// A request sequence in which every frame but the last is acknowledged and the last draws the
// given abort.
struct SegmentedFault {
  const char* what;
  std::vector<Frame> requests;  // all but the last are acknowledged
  std::uint16_t index;
  std::uint8_t sub;
  std::uint32_t code;
};

// The segment byte sets the payload: 0Ah is toggle 0 with two bytes, and 0Bh repeats toggle 0 with
// two bytes and last. 09h is three bytes and last against four indicated; 00h is seven bytes, not
// last. A wrong indicated size or a read-only object aborts at the initiate already. An
// unindicated size, or a value out of range, is checked only when the last segment arrives.
TEST_F(SdoTest, SegmentedDownload_Faults) {
  const SegmentedFault cases[] = {
      {"toggle not alternated",
       {sdoRequest({0x21, 0x24, 0x64, 0x01, 4, 0, 0, 0}), sdoRequest({0x0A, 1, 2, 0, 0, 0, 0, 0}),
        sdoRequest({0x0B, 3, 4, 0, 0, 0, 0, 0})},
       0x6424,
       1,
       0x05030000},
      {"fewer bytes than indicated",
       {sdoRequest({0x21, 0x24, 0x64, 0x01, 4, 0, 0, 0}), sdoRequest({0x09, 1, 2, 3, 0, 0, 0, 0})},
       0x6424,
       1,
       0x06070010},
      {"more bytes than indicated",
       {sdoRequest({0x21, 0x24, 0x64, 0x01, 4, 0, 0, 0}), sdoRequest({0x00, 1, 2, 3, 4, 5, 6, 7})},
       0x6424,
       1,
       0x06070010},
      {"indicated size too low",
       {sdoRequest({0x21, 0x24, 0x64, 0x01, 2, 0, 0, 0})},
       0x6424,
       1,
       0x06070013},
      {"indicated size too high",
       {sdoRequest({0x21, 0x00, 0x21, 0x01, 9, 0, 0, 0})},
       0x2100,
       1,
       0x06070012},
      {"read-only object",
       {sdoRequest({0x21, 0x08, 0x10, 0x00, 4, 0, 0, 0})},
       0x1008,
       0,
       0x06010002},
      {"unknown size, too long for the object",
       {sdoRequest({0x20, 0x00, 0x21, 0x01, 0, 0, 0, 0}), sdoRequest({0x0B, 1, 2, 0, 0, 0, 0, 0})},
       0x2100,
       1,
       0x06070012},
      {"value out of range at the end",
       {sdoRequest({0x21, 0x00, 0x21, 0x03, 1, 0, 0, 0}), sdoRequest({0x0D, 9, 0, 0, 0, 0, 0, 0})},
       0x2100,
       3,
       0x06090030},
  };
  for (const SegmentedFault& c : cases) {
    SCOPED_TRACE(c.what);
    // A reply other than 80h means the preceding frame was accepted, not aborted.
    for (std::size_t i = 0; i + 1 < c.requests.size(); ++i) {
      const Frame r = reply(c.requests[i]);
      EXPECT_NE(r.data[0], 0x80) << toString(r);
    }
    EXPECT_EQ(reply(c.requests.back()), abortReply(c.index, c.sub, c.code));
    // Whatever happened, no transfer is left open.
    EXPECT_EQ(reply(sdoRequest({0x00, 1, 2, 3, 4, 5, 6, 7})), abortReply(0, 0, 0x05040001));
  }
  // No fault case wrote anything: channel 0's upper limit and the range keep their defaults.
  EXPECT_EQ(value(0x6424, 1), 5000000);
  EXPECT_EQ(value(0x2100, 3), 4);
}

// Sub-index FFh writes one value to all 64 channels of 6424h, 6425h or 6426h in a single transfer.
TEST_F(SdoTest, WriteAll_SetsEveryChannel) {
  EXPECT_EQ(reply(downloadRequest(0x23, 0x6424, 0xFF, 250000)), downloadAck(0x6424, 0xFF));
  EXPECT_EQ(reply(downloadRequest(0x23, 0x6425, 0xFF, static_cast<std::uint32_t>(-250000))),
            downloadAck(0x6425, 0xFF));
  EXPECT_EQ(reply(downloadRequest(0x22, 0x6426, 0xFF, 5000000)), downloadAck(0x6426, 0xFF));
  for (std::uint8_t sub = 1; sub <= 64; ++sub) {
    EXPECT_EQ(value(0x6424, sub), 250000);
    EXPECT_EQ(value(0x6425, sub), -250000);
    EXPECT_EQ(value(0x6426, sub), 5000000);
  }
  // An out-of-range write-all is refused, and channel 63 keeps the earlier 5000000.
  EXPECT_EQ(reply(downloadRequest(0x22, 0x6426, 0xFF, 5000001)),
            abortReply(0x6426, 0xFF, 0x06090030));
  EXPECT_EQ(value(0x6426, 64), 5000000);
}

// Injected abort rules fail only the named object. 2100h sub 3 aborts on read and on write with
// the general code, while sub 2 reads normally. The rule for 1008h with no sub-index aborts its
// sub 0 with the device-state code. clearAborts lifts the rules.
TEST(SdoFaultTest, AbortRule_FailsTheChosenObjectOnly) {
  NodeOptions options;
  options.aborts.push_back({0x2100, 3, kAbortGeneral});
  options.aborts.push_back({0x1008, std::nullopt, kAbortDeviceState});
  DaxoNode node(kNode, options);
  node.powerOn(Millis(0));
  auto one = [&](const Frame& f) {
    auto out = node.onFrame(f);
    return out.size() == 1 ? out[0] : Frame{};
  };
  EXPECT_EQ(one(uploadRequest(0x2100, 3)), abortReply(0x2100, 3, 0x08000000));
  EXPECT_EQ(one(downloadRequest(0x2F, 0x2100, 3, 1)), abortReply(0x2100, 3, 0x08000000));
  EXPECT_EQ(one(uploadRequest(0x2100, 2)).data[0], 0x4F);
  EXPECT_EQ(one(uploadRequest(0x1008, 0)), abortReply(0x1008, 0, 0x08000022));
  node.clearAborts();
  EXPECT_EQ(one(uploadRequest(0x2100, 3)).data[0], 0x4F);
}

// A three-character version goes out as 47h, three bytes, with the fourth byte 0. setVersion
// refuses five characters and the empty string but accepts four.
TEST(SdoFaultTest, Version_CanBeChosen) {
  NodeOptions options;
  options.version = "V36";
  DaxoNode node(kNode, options);
  node.powerOn(Millis(0));
  EXPECT_EQ(node.onFrame(uploadRequest(0x100A, 0)),
            std::vector<Frame>{sdoReply({0x47, 0x0A, 0x10, 0, 'V', '3', '6', 0})});
  EXPECT_FALSE(node.setVersion("12345"));
  EXPECT_FALSE(node.setVersion(""));
  EXPECT_TRUE(node.setVersion("0141"));
  EXPECT_EQ(node.onFrame(uploadRequest(0x100A, 0)),
            std::vector<Frame>{sdoReply({0x43, 0x0A, 0x10, 0, '0', '1', '4', '1'})});
}

}  // namespace
}  // namespace daxo::test

namespace daxo::test {
namespace {

// Arbitrary frames must never crash the node or make it send a malformed
// frame; run under the sanitizers this catches reads past buffers.
TEST_F(SdoTest, ArbitraryFrames_GetWellFormedAnswersOnly) {
  // A fixed-seed linear congruential generator, so every run sends the same 20000 frames. Each
  // call returns bits 16 to 23 of the new state.
  std::uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<std::uint8_t>(seed >> 16);
  };
  const std::uint16_t ids[] = {kNmtId,
                               kSyncId,
                               kSdoRxBase + kNode,
                               kErrorControlBase + kNode,
                               kTpdo2Base + kNode,
                               kTpdo3Base + kNode};
  for (int i = 0; i < 20000; ++i) {
    Frame f;
    // ids has six entries, hence modulo 6. About one frame in eight is a remote frame, and lengths
    // run from 0 to 8.
    f.id = ids[next() % 6];
    f.rtr = next() % 8 == 0;
    f.len = next() % 9;
    for (auto& b : f.data) {
      // Mostly valid command specifiers and known objects, so transfers run.
      b = next();
    }
    // About half of the SDO frames target 1008h sub 0, the segmented device name, so segmented
    // transfers actually start.
    if (f.id == kSdoRxBase + kNode && next() % 2) {
      f.data[1] = 0x08;
      f.data[2] = 0x10;
      f.data[3] = 0;
    }
    // NMT 02h would stop the node and silence its PDOs and emergencies.
    if (f.id == kNmtId && f.data[0] == 0x02) {
      f.data[0] = 0x01;  // keep the node talking
    }
    // Every frame sent must fit a CAN frame and carry this node's id in its low seven bits. An SDO
    // reply must also be a full eight bytes.
    for (const Frame& out : node_->onFrame(f)) {
      EXPECT_LE(out.len, 8);
      EXPECT_EQ(out.id & 0x7F, kNode);
      if ((out.id & 0x780) == kSdoTxBase) {
        EXPECT_EQ(out.len, 8);
      }
    }
    // Ticks interleave with the frames, so time-driven output is exercised too.
    node_->tick(Millis(i));
  }
}

}  // namespace
}  // namespace daxo::test
