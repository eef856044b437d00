// The automation harness of the headless backend: waits on the model, the
// records of the message boxes and file dialogs shown, and answers given to
// them in advance. Tests in the same process call it directly; tests that
// run a real program use the same commands as a line protocol over a Unix
// socket (platform/ui/automation/automation_protocol.h). For those tests it also
// re-exports the two seams, the view (platform/ui/view.h) and a person's
// input (platform/ui/input.h). Use waitIdle to wait until input has been
// handled. Every function may be called on any thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/input.h"
#include "platform/ui/view.h"
#include "platform/ui/winuser.h"

namespace velnor::ui::automation {

// The view of the model (platform/ui/view.h), as the tests have always
// called it.
using view::BoxInfo;
using view::control;
using view::ControlInfo;
using view::controlInfo;
using view::controls;
using view::FileDialogInfo;
using view::findWindow;
using view::foregroundWindow;
using view::menuEntries;
using view::MenuEntry;
using view::menuItem;
using view::MenuItemInfo;
using view::menuItems;
using view::topLevelWindows;
using view::WindowInfo;

// A person's input (platform/ui/input.h), likewise.
using input::activate;
using input::answerBox;
using input::answerFileDialog;
using input::choose;
using input::chooseText;
using input::click;
using input::clickMenu;
using input::clickMenuText;
using input::close;
using input::editText;
using input::FileChoice;
using input::focus;
using input::kAlt;
using input::kControl;
using input::kShift;
using input::pressKey;
using input::replaceText;
using input::type;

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

// Message boxes and file dialogs.
void answerNextBox(int button);
void setStandingBoxAnswer(std::optional<int> button);
void answerNextFileDialog(FileChoice choice);
void setStandingFileAnswer(std::optional<FileChoice> choice);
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
