// The output seam: what the observer is told, in which order, and that it
// runs without the model's lock (it reads the model from inside the call).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/ui/ui_observer.h"
#include "tests/platform/ui/gui_fixture.h"

namespace velnor::ui::test {
namespace {

namespace ua = velnor::ui::automation;

// One callback: the event, the thread that made the call, and the text the model held for the
// window at that moment.
struct Seen {
  UiEvent event;
  DWORD thread = 0;
  std::string model_text;  // the window's text as read back inside the callback
};

class RecordingObserver : public UiObserver {
 public:
  void onUiEvent(const UiEvent& event) override {
    Seen seen{event, GetCurrentThreadId(), {}};
    // Events without a window, such as menu items and boxes, skip the read-back.
    if (event.window != nullptr) {
      // Takes the model lock: would never return if the lock were still held.
      if (auto info = ua::controlInfo(event.window)) {
        seen.model_text = info->text;
      }
    }
    // The mutex is taken only for the push and after the model read, so the observer never holds
    // its own lock while it calls into the model.
    std::lock_guard lock(mutex_);
    seen_.push_back(std::move(seen));
  }
  // std::exchange hands back what was recorded and leaves the list empty, so each take sees only
  // the events since the previous one.
  std::vector<Seen> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(seen_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<Seen> seen_;  // guarded by mutex_
};

// Created and registered once and never deleted, so the registered pointer stays valid for the
// whole process; each test calls this before its GUI thread starts so no event is missed.
RecordingObserver& observer() {
  static RecordingObserver* instance = [] {
    auto* o = new RecordingObserver;
    setUiObserver(o);
    return o;
  }();
  return *instance;
}

// Keeps only the changes for one window, in the order they were told.
std::vector<UiChange> changesOf(const std::vector<Seen>& seen, HWND window) {
  std::vector<UiChange> out;
  for (const Seen& s : seen) {
    if (s.event.window == window) {
      out.push_back(s.event.change);
    }
  }
  return out;
}

TEST(Observer, ToldEveryChangeAfterTheLockIsFree) {
  observer();
  GuiThread gui;
  RecordingDlg dlg;
  HWND hwnd = nullptr, list = nullptr, edit = nullptr, check = nullptr;
  DWORD gui_thread = 0;
  // Discards events left over from earlier tests or from starting the GUI thread.
  observer().take();
  gui.onGui([&] {
    gui_thread = GetCurrentThreadId();
    hwnd = dlg.Create(nullptr);
    list = GetDlgItem(hwnd, 60);
    edit = GetDlgItem(hwnd, 10);
    check = GetDlgItem(hwnd, 21);
  });
  std::vector<Seen> seen = observer().take();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen[0].event.change, UiChange::WindowCreated);
  EXPECT_EQ(seen[0].event.window, hwnd);
  // The caption is already readable inside the first callback, which shows both that the model was
  // updated before the call and that its lock was free.
  EXPECT_EQ(seen[0].model_text, "Controls");
  EXPECT_EQ(seen[0].thread, gui_thread);
  // The controls' own events carry their own handles, so the dialog window gets exactly these
  // three, in this order.
  EXPECT_EQ(changesOf(seen, hwnd),
            (std::vector<UiChange>{UiChange::WindowCreated, UiChange::WindowShown,
                                   UiChange::WindowActivated}));

