// End-to-end: the port window's dialogs (SDO Client, Write PDO, log file,
// timed SYNC, password, About) with the real trellan, servers and boards.
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "tests/gui_tool/app/e2e_fixture.h"
#include "tests/support/sdo_peer.h"

namespace trellan_test {
namespace {

std::string in(const char* window, const std::string& rest) {
  return quoted(window) + " " + rest;
}

std::vector<std::string> fileLines(const std::string& path) {
  std::ifstream file(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) {
    lines.push_back(line);
  }
  return lines;
}

using DialogsE2E = PortWindowE2E;

constexpr const char kSdo[] = "SDO Client";

TEST_F(DialogsE2E, SdoClient_ReadsTheDeviceTypeIntoItsFields) {
  TrellanSession& t = startWithPort();
  t.ok("settext " + in(kPort0, "1012 \"16\""));
  t.ok("command " + in(kPort0, "40030"));
  t.idle();
  EXPECT_EQ(t.control(kSdo, 1020).text, "16");  // prefilled from the node list
  EXPECT_EQ(t.control(kSdo, 1030).check, 1);
  EXPECT_FALSE(t.control(kSdo, 1027).enabled);
  t.ok("settext " + in(kSdo, "1021 \"1000\""));
  t.ok("settext " + in(kSdo, "1022 \"0\""));
  t.ok("click " + in(kSdo, "1024"));
  t.idle();
  std::int64_t device_type = 0;
  board_->withNode(16, [&](daxo::DaxoNode& n) { device_type = n.value(0x1000, 0).value_or(-1); });
  EXPECT_EQ(t.control(kSdo, 1032).check, 1);
  char bytes[4][3];
  for (int i = 0; i < 4; ++i) {
    std::snprintf(bytes[i], sizeof bytes[i], "%02x", int((device_type >> (8 * i)) & 0xFF));
    EXPECT_EQ(t.control(kSdo, 1026 + i).text, bytes[i]) << i;
    EXPECT_TRUE(t.control(kSdo, 1026 + i).enabled);
  }
  // An object that does not exist: one box naming index and sub-index.
  t.ok("settext " + in(kSdo, "1021 \"12345\""));
  t.ok("click " + in(kSdo, "1024"));
  const auto box = t.nextBox();
  ASSERT_TRUE(box);
  EXPECT_EQ(*box,
            std::make_pair(std::string("Error"), std::string("Read of SDO 0x12345, 0 failed")));
  t.answer("ok");
}

// A narrower read after a 32-bit one: only the reply's bytes are shown, the
// data fields beyond its size are emptied and switched off.
TEST_F(DialogsE2E, SdoClient_NarrowReadsFillOnlyTheirFields) {
  TrellanSession& t = startWithPort();
  t.ok("settext " + in(kPort0, "1012 \"16\""));
  t.ok("command " + in(kPort0, "40030"));
  t.idle();
  board_->withNode(16, [](daxo::DaxoNode& n) {
    n.setValue(0x1800, 2, 0xFE);
    n.setValue(0x1017, 0, 0x1234);
  });
  const struct {
    const char* index;
    const char* sub;
    int sizeRadio;
    std::vector<std::string> data;
  } cases[] = {
      {"1000", "0", 1032, {}},  // 32 bits: fills all four fields first
      {"1800", "2", 1030, {"fe"}},
      {"1000", "0", 1032, {}},
      {"1017", "0", 1031, {"34", "12"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.index) + " " + c.sub);
    t.ok("settext " + in(kSdo, std::string("1021 \"") + c.index + "\""));
    t.ok("settext " + in(kSdo, std::string("1022 \"") + c.sub + "\""));
    t.ok("click " + in(kSdo, "1024"));
    t.idle();
    EXPECT_EQ(t.control(kSdo, c.sizeRadio).check, 1);
    if (c.data.empty()) {
      continue;
    }
    for (int i = 0; i < 4; ++i) {
      const Control field = t.control(kSdo, 1026 + i);
      const bool used = i < static_cast<int>(c.data.size());
      EXPECT_EQ(field.text, used ? c.data[i] : "") << i;
      EXPECT_EQ(field.enabled, used) << i;
    }
  }
}

TEST_F(DialogsE2E, SdoClient_WritesAnObjectTheBoardThenHolds) {
  TrellanSession& t = startWithPort();
  t.ok("command " + in(kPort0, "40030"));
  t.idle();
  EXPECT_EQ(t.control(kSdo, 1020).text, "");
  t.ok("settext " + in(kSdo, "1020 \"16\""));
  t.ok("settext " + in(kSdo, "1021 \"0x1017\""));
  t.ok("click " + in(kSdo, "1031"));  // 16-bit
  t.ok("settext " + in(kSdo, "1026 \"e8\""));
  t.ok("settext " + in(kSdo, "1027 \"103\""));  // low 8 bits: 03
  drainSpy();
  t.ok("click " + in(kSdo, "1025"));
  const auto box = t.nextBox();
  ASSERT_TRUE(box);
  EXPECT_EQ(*box, std::make_pair(std::string("Success"),
                                 std::string("Writing SDO 0x1017, 0 successful")));
  t.answer("ok");
  const auto request = nextFrameWithId(0x610, 0);
  ASSERT_TRUE(request);
  EXPECT_EQ(std::vector<int>(request->data, request->data + 8),
            (std::vector<int>{0x2B, 0x17, 0x10, 0x00, 0xE8, 0x03, 0, 0}));
  std::int64_t held = 0;
  board_->withNode(16, [&](daxo::DaxoNode& n) { held = n.value(0x1017, 0).value_or(-1); });
  EXPECT_EQ(held, 1000);
  // Closing and reopening the dialog gives a fresh window of the same object.
  t.ok("click " + in(kSdo, "8"));
  t.ok("command " + in(kPort0, "40030"));
  EXPECT_EQ(t.control(kSdo, 1030).check, 1);
  EXPECT_EQ(t.control(kSdo, 1021).text, "");
}

// Only the node's own answer counts: a peer plays node 20 and puts frames
// that are not that answer on the bus ahead of it (the other transfer's
// answer with DE AD BE EF, another node, a PDO, another object, a flood).
// Read shows the node's value; Write is "successful" only on the node's
// download response, so strays before its abort leave it "failed".
TEST_F(DialogsE2E, SdoClient_TakesOnlyTheNodesOwnAnswer) {
  std::string error;
  const auto peer = velnor_test::SdoPeer::start(0, 20, error);
  ASSERT_TRUE(peer) << error;
  TrellanSession& t = startWithPort();
  t.ok("command " + in(kPort0, "40030"));
  t.idle();
  t.ok("settext " + in(kSdo, "1020 \"20\""));
  t.ok("settext " + in(kSdo, "1021 \"2000\""));
  t.ok("settext " + in(kSdo, "1022 \"1\""));
  auto answer = [&](std::vector<vcan::Frame> frames, const vcan::Frame& last) {
    frames.push_back(last);
    peer->setScript([frames](const vcan::Frame&) {
      return velnor_test::PeerAnswer{frames, false};
    });
  };
  using velnor_test::dataFrame;
  const vcan::Frame read = dataFrame(0x614, {0x40, 0x00, 0x20, 0x01, 0, 0, 0, 0});
  std::uint8_t round = 0;
  for (const velnor_test::StrayAnswers& row : velnor_test::strayAnswers(read)) {
    SCOPED_TRACE(row.what);
    // Each round's value is its own, so a field left from the last one shows.
    ++round;
    answer(row.frames, dataFrame(0x594, {0x43, 0x00, 0x20, 0x01, 0x11, 0x22, 0x33, round}));
    t.ok("click " + in(kSdo, "1024"));
    t.idle();
    char last[3];
    std::snprintf(last, sizeof last, "%02x", round);
    const std::string shown[4] = {"11", "22", "33", last};
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(t.control(kSdo, 1026 + i).text, shown[i]) << i;
    }
  }
  const vcan::Frame write = dataFrame(0x614, {0x23, 0x00, 0x20, 0x01, 0x11, 0x22, 0x33, 0x44});
  const vcan::Frame abort = dataFrame(0x594, {0x80, 0x00, 0x20, 0x01, 0, 0, 0x02, 0x06});
  for (const velnor_test::StrayAnswers& row : velnor_test::strayAnswers(write)) {
    SCOPED_TRACE(row.what);
    answer(row.frames, abort);
    t.ok("click " + in(kSdo, "1025"));
    const auto box = t.nextBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(*box,
              std::make_pair(std::string("Error"), std::string("Writing SDO 0x2000, 1 failed")));
    t.answer("ok");
  }
  answer(velnor_test::allStrayAnswers(write), dataFrame(0x594, {0x60, 0x00, 0x20, 0x01}));
  t.ok("click " + in(kSdo, "1025"));
  const auto box = t.nextBox();
  ASSERT_TRUE(box);
  EXPECT_EQ(*box, std::make_pair(std::string("Success"),
                                 std::string("Writing SDO 0x2000, 1 successful")));
  t.answer("ok");
}

// A slow board answers a Write of 1017h:0 after the time-out; the Read of
// the same object straight after it is armed when that late download
// response comes, and shows the board's value, which the board's upload
// answer behind it carries. (The board holds its answers back in order, so
// the Read's answer comes right after the late one.)
TEST_F(DialogsE2E, SdoClient_ASlowBoardsLateAnswerIsNotTheNextRequestsAnswer) {
  TrellanSession& t = startWithPort();
  t.ok("command " + in(kPort0, "40030"));
  t.idle();
  t.ok("settext " + in(kSdo, "1020 \"16\""));
  t.ok("settext " + in(kSdo, "1021 \"1017\""));
  t.ok("click " + in(kSdo, "1031"));  // 16-bit
  t.ok("settext " + in(kSdo, "1026 \"37\""));
  t.ok("settext " + in(kSdo, "1027 \"00\""));
  // Late by 1.2 s past the client's 2.5 s, time enough to start the Read.
  board_->withNode(16, [](daxo::DaxoNode& n) { n.setDelay(daxo::Millis(3700)); });
  drainSpy();
  t.ok("click " + in(kSdo, "1025"));
  const auto box = t.nextBox();
  ASSERT_TRUE(box);
  EXPECT_EQ(*box,
            std::make_pair(std::string("Error"), std::string("Writing SDO 0x1017, 0 failed")));
  t.answer("ok");
  board_->withNode(16, [](daxo::DaxoNode& n) { n.setDelay(daxo::Millis(1)); });
  t.ok("settext " + in(kSdo, "1026 \"\""));
  t.ok("click " + in(kSdo, "1024"));
  t.idle();
  EXPECT_EQ(t.control(kSdo, 1031).check, 1);
  EXPECT_EQ(t.control(kSdo, 1026).text, "37");
  EXPECT_EQ(t.control(kSdo, 1027).text, "00");
  // On the bus: the Read's request went out before the late answer came.
  std::vector<std::string> order;
  vcan::Frame f;
  while (order.size() < 4 && spy_->read(f, 10000) == vcan::ReadResult::kFrame) {
    if (f.id == 0x610 || f.id == 0x590) {
      char text[16];
      std::snprintf(text, sizeof text, "%03x %02x", f.id, f.data[0] & 0xE0);
      order.push_back(text);
    }
  }
  EXPECT_EQ(order, (std::vector<std::string>{"610 20", "610 40", "590 60", "590 40"}));
}

TEST_F(DialogsE2E, WritePdo_SendsTheFrameItShows) {
  TrellanSession& t = startWithPort();
  constexpr const char kPdo[] = "Write PDO";
  t.ok("command " + in(kPort0, "40046"));
  t.idle();
  EXPECT_EQ(t.control(kPdo, 1375).text, "0");
  EXPECT_FALSE(t.control(kPdo, 1026).enabled);
  EXPECT_FALSE(t.control(kPdo, 1359).enabled);
  t.ok("type " + in(kPdo, "1020 \"5\""));
  t.ok("settext " + in(kPdo, "1375 \"12\""));
  EXPECT_EQ(t.control(kPdo, 1375).text, "8");
  EXPECT_TRUE(t.control(kPdo, 1036).enabled);
  t.ok("settext " + in(kPdo, "1375 \"2\""));
  EXPECT_FALSE(t.control(kPdo, 1028).enabled);
  t.ok("settext " + in(kPdo, "1026 \"11\""));
  t.ok("settext " + in(kPdo, "1027 \"1ff\""));
  t.ok("click " + in(kPdo, "1382"));
  EXPECT_TRUE(t.control(kPdo, 1359).enabled);
  t.ok("settext " + in(kPdo, "1359 \"385\""));
  drainSpy();
  t.ok("click " + in(kPdo, "1358"));
  auto frame = nextFrameWithId(0x185);
  ASSERT_TRUE(frame);
  EXPECT_EQ(std::vector<int>(frame->data, frame->data + frame->dlc),
            (std::vector<int>{0x11, 0xFF}));
  t.ok("click " + in(kPdo, "1380"));  // PDO1-Rx
  t.ok("click " + in(kPdo, "1"));
  frame = nextFrameWithId(0x205);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->dlc, 2);
  t.idle();
  auto captions = t.windowCaptions();
  EXPECT_EQ(std::find(captions.begin(), captions.end(), kPdo), captions.end());
  // The sent frame is in the port window's list as it went out.
  const auto lines = t.control(kPort0, 1008).items;
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().substr(13), "205 0 2 11 ff");
}

