// Queues and threads: cross-thread SendMessageA served by the message-serving
// wait and never deadlocking with a plain wait, posted work dropped with its
// window, owned windows destroyed with their owner, no message for a window
// being destroyed or whose object is gone, accelerators from any window of
// the thread, the quit message.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "tests/platform/ui/gui_fixture.h"

namespace velnor::ui::test {
namespace {

namespace ua = velnor::ui::automation;

using ThreadsTest = RecordingDlgTest;

// Shared with workerBody through a pointer. The test keeps it on its stack and joins the worker
// inside onGui before reading box_answer, so the pointer stays valid for the worker's whole run.
struct WorkerJob {
  HWND dialog;
  HANDLE done;
  int box_answer = 0;
};

// Runs on the created thread. Each control call targets a window owned by the GUI thread, so it
// can complete only while that thread serves sent messages. The unowned MessageBoxA runs on this
// worker itself. done is signalled last, so the waiter sees every change already made.
DWORD workerBody(LPVOID parameter) {
  auto* job = static_cast<WorkerJob*>(parameter);
  SetDlgItemTextA(job->dialog, 10, "from worker");
  CheckDlgButton(job->dialog, 21, BST_INDETERMINATE);
  EnableWindow(GetDlgItem(job->dialog, 40), FALSE);
  job->box_answer = MessageBoxA(nullptr, "All values read", "Success", MB_OK);
  SetEvent(job->done);
  return 0;
}

TEST_F(ThreadsTest, WorkerControlCallsCompleteWhileGuiThreadWaitsServingMessages) {
  ua::setStandingBoxAnswer(IDOK);
  // The event is manual-reset and starts unsignalled. After setStandingBoxAnswer(IDOK), the test
  // expects the worker's box to return IDOK without anyone answering it here.
  WorkerJob job{hwnd_, CreateEventA(nullptr, TRUE, FALSE, nullptr)};
  DWORD wait_result = WAIT_FAILED;
  gui_->onGui([&] {
    HANDLE thread = CreateThread(nullptr, 0, workerBody, &job, 0, nullptr);
    HANDLE handles[] = {job.done};
    // A plain wait here would leave the worker's first SetDlgItemTextA blocked, as the plain-wait
    // test below shows. This wait serves those sends and is expected to return WAIT_OBJECT_0 once
    // done is set.
    wait_result = velnorWaitServingMessages(1, handles, 10000);
    // Joined inside the task, so the worker has exited before job and its event are read below.
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
  });
  EXPECT_EQ(wait_result, WAIT_OBJECT_0);
  EXPECT_EQ(ua::control(hwnd_, 10)->text, "from worker");
  EXPECT_EQ(ua::control(hwnd_, 21)->check, BST_INDETERMINATE);
  EXPECT_FALSE(ua::control(hwnd_, 40)->enabled);
  EXPECT_EQ(job.box_answer, IDOK);
  auto boxes = ua::boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].owner, nullptr);
  EXPECT_EQ(boxes[0].title, "Success");
  // The box was shown from the worker, so its recorded thread must differ from the dialog's
  // thread.
  EXPECT_NE(boxes[0].thread_id, GetWindowThreadProcessId(hwnd_, nullptr));
  CloseHandle(job.done);
}

TEST_F(ThreadsTest, WorkerBoxWithoutOwnerIsAnsweredWhileGuiThreadIsBusyElsewhere) {
  // The box runs on the worker, so it needs nothing from the GUI thread.
  HANDLE release_gui = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // Written by the worker thread and read only after join.
  std::atomic<int> answer{0};
  // onGui is called from a helper thread because the call does not return until the GUI thread's
  // task ends. Here that task waits on release_gui, so the GUI thread stays busy while the box is
  // open.
  std::thread gui_blocker(
      [&] { gui_->onGui([&] { WaitForSingleObject(release_gui, INFINITE); }); });
  std::thread worker([&] { answer = MessageBoxA(nullptr, "Range not set", "Error", MB_OK); });
  // This passes only if the box opens while the GUI thread is still blocked, which shows an
  // unowned box needs nothing from that thread.
  auto box = ua::waitForOpenBox(5000);
  ASSERT_TRUE(box);
  EXPECT_EQ(box->text, "Range not set");
  EXPECT_TRUE(ua::answerBox(box->id, IDOK));
  worker.join();
  EXPECT_EQ(answer.load(), IDOK);
  // The GUI thread is released only after the box was answered and the worker joined.
  SetEvent(release_gui);
  gui_blocker.join();
  CloseHandle(release_gui);
}

