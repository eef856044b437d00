/*
 * Registers the test dialog, menu and accelerator templates once, records what RecordingDlg
 * receives under its mutex, and runs GuiThread. GuiThread's constructor creates a hidden host
 * dialog on a new thread, waits until its handle is set, then starts a watchdog. onGui sends that
 * host a kRunOnGui message carrying the function's address, and hostProc runs it. The watchdog
 * aborts the program when such a call stays out too long. The destructor ends the loop through
 * onGui, then stops the watchdog.
 */
#include "tests/platform/ui/gui_fixture.h"

#include <cstdio>
#include <cstdlib>

namespace velnor::ui::test {
namespace {

// lparam is the address of the std::function in onGui's frame; it stays valid because SendMessageA
// returns only after this handler does. Returning FALSE for any other message leaves it to the
// dialog's default handling.
INT_PTR hostProc(HWND, UINT message, WPARAM, LPARAM lparam) {
  if (message == kRunOnGui) {
    (*reinterpret_cast<std::function<void()>*>(lparam))();
    return TRUE;
  }
  return FALSE;
}

// The text is cut to 255 characters plus the terminator.
std::string textOf(HWND control) {
  char text[256];
  GetWindowTextA(control, text, sizeof text);
  return text;
}

}  // namespace

void registerTestTemplates() {
  static std::once_flag once;
  // call_once makes every GuiThread after the first reuse the same registrations.
  std::call_once(once, [] {
    DialogTemplate host;
    host.caption = "host";
    registerDialogTemplate(kHostTemplate, host);

    DialogTemplate controls;
    controls.caption = "Controls";
    controls.style |= WS_VISIBLE;
    controls.menu_id = kMenuTemplate;
    using C = ControlClass;
    // WS_GROUP splits the radio buttons into two groups, 30 to 32 and 33 to 34; the group on OK
    // closes the second one.
    controls.controls = {
        makeControl(C::Static, -1, "Name:", 5, 5, 40, 8),
        makeControl(C::Edit, 10, "", 50, 5, 60, 12, WS_TABSTOP),
        makeControl(C::Edit, 11, "", 50, 20, 60, 12, ES_PASSWORD | WS_TABSTOP),
        makeControl(C::Edit, 12, "", 50, 35, 60, 12, WS_TABSTOP),
        makeControl(C::Button, 20, "Two-state", 5, 50, 60, 10, BS_AUTOCHECKBOX),
        makeControl(C::Button, 21, "Three-state", 5, 60, 60, 10, BS_AUTO3STATE),
        makeControl(C::Button, 35, "Size", 0, 70, 80, 40, BS_GROUPBOX),
        makeControl(C::Button, 30, "8-bit", 5, 75, 60, 10, BS_AUTORADIOBUTTON | WS_GROUP),
        makeControl(C::Button, 31, "16-bit", 5, 85, 60, 10, BS_AUTORADIOBUTTON),
        makeControl(C::Button, 32, "32-bit", 5, 95, 60, 10, BS_AUTORADIOBUTTON),
        makeControl(C::Button, 33, "Signed", 90, 75, 60, 10, BS_AUTORADIOBUTTON | WS_GROUP),
        makeControl(C::Button, 34, "Unsigned", 90, 85, 60, 10, BS_AUTORADIOBUTTON),
        makeControl(C::Button, 40, "OK", 5, 110, 40, 14, BS_DEFPUSHBUTTON | WS_GROUP),
        makeControl(C::Button, 41, "Off", 50, 110, 40, 14, WS_DISABLED),
        makeControl(C::ComboBox, 50, "", 5, 130, 60, 50, CBS_DROPDOWN | CBS_SORT | WS_VSCROLL),
        makeControl(C::ComboBox, 51, "", 70, 130, 60, 50, CBS_DROPDOWNLIST),
        makeControl(C::ListBox, 60, "", 5, 150, 100, 40, LBS_NOTIFY | WS_VSCROLL | WS_HSCROLL),
        makeControl(C::Static, 70, "sunken", 5, 195, 60, 10, SS_SUNKEN),
        makeControl(C::Static, 71, "103", 70, 195, 20, 20, SS_ICON),
    };
    registerDialogTemplate(kControlsTemplate, controls);

    DialogTemplate other;
    other.caption = "Other";
    other.style |= WS_VISIBLE;
    other.controls = {makeControl(C::Edit, 10, "", 5, 5, 60, 12, WS_TABSTOP),
                      makeControl(C::Button, 40, "Go", 5, 20, 40, 14)};
    registerDialogTemplate(kOtherTemplate, other);

    MenuTemplate menu;
    menu.items = {
        menuPopup("File", {menuCommand("Open", kCmdOpen), menuSeparator(),
                           menuPopup("More", {menuCommand("Checked", kCmdChecked, MFS_CHECKED),
                                              menuCommand("Grey", kCmdGrey, MFS_GRAYED)})})};
    registerMenuTemplate(kMenuTemplate, menu);

    AcceleratorTemplate accel;
    // Ctrl+Alt+Shift+P gives kCmdHotkey; Enter alone gives kCmdEnter.
    accel.entries = {{FVIRTKEY | FCONTROL | FALT | FSHIFT, 'P', kCmdHotkey},
                     {FVIRTKEY, VK_RETURN, kCmdEnter}};
    registerAcceleratorTemplate(kAccelTemplate, accel);
  });
}

LRESULT RecordingDlg::onInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  record(Seen{WM_INITDIALOG, 0, 0, ""});
  return 0;
}

