// Internal to the GTK backend: what it keeps per drawn window and control.
// Everything here is touched on the GUI thread only, except the screen
// rectangles (their own lock) that any thread may read.
#pragma once

#include <gtk/gtk.h>
// GLib's TRUE and FALSE give way to the platform layer's (the same values).
#undef TRUE
#undef FALSE
#define TRUE 1
#define FALSE 0

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/ui/gtk/gtk_backend.h"
#include "platform/ui/gtk/gtk_probes.h"
#include "platform/ui/input.h"
#include "platform/ui/templates.h"
#include "platform/ui/view.h"

namespace velnor::ui::gtk {

struct DrawnWindow;
struct ListRows;  // gtk_list_box.cpp
struct ListRowsDeleter {
  void operator()(ListRows* rows) const;
};

struct DrawnControl {
  HWND hwnd = nullptr;
  HWND dialog = nullptr;
  int id = -1;
  view::Kind kind = view::Kind::Static;
  DWORD style = 0;
  GtkWidget* outer = nullptr;     // placed in the dialog's GtkFixed
  GtkWidget* inner = nullptr;     // the widget that shows the value (entry, label, ...)
  GtkListStore* store = nullptr;  // list boxes
  std::unique_ptr<ListRows, ListRowsDeleter> list;  // list boxes: the lines and their rows
  GtkWidget* none_radio = nullptr;  // radios: the hidden partner, active while unchecked
  std::deque<std::string> fed;      // a person's edits not yet echoed by the model
  bool feed_scheduled = false;
  RECT wanted{};  // pixels, client relative
};

struct DrawnWindow {
  HWND hwnd = nullptr;
  GtkWidget* window = nullptr;
  GtkWidget* fixed = nullptr;
  GtkWidget* menubar = nullptr;
  HMENU bar = nullptr;  // the model's menu that the menu bar shows
  POINT base{6, 13};    // base units
  std::map<std::pair<HMENU, int>, GtkWidget*> menu_items;
  std::vector<GtkWidget*> none_radios;  // owned (not in the container)
  // The menu bar's keyboard mode as last shown: the model's path and the
  // popups it has open, outermost first.
  std::vector<int> mode_path;
  std::vector<GtkWidget*> mode_popups;
};

// True while the backend itself sets a widget from the model: signal
// handlers then feed nothing back.
extern bool g_mirroring;
struct Mirroring {
  bool saved = g_mirroring;
  Mirroring() { g_mirroring = true; }
  ~Mirroring() { g_mirroring = saved; }
};

// gtk_controls.cpp
POINT baseUnits(const std::string& face, int points);
RECT toPixels(const RECT& dialog_units, POINT base);
std::string fontClass(const std::string& face, int points);
void createControl(DrawnWindow& window, const view::ControlInfo& info);
void applyToControl(DrawnControl& control, const UiEvent& event);
// Feeds a person's moves of the window's focus (a click into a control, an
// arrow key) to the model; none of the backend's own.
void watchFocus(GtkWindow* window);
GdkPixbuf* iconPixbuf(const IconResource& icon, int size);

// gtk_list_box.cpp
void createListBox(DrawnControl& control, const view::ControlInfo& info);
void applyToListBox(DrawnControl& control, const UiEvent& event);

// gtk_menus.cpp
void buildMenuBar(DrawnWindow& window, HMENU menu);
void applyToMenu(DrawnWindow& window, const UiEvent& event);
void showMenuMode(DrawnWindow& window);

// gtk_boxes.cpp
void showBox(int record);
void closeBox(int record);
void showFileDialog(int record);
void closeFileDialog(int record);
void focusBoxButton(int record, int button);

// gtk_frame_extents.cpp
// What a window manager draws around a window, in pixels each side.
struct FrameBorders {
  LONG left = 0, top = 0, right = 0, bottom = 0;
};
// The frame a window manager says it will draw around this realized window
// before it maps; none on Wayland, without a window manager or without an
// answer within half a second.
std::optional<FrameBorders> announcedFrame(GtkWindow* window);

// gtk_window_frame.cpp
// Moves a top-level window, before it is shown, to where it belongs: at its
// template offset from its owner's client area, or centred on its owner
// (the screen for both without an owner), on the screen, and off the
// corners of the program's other windows.
void placeWindow(GtkWindow* window, HWND owner, bool centred, POINT offset, LONG cascade_px);
// A file chooser, before it is shown: its whole frame no larger than most
// of the monitor's work area, centred on its owner (the screen without
// one) and on the screen.
void placeChooser(GtkWindow* window, HWND owner);
// The title bar's buttons and the window type for these window styles.
void setFrameButtons(GtkWindow* window, DWORD style);

// gtk_backend.cpp: lookups for the parts above.
// A key press or release in one of the window's popups or in the window:
// handed to the model as a person's key when the model takes it (the menu
// bar's keyboard mode takes every key); TRUE when GTK must not act on it.
gboolean forwardKey(HWND window, GdkEventKey* key, bool in_popup);
bool backendStarted();
DrawnControl* drawnControl(HWND control);
DrawnWindow* drawnWindow(HWND window);
GtkWindow* gtkWindowOf(HWND window);  // the drawn top-level window, or null
void registerControl(std::unique_ptr<DrawnControl> control);
void updateScreenRect(HWND hwnd, GtkWidget* widget);

}  // namespace velnor::ui::gtk
