// The front end's command line, number prompt, menu and one-key commands,
// and the send path and sink texts, with a fake server behind them.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "console_tool/can_call_back.h"
#include "console_tool/console_input.h"
#include "console_tool/console_output.h"
#include "console_tool/console_state.h"
#include "console_tool/front_end.h"
#include "console_tool/log_output.h"
#include "console_tool/server_connection.h"
#include "tests/console_tool/expected_text.h"
#include "tests/console_tool/test_support.h"

namespace {

// One row of the command-line table: the argument vector, whether parseArguments accepts it, and
// the bus name and parameter string it must then return.
struct ArgsCase {
  std::vector<const char*> args;
  bool ok;
  std::string name;
  std::string parameters;
};

TEST(ParseArguments, BusNameAndParameterString) {
  // "KVCANserver+:" is 13 characters, so 115 zeros make a 128-character name, which is refused,
  // and 114 zeros make a 127-character name, which is accepted.
  const std::string long_name = "KVCANserver+:" + std::string(115, '0');  // 128 characters
  const std::string name_127 = "KVCANserver+:" + std::string(114, '0');
  const std::string param_64(63, '1');
  // Given parameters are joined with a blank after each one, while the default "125000" has none.
  // So 63 + 1 + 62 + 1 = 127 characters passes in the last row.
  const ArgsCase cases[] = {
      {{"kestrune"}, true, "KVCANserver:0", "125000"},
      {{"kestrune", "NICANserver+:can1", "125000"}, true, "NICANserver+:can1", "125000 "},
      {{"kestrune", "KVCANserver+:0", "250000", "1"}, true, "KVCANserver+:0", "250000 1 "},
      {{"kestrune", name_127.c_str()}, true, name_127, "125000"},
      {{"kestrune", "KVCANserver+"}, false, "", ""},
      {{"kestrune", "--help"}, false, "", ""},
      {{"kestrune", "-h"}, false, "", ""},
      {{"kestrune", long_name.c_str()}, false, "", ""},
      // 64 + 64 = 128 characters with the blanks: one too many.
      {{"kestrune", "KVCANserver+:0", param_64.c_str(), param_64.c_str()}, false, "", ""},
      {{"kestrune", "KVCANserver+:0", param_64.c_str(),
        "12345678901234567890123456789012345678901234567890123456789012"},
       true,
       "KVCANserver+:0",
       param_64 + " 12345678901234567890123456789012345678901234567890123456789012 "},
  };
  for (const auto& c : cases) {
    std::string name, parameters;
    // Stdout is captured for every row, so an accepted vector must print nothing at all, and a
    // refused one must print the usage.
    testing::internal::CaptureStdout();
    const bool ok =
        parseArguments(static_cast<int>(c.args.size()), c.args.data(), name, parameters);
    const std::string out = testing::internal::GetCapturedStdout();
    // The last argument labels a failing row.
    EXPECT_EQ(ok, c.ok) << c.args.back();
    if (c.ok) {
      EXPECT_EQ(name, c.name);
      EXPECT_EQ(parameters, c.parameters);
      EXPECT_EQ(out, "");
    } else {
      // A refusal shows the usage: the bus name's form, its default and
      // the parameters.
      EXPECT_NE(out.find("usage: kestrune [ProgID:channel [bus parameters...]]\n"),
                std::string::npos)
          << out;
      EXPECT_NE(out.find("default KVCANserver:0"), std::string::npos) << out;
      EXPECT_NE(out.find("must be registered"), std::string::npos) << out;
    }
  }
}

class FrontEnd : public testing::Test {
 protected:
  // The front end works on global state (server, bus name, node, MultiSend, debug flag, counter).
  // Each test starts from these values, and the fake server stands in for the real connection.
  void SetUp() override {
    server = &fake_;
    busName = "KVCANserver+:0";
    busParameters = "125000";
    nodeId = 16;
    multiSend = 1;
    showOutgoing = false;
    rxCount = 0;
  }
  void TearDown() override {
    // Globals are cleared so that no later test reaches this fixture's input or fake server after
    // they are destroyed.
    setLineInput(nullptr);
    server = nullptr;
    // The log globals are reset under logLock, and the log writer is stopped before the file is
    // closed.
    std::lock_guard lock(logLock);
    if (logFile) {
      stopLogOutput();  // the writer writes to the file's descriptor
      std::fclose(logFile);
    }
    logFile = nullptr;
    loggingOn = false;
  }
  // Each call installs a fresh StringLineInput as the keyboard and runs one key through handleKey.
  // The input is kept in input_ until the next call, so a test can inspect what was left unread
  // with rest().
  std::string key(char c, const std::string& typed = "") {
    input_ = std::make_unique<StringLineInput>(typed);
    setLineInput(input_.get());
    testing::internal::CaptureStdout();
    handleKey(c);
    return testing::internal::GetCapturedStdout();
  }
  std::string tempPath(const char* leaf) {
    // The process id in the name keeps test processes that run at the same time from sharing one
    // file.
    return testing::TempDir() + "kestrune-" + std::to_string(getpid()) + "-" + leaf;
  }
  static std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  FakeServer fake_;
  std::unique_ptr<StringLineInput> input_;
};

TEST_F(FrontEnd, AskIntegerRepeatsOutOfRangeAndGivesUpOnNonNumbers) {
  // 30 is above 25 and 0 is below 1, so the prompt is printed again for each, and 7 is accepted.
  // The newline after 7 is not consumed.
  EXPECT_EQ(key('M', "30\n0\n7\n"),
            "MultiSend (1..25): MultiSend (1..25): MultiSend (1..25): "
            "MultiSend set to 7 (every message is sent 7 times)\n");
  EXPECT_EQ(multiSend, 7);
  EXPECT_EQ(input_->rest(), "\n");
  // A line that is not a number, "q" here, gives up without another prompt. The whole line
  // including its newline is consumed, leaving "x".
  EXPECT_EQ(key('M', "q\nx"), "MultiSend (1..25): MultiSend unchanged\n");
  EXPECT_EQ(multiSend, 7);
  EXPECT_EQ(input_->rest(), "x");
  EXPECT_EQ(key('M', ""), "MultiSend (1..25): MultiSend unchanged\n") << "end of input";
}

TEST_F(FrontEnd, NodeNumberTakes200) {
  EXPECT_EQ(key('N', "200\n"), "Node number (0..255): NodeID set to 200\n");
  EXPECT_EQ(nodeId, 200);
  // 256 exceeds the 0..255 range and repeats the prompt, then "abc" gives up, so the node stays at
  // 200.
  EXPECT_EQ(key('N', "256\nabc\n"),
            "Node number (0..255): Node number (0..255): NodeID unchanged\n");
  EXPECT_EQ(nodeId, 200);
}

TEST_F(FrontEnd, MenuBannerAndStatusLine) {
  // The status line after the menu reports the node, this counter and MultiSend.
  rxCount = 3;
  EXPECT_EQ(key('m'), std::string(kestrune_text::kMenu) +
                          "(NodeID=16, #Received messages: 3; MultiSend=1)\n");
}

TEST_F(FrontEnd, KeysWithoutServiceOrCommandAreIgnored) {
  // None of these keys selects a service or a command, so each produces no output.
  for (char c : {'A', 'B', 'C', 'x', 'z', 'd', '!', '\n', '\x7f'}) {
    EXPECT_EQ(key(c), "") << c;
  }
  // A byte above 0x7F, negative if char is signed, is ignored as well, and nothing reaches the
  // server.
  EXPECT_EQ(key(static_cast<char>(0xE0)), "");
  EXPECT_TRUE(fake_.sent.empty());
  // A carriage return prints only a newline.
  EXPECT_EQ(key('\r'), "\n");
}

TEST_F(FrontEnd, InvalidServiceInputIsReported) {
  // Key '0' selects the NMT service, whose five options give the range 0..4. Only the text from
  // the option prompt on is compared.
  const std::string out = key('0', "q\n");
  EXPECT_EQ(out.substr(out.find("Select (")), "Select (0..4): ###Invalid input\n");
}

TEST_F(FrontEnd, DebugModeEchoesOutgoingFrames) {
  EXPECT_EQ(key('D'), "Debug mode: ON\n");
  testing::internal::CaptureStdout();
  // The node part 0x10 is ORed with the function codes 0x600 and 0x700, giving the COB values 610
  // and 710 in the echo.
  const std::uint8_t data[8] = {0x40, 0x00, 0x10, 0x00, 0, 0, 0, 0};
  sendFrame(0x10, 0x600, 0, 8, data);
  sendFrame(0x10, 0x700, 1, 0, data);
  // The data line is printed only for the frame with data. The zero-length remote frame shows just
  // its header.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "=> Send: COB=610, dlc=8, remote=0\n"
            "   data (hex): 40 00 10 00 00 00 00 00 \n"
            "\n"
            "=> Send: COB=710, dlc=0, remote=1\n"
            "\n");
  EXPECT_EQ(key('D'), "Debug mode: OFF\n");
  // Echoing does not replace sending: both frames still reach the fake server.
  ASSERT_EQ(fake_.sent.size(), 2u);
  EXPECT_TRUE(fake_.sent[1].remote);
}

