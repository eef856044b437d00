// Internal to velnor_ui: the model every call works on. One lock (a
// velnor::Mutex, taken through Lock, so the clang build checks it) guards all
// of it (windows, menus, accelerator tables, thread queues, box records); it
// is never held while a window procedure, a dialog procedure or a wait runs.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/input.h"
#include "platform/ui/templates.h"
#include "platform/ui/view.h"
#include "platform/ui/winuser.h"
#include "platform/win32/thread_safety.h"

namespace velnor::ui::detail {

// Private messages, below WM_USER, that carry a person's input and the
// cross-thread halves of EnableWindow and ShowWindow to the window's thread.
// They are handled before any procedure of the window sees them.
constexpr UINT kMsgPersonClick = 0x03B0;
constexpr UINT kMsgPersonChoose = 0x03B1;       // wParam: index
constexpr UINT kMsgPersonMenuCommand = 0x03B2;  // wParam: command
constexpr UINT kMsgPersonActivate = 0x03B3;
constexpr UINT kMsgPersonFocus = 0x03B4;
constexpr UINT kMsgCrossEnable = 0x03B5;  // wParam: enable
constexpr UINT kMsgCrossShow = 0x03B6;    // wParam: show command
constexpr UINT kMsgPersonSelectAll = 0x03B7;
constexpr UINT kMsgWake = 0x03B8;              // no effect; wakes a loop
constexpr UINT kMsgPersonEdit = 0x03B9;        // the next of the window's pending_edits
constexpr UINT kMsgPersonMenuCancel = 0x03BA;  // a person dismissed the menu (a click elsewhere)

using view::Kind;

struct ThreadQueue;

// The menu bar's keyboard mode of a thread: the window whose menu bar has
// the keyboard, the selected title and, for each popup open below it, the
// selected item (path[k] is the item of the k-th popup). No window: off.
struct MenuMode {
  HWND window = nullptr;
  std::vector<int> path;
};

struct SentMessage {
  HWND hwnd = nullptr;
  UINT message = 0;
  WPARAM wparam = 0;
  LPARAM lparam = 0;
  std::shared_ptr<ThreadQueue> sender;
  bool done = false;   // guarded by the model lock
  LRESULT result = 0;  // guarded by the model lock
};

struct Posted {
  MSG msg{};
  unsigned modifiers = 0;  // input::kShift | kControl | kAlt held with it
};

struct QueueTimer {
  HWND hwnd = nullptr;
  UINT_PTR id = 0;
  std::chrono::milliseconds period{1};
  std::chrono::steady_clock::time_point due;
};

// One per thread that uses the layer. Fields guarded by the model lock;
// `wake` (an auto-reset event) is set and `wake_fd` (an eventfd, so a loop
// can poll it) is written whenever a message is posted or sent to the
// thread, a sent message of the thread completes, or a box of the thread is
// answered.
struct ThreadQueue {
  DWORD thread_id = 0;
  HANDLE wake = nullptr;
  int wake_fd = -1;
  view::GuiLoop* loop = nullptr;  // read and written by the queue's own thread only
  std::deque<Posted> posted;
  std::deque<std::shared_ptr<SentMessage>> sent;
  std::vector<QueueTimer> timers;
  bool quit_pending = false;
  int quit_code = 0;
  bool waiting_for_input = false;  // blocked in GetMessageA or a modal loop
  bool ended = false;
  HWND active = nullptr;
  HWND focus = nullptr;
  int windows = 0;     // live windows of the thread
  int open_boxes = 0;  // modal boxes up on the thread
  MenuMode menu_mode;
  // Alt went down and no other key or click came since: its release
  // selects the menu bar.
  bool lone_alt = false;
};

struct MenuItem {
  UINT id = 0;
  std::string text;
  UINT state = 0;  // MFS_CHECKED | MFS_GRAYED
  bool separator = false;
  HMENU popup = nullptr;
};

struct Menu {
  std::vector<MenuItem> items;
};

struct Window {
  HWND handle = nullptr;
  Kind kind = Kind::Dialog;
  std::shared_ptr<ThreadQueue> queue;
  HWND parent = nullptr;  // controls: their dialog
  HWND owner = nullptr;   // top-level windows: their owner
  int id = -1;
  DWORD style = 0;
  DWORD ex_style = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  std::string text;
  std::string font_face;  // dialogs: the template's font
  int font_points = 0;
  bool enabled = true;
  bool visible = false;
  bool destroying = false;
  std::vector<HWND> children;
  // Dialogs.
  DLGPROC dlg_proc = nullptr;
  LONG_PTR msg_result = 0;
  LONG_PTR dlg_user = 0;
  LONG_PTR user_data = 0;
  HMENU menu = nullptr;
  // Controls.
  UINT check = BST_UNCHECKED;
  std::vector<std::string> items;
  int selection = -1;
  std::size_t sel_start = 0;
  std::size_t sel_end = 0;
  std::deque<std::string> pending_edits;  // a person's edits (kMsgPersonEdit), oldest first
  // List boxes: WM_SETREDRAW FALSE holds back the observer's item events;
  // the lines changed meanwhile are told as one when redrawing is back on.
  bool redraw_off = false;
  bool items_held = false;
};

struct BoxRecord {
  int id = 0;
  std::string text;
  std::string title;
  UINT type = 0;
  HWND owner = nullptr;
  DWORD thread_id = 0;
  bool open = true;
  int answer = 0;
  int focused = 0;  // the button with the keyboard focus
  std::shared_ptr<ThreadQueue> queue;
};

struct FileAnswer {
  bool ok = false;
  std::string path;
  DWORD filter_index = 0;  // 0: keep the dialog's
};

struct FileDialogRecord {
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
  bool open = true;
  std::optional<FileAnswer> answer;
  std::shared_ptr<ThreadQueue> queue;
};

struct Model {
  Mutex mutex;
  // Notified (under the lock) whenever a queue's idle state, a box or a file
  // dialog changes; the automation waits on it.
  std::condition_variable changed;
  std::map<std::uintptr_t, std::unique_ptr<Window>> windows;
  std::map<std::uintptr_t, std::unique_ptr<Menu>> menus;
  std::map<std::uintptr_t, std::vector<ACCEL>> accelerators;
  std::map<DWORD, std::weak_ptr<ThreadQueue>> queues;
  std::uintptr_t next_handle = 0x100;
  HWND foreground = nullptr;           // the window a person activated last
  std::vector<HWND> activation_order;  // top-level windows, most recent last
  std::vector<BoxRecord> boxes;
  std::deque<int> next_box_answers;
  std::optional<int> standing_box_answer;
  std::vector<FileDialogRecord> file_dialogs;
  std::deque<FileAnswer> next_file_answers;
  std::optional<FileAnswer> standing_file_answer;
  int next_record_id = 1;
};

Model& model();

// Requires the lock. Queues an event for the observer; it is delivered once
// this thread lets go of the lock (see Lock).
void noteLocked(UiEvent event);
void noteLocked(UiChange change, HWND window, UINT value = 0, int index = -1,
                std::string text = {});
// Delivers this thread's queued events; called with the lock not held.
void deliverUiEvents();

// The model lock. Letting go of it (unlock or end of scope) delivers the
// events this thread queued while holding it, so the observer always runs
// without the lock.
class VELNOR_SCOPED_CAPABILITY Lock {
 public:
  explicit Lock(Mutex& mutex) VELNOR_ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
  // Letting go may come early (unlock), so the end of scope checks: outside
  // the analysis, which cannot follow `held_`.
  ~Lock() VELNOR_RELEASE() VELNOR_NO_THREAD_SAFETY_ANALYSIS {
    if (held_) {
      mutex_.unlock();
    }
    deliverUiEvents();
  }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;
  void lock() VELNOR_ACQUIRE() VELNOR_NO_THREAD_SAFETY_ANALYSIS {
    mutex_.lock();
    held_ = true;
  }
  void unlock() VELNOR_RELEASE() VELNOR_NO_THREAD_SAFETY_ANALYSIS {
    mutex_.unlock();
    held_ = false;
    deliverUiEvents();
  }
  // Waits on `changed` (notified under the lock) until `done` holds, checked
  // with the lock held, or `timeout` has passed; whether `done` held.
  // Runs with this lock held, which the analysis knows of the scope but not
  // of `mutex_`.
  template <typename Done>
  bool waitFor(std::condition_variable& changed, std::chrono::milliseconds timeout,
               Done done) VELNOR_NO_THREAD_SAFETY_ANALYSIS {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
      if (std::chrono::steady_clock::now() >= deadline) {
        return false;
      }
      mutex_.waitUntil(changed, deadline);
    }
    return true;
  }

