// The message decoder through a port and a recording view: every line with
// its kind, in the "CANopen" and "DAXO" formats and the raw fallback.
#include <gtest/gtest.h>

#include "tests/gui_tool/port/port_fixture.h"

namespace {

using port_test::frame;
using port_test::kTime;
using port_test::Line;
using port_test::RecordingView;

// No server here: displayMessage is called directly, and the recording view collects the lines.
class DecoderTest : public testing::Test {
 protected:
  void SetUp() override { port_.m_view = &view_; }
  void TearDown() override { port_.m_view = nullptr; }

  // The lines of one frame, each with the time prefix and its blank cut off
  // (the prefix itself is checked apart).
  std::vector<Line> decode(const CCanMessage& msg, LineKind kind, int format) {
    // The view is cleared first, so the result holds only this frame's lines.
    view_.clear();
    // The format is set on each call, so one fixture covers every format.
    port_.m_displayFormat = format;
    port_.displayMessage(&msg, kind);
    std::vector<Line> lines = view_.lines();
    // rfind at position 0 matches only at the start, so a line without the prefix is left whole.
    for (Line& l : lines) {
      const std::string prefix = std::string(kTime) + " ";
      if (l.text.rfind(prefix, 0) == 0)
        l.text = l.text.substr(prefix.size());
    }
    return lines;
  }