  gui.onGui([&] {
    SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("one"));
    SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("two"));
    // Deleting index 0 leaves "two" as the only item, at index 0, which LB_SETCURSEL then selects.
    SendMessageA(list, LB_DELETESTRING, 0, 0);
    SendMessageA(list, LB_SETCURSEL, 0, 0);
    SetWindowTextA(edit, "µV");
    CheckDlgButton(hwnd, 21, BST_INDETERMINATE);
    CheckDlgButton(hwnd, 21, BST_INDETERMINATE);  // no change: nothing told
    EnableWindow(edit, FALSE);
    // A menu change has no window; its menu handle and command are checked after the loop instead.
    CheckMenuItem(GetMenu(hwnd), kCmdChecked, MF_BYCOMMAND | MF_UNCHECKED);
  });
  seen = observer().take();
  struct Expected {
    UiChange change;
    HWND window;
    int index;
    UINT value;
    std::string text;
  };
  // index is -1 for changes that are not about an item, and value carries the check state only for
  // Check.
  const Expected expected[] = {
      {UiChange::ItemInserted, list, 0, 0, "one"},
      {UiChange::ItemInserted, list, 1, 0, "two"},
      {UiChange::ItemDeleted, list, 0, 0, ""},
      {UiChange::Selection, list, 0, 0, ""},
      {UiChange::Text, edit, -1, 0, "µV"},
      {UiChange::Check, check, -1, BST_INDETERMINATE, ""},
      {UiChange::Enabled, edit, -1, 0, ""},
      {UiChange::MenuItem, nullptr, 0, 0, "Checked"},
  };
  // The exact count also proves that the repeated CheckDlgButton produced no event.
  ASSERT_EQ(seen.size(), std::size(expected));
  for (std::size_t i = 0; i < seen.size(); ++i) {
    const UiEvent& e = seen[i].event;
    EXPECT_EQ(e.change, expected[i].change) << i;
    EXPECT_EQ(e.window, expected[i].window) << i;
    EXPECT_EQ(e.index, expected[i].index) << i;
    EXPECT_EQ(e.value, expected[i].value) << i;
    EXPECT_EQ(e.text, expected[i].text) << i;
    EXPECT_EQ(seen[i].thread, gui_thread) << i;
  }
  EXPECT_EQ(seen.back().event.command, kCmdChecked);
  EXPECT_NE(seen.back().event.menu, nullptr);

  // A worker's box: opened is told on the worker's thread, closed on the
  // thread that answers. Threads are not ordered against each other.
  ua::clearRecords();
  std::thread worker([] { MessageBoxA(nullptr, "Done", "Success", MB_OK); });
  auto box = ua::waitForOpenBox(10000);
  ASSERT_TRUE(box);
  // Answered from this thread, so BoxClosed is expected on the test thread and BoxOpened on the
  // worker's.
  ASSERT_TRUE(ua::answerBox(box->id, IDOK));
  worker.join();
  seen = observer().take();
  ASSERT_EQ(seen.size(), 2u);
  for (const Seen& s : seen) {
    EXPECT_EQ(s.event.record, box->id);
    if (s.event.change == UiChange::BoxOpened) {
      EXPECT_EQ(s.thread, box->thread_id);
    } else {
      EXPECT_EQ(s.event.change, UiChange::BoxClosed);
      EXPECT_EQ(s.thread, GetCurrentThreadId());
    }
  }

  gui.onGui([&] { dlg.DestroyWindow(); });
  seen = observer().take();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().event.change, UiChange::WindowDestroyed);
  EXPECT_EQ(seen.back().event.window, hwnd);
}

