// Seeing the model, one of the two seams between the model and a backend
// (the other, a person's input, is platform/ui/input.h).
//
// Change notices: the model tells one observer what changed, after it has let
// go of its lock, on the thread that made the change. A drawing backend
// mirrors the model from these events alone (it never compares model
// snapshots); it may read the model from inside the callback. Events of one
// thread arrive in the order the changes were made.
//
// Snapshots: what a window, a control or a menu is now, and how a window is
// drawn. The loop hook: the GUI thread's waits run a drawing backend's loop.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/input.h"
#include "platform/ui/winuser.h"

namespace velnor::ui {

enum class UiChange {
  WindowCreated,     // window: a top-level window and all its controls exist
  WindowShown,       // window, value: 1 shown, 0 hidden (top level or control)
  WindowDestroyed,   // window: a top-level window (its controls go with it)
  WindowActivated,   // window: the window now in front
  Enabled,           // window, value: 1 enabled, 0 disabled
  Text,              // window, text: the caption or the control's text
  ItemInserted,      // window, index, text: a list or combo line
  ItemDeleted,       // window, index
  ItemsReset,        // window: every line gone
  ItemsReplaced,     // window, items, index: a list's lines and selection after changes made
                     // while its redrawing was off (WM_SETREDRAW), told as one
  Selection,         // window, index: the selected line, -1 none
  Check,             // window, value: BST_UNCHECKED, BST_CHECKED, BST_INDETERMINATE
  Style,             // window, value: the new style (read-only edits)
  Focus,             // window: the control with the keyboard focus
  MenuItem,          // window: the menu's owner or null; menu, command (state in value, text)
  BoxOpened,         // record: a message box is up (any thread's)
  BoxClosed,         // record
  FileDialogOpened,  // record
  FileDialogClosed,  // record
  MenuOpened,        // window, menu, index: a person opened the menu bar's popup at index
};

struct UiEvent {
  UiChange change = UiChange::Text;
  HWND window = nullptr;
  int index = -1;
  UINT value = 0;
  std::string text;
  HMENU menu = nullptr;
  UINT command = 0;
  int record = 0;                  // box or file dialog id (view::box, fileDialog)
  std::vector<std::string> items;  // ItemsReplaced
};

class UiObserver {
 public:
  virtual ~UiObserver() = default;
  virtual void onUiEvent(const UiEvent& event) = 0;
};

// Sets the observer (null: none). Set it once, before any window exists; the
// observer must outlive every thread that uses the layer.
void setUiObserver(UiObserver* observer);

}  // namespace velnor::ui

// Snapshots of the model: what a window, a control or a menu is now. Each
// call takes the model's lock for its own moment only; any thread.
namespace velnor::ui::view {

// What a window is: the desktop, a dialog or one of the control classes.
enum class Kind { Desktop, Dialog, Static, Edit, Button, ComboBox, ListBox };

struct WindowInfo {
  HWND hwnd = nullptr;
  std::string caption;
  HWND owner = nullptr;
  bool visible = false;
  bool enabled = false;
  bool active = false;  // the window a person sees in front (last activated)
  DWORD thread_id = 0;
};

struct ControlInfo {
  HWND hwnd = nullptr;
  std::string kind;  // "static", "edit", "button", "combobox", "listbox"
  int id = -1;
  std::string text;
  bool enabled = false;
  bool visible = false;
  UINT check = BST_UNCHECKED;
  std::vector<std::string> items;
  int selection = -1;
  DWORD style = 0;
  DWORD ex_style = 0;
  RECT rect{};  // the template's rectangle, in dialog units
  bool password = false;
  bool focused = false;
};

struct MenuItemInfo {
  UINT command = 0;
  std::string text;
  bool checked = false;
  bool grayed = false;
};

// One entry of a window's menu, popups and separators included. `path` is
// the texts of the popups above it and its own, joined by '>' ("File>Open").
struct MenuEntry {
  enum class Kind { Command, Separator, Popup };
  Kind kind = Kind::Command;
  std::string path;
  std::string text;
  UINT command = 0;
  bool checked = false;
  bool grayed = false;
};

std::vector<WindowInfo> topLevelWindows();
// A top-level window with exactly this caption, visible ones first; null if none.
HWND findWindow(const std::string& caption);
HWND foregroundWindow();
std::optional<ControlInfo> control(HWND dialog, int id);
std::optional<ControlInfo> controlInfo(HWND control);
std::vector<ControlInfo> controls(HWND dialog);
std::optional<MenuItemInfo> menuItem(HWND window, UINT command);
std::vector<MenuItemInfo> menuItems(HWND window);  // every command of the menu, in order
std::vector<MenuEntry> menuEntries(HWND window);   // every entry, in menu order

// A message box or file dialog shown, by its record id (UiEvent::record).
struct BoxInfo {
  int id = 0;
  std::string text;
  std::string title;
  UINT type = 0;
  std::vector<int> buttons;
  int default_button = IDOK;
  HWND owner = nullptr;
  DWORD thread_id = 0;
  bool open = false;
  int answer = 0;  // 0 while open or when ended by a quit message
};

struct FileDialogInfo {
  int id = 0;
  bool save = false;
  HWND owner = nullptr;
  std::vector<std::pair<std::string, std::string>> filters;  // (description, pattern)
  DWORD filter_index = 0;
  std::string initial_dir;
  std::string title;
  DWORD flags = 0;
  DWORD buffer_size = 0;
  std::string initial_name;
  std::string default_ext;
  bool open = false;
  std::optional<input::FileChoice> answer;
};
// How a top-level window is drawn: its template's font (no face and 0
// points when the template names none), its owner, its menu bar, its style.
struct WindowLook {
  std::string font_face;
  int font_points = 0;
  HWND owner = nullptr;
  HMENU menu = nullptr;
  DWORD style = 0;
};
std::optional<WindowLook> windowLook(HWND window);

// One line of a menu as the model holds it: a command, a separator or a
// popup (the menu it opens); `state` is MFS_CHECKED | MFS_GRAYED.
struct MenuLine {
  UINT command = 0;
  std::string text;
  UINT state = 0;
  bool separator = false;
  HMENU popup = nullptr;
};
std::vector<MenuLine> menuLines(HMENU menu);  // empty when there is no such menu

std::optional<BoxInfo> box(int record);
std::optional<FileDialogInfo> fileDialog(int record);

// A drawing backend's own loop on the thread that draws (GTK's main
// context). That thread's waits run it, so it keeps drawing and taking input
// while it waits for messages. Each call comes from that thread; the layer
// consumes the wake itself after a wait returns.
class GuiLoop {
 public:
  virtual ~GuiLoop() = default;
  // Runs the loop until `wake_fd` is readable or `ms` pass (INFINITE: no
  // limit).
  virtual void waitWake(int wake_fd, DWORD ms) = 0;
  // Runs the loop until one of the handles is signalled (WAIT_OBJECT_0 + i,
  // its wait taken as WaitForMultipleObjects takes it), `wake_fd` is
  // readable (WAIT_OBJECT_0 + count) or `ms` pass (WAIT_TIMEOUT).
  virtual DWORD waitHandles(int wake_fd, DWORD count, const HANDLE* handles, DWORD ms) = 0;
  // Runs what the loop has ready now without blocking: drawing and input go
  // on while the thread works through a flood of messages.
  virtual void pumpPending() = 0;
};

// Makes `loop` the calling thread's loop (null: none); from then on its
// waits for messages run it.
void setGuiLoop(GuiLoop* loop);

}  // namespace velnor::ui::view