TEST_F(FrontEnd, LogFileOpensOnceAndRefusedSendsAreLogged) {
  const std::string path = tempPath("log.txt");
  // With no log open, 'S' prints nothing.
  EXPECT_EQ(key('S'), "") << "no log open: nothing";
  EXPECT_EQ(key('l', path + "\n"), "Input a log file name->");
  EXPECT_EQ(logFileName, path);
  EXPECT_TRUE(loggingOn);
  // A second 'l' while a file is open is refused and keeps the first file name.
  EXPECT_EQ(key('l', "other\n"), " The log file is open! Close first\n");

  // The fake now refuses writes, so the next send is recorded in the log with the returned code.
  // That code is S_FALSE, which is 1.
  fake_.result = S_FALSE;
  testing::internal::CaptureStdout();
  const std::uint8_t data[1] = {0};
  sendFrame(0, 0x080, 0, 0, data);
  // A received frame goes to the log and not to the console.
  CCanCallBack sinkObject;
  const unsigned char msg[8] = {0x43, 0x00, 0x10, 0x00, 0x92, 0x01, 0x00, 0x00};
  const FILETIME at = fileTimeUtc(2026, 12, 14, 9, 5, 3, 45);
  // The log line traced: time 9:5:3.45 and date 14.12.2026 without zero padding, COB 590, node
  // 0x590 & 0x7F = 10 in hex, length 8, then each byte in hex without padding.
  sinkObject.FireOnChange("KVCANserver+:0", 0x590, 0, 8, msg, &at);
  // The console writer is flushed so that the empty stdout check sees everything it would have
  // printed.
  flushConsoleOutput();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

  EXPECT_EQ(key('S'), "");
  EXPECT_FALSE(loggingOn);
  // The file is read only after 'S' has stopped logging, so both lines are in it.
  EXPECT_EQ(readFile(path), "###ncWrite: 1\n9:5:3.45 14.12.2026 590 10 8 43 0 10 0 92 1 0 0\n");
  std::remove(path.c_str());
}