TEST_F(DialogsE2E, LogFile_HoldsEveryShownLineAndAppendsAcrossReopen) {
  TrellanSession& t = startWithPort();
  constexpr const char kSave[] = "Save data to file setup";
  const std::string log = dir_ + "/traffic.log";
  { std::ofstream(log) << "kept from before\n"; }
  t.ok("command " + in(kPort0, "40033"));
  EXPECT_EQ(t.control(kSave, 1031).text, "<None selected>");
  t.ok("click " + in(kSave, "1032"));
  const auto dialog = t.request("waitfile 30000");
  ASSERT_EQ(dialog.back(), "ok");
  EXPECT_EQ(attribute(dialog[0], "title"), "Select log file");
  EXPECT_EQ(attribute(dialog[0], "initialdir"), dir_);
  EXPECT_EQ(attribute(dialog[0], "kind"), "save");
  t.ok("reply file 0 ok " + quoted(log));
  EXPECT_EQ(t.control(kSave, 1031).text, log);
  t.ok("click " + in(kSave, "1033"));
  t.ok("click " + in(kSave, "1"));
  for (int i = 0; i < 3; ++i) {
    t.ok("command " + in(kPort0, "40004"));
  }
  t.ok("command " + in(kPort0, "40021"));  // outgoing hidden: neither listed nor logged
  t.ok("command " + in(kPort0, "40004"));
  t.idle();
  const auto shown = t.control(kPort0, 1008).items;
  auto logged = fileLines(log);
  ASSERT_EQ(logged.size(), 4u);
  EXPECT_EQ(logged[0], "kept from before");
  EXPECT_EQ(std::vector<std::string>(logged.begin() + 1, logged.end()),
            std::vector<std::string>(shown.end() - 3, shown.end()));
  // The setup dialog shows the state; unchecking closes, checking reopens.
  t.ok("command " + in(kPort0, "40021"));
  t.ok("command " + in(kPort0, "40033"));
  EXPECT_EQ(t.control(kSave, 1033).check, 1);
  t.ok("click " + in(kSave, "1033"));
  t.ok("click " + in(kSave, "1034"));
  t.ok("command " + in(kPort0, "40004"));
  t.idle();
  EXPECT_EQ(fileLines(log).size(), 4u);
  t.ok("click " + in(kSave, "1033"));
  t.ok("click " + in(kSave, "1"));
  t.ok("command " + in(kPort0, "40004"));
  t.idle();
  logged = fileLines(log);
  ASSERT_EQ(logged.size(), 5u);
  EXPECT_EQ(logged.back(), t.control(kPort0, 1008).items.back());
  // A new port window for the same port appends to the same file.
  t.ok("click " + in(kPort0, "8"));
  ASSERT_TRUE(t.nextBox());
  t.answer("yes");
  openSelectedPort(kPort0);
  t.ok("command " + in(kPort0, "40033"));
  t.idle();
  t.ok("click " + in(kSave, "1032"));
  t.ok("waitfile 30000");
  t.ok("reply file 0 ok " + quoted(log));
  t.ok("click " + in(kSave, "1033"));
  t.ok("click " + in(kSave, "1"));
  t.ok("command " + in(kPort0, "40004"));
  t.idle();
  logged = fileLines(log);
  ASSERT_EQ(logged.size(), 6u);
  EXPECT_EQ(logged[0], "kept from before");
  EXPECT_EQ(logged.back(), t.control(kPort0, 1008).items.back());
}

