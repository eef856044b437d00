// The per-thread message queue: posting, sending across threads, retrieval,
// the message-serving waits and the nested loop of modal boxes.
#include <chrono>

#include "platform/ui/core/ui_model.h"

namespace velnor::ui::detail {
namespace {

// Set by takePosted from the entry it returns and cleared by takeTimer, even on a peek that leaves
// the message queued; TranslateMessage and GetKeyState read it, so both see only the message this
// thread retrieved last.
thread_local unsigned t_modifiers = 0;  // of the input message retrieved last
// A count rather than a flag: a window procedure served here may itself send and serve another
// message, and InSendMessage must stay true after that inner one returns.
thread_local int t_serving_sent = 0;    // depth of cross-thread sends being handled

// A filter of -1 takes only thread messages (no window); null takes any message; any other handle
// takes messages for that window or for any window whose parent chain reaches it. A range of 0,0
// means no range; otherwise both ends are inclusive, so min 5 and max 7 take 5, 6 and 7.
bool matches(const Posted& entry, HWND filter, UINT min, UINT max) {
  if (filter == reinterpret_cast<HWND>(-1)) {
    if (entry.msg.hwnd != nullptr) {
      return false;
    }
  } else if (filter != nullptr) {
    // An unknown handle at any step ends the walk with nullptr, so the message is rejected.
    Window* window = findWindow(entry.msg.hwnd);
    while (window != nullptr && window->handle != filter) {
      window = window->parent != nullptr ? findWindow(window->parent) : nullptr;
    }
    if (window == nullptr) {
      return false;
    }
  }
  if (min == 0 && max == 0) {
    return true;
  }
  return entry.msg.message >= min && entry.msg.message <= max;
}

// Requires the lock. Finds the first matching posted message, dropping on the
// way any message whose window no longer exists.
bool takePosted(ThreadQueue& queue, HWND filter, UINT min, UINT max, bool remove, MSG* out) {
  // Scans in posting order, so the oldest matching message wins and messages before it that do not
  // match stay in place.
  for (auto it = queue.posted.begin(); it != queue.posted.end();) {
    // Thread messages are never dropped here; only messages for a destroyed window are.
    if (it->msg.hwnd != nullptr && findWindow(it->msg.hwnd) == nullptr) {
      it = queue.posted.erase(it);
      continue;
    }
    if (matches(*it, filter, min, max)) {
      *out = it->msg;
      // Recorded on a peek too, so GetKeyState follows a message that was only looked at.
      t_modifiers = it->modifiers;
      if (remove) {
        // Called only when the message really leaves the queue, and before the erase invalidates
        // the iterator.
        noteKeyTaken(queue, it->msg);
        queue.posted.erase(it);
      }
      return true;
    }
    ++it;
  }
  return false;
}

// The same 0,0 rule as in matches, used here to ask whether WM_TIMER is wanted at all.
bool inRange(UINT message, UINT min, UINT max) {
  return (min == 0 && max == 0) || (message >= min && message <= max);
}

// Requires the lock. Forgets the timers of windows that have gone.
void dropDeadTimers(ThreadQueue& queue) {
  // Runs before every timer lookup, so a destroyed window's timer neither fires nor shortens a
  // wait.
  std::erase_if(queue.timers, [](const QueueTimer& t) { return findWindow(t.hwnd) == nullptr; });
}

// Requires the lock. The WM_TIMER of the first due timer that matches; a
// removed one is due again a full period from now.
bool takeTimer(ThreadQueue& queue, HWND filter, UINT min, UINT max, bool remove, MSG* out) {
  // An empty list or a range that leaves out WM_TIMER returns false before the list is touched.
  if (queue.timers.empty() || !inRange(WM_TIMER, min, max)) {
    return false;
  }
  dropDeadTimers(queue);
  const auto now = std::chrono::steady_clock::now();
  for (QueueTimer& timer : queue.timers) {
    // The window filter is an exact handle match here, unlike for posted messages: a parent's
    // handle does not take its children's timers.
    if (timer.due > now || (filter != nullptr && filter != timer.hwnd)) {
      continue;
    }
    *out = MSG{timer.hwnd, WM_TIMER, timer.id, 0, GetTickCount(), POINT{0, 0}};
    t_modifiers = 0;
    if (remove) {
      // Rescheduled from now rather than from the old due time, so a timer that fell behind fires
      // once, not once per missed period; a peek leaves it due, so the next retrieval returns it
      // again.
      timer.due = now + timer.period;
    }
    return true;
  }
  return false;
}

// Requires the lock. How long a wait may last before a timer is due.
DWORD untilNextTimer(ThreadQueue& queue) {
  dropDeadTimers(queue);
  if (queue.timers.empty()) {
    return INFINITE;
  }
  // The list is unordered, so the earliest due time is found by a full scan.
  auto due = queue.timers.front().due;
  for (const QueueTimer& timer : queue.timers) {
    due = std::min(due, timer.due);
  }
  const auto now = std::chrono::steady_clock::now();
  // A timer already due asks for no wait at all.
  if (due <= now) {
    return 0;
  }
  // Rounded up: a wait never ends before the timer is due.
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(due - now).count();
  return static_cast<DWORD>(ms);
}

// Requires the lock; releases it while blocked. `idle` marks the thread as
// waiting for input, which the automation's idle wait looks for. Outside the
// analysis, which cannot follow a lock passed in and let go.
void waitForWake(Lock& lock, ThreadQueue& queue, bool idle)
    VELNOR_REQUIRES(model().mutex) VELNOR_NO_THREAD_SAFETY_ANALYSIS {
  // The flag is set and announced before the wait, so anyone blocked on model().changed sees the
  // thread as idle.
  if (idle) {
    queue.waiting_for_input = true;
    model().changed.notify_all();
  }
  // Computed while still locked; a timer added during the wait wakes the queue through SetTimer,
  // so the wait cannot outlast it.
  const DWORD ms = untilNextTimer(queue);
  // Released across the block so other threads can post to, send to and wake this queue.
  lock.unlock();
  waitForQueueWake(queue, ms);
  lock.lock();
  // Cleared once the lock is held again, so the flag is true only while the thread is blocked.
  if (idle) {
    queue.waiting_for_input = false;
  }
}

// A thread with a backend loop that works through a long run of messages
// without waiting still lets the loop draw and take input every few
// milliseconds.
void pumpNowAndThen(ThreadQueue& queue) {
  // Starts at the clock's epoch, so the first call on each thread pumps.
  thread_local std::chrono::steady_clock::time_point t_last_pump{};
  if (queue.loop == nullptr) {
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  // For example, calls at 0, 10 and 20 ms pump at 0 and 20 ms.
  if (now - t_last_pump >= std::chrono::milliseconds(15)) {
    t_last_pump = now;
    queue.loop->pumpPending();
  }
}

}  // namespace

// Outside the analysis, as waitForWake.
bool serveOneSent(Lock& lock, ThreadQueue& queue)
    VELNOR_REQUIRES(model().mutex) VELNOR_NO_THREAD_SAFETY_ANALYSIS {
  // Serves at most one message per call, in arrival order; false tells the caller's loop to go on
  // to posted messages.
  if (queue.sent.empty()) {
    return false;
  }
  // The shared pointer keeps the entry alive after it leaves the deque, since the sending thread
  // reads its result.
  std::shared_ptr<SentMessage> sent = queue.sent.front();
  queue.sent.pop_front();
  // The window procedure runs without the lock because it may post, send or open a box itself.
  lock.unlock();
  ++t_serving_sent;
  LRESULT result = callWindowProc(sent->hwnd, sent->message, sent->wparam, sent->lparam);
  --t_serving_sent;
  lock.lock();
  // Result and done are written together under the lock, so SendMessageA never sees done without
  // the result.
  sent->result = result;
  sent->done = true;
  // Wakes the sender so that its wait in SendMessageA returns and finds done set.
  if (sent->sender) {
    wakeQueue(*sent->sender);
  }
  return true;
}

// Serves the calling thread's messages until done(context) is true, then returns true; it returns
// false when a quit message arrives or a quit is pending. Each pass checks done (called with the
// model lock held), then serves one sent message, one posted message, a pending quit and one due
// timer, in that order, and waits only when none of these applies.
bool runModalLoopImpl(bool (*done)(void*), void* context) {
  std::shared_ptr<ThreadQueue> queue = currentQueue();
  Lock lock(model().mutex);
  for (;;) {
    if (done(context)) {
      return true;
    }
    if (serveOneSent(lock, *queue)) {
      continue;
    }
    MSG msg;
    // Unfiltered and removing, so messages for every window of the thread keep being handled while
    // the box is up.
    if (takePosted(*queue, nullptr, 0, 0, true, &msg)) {
      if (msg.message == WM_QUIT) {
        // A quit message posted to the thread ends the box unanswered and
        // stays for the thread's own loop.
        queue->quit_pending = true;
        // quit_pending stays set, so GetMessageA later returns the quit to the thread's own loop.
        queue->quit_code = static_cast<int>(msg.wParam);
        return false;
      }
      // TranslateMessage takes the model lock itself, and window procedures may use the queue, so
      // the lock is released here.
      lock.unlock();
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
      lock.lock();
      continue;
    }
    // Checked only after posted messages run out, so messages posted before PostQuitMessage are
    // still dispatched before the box ends.
    if (queue->quit_pending) {
      return false;
    }
    if (takeTimer(*queue, nullptr, 0, 0, true, &msg)) {
      lock.unlock();
      DispatchMessageA(&msg);
      lock.lock();
      continue;
    }
    waitForWake(lock, *queue, true);
  }
}

}  // namespace velnor::ui::detail

using namespace velnor::ui::detail;
namespace input = velnor::ui::input;

// Blocks until a message passing the filter is there; sent messages are served on the way and
// never returned. It returns FALSE for WM_QUIT, TRUE for any other message and -1 for a null
// pointer.
BOOL GetMessageA(LPMSG message, HWND window, UINT filter_min, UINT filter_max) {
  if (message == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  std::shared_ptr<ThreadQueue> queue = currentQueue();
  pumpNowAndThen(*queue);
  Lock lock(model().mutex);
  for (;;) {
    if (serveOneSent(lock, *queue)) {
      continue;
    }
    if (takePosted(*queue, window, filter_min, filter_max, true, message)) {
      // A WM_QUIT posted as an ordinary message gives FALSE just like a pending quit.
      return message->message == WM_QUIT ? FALSE : TRUE;
    }
    // The pending quit ignores the window and range filters and is reached only when no posted
    // message matches.
    if (queue->quit_pending) {
      // Cleared so each PostQuitMessage ends one loop.
      queue->quit_pending = false;
      *message = MSG{nullptr, WM_QUIT,        static_cast<WPARAM>(queue->quit_code),
                     0,       GetTickCount(), POINT{0, 0}};
      return FALSE;
    }
    // Timers come last: one is returned only when no posted message or quit is waiting.
    if (takeTimer(*queue, window, filter_min, filter_max, true, message)) {
      return TRUE;
    }
    // Nothing matched: wait until woken or a timer is due, then look again.
    waitForWake(lock, *queue, true);
  }
}

// Never waits. It serves every pending sent message, then looks in the same order as GetMessageA;
// it returns TRUE for WM_QUIT as well, and without PM_REMOVE it leaves the quit pending and a
// timer still due.
BOOL PeekMessageA(LPMSG message, HWND window, UINT filter_min, UINT filter_max, UINT remove) {
  if (message == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::shared_ptr<ThreadQueue> queue = currentQueue();
  Lock lock(model().mutex);
  while (serveOneSent(lock, *queue)) {
  }
  if (takePosted(*queue, window, filter_min, filter_max, (remove & PM_REMOVE) != 0, message)) {
    return TRUE;
  }
  if (queue->quit_pending) {
    if (remove & PM_REMOVE) {
      queue->quit_pending = false;
    }
    *message = MSG{nullptr, WM_QUIT,        static_cast<WPARAM>(queue->quit_code),
                   0,       GetTickCount(), POINT{0, 0}};
    return TRUE;
  }
  return takeTimer(*queue, window, filter_min, filter_max, (remove & PM_REMOVE) != 0, message)
             ? TRUE
             : FALSE;
}

// Posts WM_CHAR (WM_SYSCHAR for a system key-down) to the key's window, using the modifiers of the
// message retrieved last rather than anything in the MSG. A character is produced only when
// neither Control nor Alt is held: 'A' gives 'a', or 'A' with Shift; '5' with Shift and any other
// key give none.
BOOL TranslateMessage(const MSG* message) {
  if (message == nullptr || (message->message != WM_KEYDOWN && message->message != WM_SYSKEYDOWN)) {
    return FALSE;
  }
  const unsigned mods = t_modifiers;
  const UINT vk = static_cast<UINT>(message->wParam);
  char ch = 0;
  if ((mods & (input::kControl | input::kAlt)) == 0) {
    if (vk >= 'A' && vk <= 'Z') {
      // Lower case by offset: 'Q' - 'A' + 'a' is 'q'.
      ch = static_cast<char>((mods & input::kShift) ? vk : vk - 'A' + 'a');
    } else if ((vk >= '0' && vk <= '9' && (mods & input::kShift) == 0) || vk == VK_SPACE ||
               vk == VK_RETURN || vk == VK_TAB || vk == VK_BACK || vk == VK_ESCAPE) {
      ch = static_cast<char>(vk);  // digits and the keys whose code is their character
    }
  }
  // FALSE when no character comes from this key.
  if (ch == 0) {
    return FALSE;
  }
  // The copy keeps the key message's window, time and point.
  MSG chr = *message;
  chr.message = message->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
  chr.wParam = static_cast<unsigned char>(ch);
  Lock lock(model().mutex);
  return postLocked(message->hwnd, chr, mods, true) ? TRUE : FALSE;
}

// Calls the window procedure only for a live window of the calling thread; thread messages,
// unknown windows and other threads' windows return 0 without a call.
LRESULT DispatchMessageA(const MSG* message) {
  if (message == nullptr || message->hwnd == nullptr) {
    return 0;
  }
  {
    // The lock covers only the check and is released before the procedure runs, so the procedure
    // can use the queue.
    Lock lock(model().mutex);
    Window* window = findWindow(message->hwnd);
    if (window == nullptr || !isOwnThread(*window)) {
      return 0;
    }
  }
  return callWindowProc(message->hwnd, message->message, message->wParam, message->lParam);
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (window == nullptr) {
    // A null window makes this a thread message to the calling thread.
    return PostThreadMessageA(GetCurrentThreadId(), message, wparam, lparam);
  }
  Lock lock(model().mutex);
  // postLocked reports a failed post, which is turned into an invalid-handle error.
  if (!postLocked(window, MSG{window, message, wparam, lparam, 0, POINT{0, 0}}, 0)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return TRUE;
}

BOOL PostThreadMessageA(DWORD thread_id, UINT message, WPARAM wparam, LPARAM lparam) {
  if (thread_id == GetCurrentThreadId()) {
    // The result is discarded; the call is made for its effect on the calling thread's queue
    // before the lookup.
    currentQueue();
  }
  Lock lock(model().mutex);
  auto it = model().queues.find(thread_id);
  // The table holds weak pointers, so the queue of a thread that is gone locks to null.
  std::shared_ptr<ThreadQueue> queue = it == model().queues.end() ? nullptr : it->second.lock();
  if (!queue || queue->ended) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // With a null window, takePosted never drops it as dead, and only a null or -1 filter takes it.
  Posted entry{MSG{nullptr, message, wparam, lparam, GetTickCount(), POINT{0, 0}}, 0};
  queue->posted.push_back(entry);
  // Wakes a thread blocked in GetMessageA or a modal loop so it sees the new entry.
  wakeQueue(*queue);
  return TRUE;
}

// Only window timers of the calling thread's own windows, with no timer procedure. It returns the
// id (1 for id 0) or 0 on failure.
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse_ms, TIMERPROC proc) {
  std::shared_ptr<ThreadQueue> queue = currentQueue();
  Lock lock(model().mutex);
  Window* target = findWindow(window);
  if (proc != nullptr || target == nullptr || target->queue != queue) {
    SetLastError(target == nullptr ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Zero becomes 1 ms, so the period is never zero.
  const std::chrono::milliseconds period(elapse_ms < 1 ? 1 : elapse_ms);
  const auto due = std::chrono::steady_clock::now() + period;
  // The same window and id reset the existing timer instead of adding a second one.
  for (QueueTimer& timer : queue->timers) {
    if (timer.hwnd == window && timer.id == id) {
      timer.period = period;
      timer.due = due;
      // The stored timer keeps id 0; only the return value is 1.
      return id == 0 ? 1 : id;
    }
  }
  queue->timers.push_back(QueueTimer{window, id, period, due});
  // A thread that waits now waits no longer than the new timer.
  wakeQueue(*queue);
  return id == 0 ? 1 : id;
}

BOOL KillTimer(HWND window, UINT_PTR id) {
  // Searches only the calling thread's queue, so a timer of another thread's window is not found.
  std::shared_ptr<ThreadQueue> queue = currentQueue();
  Lock lock(model().mutex);
  const std::size_t gone = std::erase_if(
      queue->timers, [&](const QueueTimer& t) { return t.hwnd == window && t.id == id; });
  if (gone == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  model().changed.notify_all();  // the automation's idle wait
  return TRUE;
}

// Sets a flag rather than queueing a message, so the quit is seen only after posted messages run
// out; a second call overwrites the code.
void PostQuitMessage(int exit_code) {
  std::shared_ptr<ThreadQueue> queue = currentQueue();
  Lock lock(model().mutex);
  queue->quit_pending = true;
  queue->quit_code = exit_code;
  wakeQueue(*queue);
}

// The desktop returns 0 without a call. For a window of the calling thread the procedure is called
// directly; otherwise the message is queued to the owning thread, and the caller blocks until that
// thread serves it.
LRESULT SendMessageA(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (window == desktopHandle()) {
    return 0;
  }
  std::shared_ptr<ThreadQueue> self = currentQueue();
  Lock lock(model().mutex);
  Window* target = findWindow(window);
  if (target == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // A direct call: this skips the queue and leaves InSendMessage false.
  if (target->queue == self) {
    lock.unlock();
    return callWindowProc(window, message, wparam, lparam);
  }
  std::shared_ptr<ThreadQueue> owner = target->queue;
  // An owner whose thread has ended returns 0 without setting an error.
  if (!owner || owner->ended) {
    return 0;
  }
  auto sent = std::make_shared<SentMessage>();
  sent->hwnd = window;
  sent->message = message;
  sent->wparam = wparam;
  sent->lparam = lparam;
  // Kept so serveOneSent can wake this thread when the answer is ready.
  sent->sender = self;
  owner->sent.push_back(sent);
  wakeQueue(*owner);
  // While blocked, handle what other threads send to this one, so that two
  // threads sending to each other never wait for good.
  for (;;) {
    if (sent->done) {
      return sent->result;
    }
    if (serveOneSent(lock, *self)) {
      continue;
    }
    lock.unlock();
    // No timeout, and this thread's posted messages and timers are not handled while it waits.
    waitForQueueWake(*self, INFINITE);
    lock.lock();
  }
}

BOOL InSendMessage() {
  return t_serving_sent > 0 ? TRUE : FALSE;
}

// Returns WAIT_OBJECT_0 + count as soon as the queue holds something that wake_mask asks for;
// otherwise it waits on the handles and the queue's wake. QS_INPUT counts any posted message, and
// a pending quit counts as posted.
DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all,
                                DWORD milliseconds, DWORD wake_mask) {
  if (wait_all || count >= MAXIMUM_WAIT_OBJECTS || (count > 0 && handles == nullptr)) {
    // Waiting for all handles or input is not offered.
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  std::shared_ptr<ThreadQueue> queue = currentQueue();
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    DWORD timer_wait = INFINITE;
    {
      Lock lock(model().mutex);
      const bool sent = (wake_mask & QS_SENDMESSAGE) && !queue->sent.empty();
      const bool posted = (wake_mask & (QS_POSTMESSAGE | QS_ALLPOSTMESSAGE | QS_INPUT)) &&
                          (!queue->posted.empty() || queue->quit_pending);
      if (wake_mask & QS_TIMER) {
        // With QS_TIMER, a due timer counts as input, and the time to the next timer limits the
        // sleep.
        timer_wait = untilNextTimer(*queue);
      }
      if (sent || posted || timer_wait == 0) {
        return WAIT_OBJECT_0 + count;
      }
    }
    DWORD remaining = INFINITE;
    if (milliseconds != INFINITE) {
      const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - start)
                               .count();
      // Recomputed from start on each pass, so repeated wakes never stretch the total: 100 ms with
      // 30 ms gone waits 70 ms.
      remaining = elapsed >= milliseconds ? 0 : milliseconds - static_cast<DWORD>(elapsed);
    }
    // For example, a timer due in 20 ms with 70 ms left waits 20 ms, and that timeout leads to
    // another look at the queue rather than a WAIT_TIMEOUT to the caller.
    const bool timer_first =
        timer_wait != INFINITE && (remaining == INFINITE || timer_wait < remaining);
    const DWORD result =
        waitHandlesOrWake(*queue, count, handles, timer_first ? timer_wait : remaining);
    if (result == WAIT_OBJECT_0 + count || (timer_first && result == WAIT_TIMEOUT)) {
      continue;  // the queue's event or a timer: look at the queue again
    }
    // Any other result, such as a signalled handle or the caller's own timeout, is returned as it
    // is.
    return result;
  }
}

// Waits on the handles while still serving messages that other threads send to this one; posted
// messages and timers neither end the wait nor get handled.
DWORD velnorWaitServingMessages(DWORD count, const HANDLE* handles, DWORD milliseconds) {
  std::shared_ptr<ThreadQueue> queue = currentQueue();
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    DWORD remaining = INFINITE;
    if (milliseconds != INFINITE) {
      const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - start)
                               .count();
      remaining = elapsed >= milliseconds ? 0 : milliseconds - static_cast<DWORD>(elapsed);
    }
    const DWORD result =
        MsgWaitForMultipleObjects(count, handles, FALSE, remaining, QS_SENDMESSAGE);
    if (result != WAIT_OBJECT_0 + count) {
      return result;
    }
    Lock lock(model().mutex);
    // Serves all of them; the lock is released when this pass ends, before the next wait.
    while (serveOneSent(lock, *queue)) {
    }
  }
}

// Reports only Shift, Control and Alt, with left and right alike, as they were for the message
// retrieved last; "down" is the high bit 0x8000, and every other key reads 0.
SHORT GetKeyState(int virtual_key) {
  unsigned bit = 0;
  switch (virtual_key) {
    case VK_SHIFT:
    case VK_LSHIFT:
    case VK_RSHIFT:
      bit = input::kShift;
      break;
    case VK_CONTROL:
    case VK_LCONTROL:
    case VK_RCONTROL:
      bit = input::kControl;
      break;
    case VK_MENU:
    case VK_LMENU:
    case VK_RMENU:
      bit = input::kAlt;
      break;
    default:
      return 0;
  }
  return (t_modifiers & bit) ? static_cast<SHORT>(0x8000) : SHORT{0};
}