TEST_F(FrontEnd, LogFileNameThatCannotBeOpenedOrIsTooLong) {
  const std::string missing = tempPath("no/such/dir/log.txt");
  // A path inside a directory that does not exist cannot be opened, so logging stays off.
  EXPECT_EQ(key('l', missing + "\n"),
            "Input a log file name->Could not open the file " + missing + "\n");
  EXPECT_FALSE(loggingOn);
  // A 256-character name is refused for its length, and no file is opened.
  const std::string out = key('l', std::string(256, 'y') + "\n");
  EXPECT_NE(out.find("longer than 255"), std::string::npos) << out;
  EXPECT_FALSE(loggingOn);
  EXPECT_EQ(logFile, nullptr);
}

TEST_F(FrontEnd, InitialiseResetsTheCounter) {
  rxCount = 9;
  // The interface is created from the bus name and the parameters, and the counter of received
  // messages is reset.
  EXPECT_EQ(key('i'),
            "Initializing CAN-interface KVCANserver+:0...\nBitrate = 125000 Bit/s\n...done\n");
  EXPECT_EQ(rxCount.load(), 0);
  // The fake records each create as "name|parameters".
  EXPECT_EQ(fake_.created, (std::vector<std::string>{"KVCANserver+:0|125000"}));
}

TEST_F(FrontEnd, InitialiseFailureEndsWithMinusOne) {
  fake_.createResult = S_FALSE;
  // EXPECT_EXIT runs the key in a child process. The exit status keeps only the low 8 bits, so an
  // exit with -1 is seen as 255.
  EXPECT_EXIT(handleKey('i'), testing::ExitedWithCode(255),
              "");  // "Cannot open the bus" goes to stdout
}