// A greyed popup is not opened by Alt and its letter, and nothing under a
// greyed popup runs, however the choice comes (the menu bar's own greyed
// items are refused as before).
TEST(Observer, ListChangedWithRedrawOffIsToldOnceWhenItIsBackOn) {
  observer();
  GuiThread gui;
  RecordingDlg dlg;
  HWND list = nullptr;
  gui.onGui([&] {
    list = GetDlgItem(dlg.Create(nullptr), 60);
    SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("old"));
  });
  observer().take();
  gui.onGui([&] {
    // While redraw is off, the deletion, the additions and the selection are not told one by one;
    // turning redraw on reports a single ItemsReplaced carrying the whole list and the selection
    // index, 2.
    SendMessageA(list, WM_SETREDRAW, FALSE, 0);
    SendMessageA(list, LB_DELETESTRING, 0, 0);
    for (const char* line : {"a", "b", "c"}) {
      SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line));
    }
    SendMessageA(list, LB_SETCURSEL, 2, 0);
    SendMessageA(list, WM_SETREDRAW, TRUE, 0);
    // Nothing changed while off: nothing to tell.
    SendMessageA(list, WM_SETREDRAW, FALSE, 0);
    SendMessageA(list, WM_SETREDRAW, TRUE, 0);
  });
  std::vector<Seen> seen = observer().take();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].event.change, UiChange::ItemsReplaced);
  EXPECT_EQ(seen[0].event.window, list);
  EXPECT_EQ(seen[0].event.items, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(seen[0].event.index, 2);
  // The model read back afterwards holds the same items the event reported.
  EXPECT_EQ(ua::control(GetParent(list), 60)->items, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(Observer, GreyedPopupNeitherOpensNorRunsItsCommands) {
  observer();
  GuiThread gui;
  RecordingDlg dlg;
  HWND hwnd = nullptr;
  HMENU bar = nullptr, file = nullptr;
  gui.onGui([&] {
    hwnd = dlg.Create(nullptr);
    bar = GetMenu(hwnd);
    file = GetSubMenu(bar, 0);
    MENUITEMINFOA info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_STRING;
    // Gives the first title the mnemonic F, which Alt+F relies on in every case.
    info.dwTypeData = const_cast<char*>("&File");
    SetMenuItemInfoA(bar, 0, TRUE, &info);
  });
  struct Case {
    const char* what;
    HMENU* menu;  // greyed at `position`, or nothing greyed
    UINT position;
    bool opens;  // Alt+F opens "File"
    bool open_runs, checked_runs;
  };
  const Case cases[] = {
      {"nothing greyed", nullptr, 0, true, true, true},
      {"File greyed", &bar, 0, false, false, false},
      {"More greyed", &file, 2, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gui.onGui([&] {
      // Both items are re-enabled before the case greys its own, so one case's greying does not
      // carry over into the next.
      EnableMenuItem(bar, 0, MF_BYPOSITION | MF_ENABLED);
      EnableMenuItem(file, 2, MF_BYPOSITION | MF_ENABLED);
      if (c.menu != nullptr) {
        EnableMenuItem(*c.menu, c.position, MF_BYPOSITION | MF_GRAYED);
      }
    });
    ASSERT_TRUE(ua::waitIdle(10000));
    observer().take();
    dlg.clearSeen();
    ASSERT_TRUE(ua::pressKey(hwnd, 0, 'F', ua::kAlt));
    ASSERT_TRUE(ua::waitIdle(10000));
    const auto changes = changesOf(observer().take(), hwnd);
    // A title counts as opened only if a MenuOpened change was told for the dialog window.
    EXPECT_EQ(std::count(changes.begin(), changes.end(), UiChange::MenuOpened), c.opens ? 1 : 0);

    // ok() reports whether the command was allowed to run, and the WM_COMMAND count below confirms
    // it.
    EXPECT_EQ(ua::clickMenu(hwnd, kCmdOpen).ok(), c.open_runs);
    EXPECT_EQ(ua::clickMenu(hwnd, kCmdChecked).ok(), c.checked_runs);
    EXPECT_EQ(ua::clickMenuText(hwnd, "File>More>Checked").ok(), c.checked_runs);
    ASSERT_TRUE(ua::waitIdle(10000));
    int open_runs = 0, checked_runs = 0;
    for (const auto& seen : dlg.seen()) {
      open_runs += seen.message == WM_COMMAND && seen.id == kCmdOpen;
      checked_runs += seen.message == WM_COMMAND && seen.id == kCmdChecked;
    }
    EXPECT_EQ(open_runs, c.open_runs ? 1 : 0);
    // Checked is expected twice when allowed, because both clickMenu and clickMenuText send it.
    EXPECT_EQ(checked_runs, c.checked_runs ? 2 : 0);
  }
  gui.onGui([&] { dlg.DestroyWindow(); });
}

}  // namespace
}  // namespace velnor::ui::test
