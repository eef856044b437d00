// The automation interface of the headless backend: reads the model and
// feeds a person's input into it. Tests in the same process call it
// directly; tests that run a real program use the same commands as a line
// protocol over a Unix socket (platform/ui/automation_protocol.h).
//
// Input functions (click, type, choose, pressKey, activate, close) check the
// target at once and report why it refuses (no such window, disabled,
// greyed); the input itself is queued to the window's thread as a person's
// input would be, and takes effect when that thread runs its loop. A drawing
// backend feeds its users' input through these same functions. Use waitIdle
// to wait until the input has been handled. Every function may be called on
// any thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/result.h"
#include "platform/ui/winuser.h"

namespace velnor::ui::automation {

constexpr unsigned kShift = 1;
constexpr unsigned kControl = 2;
constexpr unsigned kAlt = 4;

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

struct FileChoice {
  bool ok = false;  // false: the person cancels
  std::string path;
  DWORD filter_index = 0;  // 0: the dialog's own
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
  std::optional<FileChoice> answer;
};

// Windows and controls.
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
// Waits until a top-level window with this caption is visible (or, with
// `visible` false, exists); null when the time runs out.
HWND waitForWindow(const std::string& caption, DWORD timeout_ms, bool visible = true);
// Waits until the window is gone, its WM_DESTROY handled; false when the
// time runs out first.
bool waitForWindowGone(HWND window, DWORD timeout_ms);
// Waits until the control exists and `done` holds for it; the control as it
// was then, or nullopt when the time runs out.
std::optional<ControlInfo> waitForControl(HWND dialog, int id,
                                          const std::function<bool(const ControlInfo&)>& done,
                                          DWORD timeout_ms);

// A person's input.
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

// Message boxes and file dialogs.
void answerNextBox(int button);
void setStandingBoxAnswer(std::optional<int> button);
void answerNextFileDialog(FileChoice choice);
void setStandingFileAnswer(std::optional<FileChoice> choice);
Result<void> answerBox(int box_id, int button);  // box_id 0: the oldest open box
Result<void> answerFileDialog(int dialog_id, const FileChoice& choice);  // 0: the oldest open one
std::vector<BoxInfo> boxes();  // every box shown, in order
std::optional<BoxInfo> waitForOpenBox(DWORD timeout_ms);
// The oldest open box with this title ("" any).
std::optional<BoxInfo> waitForOpenBox(DWORD timeout_ms, const std::string& title);
std::vector<FileDialogInfo> fileDialogs();
std::optional<FileDialogInfo> waitForOpenFileDialog(DWORD timeout_ms);
// Forgets closed boxes and file dialogs and the scripted and standing answers.
void clearRecords();

// True once every thread with a window or a box is waiting for input in its
// loop with nothing queued, and every other thread that has used the layer
// (a worker that sent to a window or showed a box) has ended or waits in a
// loop of its own; false when the time runs out first. The calling thread
// does not count.
bool waitIdle(DWORD timeout_ms);

}  // namespace velnor::ui::automation
