// The keyboard focus under GTK: a focus change that the program makes is
// drawn once and never comes back as a person's, so an idle program sleeps;
// a person's click into a field still moves the program's focus; a field
// focused by the program leaves the PRIMARY selection alone.
#include <sys/types.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "tests/gui_tool/app/gtk/dialog_round.h"
#include "tests/gui_tool/app/gtk/gtk_fixture.h"

namespace trellan_gtk_test {
namespace {

using trellan_test::attribute;

using trellan_gtk_round::kSave;
using trellan_gtk_round::Stop;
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

TEST_F(Gtk, Focus_TheWindowThreadSleepsAfterAQuickSetupAndEveryDialog) {
  const std::string password = "focus round";
  setPassword(password);
  TrellanSession& t = startWithPort();
  ASSERT_FALSE(HasFatalFailure());
  // As quickly as a script does it: a format, a log file, logging on.
  for (const std::string& request : trellan_gtk_round::quickSetup(dir_ + "/quick.log")) {
    t.ok(request);
  }
  ASSERT_TRUE(waitGone(kSave));
  EXPECT_EQ(t.control(kPort0, 1010).text, "CANopen");
  EXPECT_TRUE(sleepsThroughASecond(t.pid())) << "busy after the quick setup";

  auto visit = [&](const Stop& stop) {
    waitDrawn(stop.caption);
    for (const std::string& request : stop.close) {
      t.ok(request);
    }
  };
  for (const Stop& stop : trellan_gtk_round::everyDialog()) {
    SCOPED_TRACE(stop.caption);
    t.ok("activate " + quoted(kPort0));
    t.ok(stop.open);
    visit(stop);
    EXPECT_TRUE(waitGone(stop.caption));
  }
  // Calibration Constants, behind the password.
  const Stop unlock = trellan_gtk_round::unlock(password);
  t.ok("activate " + quoted(kPort0));
  t.ok(unlock.open);
  visit(unlock);
  ASSERT_TRUE(waitGone(unlock.caption));
  const Stop calibration = trellan_gtk_round::calibration();
  t.ok(calibration.open);
  visit(calibration);
  EXPECT_TRUE(waitGone(calibration.caption));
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