 private:
  Mutex& mutex_;
  bool held_ = true;
};

HWND desktopHandle();
HWND newHandle();                             // requires the lock
Window* findWindow(HWND window);              // requires the lock; null when gone
Window* topLevelOf(Window* window);           // requires the lock
Menu* findMenu(HMENU menu);                   // requires the lock
std::shared_ptr<ThreadQueue> currentQueue();  // made on first use
bool isOwnThread(const Window& window);
// Requires the lock. The control of the dialog with this id, null if none.
Window* controlOf(HWND dialog, int id);
// Requires the lock. The control as the view seam shows it (view.cpp).
view::ControlInfo describeControl(const Window& window);
// Requires the lock. The records as the view seam shows them (view.cpp).
view::BoxInfo describeBox(const BoxRecord& box);
view::FileDialogInfo describeFileDialog(const FileDialogRecord& dialog);

// Requires the lock. Sets the queue's wake event and writes its wake fd.
void wakeQueue(ThreadQueue& queue);
// The wake fd (queue_wake.cpp).
void openWakeFd(ThreadQueue& queue);
void closeWakeFd(ThreadQueue& queue);
void signalWakeFd(ThreadQueue& queue);
void drainWakeFd(ThreadQueue& queue);
// The calling thread's wait for its own queue's wake, through its GuiLoop
// when it has one. Called without the lock.
void waitForQueueWake(ThreadQueue& queue, DWORD ms);
DWORD waitHandlesOrWake(ThreadQueue& queue, DWORD count, const HANDLE* handles, DWORD ms);
// Requires the lock. Appends a posted message to the window's queue.
bool postLocked(HWND window, const MSG& msg, unsigned modifiers, bool front = false);