TEST_F(FrontEnd, ScanStartsOnce) {
  // scanActive is a global, so it is cleared before the test and again after it.
  scanActive = false;
  EXPECT_EQ(key('s'), "\nStart of node scan (SDO-read Object 1000)...\n\n");
  // While a scan runs, a second 's' neither prints nor restarts it.
  EXPECT_EQ(key('s'), "");
  EXPECT_TRUE(scanActive);
  scanActive = false;
}

TEST_F(FrontEnd, BitrateNotANumber) {
  EXPECT_EQ(key('R', "q\n"), "Bitrate (10..1000): Bitrate unchanged\n");
  // A bitrate line that is not a number leaves the existing server object in place with a single
  // reference.
  EXPECT_EQ(fake_.references(), 1u) << "the server is kept";
}

// The sink tests reuse the front-end fixture's globals and fake server.
class Sink : public FrontEnd {};

TEST_F(Sink, FrameRecordCopiesAllEightBytesAndBitZeroOfTheFlag) {
  CCanCallBack sinkObject;
  const unsigned char msg[8] = {0x80, 0x00, 0x10, 0x00, 0x00, 0x00, 0x02, 0x06};
  const FILETIME at = fileTimeUtc(2026, 12, 14, 9, 5, 3, 45);
  testing::internal::CaptureStdout();
  // Flag 3 has bit zero set, which the line shows as "RTR". COB 0x590 splits into base 0x590 &
  // ~0x7F = 0x580, named SDOserver, and node 0x10 = 16.
  EXPECT_EQ(sinkObject.FireOnChange("KVCANserver+:0", 0x590, 3, 8, msg, &at), S_OK);
  flushConsoleOutput();  // the console writer's text, all of it
  const std::string out = testing::internal::GetCapturedStdout();
  // Unlike the log, the console time is zero-padded to 09:05:03:045. All eight bytes are printed.
  EXPECT_EQ(out,
            "=> Recvd msg# 1: RTR COB=SDOserver (580), NodeID=16,  at 09:05:03:045\n"
            "   DLC=8, data(hex): 80 00 10 00 00 00 02 06 \n\n");
  EXPECT_EQ(rxCount.load(), 1);
}

TEST_F(Sink, BusStateAndErrorLines) {
  CCanCallBack sinkObject;
  const FILETIME at{};
  testing::internal::CaptureStdout();
  // State 1 prints the hard-error line, and state 0 prints the bus name directly followed by the
  // OK text.
  sinkObject.FireOnState("KVCANserver+:0", 1, &at);
  sinkObject.FireOnState("KVCANserver+:0", 0, &at);
  sinkObject.FireOnError("KVCANserver+:0", -13, &at);
  // With this set, the fake supplies no text for the error code, and the line falls back to "(no
  // error text)".
  fake_.withoutText = true;
  sinkObject.FireOnError("KVCANserver+:0", 0, &at);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Hard Error on the bus - KVCANserver+:0\n"
            "KVCANserver+:0The bus is OK; \n"
            "KVCANserver+:0 -13 text of the status\n"
            "KVCANserver+:0 0 (no error text)\n");
  // The fake's lastError is 0 after the checks, the code passed in the last error callback.
  EXPECT_EQ(fake_.lastError, 0);
}

TEST_F(Sink, AnswersOnlyItsInterfaces) {
  CCanCallBack* sinkObject = new CCanCallBack;
  // The one AddRef here is balanced by the final Release. Each successful QueryInterface adds a
  // reference that the test releases at once.
  sinkObject->AddRef();
  void* p = nullptr;
  EXPECT_EQ(sinkObject->QueryInterface(IID_ICanCallBack, &p), S_OK);
  EXPECT_EQ(p, static_cast<ICanCallBack*>(sinkObject));
  static_cast<IUnknown*>(p)->Release();
  EXPECT_EQ(sinkObject->QueryInterface(IID_IUnknown, &p), S_OK);
  static_cast<IUnknown*>(p)->Release();
  // An interface the sink does not implement gives E_NOINTERFACE and sets the out pointer to null.
  EXPECT_EQ(sinkObject->QueryInterface(IID_IConnectionPoint, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  // After the Releases that balance the AddRef and both successful queries, the final Release
  // returns a count of 0.
  EXPECT_EQ(sinkObject->Release(), 0u);
}

}  // namespace