TEST_F(ThreadsTest, SendFromWorkerWaitsForGuiThreadInPlainWaitWithoutDeadlock) {
  HANDLE release_gui = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE gui_waiting = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE sent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // The GUI thread sits in a plain wait (as for an SDO reply) ...
  std::thread gui_blocker([&] {
    gui_->onGui([&] {
      // Signalled from inside the task, so the main thread knows the GUI thread is already in the
      // plain wait before the worker starts sending.
      SetEvent(gui_waiting);
      WaitForSingleObject(release_gui, INFINITE);
    });
  });
  WaitForSingleObject(gui_waiting, INFINITE);
  // ... while a worker sends to its window: the worker blocks until it ends.
  std::thread worker([&] {
    // The send targets a window of the GUI thread, so it cannot complete until that thread leaves
    // its wait.
    SetDlgItemTextA(hwnd_, 10, "late");
    SetEvent(sent);
  });
  // With a zero timeout, sent must still be unsignalled: the worker has either not started or is
  // stuck in the send.
  EXPECT_EQ(WaitForSingleObject(sent, 0), WAIT_TIMEOUT);
  SetEvent(release_gui);
  // Once released, the GUI thread returns to serving messages, the pending send runs and the
  // worker finishes.
  EXPECT_EQ(WaitForSingleObject(sent, 10000), WAIT_OBJECT_0);
  worker.join();
  gui_blocker.join();
  EXPECT_EQ(ua::control(hwnd_, 10)->text, "late");
  for (HANDLE h : {release_gui, gui_waiting, sent}) {
    CloseHandle(h);
  }
}

TEST_F(ThreadsTest, TwoThreadsSendingToEachOtherBothComplete) {
  // A worker with a window of its own sends to the GUI dialog while the GUI
  // thread sends to the worker's window.
  auto worker_dlg = std::make_unique<RecordingDlg>();
  HWND worker_hwnd = nullptr;
  HANDLE created = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::thread worker([&] {
    // Created on the worker, so messages to worker_hwnd need the worker thread to serve them.
    worker_hwnd = worker_dlg->Create(nullptr);
    SetEvent(created);
    HANDLE handles[] = {go};
    // The worker waits while serving messages, so the GUI thread's send to worker_hwnd can be
    // handled here.
    velnorWaitServingMessages(1, handles, INFINITE);
    SetDlgItemTextA(hwnd_, 10, "worker to gui");
    // Destroyed on its own thread, since a destroy from another thread is refused (see
    // DestroyWindowFromAnotherThreadIsRefused).
    worker_dlg->DestroyWindow();
  });
  WaitForSingleObject(created, INFINITE);
  gui_->onGui([&] {
    // go is set before the send, so the worker may already be sending to hwnd_ while this send
    // waits on the worker. The test finishes only if each blocked sender serves the other's send.
    SetEvent(go);
    SetDlgItemTextA(worker_hwnd, 10, "gui to worker");
  });
  worker.join();
  EXPECT_EQ(ua::control(hwnd_, 10)->text, "worker to gui");
  CloseHandle(created);
  CloseHandle(go);
}

TEST_F(ThreadsTest, PostedWorkForDestroyedWindowIsDropped) {
  auto child = std::make_unique<RecordingDlg>();
  HWND child_hwnd = nullptr;
  gui_->onGui([&] {
    child_hwnd = child->Create(hwnd_);
    // Both posts are queued before the child is destroyed in the same task, so the child's message
    // is still pending when its window goes. The test expects it to be dropped while the owner's
    // message still arrives.
    PostMessageA(child_hwnd, WM_APP + 1, 0, 0);
    PostMessageA(hwnd_, WM_APP + 2, 0, 0);
    child->DestroyWindow();
  });
  // Lets the queued messages be handled before the checks on what each dialog saw.
  ASSERT_TRUE(ua::waitIdle(5000));
  for (const Seen& s : child->seen()) {
    EXPECT_NE(s.message, WM_APP + 1);
  }
  bool owner_got_it = false;
  for (const Seen& s : dlg_->seen()) {
    owner_got_it = owner_got_it || s.message == WM_APP + 2;
  }
  EXPECT_TRUE(owner_got_it);
  EXPECT_FALSE(IsWindow(child_hwnd));
  // Posting to the destroyed handle fails, and a send to it returns 0.
  EXPECT_EQ(PostMessageA(child_hwnd, WM_APP, 0, 0), FALSE);
  EXPECT_EQ(SendMessageA(child_hwnd, WM_APP, 0, 0), 0);
}