// Runs the window's procedure on the calling thread, which must own it.
LRESULT callWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
// Serves one message sent from another thread (called with the lock held;
// releases and re-takes it). Returns false when none was waiting.
bool serveOneSent(Lock& lock, ThreadQueue& queue) VELNOR_REQUIRES(model().mutex);
// Nested loop on the calling thread until `done` holds (checked under the
// lock). Returns false when the loop ended early on a pending quit.
template <typename Done>
bool runModalLoop(Done done);
bool runModalLoopImpl(bool (*done)(void*), void* context);
template <typename Done>
bool runModalLoop(Done done) {
  return runModalLoopImpl([](void* c) { return (*static_cast<Done*>(c))(); }, &done);
}

// Window procedures of the control classes (controls.cpp).
LRESULT controlProc(HWND window, Kind kind, UINT message, WPARAM wparam, LPARAM lparam);
// Sends WM_COMMAND with a notification code from a control to its dialog.
void notifyParent(HWND control, WORD code);
// Text helpers for WM_GETTEXT/WM_SETTEXT of any window (requires nothing).
LRESULT copyTextOut(const std::string& text, WPARAM size, LPARAM buffer);

// Activation and teardown helpers (windows.cpp).
void activateWindow(HWND window);
void destroyThreadWindows(ThreadQueue& queue);  // requires the lock

// Menus (menus.cpp). Requires the lock.
HMENU buildMenuLocked(const std::vector<MenuItemTemplate>& items);
void destroyMenuLocked(HMENU menu);
MenuItem* findMenuCommand(HMENU menu, UINT command);
// Whether a person can reach the command: it is in the menu and neither it
// nor a popup that holds it is greyed.
bool menuCommandChoosable(HMENU menu, UINT command);

// The menu bar's keyboard mode (menu_keys.cpp). Called on the window's own
// thread without the lock: selects the title (and opens its popup when
// `open`) and runs the mode's loop until a command is chosen or the mode is
// left. Nothing happens for a window without a menu bar or a greyed popup
// that is to open.
void runMenuMode(HWND window, int title, bool open);
// Requires the lock. Notes a key message taken from the queue, for the
// lone-Alt rule.
void noteKeyTaken(ThreadQueue& queue, const MSG& msg);
// A person's menu choice: greyed items and disabled windows refuse it.
void personMenuCommand(HWND window, UINT command);

}  // namespace velnor::ui::detail
