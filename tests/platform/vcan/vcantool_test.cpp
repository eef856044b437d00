// The vcan tool: frame syntax, and the program run against a bus in use.
#include <cstdio>
#include <cstring>
#include <string>

#include "tests/platform/vcan/bus_fixture.h"
#include "tests/platform/vcan/raw_segment.h"
#include "tests/support/child_process.h"
#include "tools/vcan/frame_syntax.h"
#include "tools/vcan/label_text.h"

namespace vcan_test {
namespace {

// Each row pairs candump text with the fields parseFrame must give; `first` is data[0], which is
// expected to be 0 for empty and remote frames. An eight-digit id makes an extended frame, a digit
// after "R" sets a remote frame's dlc, and dots between byte pairs are accepted.
TEST(FrameSyntax, ParsesCandumpNotation) {
  struct Case {
    const char* text;
    std::uint32_t id;
    bool extended, remote;
    int dlc;
    std::uint8_t first;
  };
  const Case cases[] = {
      {"123#11223344", 0x123, false, false, 4, 0x11},
      {"7ff#", 0x7FF, false, false, 0, 0},
      {"12345678#aa", 0x12345678, true, false, 1, 0xAA},
      {"123#R", 0x123, false, true, 0, 0},
      {"123#R8", 0x123, false, true, 8, 0},
      {"000#01.02.03", 0, false, false, 3, 1},
      {"123#0102030405060708", 0x123, false, false, 8, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto frame = vcantool::parseFrame(c.text);
    // A failed parse returns from the whole test here, so the dereferences below never touch a
    // failed result; message() carries the parser's reason.
    ASSERT_TRUE(frame) << frame.message();
    EXPECT_EQ(frame->id, c.id);
    EXPECT_EQ(frame->extended, c.extended);
    EXPECT_EQ(frame->remote, c.remote);
    EXPECT_EQ(frame->dlc, c.dlc);
    EXPECT_EQ(frame->data[0], c.first);
  }
}

// Each text must fail with a non-empty reason: no '#', an id of two or four digits, a standard id
// above 7FF, an extended id above 1FFFFFFF, an odd count of hex digits, more than eight bytes, a
// remote dlc above 8 or not a digit, and non-hex characters.
TEST(FrameSyntax, RejectsMalformedFrames) {
  for (const char* text : {"", "123", "12#00", "1234#00", "800#", "3fffffff#", "xyz#00", "123#1",
                           "123#112", "123#0102030405060708090a", "123#R9", "123#Rx", "123#gg"}) {
    SCOPED_TRACE(text);
    auto frame = vcantool::parseFrame(text);
    EXPECT_FALSE(frame);
    EXPECT_FALSE(frame.message().empty());
  }
}

// A hex word with its top bit set comes back as the negative int32 of the same bits, a ninth hex
// digit is out of range, and trailing junk or empty text give nullopt.
TEST(FrameSyntax, StatusesAsDecimalOrHexWords) {
  EXPECT_EQ(vcantool::parseStatus("-13"), -13);
  EXPECT_EQ(vcantool::parseStatus("0xBFF62008"), static_cast<std::int32_t>(0xBFF62008u));
  EXPECT_EQ(vcantool::parseStatus("0x3FF62009"), 0x3FF62009);
  EXPECT_EQ(vcantool::parseStatus("0x1FFFFFFFF"), std::nullopt);
  EXPECT_EQ(vcantool::parseStatus("12abc"), std::nullopt);
  EXPECT_EQ(vcantool::parseStatus(""), std::nullopt);
}

// The time is in FILETIME ticks of 100 ns: the Unix epoch's tick count, plus one day at 10'000'000
// ticks a second, plus 1234567 ticks (0.1234567 s), which prints as .123456 because the last digit
// is cut off. A standard id shows as three hex digits and an extended one as eight. Flags are "-",
// "R", "X" or "E", the dlc is in brackets, and data bytes appear only for a frame that is not
// remote.
TEST(FrameSyntax, WatchLineShowsTimeIdFlagsAndData) {
  vcan::Frame frame = dataFrame(0x1A, {0x01, 0xFF});
  frame.time = 116444736000000000ull + 10'000'000ull * 86400 + 1234567;  // 1970-01-02
  EXPECT_EQ(vcantool::formatFrame(frame), "1970-01-02 00:00:00.123456  01A  -  [2]  01 FF");
  frame.remote = true;
  frame.extended = true;
  EXPECT_EQ(vcantool::formatFrame(frame), "1970-01-02 00:00:00.123456  0000001A  RX  [2]");
  vcan::Frame error;
  error.error = true;
  error.time = frame.time;
  EXPECT_EQ(vcantool::formatFrame(error), "1970-01-02 00:00:00.123456  ---  E  [0]");
}

// run() starts the vcantool binary as a child process, so the tool reaches the fixture's bus from
// another process.
class Tool : public BusFixture {
 protected:
  // Runs vcantool with `args`; returns its exit code and output (stdout+stderr).
  int run(const std::string& args, std::string* output = nullptr) {
    // The words of `args` become argv, with the program path put in front as argv[0].
    std::vector<std::string> argv = velnor_test::splitWords(args);
    argv.insert(argv.begin(), VCANTOOL_PATH);
    velnor_test::ProgramRun result = velnor_test::runCaptured(argv);
    if (output) {
      *output = std::move(result.output);
    }
    return result.code;
  }
};

// The peer is attached before the send so the frame waits in its queue; data[1] is 0xAD, the
// second byte of "DEAD".
TEST_F(Tool, SendPutsTheFrameOnTheBus) {
  auto port = peer(1);
  ASSERT_EQ(run("send 1 123#DEAD"), 0);
  vcan::Frame f;
  ASSERT_EQ(port->read(f, 5000), vcan::ReadResult::kFrame);
  EXPECT_EQ(f.id, 0x123u);
  EXPECT_EQ(f.dlc, 2);
  EXPECT_EQ(f.data[1], 0xAD);
}

// tx-full with --slot hits only port's slot, so other still writes. read-fail with count 1 leaves
// one fault that takeFault returns with the same bits. busoff with this process's pid shows on
// other. open-fail forever sets the bus-wide counter to kForever, and error-frames 2 queues two
// frames after the reset.
TEST_F(Tool, FaultsReachAParticipantOfAnotherProcess) {
  auto port = peer(1);
  auto other = peer(1);
  std::string out;
  ASSERT_EQ(run("fault 1 tx-full 2 --slot " + std::to_string(port->slot()), &out), 0) << out;
  EXPECT_EQ(port->write(dataFrame(1, {})), vcan::WriteResult::kTxQueueFull);
  EXPECT_EQ(other->write(dataFrame(1, {})), vcan::WriteResult::kOk) << "not targeted";
  ASSERT_EQ(run("fault 1 read-fail 0xBFF62008 1"), 0);
  EXPECT_EQ(port->takeFault(vcan::FaultKind::kReadFailure), static_cast<std::int32_t>(0xBFF62008u));
  ASSERT_EQ(run("fault 1 busoff --pid " + std::to_string(getpid())), 0);
  EXPECT_EQ(other->status().state, vcan::BusState::kBusOff);
  ASSERT_EQ(run("fault 1 open-fail -3 forever"), 0);
  EXPECT_EQ(port->bus()->openFaultsRemaining(), vcan::kForever);
  port->reset(true);
  ASSERT_EQ(run("fault 1 error-frames 2"), 0);
  EXPECT_EQ(port->status().rx_pending, 2u);
}

// Help and a bad command line both print the usage text; help exits 0, while a missing or unknown
// command exits 2.
TEST_F(Tool, HelpIsAnAnswerAndABadCommandLineARefusal) {
  const struct {
    const char* args;
    int status;
  } cases[] = {{"--help", 0}, {"-h", 0}, {"", 2}, {"frobnicate 1", 2}};
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(run(c.args, &out), c.status) << c.args;
    EXPECT_NE(out.find("usage: vcantool watch BUS"), std::string::npos) << c.args << "\n" << out;
  }
}

// The status output counts the participants and lists the peer's label.
TEST_F(Tool, StatusListsParticipants) {
  auto port = peer(1);
  std::string out;
  ASSERT_EQ(run("status 1", &out), 0);
  EXPECT_NE(out.find("1 participant(s)"), std::string::npos) << out;
  EXPECT_NE(out.find("test peer"), std::string::npos) << out;
}

// escapeLabel keeps printable ASCII and writes any other byte (control, DEL, 0x80 and above) as \x
// and two lowercase hex digits. Backslashes are doubled so a literal "\x41" stays distinct from an
// escape. Multibyte UTF-8 is escaped byte by byte, so even a C1 control sent as UTF-8 never
// reaches the terminal raw.
TEST(LabelText, ControlBytesEscapesAndBackslashesComeOutEscaped) {
  const struct {
    // A std::string rather than a C string, so a label with an embedded NUL keeps its full length
    // of 8.
    std::string label;
    const char* shown;
  } cases[] = {
      {"plain label 0-9", "plain label 0-9"},
      {"\x1b[2J", "\\x1b[2J"},
      {"a\nb\tc\rd", "a\\x0ab\\x09c\\x0dd"},
      {"back\\slash", "back\\\\slash"},
      {"\\x41", "\\\\x41"},  // a literal "\x41" stays apart from an escape
      {std::string("nul\0del\x7f", 8), "nul\\x00del\\x7f"},
      {"\xc2\x9b"
       "2J \xe4",
       "\\xc2\\x9b2J \\xe4"},  // a C1 CSI as UTF-8, a cut character
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(vcantool::escapeLabel(c.label), c.shown);
  }
}

// A label with ESC, a newline and a backslash, set by this process, shows escaped on its own
// indented line of the status output.
TEST_F(Tool, StatusShowsALabelWithControlBytesEscaped) {
  vcan::AttachOptions options;
  options.label = "x\x1b[2J\nnext\\end";
  auto b = bus(1);
  ASSERT_TRUE(b);
  auto port = b->attach(options);
  ASSERT_TRUE(port);
  std::string out;
  ASSERT_EQ(run("status 1", &out), 0) << out;
  EXPECT_NE(out.find("  x\\x1b[2J\\x0anext\\\\end\n"), std::string::npos) << out;
  EXPECT_EQ(out.find('\x1b'), std::string::npos) << "no escape byte reaches the terminal";
  EXPECT_EQ(out.find("\nnext"), std::string::npos) << "the label stays on its line";
}

// Bus 5 is not used by the fixture; openExisting still finds its segment missing after the status
// run, so status only opens and never creates.
TEST_F(Tool, StatusOfAnUnusedBusCreatesNothing) {
  std::string out;
  ASSERT_EQ(run("status 5", &out), 0) << out;
  EXPECT_NE(out.find("no segment"), std::string::npos) << out;
  std::string error;
  bool missing = false;
  EXPECT_FALSE(vcan::Bus::openExisting(5, &error, &missing));
  EXPECT_TRUE(missing) << "a query never creates a segment";
}

// "010" is read as decimal ten, not octal eight, and a 0x prefix is refused with a non-zero exit.
TEST_F(Tool, BusNumbersAreDecimal) {
  auto ten = peer(10);
  std::string out;
  ASSERT_EQ(run("status 010", &out), 0) << out;
  EXPECT_NE(out.find("bus 10: 1 participant(s)"), std::string::npos) << out;
  EXPECT_NE(run("status 0x1", &out), 0);
}

// remove refuses with exit 1 while a participant is attached, and the bus keeps working. Once the
// lock word is left held, the tool treats the segment as unusable and removes it; a second remove
// then finds no segment.
TEST_F(Tool, RemoveTakesOnlyASegmentNobodyCanUse) {
  auto port = peer(1);
  std::string out;
  EXPECT_EQ(run("remove 1", &out), 1);
  EXPECT_NE(out.find("in use by 1 participant(s)"), std::string::npos) << out;
  EXPECT_EQ(port->write(dataFrame(1, {})), vcan::WriteResult::kNoAck) << "bus untouched";
  {
    // The block scope ends RawSegment before the tool runs.
    RawSegment raw(1);
    ASSERT_TRUE(raw);
    std::uint32_t init = 1;  // a lock that stays taken: nobody can use the bus
    // memcpy writes the four bytes into the lock field whatever its declared type.
    std::memcpy(&raw->lock, &init, 4);
  }
  ASSERT_EQ(run("remove 1", &out), 0) << out;
  EXPECT_NE(out.find("removed bus segment"), std::string::npos) << out;
  EXPECT_EQ(run("remove 1", &out), 1);
  EXPECT_NE(out.find("no segment"), std::string::npos) << out;
}

// popen gives the watcher's stdout line by line. The peer attaches only after the "watching" line,
// so the watcher already listens when the frames go out. --count 2 makes the tool end after two
// frames, so pclose returns 0.
TEST_F(Tool, WatchPrintsOneLinePerFrame) {
  std::string command = std::string(VCANTOOL_PATH) + " watch 1 --count 2";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_TRUE(pipe);
  char line[256];
  // The first line tells that the watcher is attached.
  ASSERT_TRUE(std::fgets(line, sizeof line, pipe));
  // rfind from position 0 tests for a prefix.
  EXPECT_EQ(std::string(line).rfind("watching bus 1", 0), 0u) << line;
  auto port = peer(1);
  EXPECT_EQ(port->write(dataFrame(0x701, {0x05})), vcan::WriteResult::kNoAck)
      << "a watcher only listens";
  vcan::Frame remote;
  remote.id = 0x123;
  remote.remote = true;
  port->write(remote);
  ASSERT_TRUE(std::fgets(line, sizeof line, pipe));
  EXPECT_NE(std::string(line).find("  701  -  [1]  05\n"), std::string::npos) << line;
  ASSERT_TRUE(std::fgets(line, sizeof line, pipe));
  EXPECT_NE(std::string(line).find("  123  R  [0]\n"), std::string::npos) << line;
  EXPECT_EQ(pclose(pipe), 0);
}

// Each malformed command line exits 2 with its reason and the usage text.
TEST_F(Tool, BadUsageSaysWhy) {
  struct Case {
    const char* args;
    const char* message;
  };
  const Case cases[] = {
      {"", "missing command"},
      {"frobnicate 0", "unknown command"},
      {"send", "needs a bus number"},
      {"send x 123#00", "not a number"},
      {"send 1 123#0", "pairs of hex digits"},
      {"fault 1 melt", "unknown fault kind"},
      {"fault 1 read-fail 5", "STATUS COUNT"},
      {"fault 1 tx-full many", "COUNT"},
      {"fault 1 passive --slot 99", "slot 0..15"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    std::string out;
    EXPECT_EQ(run(c.args, &out), 2);
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
    EXPECT_NE(out.find("usage: vcantool"), std::string::npos);
  }
  std::string out;
  // A well-formed fault that matches no participant exits 1, not 2.
  EXPECT_EQ(run("fault 1 passive", &out), 1) << "no participant to hit";
  EXPECT_NE(out.find("no participant matched"), std::string::npos) << out;
}

}  // namespace
}  // namespace vcan_test
