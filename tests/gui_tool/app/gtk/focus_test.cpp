// The keyboard focus under GTK: a focus change that the program makes is
// drawn once and never comes back as a person's, so an idle program sleeps;
// a person's click into a field still moves the program's focus; a field
// focused by the program leaves the PRIMARY selection alone.
#include <sys/types.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "tests/gui_tool/app/gtk/gtk_fixture.h"

namespace trellan_gtk_test {
namespace {

using trellan_test::attribute;

constexpr const char kSave[] = "Save data to file setup";
constexpr const char kSdo[] = "SDO Client";

// How often the program's window thread (its main thread) has been put to
// sleep or taken off the processor so far.
long switchesOf(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/status");
  long total = 0;
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
        line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
      total += std::atol(line.c_str() + line.find(':') + 1);
    }
  }
  return total;
}

// Whether the window thread, once the program has settled (a generous
// time for that), sleeps through a whole second: nothing wakes an idle
// program, no focus message, no timer. The second is what is measured.
bool sleepsThroughASecond(pid_t pid) {
  for (int attempt = 0; attempt < 30; ++attempt) {
    const long before = switchesOf(pid);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    if (switchesOf(pid) == before) {
      return true;
    }
  }
  return false;
}

// The id of the control that holds the program's focus in the window, -1
// for none.
int focusedIn(TrellanSession& t, const std::string& caption) {
  for (const std::string& line : t.request("controls " + quoted(caption))) {
    if (line.rfind("control ", 0) == 0 && attribute(line, "focused") == "1") {
      return std::atoi(attribute(line, "id").c_str());
    }
  }
  return -1;
}

struct Stop {
  std::string open;  // request to the port window
  const char* caption;
  std::string close;
};

TEST_F(Gtk, Focus_TheWindowThreadSleepsAfterAQuickSetupAndEveryDialog) {
  const std::string password = "focus round";
  setPassword(password);
  TrellanSession& t = startWithPort();
  ASSERT_FALSE(HasFatalFailure());
  // As quickly as a script does it: a format, a log file, logging on.
  t.ok("choosetext " + in(kPort0, "1010 \"CANopen\""));
  t.ok("command " + in(kPort0, "40033"));
  t.ok("click " + in(kSave, "1032"));
  t.ok("waitfile 30000");
  t.ok("reply file 0 ok " + quoted(dir_ + "/quick.log"));
  t.ok("click " + in(kSave, "1033"));
  t.ok("click " + in(kSave, "1"));
  ASSERT_TRUE(waitGone(kSave));
  EXPECT_EQ(t.control(kPort0, 1010).text, "CANopen");
  EXPECT_TRUE(sleepsThroughASecond(t.pid())) << "busy after the quick setup";

  const std::vector<Stop> stops = {
      {"command " + in(kPort0, "40030"), kSdo, "click " + in(kSdo, "8")},
      {"command " + in(kPort0, "40046"), "Write PDO", "click " + in("Write PDO", "8")},
      {"command " + in(kPort0, "40036"), "Set Time Interval for SYNC",
       "click " + in("Set Time Interval for SYNC", "2")},
      {"command " + in(kPort0, "40033"), kSave, "click " + in(kSave, "2")},
      {"command " + in(kPort0, "40045"), "About Trellan+", "click " + in("About Trellan+", "1")},
      {"key " + in(kPort0, "0 p ctrl+alt+shift"), "Enter password...",
       "click " + in("Enter password...", "2")},
      {"command " + in(kPort0, "40008"), "DAXO Configuration",
       "close " + quoted("DAXO Configuration")},
      {"command " + in(kPort0, "40041"), "Delta Values", "close " + quoted("Delta Values")},
      {"command " + in(kPort0, "40042"), "Window Upper and Lower Limit Values",
       "close " + quoted("Window Upper and Lower Limit Values")},
      {"command " + in(kPort0, "40044"), "Values held in EEPROM",
       "close " + quoted("Values held in EEPROM")},
  };
  for (const Stop& stop : stops) {
    SCOPED_TRACE(stop.caption);
    t.ok("activate " + quoted(kPort0));
    t.ok(stop.open);
    waitDrawn(stop.caption);
    t.ok(stop.close);
    EXPECT_TRUE(waitGone(stop.caption));
  }
  // Calibration Constants, behind the password.
  t.ok("activate " + quoted(kPort0));
  t.ok("key " + in(kPort0, "0 p ctrl+alt+shift"));
  waitDrawn("Enter password...");
  t.ok("settext " + in("Enter password...", "1326 " + quoted(password)));
  t.ok("click " + in("Enter password...", "1"));
  ASSERT_TRUE(waitGone("Enter password..."));
  t.ok("command " + in(kPort0, "40040"));
  waitDrawn("Calibration Constants");
  t.ok("close " + quoted("Calibration Constants"));
  EXPECT_TRUE(waitGone("Calibration Constants"));
  EXPECT_TRUE(sleepsThroughASecond(t.pid())) << "busy after the round of the dialogs";
}

TEST_F(Gtk, Focus_AClickIntoAFieldMovesTheProgramsFocus) {
  TrellanSession& t = startWithPort();
  t.ok("command " + in(kPort0, "40030"));
  waitDrawn(kSdo);
  for (int id : {1021, 1022, 1020, 1021}) {
    clickControl(kSdo, id);
    EXPECT_TRUE(eventually([&] { return focusedIn(t, kSdo) == id; })) << id;
  }
  EXPECT_TRUE(sleepsThroughASecond(t.pid())) << "busy after the clicks";
}

TEST_F(Gtk, Focus_FieldsFocusedByTheProgramLeavePrimaryAlone) {
  TrellanSession& t = startWithPort();
  t.ok("command " + in(kPort0, "40030"));
  waitDrawn(kSdo);
  EXPECT_EQ(t.control(kSdo, 1020).text, "16");
  // Typing into a field moves the program's focus there first: each field
  // gets the focus from the program, with its text in it.
  for (const auto& [field, text] :
       {std::pair{1020, "16"}, std::pair{1021, ""}, std::pair{1022, ""}}) {
    const int id = field;
    t.ok("type " + in(kSdo, std::to_string(id) + " \"7\""));
    EXPECT_TRUE(eventually([&] { return focusedIn(t, kSdo) == id; })) << id;
    EXPECT_EQ(t.control(kSdo, id).text, std::string(text) + "7");
  }
  // Back to the first field, from the program again.
  t.ok("type " + in(kSdo, "1020 \"1\""));
  t.idle();
  EXPECT_EQ(screen_.primaryOwner(), 0ul);
  EXPECT_EQ(t.control(kSdo, 1020).text, "1671");
}

}  // namespace
}  // namespace trellan_gtk_test
