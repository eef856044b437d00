// What the GTK backend shows, for its tests: places, check marks, lists,
// boxes, screenshots. Only tests include this header (the include check
// holds to it); the programs see the backend through the chooser alone.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/ui/winuser.h"

namespace velnor::ui::gtk {

// A control's place as GTK has laid it out, in pixels relative to its
// dialog's client area (below the menu bar), and where the template wants it.
struct Placement {
  RECT wanted{};     // the template rectangle through the font's base units
  RECT allocated{};  // the widget's allocation
  bool mapped = false;
};
// GUI thread only (tests run it there through SendMessageA).
std::optional<Placement> placementOf(HWND control);
// The dialog's base units (pixels per 4 horizontal and 8 vertical units).
std::optional<POINT> baseUnitsOf(HWND dialog);
// The check state a check box or radio shows (BST_*); GUI thread only.
std::optional<UINT> shownCheck(HWND control);
// Whether the popup at this index of the window's menu bar is open; GUI
// thread only.
bool menuPopupShown(HWND window, int index);
// What a list box shows: its rows' texts, the selected row, the rows in
// view (-1 for none), and how wide its lines are against the width in view
// (pixels, 0 before it is laid out); GUI thread only.
struct ShownList {
  std::vector<std::string> items;
  int selection = -1;
  int first_visible = -1;
  int last_visible = -1;
  double scroll_width = 0;
  double page_width = 0;
};
std::optional<ShownList> shownList(HWND list);
// Saves a PNG of the dialog's window; GUI thread only.
bool saveScreenshot(HWND dialog, const std::string& path);
// Where a shown message box's button is on the screen; GUI thread only.
std::optional<RECT> boxButtonRect(int record, int button);
// How a shown message box looks: the name of its icon (empty without one),
// the button marked as its default and the one holding its focus (0 for
// none), and whether the window manager is told it is a dialog; GUI thread
// only.
struct BoxLook {
  std::string icon;
  int default_button = 0;
  int focused_button = 0;
  bool dialog_type = false;
  RECT frame{};  // on the screen
};
std::optional<BoxLook> boxLookOf(int record);
// The native X window of a top-level window (0 when not drawn); GUI thread only.
unsigned long nativeWindowOf(HWND dialog);

}  // namespace velnor::ui::gtk
