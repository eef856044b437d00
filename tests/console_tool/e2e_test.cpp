// End-to-end: the real kestrune program on a pseudo-terminal, against the
// simulated board on a private virtual bus, through the real servers.
#include <sys/stat.h>

#include "tests/console_tool/e2e_fixture.h"

namespace {

using namespace kestrune_e2e;

// While running, the tool holds the pseudo-terminal with echo and canonical mode off, so each key
// acts alone; quitWithZero then checks that both come back on.
TEST_F(KestruneE2E, StartsInRawModeAndQuitsWithZero) {
  PtySession& s = startAndCheck();
  const termios t = s.terminalSettings();
  EXPECT_FALSE(t.c_lflag & ECHO) << "keys are not echoed";
  EXPECT_FALSE(t.c_lflag & ICANON) << "keys act without Enter";
  s.type("?");
  // The ? key reprints only the menu: the part of kMenu from the second newline before "===> MENU"
  // onward, so the expected text begins with one blank line and leaves out whatever kMenu holds
  // before it.
  const std::string menu = std::string(kMenu).substr(std::string(kMenu).find("\n\n===> MENU") + 1);
  EXPECT_EQ(s.expect("c (PDO4-Rx...)\n\n"), menu);
  quitWithZero();
}

TEST_F(KestruneE2E, SdoReadOfDeviceTypeFromNode16) {
  PtySession& s = startAndCheck();
  s.type("2");
  EXPECT_EQ(s.expect("Select (0..8): "), kSdoOptionsNode16);
  // Terminal echo is off, so the tool echoes each answer itself: "0\n" comes before the next
  // prompt, followed by the line naming the service.
  s.type("0\r");
  EXPECT_EQ(s.expect("OD-index  (0..ffff): "),
            "0\nread : SDO Upload Request...\n\tOD-index  (0..ffff): ");
  s.type("1000\r");
  EXPECT_EQ(s.expect("OD-subindex (0..ff): "), "1000\n\tOD-subindex (0..ff): ");
  s.type("0\r");

  // The request goes to 0x600 + 16 as an 8-byte data frame: command 0x40 (initiate upload), index
  // 0x1000 low byte first, subindex 0, and the rest zero.
  const auto frames = toolFramesUntil(0x610);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_FALSE(frames[0].remote);
  ASSERT_EQ(frames[0].dlc, 8);
  const std::uint8_t request[8] = {0x40, 0x00, 0x10, 0x00, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(frames[0].data, request, 8), 0);

  // Nothing is printed between the echoed subindex and the board's reply. The reply is message 1
  // because the fixture starts the tool after the board's boot-up frame.
  const std::string reply = s.expect("\n\n=> Recvd msg# 1");
  EXPECT_EQ(reply, "0\n\n=> Recvd msg# 1");
  // maskTimes replaces the time with TIME, so the reply can be compared against expectedReadReply,
  // which reads the board's device type.
  EXPECT_EQ(maskTimes("=> Recvd msg# 1" + s.expect(")\n\n")), expectedReadReply(1));
  s.type("m");
  s.expect("(NodeID=16, #Received messages: 1; MultiSend=1)\n");
  quitWithZero();
}

TEST_F(KestruneE2E, SegmentedDownloadTogglesAndInitiateResets) {
  PtySession& s = startAndCheck();
  // Each segment is its own command: option 6 asks for one data byte and the last-segment flag,
  // and the blank line that follows marks that the frame has gone.
  auto segment = [&](const char* data, const char* last) {
    s.type("2");
    answer("Select (0..8): ", "6");
    answer("\tOD-data (0..ff): ", data);
    answer("\tLast segment (0..1): ", last);
    s.expect("\n\n");
  };
  s.type("2");
  answer("Select (0..8): ", "5");
  answer("OD-index   (0..ffff): ", "2000");
  answer("OD-subindex  (0..ff): ", "1");
  // A byte-counter on the initiate request gives command 0x21: initiate download with size
  // indicated.
  answer("byte-counter (0..ffffffff): ", "3");
  segment("41", "0");
  segment("42", "0");
  segment("43", "1");
  s.type("2");
  answer("Select (0..8): ", "5");
  answer("OD-index   (0..ffff): ", "2000");
  answer("OD-subindex  (0..ff): ", "1");
  answer("byte-counter (0..ffffffff): ", "1");
  segment("44", "0");
  s.type("3");  // a node-guarding request marks the end
  const auto frames = toolFramesUntil(0x710);
  std::vector<int> commands;
  for (const auto& f : frames) {
    if (f.id == 0x610)
      commands.push_back(f.data[0]);
  }
  // Each segment command has bits 3..1 = 6 (one data byte), bit 4 as the toggle and bit 0 as the
  // last flag. So 0x0C, 0x1C and 0x0D alternate the toggle 0, 1, 0. After the second initiate, the
  // first segment is 0x0C again, so an initiate resets the toggle.
  EXPECT_EQ(commands, (std::vector<int>{0x21, 0x0C, 0x1C, 0x0D, 0x21, 0x0C}));
  EXPECT_EQ(frames[3].data[1], 0x43);
  // frames[3] is the last segment of the first transfer: its data byte 0x43 is followed by the 1
  // typed at the Last segment prompt, not by a zero.
  EXPECT_EQ(frames[3].data[2], 0x01) << "the typed Last segment byte stays";
  quitWithZero();
}

// MultiSend 3 makes one SYNC key send three identical 0x080 frames of length 0. After it is set
// back to 1, the node-guarding request goes out once, giving four tool frames in all.
TEST_F(KestruneE2E, MultiSendRepeatsEveryFrame) {
  PtySession& s = startAndCheck();
  s.type("M");
  answer("MultiSend (1..25): ", "3");
  s.expect("MultiSend set to 3 (every message is sent 3 times)\n");
  s.type("1");
  s.expect("send SYNC...\n\n");
  s.type("M");
  answer("MultiSend (1..25): ", "1");
  s.expect("MultiSend set to 1 (every message is sent 1 times)\n");
  s.type("3");
  const auto frames = toolFramesUntil(0x710);
  ASSERT_EQ(frames.size(), 4u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(frames[i].id, 0x080u);
    EXPECT_EQ(frames[i].dlc, 0);
  }
  EXPECT_TRUE(frames[3].remote);
  quitWithZero();
}

// Node 200 lies beyond the 7-bit node range, and 0x700 | 200 is 0x7C8, the identifier the spy must
// see as a remote frame. No node answers there, so the received count stays 0.
TEST_F(KestruneE2E, NodeNumber200IsOredIntoTheIdentifier) {
  PtySession& s = startAndCheck();
  s.type("N");
  answer("Node number (0..255): ", "200");
  EXPECT_EQ(s.expect("NodeID set to 200\n"), "200\nNodeID set to 200\n");
  s.type("3");
  s.expect("send NODEGUARD...\n\n");
  s.type("m");
  s.expect("(NodeID=200, #Received messages: 0; MultiSend=1)\n");
  const auto frames = toolFramesUntil(0x700 | 200);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_TRUE(frames[0].remote);
  quitWithZero();
}

TEST_F(KestruneE2E, ScanSends128RequestsAndEndsOnce) {
  PtySession& s = startAndCheck();
  // Two s keys are typed, yet the scan prints one start line and, as counted below over the whole
  // output, exactly one end line.
  s.type("ss");
  EXPECT_EQ(s.expect("...\n\n"), "\nStart of node scan (SDO-read Object 1000)...\n\n");
  s.expect("End of CANopen-node scan\n");
  s.type("3");
  const auto frames = toolFramesUntil(0x710);
  // The tool sends 128 upload requests for object 1000h, to 0x600 + n for n from 0 to 127, and the
  // node-guarding request follows as the 129th frame.
  ASSERT_EQ(frames.size(), 129u);
  for (int n = 0; n < 128; ++n) {
    EXPECT_EQ(frames[n].id, 0x600u + n);
    EXPECT_EQ(frames[n].data[0], 0x40);
    EXPECT_EQ(frames[n].data[1], 0x00);
    EXPECT_EQ(frames[n].data[2], 0x10);
  }
  s.type("m");
  s.expect("#Received messages: ");
  const std::string out = s.output();
  // Node 16 on the board answers its request, so its reply is among the frames shown.
  EXPECT_NE(out.find("COB=SDOserver (580), NodeID=16, "), std::string::npos);
  std::size_t ends = 0;
  for (std::size_t p = out.find("End of CANopen-node scan"); p != std::string::npos;
       p = out.find("End of CANopen-node scan", p + 1)) {
    ++ends;
  }
  EXPECT_EQ(ends, 1u);
  quitWithZero();
}

// In debug mode each service prints the selected service with its function code and node in hex.
// Each outgoing frame prints an "=> Send:" line with its hex identifier, length and remote flag,
// and frames with data add a hex data line, as the SDO read shows.
TEST_F(KestruneE2E, DebugModeEchoesOutgoingFrames) {
  PtySession& s = startAndCheck();
  s.type("D");
  s.expect("Debug mode: ON\n");
  s.type("1");
  EXPECT_EQ(s.expect("remote=0\n\n"),
            "==> Selected Service: SYNC (0x80), NodeID=16 (0x10)\nsend SYNC...\n\n"
            "=> Send: COB=80, dlc=0, remote=0\n\n");
  s.type("3");
  EXPECT_EQ(s.expect("remote=1\n\n"),
            "==> Selected Service: NODEGUARD (0x700), NodeID=16 (0x10)\nsend NODEGUARD...\n\n"
            "=> Send: COB=710, dlc=0, remote=1\n\n");
  // The board's answer is shown whole before the next request is checked.
  s.expect("COB=NODEGUARD (700), NodeID=16, ");
  s.expect("\n\n");
  sdoRead("1000");
  s.expect("0\n\n=> Send: COB=610, dlc=8, remote=0\n   data (hex): 40 00 10 00 00 00 00 00 \n\n");
  s.type("D");
  s.expect("Debug mode: OFF\n");
  quitWithZero();
}

TEST_F(KestruneE2E, LoggingWritesLinesAndRefusedSends) {
  PtySession& s = startAndCheck();
  // The file already holds a line, which must be gone once the tool opens it, so opening
  // truncates.
  const std::string path = environment_->folder() + "/kestrune.log";
  {
    std::ofstream old(path);
    old << "a line from before\n";
  }
  s.type("l");
  answer("Input a log file name->", path);
  s.expect(path + "\n");
  // A second l while the log is open is refused.
  s.type("l");
  s.expect(" The log file is open! Close first\n");
  sdoRead("1000");
  s.expect("0\n\n");
  // The reply is logged, not shown; the status line tells when it came.
  ASSERT_TRUE(waitReceived(1));
  // The tool's next write fails (the server tries twice on a full queue):
  // the server refuses the send and reports the status; the next write
  // clears it again.
  ASSERT_EQ(bus_->inject(vcan::Target::pid(s.pid()), vcan::FaultKind::kTxQueueFull, 2), 1);
  // This SYNC meets the injected full queue; the status line after it has the form "KVCANserver+:0
  // -N text", with a negative status.
  s.type("1");
  s.expect("send SYNC...\n\n");
  const std::string failed = s.expect("\n");
  EXPECT_TRUE(std::regex_match(failed, std::regex("KVCANserver\\+:0 -[0-9]+ .+\n"))) << failed;
  // The refused send's line is flushed at once, with the lines before it
  // (the status line shows that the console thread is past the send).
  s.type("m");
  s.expect("MultiSend=1)\n");
  // The refused send's "###ncWrite: 1" line is already in the file while the tool is still
  // running.
  EXPECT_NE(readFile(path).find("###ncWrite: 1\n"), std::string::npos) << readFile(path);
  s.type("1");
  s.expect("send SYNC...\n\n");
  // The next SYNC goes through, and its status line reports 0.
  EXPECT_EQ(s.expect("\n").substr(0, 17), "KVCANserver+:0 0 ");
  s.type("S");
  s.type("m");
  s.expect("MultiSend=1)\n");
  // While the log is open, received frames are not shown on the console, so "=> Recvd" never
  // appears in the output.
  EXPECT_EQ(s.output().find("=> Recvd"), std::string::npos) << "no frame reaches the console";
  const std::string log = readFile(path);
  const std::uint32_t v = deviceType();
  char bytes[32];
  // Data bytes in the log are hex without leading zeros, so the expected text uses %x, not %02x.
  std::snprintf(bytes, sizeof bytes, " %x %x %x %x", v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF,
                v >> 24);
  // The reply line, with node 10 and length 8 in hex, must be followed directly by the refused
  // send's line, with no line written between them.
  const std::regex reply(
      "[0-9]{1,2}:[0-9]{1,2}:[0-9]{1,2}\\.[0-9]{1,3} [0-9]{1,2}\\.[0-9]{1,2}\\."
      "[0-9]{4} 590 10 8 43 0 10 0" +
      std::string(bytes) + "\n###ncWrite: 1\n");
  EXPECT_TRUE(std::regex_search(log, reply)) << log << "\n--- console:\n" << s.output();
  EXPECT_EQ(log.find("a line from before"), std::string::npos) << "the file starts empty";
  std::remove(path.c_str());
  quitWithZero();
}

TEST_F(KestruneE2E, ALogKilledWhileFramesComeEndsAtALineEnd) {
  PtySession& s = startAndCheck();
  const std::string path = environment_->folder() + "/killed.log";
  s.type("l");
  answer("Input a log file name->", path);
  s.expect(path + "\n");
  vcan::AttachOptions options;
  options.on_bus = true;
  options.label = "kestrune test sender";
  auto sender = bus_->attach(options);
  ASSERT_TRUE(sender);
  // Frames until the log holds many buffers' worth, then a kill while the
  // tool is still writing lines.
  vcan::Frame frame;
  frame.id = 0x181;
  frame.dlc = 8;
  // Frames are sent until the log passes 256 KiB (256u << 10 = 262144 bytes) or 30 seconds have
  // passed. The file is read only when n is a multiple of 1000.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::uint32_t n = 0;
  for (;; ++n) {
    // Each frame carries its sequence number in its first four bytes, in host byte order.
    std::memcpy(frame.data, &n, sizeof n);
    sender->write(frame);  // refused while the tool's full ring holds the bus back
    if (n % 1000 == 0 &&
        (readFile(path).size() > (256u << 10) || std::chrono::steady_clock::now() > deadline))
      break;
  }
  // 500 more frames keep the tool writing lines at the moment the kill lands.
  for (int more = 0; more < 500; ++more)
    sender->write(frame);
  // SIGKILL leaves the tool no chance to flush, so the file holds only what the tool had already
  // written.
  kill(s.pid(), SIGKILL);
  const int status = s.waitExit();
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  const std::string log = readFile(path);
  ASSERT_FALSE(log.empty());
  // The file must end with a newline; otherwise the message shows its last 80 bytes.
  EXPECT_EQ(log.back(), '\n') << "torn at the end: "
                              << log.substr(log.size() - std::min<std::size_t>(log.size(), 80));
  // A whole line is a time, a date and one or more hex fields of one to three digits, which covers
  // identifier 181 and each data byte.
  const std::regex line(
      "[0-9]{1,2}:[0-9]{1,2}:[0-9]{1,2}\\.[0-9]{1,3} [0-9]{1,2}\\.[0-9]{1,2}\\.[0-9]{4}"
      "( [0-9a-f]{1,3})+");
  std::istringstream lines(log);
  std::string text;
  int bad = 0;
  while (std::getline(lines, text))
    bad += std::regex_match(text, line) ? 0 : 1;
  EXPECT_EQ(bad, 0) << "every line is whole";
}

// The new bitrate reopens the bus, printing the full start-up lines with 250000 Bit/s. The reply
// after it is still message 1, since nothing was received before.
TEST_F(KestruneE2E, BitrateOpensTheBusAgainThroughANewServer) {
  PtySession& s = startAndCheck();
  s.type("R");
  answer("Bitrate (10..1000): ", "250");
  EXPECT_EQ(s.expect("...done\n"),
            "250\nInitializing COM\nInitializing CAN-interface KVCANserver+:0...\n"
            "Bitrate = 250000 Bit/s\n...done\n");
  sdoRead("1000");
  s.expect("0\n\n");
  EXPECT_EQ(maskTimes(s.expect(")\n\n")), expectedReadReply(1));
  s.type("R");
  // A non-number leaves the bitrate as it was.
  answer("Bitrate (10..1000): ", "x");
  s.expect("Bitrate unchanged\n");
  quitWithZero();
}

// Each case exits with status 255, the low byte of -1. An unknown program ID and an empty command
// line give the same text. A bus name whose part after the colon cannot be opened gets past the
// bitrate line, and its last line has no newline.
TEST_F(KestruneE2E, UnknownProgIdOrABusThatCannotOpenEndsWithMinusOne) {
  struct {
    std::vector<std::string> args;
    std::string expected;
  } cases[] = {
      {{"NOSUCHserver+:0"}, "Initializing COM\nunable to find Program ID -- error = 800401f3\n"},
      {{}, "Initializing COM\nunable to find Program ID -- error = 800401f3\n"},
      {{"KVCANserver+:x"},
       "Initializing COM\nInitializing CAN-interface KVCANserver+:x...\n"
       "Bitrate = 125000 Bit/s\nCannot open the bus KVCANserver+:x"},
  };
  for (const auto& c : cases) {
    PtySession& s = startTool(c.args);
    const int status = s.waitExit();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 255);
    EXPECT_EQ(s.output(), c.expected);
  }
}