// A run killed inside a line leaves the log without a line end: the next
// run's first line does not join the torn one.
TEST_F(DialogsE2E, LogFile_AfterATornLastLineTheFirstLineStartsALineOfItsOwn) {
  TrellanSession& t = startWithPort();
  constexpr const char kSave[] = "Save data to file setup";
  const std::string log = dir_ + "/torn.log";
  { std::ofstream(log) << "abc"; }
  t.ok("command " + in(kPort0, "40033"));
  t.ok("click " + in(kSave, "1032"));
  ASSERT_EQ(t.request("waitfile 30000").back(), "ok");
  t.ok("reply file 0 ok " + quoted(log));
  t.ok("click " + in(kSave, "1033"));
  t.ok("click " + in(kSave, "1"));
  t.ok("command " + in(kPort0, "40004"));
  t.idle();
  const auto shown = t.control(kPort0, 1008).items;
  ASSERT_FALSE(shown.empty());
  std::ifstream file(log);
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_EQ(text.str(), "abc\n" + shown.back() + "\n");
}

// A name too long for the file dialog is told, not taken for a cancel; a
// pipe as the log file is refused (its lines would hold the GUI thread once
// nobody reads them), as is a kernel file, and the program goes on.
TEST_F(DialogsE2E, LogFile_TooLongANameIsToldAndAPipeIsNotLoggedTo) {
  TrellanSession& t = startWithPort();
  constexpr const char kSave[] = "Save data to file setup";
  t.ok("command " + in(kPort0, "40033"));
  const std::string longName = dir_ + "/" + std::string(260 - dir_.size() - 5, 'n') + ".log";
  t.ok("click " + in(kSave, "1032"));
  t.ok("waitfile 30000");
  t.ok("reply file 0 ok " + quoted(longName));
  const auto box = t.nextBox();
  ASSERT_TRUE(box);
  EXPECT_EQ(box->first, "Error");
  EXPECT_EQ(box->second,
            "The file name chosen is too long: a file name may hold at most 259 characters");
  t.answer("ok");
  EXPECT_EQ(t.control(kSave, 1031).text, "<None selected>");

  const std::string pipe = dir_ + "/pipe.log";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  // A kernel file passes for a plain one, but is none: the program's own memory.
  for (const std::string& name : {pipe, std::string("/proc/self/mem")}) {
    SCOPED_TRACE(name);
    t.ok("click " + in(kSave, "1032"));
    t.ok("waitfile 30000");
    t.ok("reply file 0 ok " + quoted(name));
    t.ok("click " + in(kSave, "1033"));
    t.ok("click " + in(kSave, "1"));
    t.ok("command " + in(kPort0, "40033"));
    EXPECT_EQ(t.control(kSave, 1031).text, name);
    EXPECT_EQ(t.control(kSave, 1033).check, 0);
  }
}