TEST_F(ThreadsTest, DestroyingOwnerDestroysOwnedWindowsAndTheirWork) {
  auto a = std::make_unique<RecordingDlg>();
  auto b = std::make_unique<RecordingDlg>();
  auto unrelated = std::make_unique<RecordingDlg>();
  HWND ha = nullptr, hb = nullptr, hu = nullptr;
  gui_->onGui([&] {
    ha = a->Create(hwnd_);
    // The check below expects hb's recorded owner to be ha, not the child control.
    hb = b->Create(GetDlgItem(ha, 10));  // owned through a control: its dialog owns it
    // With the desktop as parent the dialog has no owner, so it must survive hwnd_'s destruction.
    hu = unrelated->Create(GetDesktopWindow());
  });
  EXPECT_EQ(GetWindow(hb, GW_OWNER), ha);
  EXPECT_EQ(GetWindow(hu, GW_OWNER), nullptr);
  gui_->onGui([&] {
    // Posted to hb just before the owner chain is destroyed, so it is still queued when hb goes.
    PostMessageA(hb, WM_APP + 3, 0, 0);
    DestroyWindow(hwnd_);
  });
  EXPECT_FALSE(IsWindow(hwnd_));
  EXPECT_FALSE(IsWindow(ha));
  EXPECT_FALSE(IsWindow(hb));
  EXPECT_TRUE(IsWindow(hu));
  // Both objects' m_hWnd are null, so they were detached even though only hwnd_ was destroyed
  // directly.
  EXPECT_EQ(a->m_hWnd, nullptr);
  EXPECT_EQ(b->m_hWnd, nullptr);
  ASSERT_TRUE(ua::waitIdle(5000));
  for (const Seen& s : b->seen()) {
    EXPECT_NE(s.message, WM_APP + 3);
  }
  // unrelated is outside the owner chain, so it is destroyed here on the GUI thread.
  gui_->onGui([&] { unrelated->DestroyWindow(); });
}

TEST_F(ThreadsTest, WaitForWindowGoneReturnsOnceItsThreadHasDestroyedIt) {
  // With a 50 ms timeout and the window still alive, the result is false.
  EXPECT_FALSE(ua::waitForWindowGone(hwnd_, 50));
  // The destroy is run on the GUI thread through a helper thread, while the test thread waits for
  // the window to go.
  std::thread closer([&] { gui_->onGui([&] { DestroyWindow(hwnd_); }); });
  EXPECT_TRUE(ua::waitForWindowGone(hwnd_, 30000));
  EXPECT_FALSE(IsWindow(hwnd_));
  closer.join();
  // A zero timeout on a window already gone returns true at once.
  EXPECT_TRUE(ua::waitForWindowGone(hwnd_, 0));
}

