// Where the program's windows appear on a 1024 x 768 screen: every window
// open at once, each at its template place relative to its owner or
// centred on it, every control on the screen and every window of the
// classic dialog font's size, no two windows at one top-left corner, and
// the title bar buttons each window asks for.
#include <algorithm>
#include <map>

#include "gui_tool/resources/resources.h"
#include "platform/ui/templates.h"
#include "tests/gui_tool/app/gtk/gtk_fixture.h"

namespace trellan_gtk_test {
namespace {

constexpr const char kPort1[] = "CAN Port Interface 1";

struct Opened {
  const char* caption;
  std::string open;  // request to the port window
  int template_id;
  bool centred;  // on the port window; else at its template offset
};

// Dialog units in pixels at the classic font's 6 x 13 base units.
long pixelsX(long dlu) {
  return (dlu * 6 + 2) / 4;
}
long pixelsY(long dlu) {
  return (dlu * 13 + 4) / 8;
}

std::string corner(const ScreenRect& r) {
  return std::to_string(r.x) + "," + std::to_string(r.y);
}

class GtkLayout : public Gtk {
 protected:
  // Checks the window's place and size, each control on the screen and no
  // text grown out of its control; its frame.
  ScreenRect expectPlaced(const std::string& caption, int template_id) {
    const auto controls = waitDrawn(caption);
    const ScreenRect screen = screen_.screenRect();
    for (const DrawnControl& c : controls) {
      EXPECT_TRUE(screen.contains(c.rect))
          << caption << ": control " << c.id << " \"" << c.text << "\" is off the screen";
    }
    expectTidyLayout(caption, controls);
    expectTemplateSizes(caption, template_id, controls);
    const auto dialog = velnor::ui::findDialogTemplate(MAKEINTRESOURCEA(template_id));
    const ScreenRect client = clientOf(caption);
    EXPECT_NEAR(client.w, pixelsX(dialog->cx), 2) << caption << ": not 1.5 pixels per unit";
    EXPECT_NEAR(client.h, pixelsY(dialog->cy), 2) << caption << ": not 1.625 pixels per unit";
    return frameOf(caption);
  }

  void expectCentredOn(const std::string& caption, const ScreenRect& frame,
                       const ScreenRect& around) {
    const ScreenRect screen = screen_.screenRect();
    auto expected = [](long from, long size, long inner, long limit) {
      return std::max(0L, std::min(from + (size - inner) / 2, limit - inner));
    };
    EXPECT_NEAR(frame.x, expected(around.x, around.w, frame.w, screen.w), 1) << caption;
    EXPECT_NEAR(frame.y, expected(around.y, around.h, frame.h, screen.h), 1) << caption;
  }

  void expectFrameHints(const std::string& caption, bool main_window) {
    const auto window = screen_.findWindow(caption);
    ASSERT_TRUE(window) << caption;
    const XScreen::FrameHints hints = screen_.frameHints(*window);
    EXPECT_EQ(hints.type, main_window ? "_NET_WM_WINDOW_TYPE_NORMAL" : "_NET_WM_WINDOW_TYPE_DIALOG")
        << caption;
    EXPECT_EQ(hints.minimise, main_window) << caption;
    EXPECT_FALSE(hints.maximise) << caption;
    EXPECT_FALSE(hints.resize) << caption;
  }
};

TEST_F(GtkLayout, Layout_EveryWindowOpenAtOnceFitsTheScreenApartFromTheOthers) {
  trellan::registerTrellanResources();
  const std::string password = "all at once";
  setPassword(password);
  markScreen();
  TrellanSession& t = startWithPort();
  const ScreenRect screen = screen_.screenRect();
  ASSERT_EQ(screen.w, 1024);
  ASSERT_EQ(screen.h, 768);

  // The selection window at its template place on the screen, the port
  // windows centred on the screen and the second one off the first's corner.
  const ScreenRect selection = expectPlaced(kSelection, 101);
  EXPECT_EQ(selection.x, pixelsX(8));
  EXPECT_EQ(selection.y, pixelsY(8));
  const ScreenRect port = expectPlaced(kPort0, 105);
  expectCentredOn(kPort0, port, screen);
  EXPECT_FALSE(port.contains(selection)) << "the port window hides the selection window";
  keepPicture(screen, "trellan_screen_selection_and_port");
  for (const char* main : {kSelection, kPort0}) {
    expectFrameHints(main, true);
  }

  // The password dialog at its place over the port window; it closes when
  // the password is right, which releases the calibration dialog.
  const ScreenRect port_client = clientOf(kPort0);
  t.ok("activate " + quoted(kPort0));
  t.ok("key " + in(kPort0, "0 p ctrl+alt+shift"));
  const ScreenRect asked = expectPlaced("Enter password...", 114);
  EXPECT_EQ(asked.x, port_client.x + pixelsX(80));
  EXPECT_EQ(asked.y, port_client.y + pixelsY(80));
  expectFrameHints("Enter password...", false);
  t.ok("settext " + in("Enter password...", "1326 " + quoted(password)));
  t.ok("click " + in("Enter password...", "1"));
  ASSERT_TRUE(waitGone("Enter password..."));

  const std::vector<Opened> dialogs = {
      {"SDO Client", "40030", 108, false},
      {"Write PDO", "40046", 117, false},
      {"Set Time Interval for SYNC", "40036", 110, false},
      {"Save data to file setup", "40033", 109, false},
      {"About Trellan+", "40045", 116, true},
      {"DAXO Configuration", "40008", 107, true},
      {"Delta Values", "40041", 112, true},
      {"Window Upper and Lower Limit Values", "40042", 113, true},
      {"Values held in EEPROM", "40044", 115, true},
      {"Calibration Constants", "40040", 111, true},
  };
  std::map<std::string, std::string> corners = {{corner(selection), kSelection},
                                                {corner(port), kPort0}};
  for (const Opened& d : dialogs) {
    SCOPED_TRACE(d.caption);
    t.ok("activate " + quoted(kPort0));
    t.ok("command " + in(kPort0, d.open));
    const ScreenRect frame = expectPlaced(d.caption, d.template_id);
    if (d.centred) {
      expectCentredOn(d.caption, frame, port);
    } else {
      const auto dialog = velnor::ui::findDialogTemplate(MAKEINTRESOURCEA(d.template_id));
      EXPECT_EQ(frame.x, port_client.x + pixelsX(dialog->x));
      EXPECT_EQ(frame.y, port_client.y + pixelsY(dialog->y));
    }
    expectFrameHints(d.caption, false);
    const auto [at, fresh] = corners.emplace(corner(frame), d.caption);
    EXPECT_TRUE(fresh) << d.caption << " has the top-left corner of " << at->second;
  }
  // A second port window, centred on the screen too, off the first's corner.
  t.ok("click " + in(kSelection, "1006"));
  const ScreenRect port1 = expectPlaced(kPort1, 105);
  expectFrameHints(kPort1, true);
  const auto [at, fresh] = corners.emplace(corner(port1), kPort1);
  EXPECT_TRUE(fresh) << kPort1 << " has the top-left corner of " << at->second;
  for (const Opened& d : dialogs) {
    EXPECT_TRUE(screen_.findWindow(d.caption)) << d.caption << " is no longer on the screen";
  }
}

}  // namespace
}  // namespace trellan_gtk_test