// The port window stays usable behind its dialogs' file dialogs and boxes;
// closing it from there must leave the dialog's running handler intact.
TEST_F(DialogsE2E, ClosingThePortWhileItsSaveAsDialogIsOpen) {
  TrellanSession& t = startWithPort();
  t.ok("command " + in(kPort0, "40033"));
  t.ok("click " + in("Save data to file setup", "1032"));
  t.ok("waitfile 30000");
  t.ok("click " + in(kPort0, "8"));
  const auto box = t.nextBox();
  ASSERT_TRUE(box);
  EXPECT_EQ(box->first, "Confirmation");
  t.answer("yes");
  t.request("reply file 0 ok " + quoted(dir_ + "/late.log"));
  t.idle();
  const auto captions = t.windowCaptions();
  EXPECT_EQ(std::find(captions.begin(), captions.end(), kPort0), captions.end());
  // The program is still sound: the port opens again.
  openSelectedPort(kPort0);
}

TEST_F(DialogsE2E, TimedSync_SendsAtThePeriodAndStopsWithTheWindow) {
  TrellanSession& t = startWithPort();
  constexpr const char kInterval[] = "Set Time Interval for SYNC";
  t.ok("command " + in(kPort0, "40036"));
  EXPECT_EQ(t.control(kInterval, 1035).text, "0");
  t.ok("settext " + in(kInterval, "1035 \"1\""));
  t.ok("click " + in(kInterval, "1034"));
  EXPECT_FALSE(t.menu(kPort0, 40035).grayed);
  EXPECT_FALSE(t.menu(kPort0, 40035).checked);
  // The largest period is cut visibly to what the wait can take.
  t.ok("settext " + in(kInterval, "1035 \"99999999999\""));
  t.ok("click " + in(kInterval, "1034"));
  auto box = t.nextBox();
  ASSERT_TRUE(box);
  EXPECT_EQ(box->second, "The time interval is limited to 4294967 seconds");
  t.answer("ok");
  EXPECT_EQ(t.control(kInterval, 1035).text, "4294967");
  t.ok("settext " + in(kInterval, "1035 \"1\""));
  t.ok("click " + in(kInterval, "1"));
  drainSpy();
  t.ok("command " + in(kPort0, "40035"));
  EXPECT_TRUE(t.menu(kPort0, 40035).checked);
  std::vector<std::chrono::steady_clock::time_point> seen;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(nextFrameWithId(0x080, 10000)) << i;
    seen.push_back(std::chrono::steady_clock::now());
  }
  // Loose bounds: a busy machine may delay a frame, never bring one early.
  for (int i = 1; i < 3; ++i) {
    EXPECT_GE(seen[i] - seen[i - 1], std::chrono::milliseconds(700));
  }
  t.ok("click " + in(kPort0, "8"));
  ASSERT_TRUE(t.nextBox());
  t.answer("yes");
  drainSpy();
  EXPECT_FALSE(nextFrameWithId(0x080, 2500));
}

