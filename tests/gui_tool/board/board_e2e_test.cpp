// End-to-end: the board dialogs in the real trellan program, opened from the
// port window's DAXO menu, against the simulated boards; closing a port
// window during a read of 64 channels and the program during an EEPROM write.
#include <algorithm>
#include <chrono>
#include <functional>

#include "tests/gui_tool/app/e2e_fixture.h"

namespace trellan_test {
namespace {

std::string in(const char* window, const std::string& rest) {
  return quoted(window) + " " + rest;
}

constexpr const char kConfiguration[] = "DAXO Configuration";
constexpr const char kWindow[] = "Window Upper and Lower Limit Values";
constexpr const char kEeprom[] = "Values held in EEPROM";
constexpr const char kCalibration[] = "Calibration Constants";

class BoardE2E : public PortWindowE2E {
 protected:
  // The port window with node 16 chosen, the board dialogs' node.
  TrellanSession& startWithPort() {
    TrellanSession& t = PortWindowE2E::startWithPort();
    t.ok("settext " + in(kPort0, "1012 \"16\""));
    return t;
  }
  // While a worker runs the program is never idle, so these requests go
  // without the idle wait and the test asks again until the state shows.
  void send(TrellanSession& t, const std::string& line) {
    EXPECT_EQ(t.request(line).back(), "ok") << line;
  }
  bool askUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      if (done()) {
        return true;
      }
    }
    return false;
  }
  // A control's text read without the idle wait.
  std::string textNow(TrellanSession& t, const char* window, int id) {
    const auto reply = t.request("read " + quoted(window) + " " + std::to_string(id));
    return reply.size() >= 2 ? attribute(reply[0], "text") : std::string();
  }
  bool hasWindow(TrellanSession& t, const char* caption) {
    const auto captions = t.windowCaptions();
    return std::find(captions.begin(), captions.end(), caption) != captions.end();
  }
};

TEST_F(BoardE2E, Configuration_ReadsTheBoardFromTheDaxoMenu) {
  TrellanSession& t = startWithPort();
  t.ok("command " + in(kPort0, "40008"));
  t.idle();
  EXPECT_EQ(t.control(kConfiguration, 1020).text, "16");
  t.ok("click " + in(kConfiguration, "9"));
  EXPECT_TRUE(eventually([&] { return t.control(kConfiguration, 1018).text == "4716"; }));
  EXPECT_EQ(t.control(kConfiguration, 1019).text, "1.42-0311");
  EXPECT_TRUE(t.control(kConfiguration, 1026).enabled);
}

TEST_F(BoardE2E, Calibration_OnlyAfterThePassword) {
  const std::string password = "board expert";
  setPassword(password);
  TrellanSession& t = startWithPort();
  EXPECT_TRUE(t.menu(kPort0, 40040).grayed);
  t.ok("key " + in(kPort0, "0 p ctrl+alt+shift"));
  t.idle();
  t.ok("settext " + in("Enter password...", "1326 " + quoted(password)));
  t.ok("click " + in("Enter password...", "1"));
  t.idle();
  EXPECT_FALSE(t.menu(kPort0, 40040).grayed);
  t.ok("command " + in(kPort0, "40040"));
  t.idle();
  t.ok("click " + in(kCalibration, "1040"));  // 25 mV
  t.ok("click " + in(kCalibration, "1038"));
  const auto box = t.nextBox();
  ASSERT_TRUE(box);
  EXPECT_EQ(box->second, "All values selected have been successfully read from the DAXO");
  t.answer("ok");
  EXPECT_EQ(t.control(kCalibration, 1052).text, "8388608");
}

TEST_F(BoardE2E, ClosingThePortDuringAReadOf64Channels_EndsCleanly) {
  TrellanSession& t = startWithPort();
  t.ok("command " + in(kPort0, "40042"));
  t.idle();
  // A silent board: each transfer waits its time-out, so the read is running.
  board_->withNode(16, [](daxo::DaxoNode& n) { n.setSilent(true); });
  send(t, "click " + in(kWindow, "1350"));
  ASSERT_TRUE(askUntil([&] { return textNow(t, kWindow, 1350) == "Cancel"; }));
  send(t, "command " + in(kPort0, "40029"));
  ASSERT_TRUE(t.nextBox());
  send(t, "reply box 0 yes");
  // The read stops within one transfer; no box of it comes.
  EXPECT_TRUE(askUntil([&] { return !hasWindow(t, kPort0) && !hasWindow(t, kWindow); }));
  EXPECT_EQ(t.request("boxes").size(), 2u);  // the question only
  t.idle();
  t.ok("close " + quoted(kSelection));
  ASSERT_TRUE(t.nextBox());
  const std::string last = t.request("reply box 0 yes").back();
  EXPECT_TRUE(last == "ok" || last == "err connection closed") << last;
  EXPECT_EQ(t.waitExit(), 0);
}