TEST_F(ThreadsTest, DestroyWindowFromAnotherThreadIsRefused) {
  // Called on the test thread, which does not own hwnd_.
  EXPECT_EQ(DestroyWindow(hwnd_), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(IsWindow(hwnd_));
}

// An owned window that tells its owner it goes, as it is destroyed.
class TellsOwnerDlg : public CDialogImpl<TellsOwnerDlg> {
 public:
  enum { IDD = kOtherTemplate };
  // Sent to the owner from WM_DESTROY. The test expects dlg_ never to record it, since the owner
  // is itself being destroyed when the send is made.
  static constexpr UINT kGoing = WM_APP + 5;
  BEGIN_MSG_MAP(TellsOwnerDlg)
  MESSAGE_HANDLER(WM_DESTROY, onDestroy)
  END_MSG_MAP()
  LRESULT onDestroy(UINT, WPARAM, LPARAM, BOOL&) {
    // Both windows live on the GUI thread, so this send is handled directly on that thread.
    SendMessageA(GetWindow(m_hWnd, GW_OWNER), kGoing, 0, 0);
    return 0;
  }
};

// A window being destroyed hears of that and of nothing else; one whose
// object was freed on another thread while it lived on no longer reaches
// that object (its memory stays, so a call into it would find the base
// class's pure virtual table and abort).
TEST_F(ThreadsTest, NoMessageReachesAWindowBeingDestroyedOrAFreedObject) {
  TellsOwnerDlg owned;
  gui_->onGui([&] {
    owned.Create(hwnd_);
    DestroyWindow(hwnd_);
  });
  // Destroying the owner also destroyed owned and cleared its handle.
  EXPECT_EQ(owned.m_hWnd, nullptr);
  for (const Seen& s : dlg_->seen()) {
    EXPECT_NE(s.message, TellsOwnerDlg::kGoing);
  }
  // optional lets the object be destroyed with reset() on the test thread while its window stays
  // alive on the GUI thread.
  std::optional<RecordingDlg> freed(std::in_place);
  HWND lives_on = nullptr;
  gui_->onGui([&] { lives_on = freed->Create(nullptr); });
  // Frees the object from the test thread without destroying its window, so lives_on outlives its
  // object.
  freed.reset();
  // A send, a post and a key press at the orphaned window must neither reach the freed object nor
  // abort; the send returns 0.
  EXPECT_EQ(SendMessageA(lives_on, WM_APP + 1, 0, 0), 0);
  PostMessageA(lives_on, WM_APP + 2, 0, 0);
  ua::pressKey(lives_on, 10, 'A', 0);
  ASSERT_TRUE(ua::waitIdle(5000));
  // Destroyed on its own thread so the window does not outlive this test.
  gui_->onGui([&] { DestroyWindow(lives_on); });
  EXPECT_FALSE(IsWindow(lives_on));
}

TEST_F(ThreadsTest, AcceleratorPressedInAnyWindowReachesTargetWindow) {
  auto other = std::make_unique<RecordingDlg>();
  HWND other_hwnd = nullptr;
  gui_->onGui([&] {
    other_hwnd = other->Create(nullptr);
    // The table is tied to hwnd_, but keys are pressed in other_hwnd, a separate top-level window
    // of the same thread.
    gui_->setAcceleratorTarget(hwnd_, LoadAcceleratorsA(nullptr, MAKEINTRESOURCEA(kAccelTemplate)));
  });
  struct Case {
    unsigned mods;
    bool translated;
  };
  // Only the exact Control+Alt+Shift combination is translated; each subset must not match.
  const Case cases[] = {
      {ua::kControl | ua::kAlt | ua::kShift, true},
      {ua::kControl | ua::kShift, false},  // modifiers must match exactly
      {ua::kControl | ua::kAlt, false},
  };
  for (const Case& c : cases) {
    // Cleared per case, so hits counts only this press.
    dlg_->clearSeen();
    other->clearSeen();
    ASSERT_TRUE(ua::pressKey(other_hwnd, 10, 'P', c.mods));
    ASSERT_TRUE(ua::waitIdle(5000));
    int hits = 0;
    for (const Seen& s : dlg_->seen()) {
      if (s.message == WM_COMMAND && s.id == kCmdHotkey) {
        EXPECT_EQ(s.code, 1);  // from an accelerator
        ++hits;
      }
    }
    EXPECT_EQ(hits, c.translated ? 1 : 0) << "modifiers " << c.mods;
    // In every case the test expects no character to reach other's edit.
    EXPECT_EQ(ua::control(other_hwnd, 10)->text, "");
  }
  // Enter typed into an edit is consumed by the accelerator.
  dlg_->clearSeen();
  // The 7 reaches the edit, while the Enter is expected to arrive at hwnd_ as kCmdEnter instead of
  // as text.
  ASSERT_TRUE(ua::type(other_hwnd, 10, "7\n"));
  ASSERT_TRUE(ua::waitIdle(5000));
  EXPECT_EQ(ua::control(other_hwnd, 10)->text, "7");
  bool enter = false;
  for (const Seen& s : dlg_->seen()) {
    enter = enter || (s.message == WM_COMMAND && s.id == kCmdEnter);
  }
  EXPECT_TRUE(enter);
}

TEST_F(ThreadsTest, ActiveWindowFollowsShowActivateAndDestroy) {
  auto other = std::make_unique<RecordingDlg>();
  HWND other_hwnd = nullptr;
  HWND active[3];
  gui_->onGui([&] {
    other_hwnd = other->Create(hwnd_);
    // Creating the owned dialog is expected to make it the active window.
    active[0] = GetActiveWindow();
  });
  EXPECT_EQ(active[0], other_hwnd);
  ASSERT_TRUE(ua::activate(hwnd_));
  ASSERT_TRUE(ua::waitIdle(5000));
  gui_->onGui([&] { active[1] = GetActiveWindow(); });
  EXPECT_EQ(active[1], hwnd_);
  EXPECT_EQ(ua::foregroundWindow(), hwnd_);
  gui_->onGui([&] {
    // other is made active and destroyed in one task, so activation is expected to fall back to
    // its owner hwnd_.
    SetActiveWindow(other_hwnd);
    other->DestroyWindow();
    active[2] = GetActiveWindow();
  });
  EXPECT_EQ(active[2], hwnd_);  // back to the owner
}

TEST_F(ThreadsTest, PostFromAnyThreadAndQuitEndsLoopWithCode) {
  std::thread poster([&] {
    for (int i = 0; i < 50; ++i) {
      // Fifty posts from a thread that owns no window, each carrying its index in wParam.
      PostMessageA(hwnd_, WM_APP + 5, static_cast<WPARAM>(i), 0);
    }
  });
  // Joined before waitIdle, so all 50 posts are queued by then.
  poster.join();
  ASSERT_TRUE(ua::waitIdle(5000));
  int count = 0;
  for (const Seen& s : dlg_->seen()) {
    // The comparison adds 1 for a match and 0 otherwise.
    count += s.message == WM_APP + 5;
  }
  EXPECT_EQ(count, 50);
  gui_.reset();  // posts the quit message with 7
}

TEST(MessageQueue, GetMessageReturnsQuitWithCodeAfterPendingMessages) {
  registerTestTemplates();
  std::thread gui([] {
    // The thread message is queued before the quit, and GetMessageA is expected to return it
    // first; the quit comes only once nothing else is pending.
    PostThreadMessageA(GetCurrentThreadId(), WM_APP, 1, 0);
    PostQuitMessage(3);
    MSG msg;
    ASSERT_TRUE(GetMessageA(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, WM_APP);
    // GetMessageA returns false for WM_QUIT, with the PostQuitMessage code (3) in wParam.
    EXPECT_FALSE(GetMessageA(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 3u);
  });
  gui.join();
}

TEST(MessageQueue, MsgWaitReportsHandlesInputAndTimeout) {
  std::thread gui([] {
    HANDLE event = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    // The manual-reset event is created signalled, so a zero-timeout wait reports handle index 0.
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, 0, QS_ALLINPUT), WAIT_OBJECT_0);
    ResetEvent(event);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, 0, QS_ALLINPUT), WAIT_TIMEOUT);
    // With the event reset, the posted message is the only thing ready, reported as WAIT_OBJECT_0
    // plus the handle count, here 1.
    PostThreadMessageA(GetCurrentThreadId(), WM_APP, 0, 0);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, INFINITE, QS_ALLINPUT),
              WAIT_OBJECT_0 + 1);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, TRUE, 0, QS_ALLINPUT), WAIT_FAILED);
    CloseHandle(event);
  });
  gui.join();
}