TEST_F(DialogsE2E, TimedSync_IntervalZeroGreysActive) {
  TrellanSession& t = startWithPort();
  constexpr const char kInterval[] = "Set Time Interval for SYNC";
  t.ok("command " + in(kPort0, "40036"));
  t.ok("settext " + in(kInterval, "1035 \"2\""));
  t.ok("click " + in(kInterval, "1034"));
  t.ok("command " + in(kPort0, "40035"));
  EXPECT_TRUE(t.menu(kPort0, 40035).checked);
  t.ok("settext " + in(kInterval, "1035 \"-4\""));
  t.ok("click " + in(kInterval, "1"));
  EXPECT_TRUE(t.menu(kPort0, 40035).grayed);
  EXPECT_FALSE(t.menu(kPort0, 40035).checked);
  t.ok("command " + in(kPort0, "40036"));
  EXPECT_EQ(t.control(kInterval, 1035).text, "0");
}

TEST_F(DialogsE2E, Password_RefusesWrongTextsAndReleasesOnlyItsWindow) {
  const std::string password = "Open Sesame, the expert password that is over 49 chars";
  setPassword(password);
  TrellanSession& t = startWithPort();
  t.ok("click " + in(kSelection, "1006"));  // port 1 as well
  t.idle();
  constexpr const char kPassword[] = "Enter password...";
  constexpr const char kPort1[] = "CAN Port Interface 1";
  // The hot key in the selection window does nothing.
  t.ok("activate " + quoted(kSelection));
  t.ok("key " + in(kSelection, "0 p ctrl+alt+shift"));
  t.idle();
  auto captions = t.windowCaptions();
  EXPECT_EQ(std::find(captions.begin(), captions.end(), kPassword), captions.end());
  t.ok("activate " + quoted(kPort0));
  t.ok("key " + in(kPort0, "0 p ctrl+alt+shift"));
  t.idle();
  EXPECT_TRUE(t.control(kPassword, 1326).text.empty());
  const std::vector<std::string> refused = {
      "", "open Sesame, the expert password that is over 49 chars", password.substr(0, 48)};
  for (const std::string& wrong : refused) {
    t.ok("settext " + in(kPassword, "1326 " + quoted(wrong)));
    t.ok("click " + in(kPassword, "1"));
    const auto box = t.nextBox();
    ASSERT_TRUE(box) << wrong;
    EXPECT_EQ(*box, std::make_pair(std::string("Incorrect Password"),
                                   std::string("Password given is incorrect")));
    t.answer("ok");
    EXPECT_TRUE(t.menu(kPort0, 40040).grayed);
  }
  // Only the first 49 characters count.
  t.ok("settext " + in(kPassword, "1326 " + quoted(password.substr(0, 49) + "whatever")));
  t.ok("click " + in(kPassword, "1"));
  t.idle();
  EXPECT_FALSE(t.menu(kPort0, 40040).grayed);
  EXPECT_TRUE(t.menu(kPort1, 40040).grayed);
  captions = t.windowCaptions();
  EXPECT_EQ(std::find(captions.begin(), captions.end(), kPassword), captions.end());
  // The hot key again locks at once, without a password.
  t.ok("key " + in(kPort0, "0 p ctrl+alt+shift"));
  EXPECT_TRUE(t.menu(kPort0, 40040).grayed);
  EXPECT_EQ(t.errorOutput().find(password.substr(0, 10)), std::string::npos);
}

