// A GUI thread for the tests: it runs the message loop of a real program
// (accelerators translated for one target window) while the test thread
// drives the windows through the automation interface. `onGui` runs a
// function on the GUI thread and waits for it, carried by SendMessageA to a
// hidden host dialog.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/atl/atl_dialog.h"
#include "platform/ui/automation/automation.h"
#include "platform/ui/templates.h"
#include "platform/ui/winuser.h"

namespace velnor::ui::test {

constexpr UINT kRunOnGui = WM_APP + 100;
constexpr int kHostTemplate = 900;

// Test templates, registered once.
constexpr int kControlsTemplate = 200;
constexpr int kOtherTemplate = 201;
constexpr int kMenuTemplate = 300;
constexpr int kAccelTemplate = 400;
constexpr UINT kCmdOpen = 500, kCmdChecked = 501, kCmdGrey = 502, kCmdHotkey = 40043,
               kCmdEnter = 40047;
void registerTestTemplates();

// One WM_COMMAND or other message seen by a test dialog.
struct Seen {
  UINT message;
  WORD id;
  WORD code;
  std::string text;  // for edit and combo notifications: the control's text then
};

// A dialog that records every command and WM_APP message it gets. Edit 12
// clamps its value to at most 8 on EN_UPDATE, as a field limit would.
class RecordingDlg : public CDialogImpl<RecordingDlg> {
 public:
  enum { IDD = kControlsTemplate };
  BEGIN_MSG_MAP(RecordingDlg)
  MESSAGE_HANDLER(WM_INITDIALOG, onInitDialog)
  COMMAND_HANDLER(12, EN_UPDATE, onClampUpdate)
  MESSAGE_HANDLER(WM_COMMAND, onCommand)
  MESSAGE_RANGE_HANDLER(WM_APP, WM_APP + 99, onApp)
  END_MSG_MAP()

  std::vector<Seen> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  void clearSeen() {
    std::lock_guard lock(mutex_);
    seen_.clear();
  }
  std::function<void(WORD id, WORD code)> on_command;  // set before creation

  LRESULT onInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT onClampUpdate(WORD code, WORD id, HWND control, BOOL& handled);
  LRESULT onCommand(UINT, WPARAM wparam, LPARAM lparam, BOOL&);
  LRESULT onApp(UINT message, WPARAM, LPARAM, BOOL&);

 private:
  void record(Seen s) {
    std::lock_guard lock(mutex_);
    seen_.push_back(std::move(s));
  }
  std::mutex mutex_;
  std::vector<Seen> seen_;  // guarded by mutex_
};

class GuiThread {
 public:
  GuiThread();
  ~GuiThread();  // posts the quit message and joins
  // Runs fn on the GUI thread and waits for it. A call that does not come
  // back within kOnGuiLimitMs (a wait on the GUI thread that never ends)
  // ends the test program with a message, so the test fails in time.
  void onGui(std::function<void()> fn);
  static constexpr int kOnGuiLimitMs = 30000;
  // The window TranslateAcceleratorA gets (set on the GUI thread).
  void setAcceleratorTarget(HWND target, HACCEL table);
  int exitCode() const { return exit_code_; }

 private:
  void run();
  void watch();
  std::thread thread_;
  std::thread watchdog_;
  std::mutex watch_mutex_;
  std::condition_variable watch_wake_;
  bool watch_stop_ = false;  // guarded by watch_mutex_
  int calls_ = 0;            // guarded by watch_mutex_: onGui calls under way
  std::chrono::steady_clock::time_point call_started_;  // guarded by watch_mutex_
  HWND host_ = nullptr;                                 // written before the constructor returns
  HWND accel_target_ = nullptr;                         // GUI thread only
  HACCEL accel_ = nullptr;                              // GUI thread only
  int exit_code_ = -1;
};

// A GUI thread with one RecordingDlg window on it, destroyed at the end;
// the automation's records of earlier tests are forgotten.
class RecordingDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gui_ = std::make_unique<GuiThread>();
    dlg_ = std::make_unique<RecordingDlg>();
    gui_->onGui([&] { hwnd_ = dlg_->Create(nullptr); });
    ASSERT_NE(hwnd_, nullptr);
    automation::clearRecords();
  }
  // A test may have ended the GUI thread itself.
  void TearDown() override {
    if (gui_ == nullptr) {
      return;
    }
    gui_->onGui([&] {
      if (dlg_->m_hWnd != nullptr) {
        dlg_->DestroyWindow();
      }
    });
    gui_.reset();
  }

  std::unique_ptr<GuiThread> gui_;
  std::unique_ptr<RecordingDlg> dlg_;
  HWND hwnd_ = nullptr;
};

}  // namespace velnor::ui::test
