// Every dialog of the program under GTK, opened from the port window as a
// person would: each is drawn with its controls inside it and apart from
// one another (a group box holds its members), and its picture is kept.
#include "gui_tool/resources/resources.h"
#include "tests/gui_tool/app/gtk/gtk_fixture.h"

namespace trellan_gtk_test {
namespace {

struct Stop {
  const char* picture;
  std::string open;  // request to the port window
  const char* caption;
  int template_id;
  std::string close;  // request that closes it again
};

TEST_F(Gtk, Tour_EveryDialogIsLaidOutAndPictured) {
  trellan::registerTrellanResources();
  const std::string password = "tour of the dialogs";
  setPassword(password);
  TrellanSession& t = startWithPort();
  for (const auto& [caption, id] : {std::pair{kSelection, 101}, std::pair{kPort0, 105}}) {
    const auto controls = waitDrawn(caption);
    expectTidyLayout(caption, controls);
    expectTemplateSizes(caption, id, controls);
  }

  const std::vector<Stop> stops = {
      {"sdo_client", "command " + in(kPort0, "40030"), "SDO Client", 108,
       "click " + in("SDO Client", "8")},
      {"write_pdo", "command " + in(kPort0, "40046"), "Write PDO", 117,
       "click " + in("Write PDO", "8")},
      {"sync_interval", "command " + in(kPort0, "40036"), "Set Time Interval for SYNC", 110,
       "click " + in("Set Time Interval for SYNC", "2")},
      {"save_to_file", "command " + in(kPort0, "40033"), "Save data to file setup", 109,
       "click " + in("Save data to file setup", "2")},
      {"about", "command " + in(kPort0, "40045"), "About Trellan+", 116,
       "click " + in("About Trellan+", "1")},
      {"password", "key " + in(kPort0, "0 p ctrl+alt+shift"), "Enter password...", 114,
       "click " + in("Enter password...", "2")},
      {"configuration", "command " + in(kPort0, "40008"), "DAXO Configuration", 107,
       "close " + quoted("DAXO Configuration")},
      {"delta_values", "command " + in(kPort0, "40041"), "Delta Values", 112,
       "close " + quoted("Delta Values")},
      {"window_values", "command " + in(kPort0, "40042"), "Window Upper and Lower Limit Values",
       113, "close " + quoted("Window Upper and Lower Limit Values")},
      {"eeprom_values", "command " + in(kPort0, "40044"), "Values held in EEPROM", 115,
       "close " + quoted("Values held in EEPROM")},
  };
  for (const Stop& stop : stops) {
    SCOPED_TRACE(stop.caption);
    t.ok("activate " + quoted(kPort0));
    markScreen();
    t.ok(stop.open);
    const auto controls = waitDrawn(stop.caption);
    EXPECT_FALSE(controls.empty());
    expectTidyLayout(stop.caption, controls);
    expectTemplateSizes(stop.caption, stop.template_id, controls);
    keepPictureOf(stop.caption, std::string("trellan_") + stop.picture);
    t.ok(stop.close);
    EXPECT_TRUE(waitGone(stop.caption));
  }

  // Calibration Constants, behind the password, with its own menu.
  t.ok("activate " + quoted(kPort0));
  t.ok("key " + in(kPort0, "0 p ctrl+alt+shift"));
  waitDrawn("Enter password...");
  t.ok("settext " + in("Enter password...", "1326 " + quoted(password)));
  t.ok("click " + in("Enter password...", "1"));
  ASSERT_TRUE(waitGone("Enter password..."));
  markScreen();
  t.ok("command " + in(kPort0, "40040"));
  const auto calibration = waitDrawn("Calibration Constants");
  expectTidyLayout("Calibration Constants", calibration);
  expectTemplateSizes("Calibration Constants", 111, calibration);
  keepPictureOf("Calibration Constants", "trellan_calibration");
  t.ok("close " + quoted("Calibration Constants"));
  EXPECT_TRUE(waitGone("Calibration Constants"));

  // The Save As dialog behind "Browse...", which opens in the home folder.
  t.ok("command " + in(kPort0, "40033"));
  waitDrawn("Save data to file setup");
  markScreen();
  t.ok("click " + in("Save data to file setup", "1032"));
  const auto file = t.request("waitfile 30000");
  ASSERT_EQ(file.back(), "ok");
  keepPictureOf(trellan_test::attribute(file[0], "title"), "trellan_save_as");
  t.ok("reply file 0 cancel");
  t.ok("click " + in("Save data to file setup", "2"));
  EXPECT_TRUE(waitGone("Save data to file setup"));

  // The question on closing the port, as a GTK message box.
  markScreen();
  t.ok("click " + in(kPort0, "8"));
  ASSERT_TRUE(t.nextBox());
  keepPictureOf("Confirmation", "trellan_close_question");
  t.answer("no");
}

// The board dialogs again once they have read the board: the values fit
// their fields.
TEST_F(Gtk, Tour_BoardDialogsFilledByARead) {
  TrellanSession& t = startWithPort();
  struct Read {
    const char* picture;
    std::string open;
    const char* caption;
    int read;
    bool box;  // a read of many objects ends with a box
  };
  const std::vector<Read> reads = {
      {"configuration_read", "40008", "DAXO Configuration", 9, false},
      {"delta_values_read", "40041", "Delta Values", 1349, true},
      {"window_values_read", "40042", "Window Upper and Lower Limit Values", 1350, true},
      {"eeprom_values_read", "40044", "Values held in EEPROM", 1122, true},
  };
  for (const Read& r : reads) {
    SCOPED_TRACE(r.caption);
    t.ok("activate " + quoted(kPort0));
    t.ok("command " + in(kPort0, r.open));
    waitDrawn(r.caption);
    clickControl(r.caption, r.read);
    if (r.box) {
      const auto box = t.nextBox();
      ASSERT_TRUE(box);
      t.answer("ok");
    }
    ASSERT_TRUE(eventually([&] {
      const auto button = t.control(r.caption, r.read);
      return button.text == "Read" && button.enabled;
    }));
    keepPictureOf(r.caption, std::string("trellan_") + r.picture);
    t.ok("close " + quoted(r.caption));
    EXPECT_TRUE(waitGone(r.caption));
  }
}

}  // namespace
}  // namespace trellan_gtk_test