TEST_F(DialogsE2E, Password_WithoutSettingsEveryAttemptIsRefusedWithTheReason) {
  TrellanSession& t = startWithPort();
  EXPECT_NE(t.errorOutput().find("not found"), std::string::npos) << t.errorOutput();
  t.ok("activate " + quoted(kPort0));
  t.ok("key " + in(kPort0, "0 p ctrl+alt+shift"));
  t.idle();
  t.ok("settext " + in("Enter password...", "1326 \"anything\""));
  t.ok("click " + in("Enter password...", "1"));
  const auto box = t.nextBox();
  ASSERT_TRUE(box);
  EXPECT_EQ(box->first, "Incorrect Password");
  EXPECT_NE(box->second.find("trellan --set-password"), std::string::npos) << box->second;
  t.answer("ok");
  EXPECT_TRUE(t.menu(kPort0, 40040).grayed);
}

TEST_F(DialogsE2E, About_ShowsVersionAndBuild) {
  TrellanSession& t = startWithPort();
  t.ok("command " + in(kPort0, "40045"));
  EXPECT_EQ(t.control("About Trellan+", 1354).text, "1.7");
  EXPECT_EQ(t.control("About Trellan+", 1355).text, "13");
  t.ok("click " + in("About Trellan+", "1"));
  t.idle();
  auto captions = t.windowCaptions();
  EXPECT_EQ(std::find(captions.begin(), captions.end(), "About Trellan+"), captions.end());
}

}  // namespace
}  // namespace trellan_test