// Each command line is refused with the usage text and exit status 255 before any initializing.
// The cases are a name without a colon, a 120-digit bus number, extra arguments and --help.
TEST_F(KestruneE2E, BadCommandLinesAreRefused) {
  const std::vector<std::vector<std::string>> cases = {
      {"KVCANserver+"},
      {"KVCANserver+:" + std::string(120, '0')},
      {"KVCANserver+:0", std::string(100, '1'), std::string(40, '2')},
      {"--help"},
  };
  for (const auto& args : cases) {
    PtySession& s = startTool(args);
    const int status = s.waitExit();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 255);
    EXPECT_EQ(s.output().find("Initializing COM"), std::string::npos) << s.output();
    EXPECT_NE(s.output().find("usage: kestrune"), std::string::npos) << s.output();
  }
}

// Only the part before the first colon selects the server; the whole argument is echoed in the
// initializing line, and the bus still opens.
TEST_F(KestruneE2E, TheProgIdEndsAtTheFirstColon) {
  PtySession& s = startTool({"KVCANserver+:0:1"});
  EXPECT_EQ(s.expect("...done\n"),
            "Initializing COM\nInitializing CAN-interface KVCANserver+:0:1...\n"
            "Bitrate = 125000 Bit/s\n...done\n");
  s.expect("MultiSend=1)\n");
  quitWithZero();
}

