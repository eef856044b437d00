// A person's input, one of the two seams between the model and a backend
// (the other, seeing the model, is platform/ui/view.h).
//
// Each function checks the target at once and reports why it refuses (no
// such window, disabled, greyed); the input itself is queued to the window's
// thread as a person's input would be, and takes effect when that thread runs
// its loop. A drawing backend feeds its users' input through these
// functions, and the automation harness does the same for tests; a change
// the model makes and a backend mirrors never comes back through them.
// Every function may be called on any thread.
#pragma once

#include <string>

#include "platform/base/result.h"
#include "platform/ui/winuser.h"

namespace velnor::ui::input {

// The modifier keys held with a key press (pressKey), which GetKeyState
// reports for the message the thread retrieved last.
constexpr unsigned kShift = 1;
constexpr unsigned kControl = 2;
constexpr unsigned kAlt = 4;

// A person's answer to a file dialog.
struct FileChoice {
  bool ok = false;  // false: the person cancels
  std::string path;
  DWORD filter_index = 0;  // 0: the dialog's own
};

Result<void> click(HWND dialog, int id);
Result<void> clickMenu(HWND window, UINT command);
// Chooses a command by its path ("File>Load...") or, when only one command
// has it, by its text alone; '&' marks are ignored on both sides.
Result<void> clickMenuText(HWND window, const std::string& text);
// Types as a person would, after clicking into the field: each character
// changes the text with its notifications; '\n', '\t' and '\b' are the
// Enter, Tab and Backspace keys (they go through the accelerators).
Result<void> type(HWND dialog, int id, const std::string& text);
// Selects the whole text of the field and types over it.
Result<void> replaceText(HWND dialog, int id, const std::string& text);
Result<void> choose(HWND dialog, int id, int index);
Result<void> chooseText(HWND dialog, int id, const std::string& text);
// A key press with modifiers, to the control `id` or, for id 0, to the
// focused control of the window (else the window itself). The window is
// activated first, as a person can only type into the window in front.
Result<void> pressKey(HWND window, int id, UINT virtual_key, unsigned modifiers);
Result<void> activate(HWND window);
// A person puts the keyboard focus into a control (a click into it).
Result<void> focus(HWND control);
// The title bar's close button: WM_SYSCOMMAND SC_CLOSE, which the default
// dialog handling turns into WM_CLOSE.
Result<void> close(HWND window);
// A person's edit of a field as a drawing backend's own edit control makes
// it: the field now holds `text` (a UTF-8 string), with one EN_UPDATE and
// EN_CHANGE pair (CBN_EDITUPDATE and CBN_EDITCHANGE in a combo box).
Result<void> editText(HWND control, const std::string& text);

// A person answers a shown message box with one of its buttons, or a file
// dialog.
Result<void> answerBox(int box_id, int button);  // box_id 0: the oldest open box
Result<void> answerFileDialog(int dialog_id, const FileChoice& choice);  // 0: the oldest open one

}  // namespace velnor::ui::input