TEST(MessageQueue, TimerTicksAfterPostedMessagesUntilKilledOrItsWindowGoes) {
  registerTestTemplates();
  std::thread gui([] {
    RecordingDlg dlg;
    HWND hwnd = dlg.Create(nullptr);
    EXPECT_EQ(SetTimer(hwnd, 0, 1, [](HWND, UINT, UINT_PTR, DWORD) {}), 0u);
    EXPECT_EQ(SetTimer(reinterpret_cast<HWND>(std::uintptr_t{0x7FFFFFF}), 5, 1, nullptr), 0u);
    // With a real window and a nonzero id, SetTimer returns that id.
    ASSERT_EQ(SetTimer(hwnd, 5, 1, nullptr), 5u);
    // Posted after the timer is set, yet expected to come before the first WM_TIMER.
    PostMessageA(hwnd, WM_APP, 0, 0);
    // A timer comes after what was posted, then again each period; no
    // wait ends before it is due.
    MSG msg;
    std::vector<UINT> got;
    // Stops after four messages; in between, GetMessageA blocks until the next tick is due.
    while (got.size() < 4 && GetMessageA(&msg, nullptr, 0, 0)) {
      got.push_back(msg.message);
      if (msg.message == WM_TIMER) {
        EXPECT_EQ(msg.hwnd, hwnd);
        EXPECT_EQ(msg.wParam, 5u);
      }
    }
    EXPECT_EQ(got, (std::vector<UINT>{WM_APP, WM_TIMER, WM_TIMER, WM_TIMER}));
    EXPECT_TRUE(KillTimer(hwnd, 5));
    // A second kill of the same id fails.
    EXPECT_FALSE(KillTimer(hwnd, 5));
    // The test expects no tick left pending after the kill.
    EXPECT_EQ(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE), FALSE);
    // A timer goes with its window.
    ASSERT_EQ(SetTimer(hwnd, 6, 1, nullptr), 6u);
    // With no handles and only QS_TIMER, this returns WAIT_OBJECT_0 once a tick of timer 6 is due.
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_TIMER), WAIT_OBJECT_0);
    dlg.DestroyWindow();
    // After its window is destroyed, no tick arrives within 50 ms.
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_TIMER), WAIT_TIMEOUT);
  });
  gui.join();
}

}  // namespace
}  // namespace velnor::ui::test
