// The real trellan program with the GTK backend on a private Xvfb display,
// against the real servers and the simulated boards: windows waited for
// until GTK has placed every control, their layout checked from the screen
// rectangles, pictures kept in the build tree, and real X input (XTest
// through xdotool) on the controls.
//
// The suite is named Gtk like the GTK backend's own tests, so the test
// script treats them alike.
#pragma once

#include <string>
#include <vector>

#include "tests/gui_tool/app/e2e_fixture.h"
#include "tests/gui_tool/app/gtk/x_screen.h"

namespace trellan_gtk_test {

using trellan_test::quoted;
using trellan_test::TrellanSession;

constexpr const char kSelection[] = "Interface selection";
// Pictures taken under a window manager are kept apart from the others.
#ifdef VELNOR_TEST_WINDOW_MANAGER
constexpr const char kPictureSuffix[] = "_openbox";
#else
constexpr const char kPictureSuffix[] = "";
#endif
constexpr const char kPort0[] = "CAN Port Interface 0";

// A visible control as the program reports it, with its place on the screen.
struct DrawnControl {
  std::size_t index = 0;  // among all the window's controls, in template order
  std::string hwnd;
  int id = -1;
  std::string kind;
  std::string text;
  unsigned long style = 0;
  ScreenRect rect;
  bool isGroupBox() const { return kind == "button" && (style & 0xF) == 0x7; }
};

// `window` and the rest of a request, the window's caption quoted.
std::string in(const std::string& window, const std::string& rest);

// Waits up to 30 s for a control's field to hold a value; the reply's last
// line ("ok" when it does).
std::string waitRead(TrellanSession& t, const std::string& caption, int id,
                     const std::string& field, const std::string& value);

class Gtk : public trellan_test::TrellanE2E {
 protected:
  void SetUp() override;
  // After a failure, shows what the program wrote to its error output.
  void TearDown() override;

  // Registers both servers and starts trellan under GTK.
  TrellanSession& startGtk();
  // Starts trellan and opens port 0; node 16 chosen in its node list.
  TrellanSession& startWithPort();

  // Waits until the window is on the screen with every visible control
  // placed by GTK; its visible controls.
  std::vector<DrawnControl> waitDrawn(const std::string& caption);
  // The window's client area (below its menu bar) on the screen.
  ScreenRect clientOf(const std::string& caption);
  // The whole top-level window on the screen, menu bar included.
  ScreenRect frameOf(const std::string& caption);
  // Checks that the window lies on the screen, and every visible control
  // inside its client area, overlapping no sibling unless a group box
  // holds it.
  void expectTidyLayout(const std::string& caption, const std::vector<DrawnControl>& controls);
  // Notes what the screen shows now. A window mapped over it shows the old
  // pixels until GTK has drawn it, so a picture is taken only once the
  // screen has changed from this.
  void markScreen();
  // Checks that the window and each control got the size its template
  // asks for (dialog units through the font's base units): nothing grew
  // to fit a text, the window is no larger or smaller than its template.
  void expectTemplateSizes(const std::string& caption, int template_id,
                           const std::vector<DrawnControl>& controls);
  // Keeps a picture of `rect` once the screen there differs from the mark
  // and has stopped changing, as <build>/test-artefacts/<name>.png.
  void keepPicture(const ScreenRect& rect, const std::string& name);
  void keepPictureOf(const std::string& caption, const std::string& name) {
    keepPicture(frameOf(caption), name);
  }

  // Real X input: a click in the middle of a control, keys, typing.
  void clickControl(const std::string& caption, int id);
  void clickAt(long x, long y);
  void keys(const std::vector<std::string>& names);
  void typeText(const std::string& text);

  bool hasWindow(const std::string& caption);
  // Asks until the window has gone (or a generous time has passed).
  bool waitGone(const std::string& caption);

  XScreen screen_;
  XScreen::Picture marked_;
};

}  // namespace trellan_gtk_test
