// Trellan by keyboard under a window manager (openbox): the menu bar's
// keyboard mode and a message box's own keys as real X input, and the
// title bars of the windows that cannot be resized.
#include <algorithm>

#include "tests/gui_tool/app/gtk/gtk_fixture.h"
#include "tests/gui_tool/app/gtk/key_witness.h"

namespace trellan_gtk_test {
namespace {

// F10 and a lone Alt select the menu bar; the arrows and Enter then run a
// command, while the display format that has the focus stays as it was; a
// greyed item is selected but not run.
TEST_F(Gtk, Keyboard_F10OrALoneAltThenArrowsAndEnterRunACommand) {
  TrellanSession& t = startWithPort();
  waitDrawn(kPort0);
  clickControl(kPort0, 1010);  // the focus in "Display format", as the window opens
  keys({"Escape"});            // its list closed again
  const std::size_t lines = t.control(kPort0, 1008).items.size();
  const ScreenRect frame = frameOf(kPort0);
  // "Interface" > "Initialise": two lines about the interface.
  markScreen();
  keys({"F10", "Down"});
  ASSERT_TRUE(eventually([&] { return !screen_.popupRects().empty(); }));
  ScreenRect shot = frame;
  shot.h = std::max(shot.bottom(), screen_.popupRects().back().bottom()) - shot.y;
  keepPicture(shot, "trellan_menu_by_f10_openbox");
  keys({"Return"});
  EXPECT_EQ(waitRead(t, kPort0, 1008, "items", std::to_string(lines + 2)), "ok");
  // Alt alone, Right to "Data", Down to open it and twice more to
  // "Show date", Enter.
  EXPECT_FALSE(t.menu(kPort0, 40031).checked);
  keys({"Alt_L", "Right", "Down", "Down", "Down", "Return"});
  EXPECT_TRUE(eventually([&] { return t.menu(kPort0, 40031).checked; }));
  EXPECT_EQ(t.control(kPort0, 1010).text, "CAN Layer 2");
  // "DAXO" > "Calibration Constants..." is greyed: Enter there runs
  // nothing and the menu stays up until Esc closes it and Esc leaves.
  keys({"F10", "Left", "Left", "Down", "Up", "Return"});
  t.ok("idle 30000");
  EXPECT_FALSE(hasWindow("Calibration Constants"));
  EXPECT_FALSE(screen_.popupRects().empty());
  keys({"Escape", "Escape", "Escape"});
  EXPECT_TRUE(eventually([&] { return screen_.popupRects().empty(); }));
  // Out of the mode, the arrows are the focused control's again.
  EXPECT_EQ(t.control(kPort0, 1010).text, "CAN Layer 2");
}

// Once the mode has ended, whichever way, the program holds no grab: keys
// typed into a dialog that the menu opened reach that dialog, which still
// takes Tab, Esc and Enter as the program's, and another program that takes
// the focus gets its keys.
TEST_F(Gtk, Keyboard_AfterTheModeTheKeysGoWhereTheFocusIs) {
  TrellanSession& t = startWithPort();
  waitDrawn(kPort0);
  const std::string format = t.control(kPort0, 1010).text;
  // Popups opened and closed again, the mode left by Esc: one title's,
  // and one with a popup of its own open beside it.
  struct Opened {
    std::vector<std::string> keys;
    std::size_t popups;
  };
  for (const Opened& opened :
       {Opened{{"F10", "Down"}, 1}, Opened{{"F10", "Down", "Down", "Right"}, 2}}) {
    keys(opened.keys);
    ASSERT_TRUE(eventually([&] { return screen_.popupRects().size() == opened.popups; }));
    EXPECT_TRUE(screen_.keyboardGrabbed());  // the popups' own, while they are up
    keys({"Escape", "Escape", "Escape"});
    ASSERT_TRUE(eventually([&] { return screen_.popupRects().empty(); }));
    t.ok("idle 30000");
    EXPECT_FALSE(screen_.keyboardGrabbed());
  }
  // "Node" > "SDO Client...", chosen by keys; what is typed next is the
  // dialog's.
  keys({"F10", "Right", "Right", "Right", "Down", "Down", "Down"});
  ASSERT_TRUE(eventually([&] { return !screen_.popupRects().empty(); }));
  markScreen();
  keys({"Return"});
  waitDrawn("SDO Client");
  ASSERT_TRUE(eventually([&] { return screen_.popupRects().empty(); }));
  keepPictureOf("SDO Client", "trellan_sdo_client_by_keys_openbox");
  clickControl("SDO Client", 1021);
  typeText("1018");
  EXPECT_EQ(waitRead(t, "SDO Client", 1021, "text", "1018"), "ok");
  EXPECT_EQ(t.control(kPort0, 1010).text, format);
  // The program's own keys as before: Tab moves no focus, Esc closes no
  // window, Enter reads nothing.
  keys({"Tab", "Escape", "Return"});
  typeText("5");
  EXPECT_EQ(waitRead(t, "SDO Client", 1021, "text", "10185"), "ok");
  t.ok("idle 30000");
  EXPECT_TRUE(hasWindow("SDO Client"));
  EXPECT_EQ(t.request("waitbox 0").back(), "err timeout");
  // Another program on the desktop.
  KeyWitness other;
  ASSERT_TRUE(other.open("Another program"));
  ASSERT_TRUE(eventually([&] { return other.takeFocus(); }));
  EXPECT_FALSE(screen_.keyboardGrabbed());
  keys({"a", "b", "c"});
  EXPECT_TRUE(eventually([&] { return other.keyPresses() == 3; }));
  EXPECT_EQ(t.control("SDO Client", 1021).text, "10185");
}

// Tab moves a Yes/No box's focus from Yes to No; Enter answers with it.
TEST_F(Gtk, Keyboard_TabThenEnterInAYesNoBoxAnswersNo) {
  TrellanSession& t = startWithPort();
  waitDrawn(kPort0);
  clickControl(kPort0, 1008);
  keys({"alt+F4"});
  const auto box = t.nextBox();
  ASSERT_TRUE(box);
  EXPECT_EQ(box->second, "Are you sure you wish to close port 0?");
  frameOf("Confirmation");
  // Yes is the default: had Tab not moved the focus, Enter would close the
  // port.
  keys({"Tab", "Return"});
  EXPECT_TRUE(eventually([&] { return !screen_.findWindow("Confirmation"); }));
  t.ok("idle 30000");
  EXPECT_TRUE(hasWindow(kPort0));
}

// The windows that cannot be resized ask for no minimise or maximise button
// and are not maximised by the window manager; the pictures show their
// titles.
TEST_F(Gtk, Frame_FixedWindowsOfferOnlyClose) {
  TrellanSession& t = startWithPort();
  waitDrawn(kPort0);
  // Each window checked and pictured with its title bar as it appears.
  auto check = [&](const std::string& title, const std::string& picture) {
    SCOPED_TRACE(title);
    frameOf(title);
    const auto window = screen_.findWindow(title);
    ASSERT_TRUE(window);
    std::vector<std::string> actions;
    ASSERT_TRUE(eventually([&] { return !(actions = screen_.allowedActions(*window)).empty(); }));
    auto has = [&](const char* a) {
      return std::find(actions.begin(), actions.end(), a) != actions.end();
    };
    EXPECT_TRUE(has("_NET_WM_ACTION_CLOSE"));
    EXPECT_FALSE(has("_NET_WM_ACTION_MAXIMIZE_HORZ"));
    EXPECT_FALSE(has("_NET_WM_ACTION_MAXIMIZE_VERT"));
    // What the window asks for: a dialog with neither minimise nor maximise
    // (openbox keeps its minimise button all the same).
    const XScreen::FrameHints hints = screen_.frameHints(*window);
    EXPECT_EQ(hints.type, "_NET_WM_WINDOW_TYPE_DIALOG");
    EXPECT_FALSE(hints.minimise);
    EXPECT_FALSE(hints.maximise);
    EXPECT_FALSE(hints.resize);
    const auto outer = screen_.outerRectOf(*window);
    ASSERT_TRUE(outer);
    keepPicture(*outer, picture);
  };
  markScreen();
  t.ok("command " + in(kPort0, "40036"));
  waitDrawn("Set Time Interval for SYNC");
  check("Set Time Interval for SYNC", "trellan_title_sync_interval_openbox");
  t.ok("key " + in(kPort0, "0 p ctrl+alt+shift"));
  waitDrawn("Enter password...");
  markScreen();
  t.ok("click " + in("Enter password...", "1"));  // empty: refused
  ASSERT_TRUE(t.nextBox());
  check("Incorrect Password", "trellan_title_incorrect_password_openbox");
}

}  // namespace
}  // namespace trellan_gtk_test