TEST_F(KestruneE2E, OstrelBusByNiCanObjectName) {
  // The test is skipped when this library is absent, just as SetUp registers it only if the file
  // exists.
  if (!fileExists(OSTREL_PATH))
    GTEST_SKIP() << "libostrel.so is not built";
  PtySession& s = startTool({"NICANserver+:can0"});
  s.expect(
      "Initializing COM\nInitializing CAN-interface NICANserver+:can0...\n"
      "Bitrate = 125000 Bit/s\n...done\n");
  s.expect("MultiSend=1)\n");
  sdoRead("1000");
  s.expect("0\n\n");
  EXPECT_EQ(maskTimes(s.expect(")\n\n")), expectedReadReply(1));
  quitWithZero();
}

TEST_F(KestruneE2E, SignalsRestoreTheTerminalAndReleaseTheServer) {
  // Each signal gets a fresh tool, because startTool replaces the previous session. The exit
  // status is 128 plus the signal number: 130 for SIGINT and 143 for SIGTERM. Echo and canonical
  // mode must come back, and no bus participant may keep the tool's pid.
  for (int signo : {SIGINT, SIGTERM}) {
    PtySession& s = startAndCheck();
    if (signo == SIGINT) {
      // The 0x03 byte is typed into the terminal, as a key, rather than sent with kill().
      s.type("\x03");  // Ctrl+C
    } else {
      kill(s.pid(), SIGTERM);
    }
    const int status = s.waitExit();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 128 + signo);
    const termios t = s.terminalSettings();
    EXPECT_TRUE(t.c_lflag & ECHO);
    EXPECT_TRUE(t.c_lflag & ICANON);
    for (const auto& p : bus_->participants()) {
      EXPECT_NE(p.pid, s.pid()) << "the server closed its bus";
    }
  }
}

