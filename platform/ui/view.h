// The output seam of the user-interface layer: the model tells one observer
// what changed, after it has let go of its lock, on the thread that made the
// change. A drawing backend mirrors the model from these events alone (it
// never compares model snapshots); it may read the model from inside the
// callback. Events of one thread arrive in the order the changes were made.
#pragma once

#include <string>
#include <vector>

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
  int record = 0;                  // box or file dialog id (automation::boxes, fileDialogs)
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