// The text is recorded before clamping: typing "12" records "12", atoi gives 12, which is over 8,
// so the field becomes "8". Non-numeric text gives 0 and stays as it is. handled stays TRUE, so
// the WM_COMMAND handler later in the map does not record this notification a second time.
LRESULT RecordingDlg::onClampUpdate(WORD code, WORD id, HWND control, BOOL& handled) {
  record(Seen{WM_COMMAND, id, code, textOf(control)});
  const int value = std::atoi(textOf(control).c_str());
  if (value > 8) {
    SetWindowTextA(control, "8");
  }
  handled = TRUE;
  return 0;
}

LRESULT RecordingDlg::onCommand(UINT, WPARAM wparam, LPARAM lparam, BOOL&) {
  const WORD id = LOWORD(wparam);
  const WORD code = HIWORD(wparam);
  HWND control = reinterpret_cast<HWND>(lparam);
  // Menu and accelerator commands carry no control, so their text is empty.
  record(Seen{WM_COMMAND, id, code, control != nullptr ? textOf(control) : ""});
  if (on_command) {
    on_command(id, code);
  }
  return 0;
}

LRESULT RecordingDlg::onApp(UINT message, WPARAM, LPARAM, BOOL&) {
  record(Seen{message, 0, 0, ""});
  return 0;
}

GuiThread::GuiThread() {
  registerTestTemplates();
  // A manual-reset event: the wait below returns only once host_ has been written, before the
  // watchdog or any onGui call reads it.
  HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  thread_ = std::thread([this, ready] {
    host_ = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(kHostTemplate), nullptr, hostProc, 0);
    SetEvent(ready);
    run();
  });
  WaitForSingleObject(ready, INFINITE);
  CloseHandle(ready);
  watchdog_ = std::thread([this] { watch(); });
}

GuiThread::~GuiThread() {
  // Runs on the GUI thread, so GetMessageA then returns false and run stores 7 in exit_code_. The
  // watchdog is stopped only after the GUI thread has been joined.
  onGui([] { PostQuitMessage(7); });
  thread_.join();
  {
    std::lock_guard lock(watch_mutex_);
    watch_stop_ = true;
  }
  watch_wake_.notify_all();
  watchdog_.join();
}

void GuiThread::onGui(std::function<void()> fn) {
  {
    std::lock_guard lock(watch_mutex_);
    // Only the first of overlapping calls sets call_started_, so nested calls are timed from the
    // earliest one.
    if (calls_++ == 0) {
      call_started_ = std::chrono::steady_clock::now();
    }
  }
  SendMessageA(host_, kRunOnGui, 0, reinterpret_cast<LPARAM>(&fn));
  std::lock_guard lock(watch_mutex_);
  --calls_;
}

void GuiThread::watch() {
  const auto limit = std::chrono::milliseconds(kOnGuiLimitMs);
  std::unique_lock lock(watch_mutex_);
  while (!watch_stop_) {
    // Waking every 500 ms means an overdue call is caught up to half a second after kOnGuiLimitMs.
    watch_wake_.wait_for(lock, std::chrono::milliseconds(500));
    if (calls_ > 0 && std::chrono::steady_clock::now() - call_started_ > limit) {
      std::fprintf(stderr, "GUI thread: a call did not come back within %d ms; giving up\n",
                   kOnGuiLimitMs);
      std::fflush(stderr);
      std::abort();
    }
  }
}

void GuiThread::setAcceleratorTarget(HWND target, HACCEL table) {
  accel_target_ = target;
  accel_ = table;
}

void GuiThread::run() {
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0)) {
    // A message that matches an accelerator is turned into a command for accel_target_ and is not
    // dispatched itself.
    if (accel_ != nullptr && TranslateAcceleratorA(accel_target_, accel_, &msg)) {
      continue;
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  // wParam of WM_QUIT is the code given to PostQuitMessage.
  exit_code_ = static_cast<int>(msg.wParam);
}

}  // namespace velnor::ui::test