// With stdin and stdout as pipes rather than a terminal, keys still act as they arrive: N, 5 and
// Enter set the node, m shows the status and q quits. The 5 is not echoed, since the expected text
// runs straight from the prompt to the result.
TEST_F(KestruneE2E, KeysFromAPipeActAsTheyCome) {
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    // The child closes the pipe ends it does not use; _exit(127) ends it if exec fails.
    close(in[1]);
    close(out[0]);
    execl(KESTRUNE_PATH, KESTRUNE_PATH, "KVCANserver+:0", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  // Closing the parent's copy of the output pipe's write end lets read() see end of file once the
  // tool exits.
  close(out[1]);
  const std::string keys = "N5\rmq";
  ASSERT_EQ(write(in[1], keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  std::string output;
  char chunk[4096];
  // Reads until end of file. The input pipe stays open until after waitpid, so the tool never sees
  // end of input and must leave through q.
  for (ssize_t n; (n = read(out[0], chunk, sizeof chunk)) > 0;)
    output.append(chunk, n);
  int status = 0;
  waitpid(pid, &status, 0);
  close(in[1]);
  close(out[0]);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(output.find("Node number (0..255): NodeID set to 5\n"), std::string::npos) << output;
  EXPECT_NE(output.find("(NodeID=5, #Received messages: 0; MultiSend=1)\n"), std::string::npos);
}

// A log name that is no plain file is refused as a file that cannot be
// opened: a FIFO without a reader would hold the key loop in the open, and a
// kernel file (the tool's own memory) would take the log lines.
TEST_F(KestruneE2E, LogNameOfAFifoOrKernelFileIsRefusedAndKeysStillAct) {
  PtySession& s = startAndCheck();
  const std::string fifo = environment_->folder() + "/log-fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& name : {fifo, std::string("/proc/self/mem")}) {
    SCOPED_TRACE(name);
    s.type("l");
    answer("Input a log file name->", name);
    EXPECT_EQ(s.expect("Could not open the file " + name + "\n"),
              name + "\nCould not open the file " + name + "\n");
    // The status line still answers after each refusal, so the key loop was not held by the open.
    s.type("m");
    s.expect("MultiSend=1)\n");
  }
  quitWithZero();
  // After quitting, the FIFO is still a FIFO: the refused open neither removed nor replaced it.
  struct stat info {};
  ASSERT_EQ(stat(fifo.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

}  // namespace