TEST_F(BoardE2E, ClosingTheProgramDuringAnEepromWrite_EndsCleanly) {
  TrellanSession& t = startWithPort();
  t.ok("command " + in(kPort0, "40044"));
  t.idle();
  board_->withNode(16, [](daxo::DaxoNode& n) { n.setSilent(true); });
  send(t, "click " + in(kEeprom, "1123"));
  ASSERT_TRUE(t.nextBox());  // the question
  send(t, "reply box 0 yes");
  ASSERT_TRUE(askUntil([&] { return textNow(t, kEeprom, 1123) == "Cancel"; }));
  send(t, "close " + quoted(kSelection));
  ASSERT_TRUE(t.nextBox());
  t.request("reply box 0 yes");
  // The write's worker ends with its warning box, which has no owner.
  const auto box = t.nextBox();
  if (box) {
    EXPECT_EQ(box->first, "Warning");
    t.request("reply box 0 ok");
  }
  EXPECT_EQ(t.waitExit(), 0);
}

// Exit while four workers wait on a silent board, one of them in its error
// box: every worker stops at once, no box is left to answer, no request goes
// out after the Yes and the program ends within one transfer time.
TEST_F(BoardE2E, ExitDuringFourWorkers_EndsAtOnceWithoutFurtherRequests) {
  const std::string password = "board expert";
  setPassword(password);
  TrellanSession& t = startWithPort();
  t.ok("key " + in(kPort0, "0 p ctrl+alt+shift"));
  t.idle();
  t.ok("settext " + in("Enter password...", "1326 " + quoted(password)));
  t.ok("click " + in("Enter password...", "1"));
  t.idle();
  for (const char* command : {"40040", "40044", "40041", "40008"}) {
    t.ok("command " + in(kPort0, command));
    t.idle();
  }
  t.ok("click " + in(kCalibration, "1040"));  // 25 mV
  for (const char* field : {"1052", "1061", "1067", "1073"}) {
    t.ok("settext " + in(kCalibration, std::string(field) + " \"1\""));
  }
  board_->withNode(16, [](daxo::DaxoNode& n) { n.setSilent(true); });
  t.idle();
  send(t, "click " + in(kConfiguration, "9"));
  ASSERT_EQ(attribute(t.request("waitbox 30000 Error")[0], "text"), "Range could not be read");

  send(t, "click " + in("Delta Values", "1349"));
  send(t, "click " + in(kEeprom, "1122"));
  send(t, "click " + in(kCalibration, "1039"));
  const auto strong = t.request("waitbox 30000 " + quoted("!!!VERY STRONG WARNING!!!"));
  ASSERT_EQ(strong.back(), "ok");
  send(t, "reply box " + attribute(strong[0], "id") + " yes");
  ASSERT_TRUE(askUntil([&] {
    return textNow(t, kEeprom, 1122) == "Cancel" && textNow(t, "Delta Values", 1349) == "Cancel";
  }));
  // The workers take turns on the port's one SDO client: a request just
  // seen holds it for a transfer time, so the Yes below comes while no
  // further request can be due.
  drainSpy();
  ASSERT_TRUE(nextFrameWithId(0x610));

  send(t, "close " + quoted(kSelection));
  const auto question = t.request("waitbox 30000 Confirmation");
  ASSERT_EQ(question.back(), "ok");
  const std::uint64_t yes = vcan::filetimeNow();
  const auto confirmed = std::chrono::steady_clock::now();
  t.request("reply box " + attribute(question[0], "id") + " yes");
  EXPECT_EQ(t.waitExit(std::chrono::milliseconds(3000)), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - confirmed, std::chrono::milliseconds(3000));
  vcan::Frame f;
  while (spy_->read(f, 0) == vcan::ReadResult::kFrame) {
    EXPECT_FALSE(f.id >= 0x600 && f.id <= 0x67F && f.time > yes)
        << "request " << std::hex << int(f.data[0]) << " " << int(f.data[2]) << int(f.data[1]);
  }
}

}  // namespace
}  // namespace trellan_test