  CCanopenPort port_;
  RecordingView view_;
};

// One frame and its expected lines. The DAXO line is given only where it differs from the CANopen
// line; otherwise the CANopen line is expected in both formats.
struct Example {
  const char* name;
  CCanMessage msg;
  const char* canopen;  // frame line in "CANopen"
  const char* daxo;     // frame line in "DAXO"
  const char* detail;   // detail line after its four blanks, or null
};

// Worked numbers: 0x185 is PDO1 of node 5 (0x180 + 5). The upload reply's bytes 91 01 0f 00 read
// little-endian as 0x000f0191. The abort's bytes 00 00 02 06 give add=0 from bytes 4 and 5, code=2
// from byte 6 and class=6 from byte 7. The DAXO counts frame takes channel 3 from byte 0 and reads
// 10 27 as 0x2710, which is 10000. The voltage bytes 18 fc ff ff give 0xfffffc18, printed signed
// as -1000.
TEST_F(DecoderTest, WorkedExamplesInBothFormatsAndKinds) {
  const Example examples[] = {
      {"PDO1", frame(0x185, {0x01, 0xff}), "PDO1-Tx, Node ID = 05, DLC = 2, Data (hex) = 01 ff",
       nullptr, nullptr},
      {"upload request", frame(0x610, {0x40, 0x00, 0x10, 0, 0, 0, 0, 0}),
       "SDO client, Node ID = 10, DLC = 8, Index = 1000, Sub-index = 00, Data (hex) = 00 00 00 00",
       nullptr, nullptr},
      {"upload reply", frame(0x590, {0x43, 0x00, 0x10, 0x00, 0x91, 0x01, 0x0f, 0x00}),
       "SDO server, Node ID = 10, DLC = 8, Index = 1000, Sub-index = 00, Data (hex) = 91 01 0f 00",
       nullptr, "#databytes 4: (0x000f0191)"},
      {"download request", frame(0x610, {0x2f, 0x10, 0x21, 0x00, 0x05, 0, 0, 0}),
       "SDO client, Node ID = 10, DLC = 8, Index = 2110, Sub-index = 00, Data (hex) = 05 00 00 00",
       nullptr, "#databytes 1: (0x05)"},
      {"abort", frame(0x590, {0x80, 0x00, 0x10, 0x00, 0x00, 0x00, 0x02, 0x06}),
       "SDO server, Node ID = 10, DLC = 8, Index = 1000, Sub-index = 00, Data (hex) = 00 00 02 06",
       nullptr, "Abort Transfer, error: class=6, code=2, add=0"},
      {"counts", frame(0x281, {0x03, 0x00, 0x10, 0x27}),
       "PDO2-Tx, Node ID = 01, DLC = 4, Data (hex) = 03 00 10 27",
       "- Node 01, channel 3 received; ADC counts = 0x2710 (10000)", nullptr},
      {"voltage", frame(0x381, {0x05, 0x00, 0x18, 0xfc, 0xff, 0xff}),
       "PDO3-Tx, Node ID = 01, DLC = 6, Data (hex) = 05 00 18 fc ff ff",
       "- Node 01, channel 5 received; Voltage = 0xfffffc18 (-1000\xC2\xB5V)", nullptr},
  };
  // Each example is checked in both formats and both kinds; the kind only tags the lines and never
  // changes their text.
  for (const Example& e : examples) {
    for (const int format : {DISPLAY_CANOPEN, DISPLAY_DAXO}) {
      for (const LineKind kind : {LINE_RECEIVED, LINE_SENT}) {
        std::vector<Line> want = {
            {format == DISPLAY_DAXO && e.daxo != nullptr ? e.daxo : e.canopen, kind}};
        if (e.detail != nullptr)
          want.push_back({std::string("    ") + e.detail, kind});
        EXPECT_EQ(decode(e.msg, kind, format), want) << e.name << " format " << format;
      }
    }
  }
}

// One frame in one format and kind, with all its expected lines; an empty list means the frame
// produces no line at all.
struct Case {
  const char* name;
  int format;
  LineKind kind;
  CCanMessage msg;
  std::vector<std::string> lines;  // after the time prefix and its blank
};

TEST_F(DecoderTest, EdgeCases) {
  // A remote frame of DLC 0 from 0x705; it is decoded differently by format and kind in the cases
  // below.
  const CCanMessage remoteGuard = frame(0x705, {0x00}, 1, 0);
  // Worked cases: the emergency frame reads 10 81 as error code 0x8110 and shows bytes 3 to 7
  // despite DLC 2. Client segment 0x0b has n = 5 in bits 1 to 3, so 7 - 5 = 2 data bytes; server
  // 0x20 has n = 0, so 7. Download 0x2f claims one byte, yet 05 01 is shown as 0x105. DLC 3 for
  // counts and DLC 8 for voltage are reported invalid. 0x2ff is node 7f. A received remote guard
  // reads Bootup in DAXO. Frames at 0x680 and 0x780 give no line.
  const Case cases[] = {
      {"NMT",
       DISPLAY_CANOPEN,
       LINE_SENT,
       frame(0x000, {0x82, 0x00}),
       {"NMT, Node ID = 00, DLC = 2, Data (hex) = 82 00"}},
      {"PDO of DLC 0 has no data list",
       DISPLAY_CANOPEN,
       LINE_RECEIVED,
       frame(0x190, {}),
       {"PDO1-Tx, Node ID = 10, DLC = 0"}},
      {"time stamp",
       DISPLAY_DAXO,
       LINE_RECEIVED,
       frame(0x100, {1, 2, 3, 4, 5, 6}),
       {"Timestamp, Node ID = 00, DLC = 6, Data (hex) = 01 02 03 04 05 06"}},
      {"SYNC with a counter", DISPLAY_CANOPEN, LINE_RECEIVED, frame(0x080, {0x07}), {"SYNC"}},
      {"emergency of DLC 2 shows all eight bytes",
       DISPLAY_CANOPEN,
       LINE_RECEIVED,
       frame(0x085, {0x10, 0x81, 0x11, 1, 2, 3, 4, 5}, 0, 2),
       {"Emergency, Node ID = 05; Error Code 0x8110, Error register 0x11, Error Field 01 02 03 04 "
        "05"}},
      {"SDO of DLC 4: no list, detail reads bytes 4 to 7",
       DISPLAY_CANOPEN,
       LINE_RECEIVED,
       frame(0x590, {0x43, 0x00, 0x10, 0x00, 0x91, 0x01, 0x0f, 0x00}, 0, 4),
       {"SDO server, Node ID = 10, DLC = 4, Index = 1000, Sub-index = 00",
        "    #databytes 4: (0x000f0191)"}},
      {"initiate upload request: no detail",
       DISPLAY_CANOPEN,
       LINE_SENT,
       frame(0x605, {0x40, 0x26, 0x64, 0x01, 0, 0, 0, 0}),
       {"SDO client, Node ID = 05, DLC = 8, Index = 6426, Sub-index = 01, Data (hex) = 00 00 00 "
        "00"}},
      {"download reply s = 0: no detail",
       DISPLAY_CANOPEN,
       LINE_RECEIVED,
       frame(0x590, {0x60, 0x00, 0x10, 0x00, 0, 0, 0, 0}),
       {"SDO server, Node ID = 10, DLC = 8, Index = 1000, Sub-index = 00, Data (hex) = 00 00 00 "
        "00"}},
      {"client 0x21: size indicated, not expedited",
       DISPLAY_CANOPEN,
       LINE_SENT,
       frame(0x610, {0x21, 0x00, 0x20, 0x01, 0xfe, 0xff, 0xff, 0xff}),
       {"SDO client, Node ID = 10, DLC = 8, Index = 2000, Sub-index = 01, Data (hex) = fe ff ff ff",
        "    #databytes 4: -2 (fffffffe)"}},
      {"count 1 shows every significant digit",
       DISPLAY_CANOPEN,
       LINE_SENT,
       frame(0x610, {0x2f, 0x00, 0x20, 0x00, 0x05, 0x01, 0x00, 0x00}),
       {"SDO client, Node ID = 10, DLC = 8, Index = 2000, Sub-index = 00, Data (hex) = 05 01 00 00",
        "    #databytes 1: (0x105)"}},
      {"segment upload, server",
       DISPLAY_CANOPEN,
       LINE_RECEIVED,
       frame(0x590, {0x0b, 1, 2, 3, 4, 5, 6, 7}),
       {"SDO server, Node ID = 10, DLC = 8, Data (hex) = 04 05 06 07", "    Segment Upload"}},
      {"segment count, client",
       DISPLAY_CANOPEN,
       LINE_SENT,
       frame(0x610, {0x0b, 1, 2, 3, 4, 5, 6, 7}),
       {"SDO client, Node ID = 10, DLC = 8, Data (hex) = 04 05 06 07", "    #databytes 2"}},
      {"segment count, server class 0x20",
       DISPLAY_DAXO,
       LINE_RECEIVED,
       frame(0x590, {0x20, 0, 0, 0, 0, 0, 0, 0}),
       {"SDO server, Node ID = 10, DLC = 8, Data (hex) = 00 00 00 00", "    #databytes 7"}},
      {"segment upload, client class 0x60",
       DISPLAY_CANOPEN,
       LINE_SENT,
       frame(0x610, {0x60, 0, 0, 0, 0, 0, 0, 0}),
       {"SDO client, Node ID = 10, DLC = 8, Data (hex) = 00 00 00 00", "    Segment Upload"}},
      {"class 0xA0: no detail, no address",
       DISPLAY_CANOPEN,
       LINE_RECEIVED,
       frame(0x590, {0xa0, 0x00, 0x10, 0x00, 0, 0, 0, 0}, 0, 3),
       {"SDO server, Node ID = 10, DLC = 3"}},
      {"client abort",
       DISPLAY_CANOPEN,
       LINE_SENT,
       frame(0x610, {0x80, 0x00, 0x10, 0x00, 0x34, 0x12, 0x09, 0x08}),
       {"SDO client, Node ID = 10, DLC = 8, Index = 1000, Sub-index = 00, Data (hex) = 34 12 09 08",
        "    Abort Transfer, error: class=8, code=9, add=1234"}},
      {"DLC above 8 lists 8 bytes",
       DISPLAY_CANOPEN,
       LINE_RECEIVED,
       frame(0x181, {1, 2, 3, 4, 5, 6, 7, 8}, 0, 15),
       {"PDO1-Tx, Node ID = 01, DLC = 15, Data (hex) = 01 02 03 04 05 06 07 08"}},
      {"SDO of DLC above 8 lists bytes 4 to 7",
       DISPLAY_CANOPEN,
       LINE_RECEIVED,
       frame(0x590, {0x60, 0x00, 0x10, 0x00, 5, 6, 7, 8}, 0, 12),
       {"SDO server, Node ID = 10, DLC = 12, Index = 1000, Sub-index = 00, Data (hex) = 05 06 07 "
        "08"}},
      {"counts of DLC 3",
       DISPLAY_DAXO,
       LINE_RECEIVED,
       frame(0x281, {1, 0, 2}),
       {"- Node 01, channel 1 received; Data length is invalid!"}},
      {"voltage of DLC 8",
       DISPLAY_DAXO,
       LINE_RECEIVED,
       frame(0x381, {1, 0, 2, 3, 4, 5, 6, 7}),
       {"- Node 01, channel 1 received; Data length is invalid!"}},
      {"counts 0xffff",
       DISPLAY_DAXO,
       LINE_RECEIVED,
       frame(0x2ff, {200, 0, 0xff, 0xff}),
       {"- Node 7f, channel 200 received; ADC counts = 0xffff (65535)"}},
      {"voltage 0xffffffff",
       DISPLAY_DAXO,
       LINE_RECEIVED,
       frame(0x381, {0, 0, 0xff, 0xff, 0xff, 0xff}),
       {"- Node 01, channel 0 received; Voltage = 0xffffffff (-1\xC2\xB5V)"}},
      {"remote PDO2 request, CANopen",
       DISPLAY_CANOPEN,
       LINE_SENT,
       frame(0x285, {}, 1, 0),
       {"PDO2-Tx, Node ID = 05, DLC = 0"}},
      {"remote PDO3 request, DAXO",
       DISPLAY_DAXO,
       LINE_SENT,
       frame(0x385, {}, 1, 0),
       {"- Node 05, channel 0 received; Data length is invalid!"}},
      {"boot-up",
       DISPLAY_CANOPEN,
       LINE_RECEIVED,
       frame(0x705, {0x00}),
       {"Bootup, Node ID = 05, DLC = 1, Data (hex) = 00"}},
      {"heartbeat",
       DISPLAY_CANOPEN,
       LINE_RECEIVED,
       frame(0x705, {0x05}),
       {"Nodeguard, Node ID = 05, DLC = 1, Data (hex) = 05"}},
      {"received remote guard, CANopen",
       DISPLAY_CANOPEN,
       LINE_RECEIVED,
       remoteGuard,
       {"Nodeguard, Node ID = 05, DLC = 0"}},
      {"received remote guard, DAXO",
       DISPLAY_DAXO,
       LINE_RECEIVED,
       remoteGuard,
       {"Bootup, Node ID = 05, DLC = 0"}},
      {"sent guard, CANopen",
       DISPLAY_CANOPEN,
       LINE_SENT,
       remoteGuard,
       {"Nodeguard Request, Node ID = 05, DLC = 0"}},
      {"sent guard, DAXO",
       DISPLAY_DAXO,
       LINE_SENT,
       frame(0x705, {0x00}),
       {"Nodeguard Request, Node ID = 05, DLC = 1, Data (hex) = 00"}},
      {"680h, CANopen", DISPLAY_CANOPEN, LINE_RECEIVED, frame(0x685, {1, 2}), {}},
      {"780h, DAXO", DISPLAY_DAXO, LINE_SENT, frame(0x785, {1, 2}), {}},
  };
  for (const Case& c : cases) {
    // Each expected line takes the case's kind, so a case with no lines expects an empty result.
    std::vector<Line> want;
    for (const std::string& text : c.lines)
      want.push_back({text, c.kind});
    EXPECT_EQ(decode(c.msg, c.kind, c.format), want) << c.name;
  }
}

// Formats other than CANopen and DAXO, including the unnamed 3 and -1, print the frame raw: the id
// in hex, 0 for a data frame, the DLC, then every data byte.
TEST_F(DecoderTest, OtherFormatsGiveTheRawLineWithItsKind) {
  const CCanMessage msg = frame(0x590, {0x43, 0x00, 0x10, 0x00, 0x91, 0x01, 0x0f, 0x00});
  for (const int format : {int{DISPLAY_CAN_LAYER2}, 3, -1}) {
    EXPECT_EQ(decode(msg, LINE_SENT, format),
              (std::vector<Line>{{"590 0 8 43 00 10 00 91 01 0f 00", LINE_SENT}}))
        << format;
  }
}

// Both lines carry the same time. The second adds the date after the time because m_showDate is
// set between the two calls. SYNC with no data decodes to the bare word.
TEST_F(DecoderTest, TimePrefixCarriesTheDateWhileShowDateIsOn) {
  port_.m_displayFormat = DISPLAY_CANOPEN;
  const CCanMessage sync = frame(0x080, {});
  port_.displayMessage(&sync, LINE_SENT);
  port_.m_showDate = true;
  port_.displayMessage(&sync, LINE_SENT);
  EXPECT_EQ(view_.texts(),
            (std::vector<std::string>{"14:07:09.042 SYNC", "14:07:09.042 05.03.2024 SYNC"}));
}

// With m_view null, displayMessage draws nothing, and the detached recording view stays empty.
TEST_F(DecoderTest, NoViewNoLine) {
  port_.m_view = nullptr;
  port_.m_displayFormat = DISPLAY_CANOPEN;
  const CCanMessage msg = frame(0x185, {1});
  port_.displayMessage(&msg, LINE_RECEIVED);
  EXPECT_TRUE(view_.lines().empty());
}

}  // namespace
