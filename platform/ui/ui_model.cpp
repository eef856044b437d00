/*
 * Keeps the process-wide window model and each thread's message queue. currentQueue creates the
 * calling thread's queue on first use, registers it in the model under the lock and parks it in a
 * thread-local holder. At thread exit the holder's destructor answers pending sends, drops posts,
 * removes that thread's windows and unregisters the queue. The window and menu lookups map a
 * handle's integer value to the object the model owns, and their callers hold the model lock.
 * postLocked also runs under the lock: it queues a message on the target window's thread and wakes
 * that thread.
 */
#include "platform/ui/ui_model.h"

#include "platform/ui/backend.h"

namespace velnor::ui::detail {
namespace {

// Ends a thread's queue: answers the messages still sent to it, closes its
// windows without messages (their objects may be gone) and forgets it.
struct QueueHolder {
  std::shared_ptr<ThreadQueue> queue;
  ~QueueHolder() {
    if (!queue) {
      return;
    }
    Model& m = model();
    Lock lock(m.mutex);
    queue->ended = true;
    for (auto& sent : queue->sent) {
      sent->done = true;
      sent->result = 0;
      if (sent->sender) {
        wakeQueue(*sent->sender);
      }
    }
    queue->sent.clear();
    queue->posted.clear();
    destroyThreadWindows(*queue);
    m.queues.erase(queue->thread_id);
    m.changed.notify_all();
    lock.unlock();
    // The event is closed after unlocking; wakeQueue skips queues marked ended, and ended was set
    // above under the lock.
    CloseHandle(queue->wake);
  }
};

thread_local QueueHolder t_holder;

}  // namespace

Model& model() {
  static Model* instance = new Model();  // never destroyed: threads may outlive statics
  return *instance;
}

HWND desktopHandle() {
  // The desktop is the fixed handle value 1.
  return reinterpret_cast<HWND>(std::uintptr_t{1});
}

HWND newHandle() {
  // Requires the model lock, since next_handle is bumped with no other guard; each call yields a
  // new value.
  return reinterpret_cast<HWND>(model().next_handle++);
}

Window* findWindow(HWND window) {
  auto& windows = model().windows;
  auto it = windows.find(reinterpret_cast<std::uintptr_t>(window));
  return it == windows.end() ? nullptr : it->second.get();
}

Window* topLevelOf(Window* window) {
  while (window != nullptr && window->parent != nullptr) {
    window = findWindow(window->parent);
  }
  return window;
}

Menu* findMenu(HMENU menu) {
  auto& menus = model().menus;
  auto it = menus.find(reinterpret_cast<std::uintptr_t>(menu));
  return it == menus.end() ? nullptr : it->second.get();
}

std::shared_ptr<ThreadQueue> currentQueue() {
  if (!t_holder.queue) {
    ensureBackend();
    auto queue = std::make_shared<ThreadQueue>();
    queue->thread_id = GetCurrentThreadId();
    queue->wake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    Lock lock(model().mutex);
    model().queues[queue->thread_id] = queue;
    t_holder.queue = queue;
  }
  return t_holder.queue;
}

bool isOwnThread(const Window& window) {
  return window.queue != nullptr && window.queue == t_holder.queue;
}

void wakeQueue(ThreadQueue& queue) {
  // Busy from now until the thread has looked at what woke it.
  queue.waiting_for_input = false;
  if (queue.wake != nullptr && !queue.ended) {
    SetEvent(queue.wake);
  }
}

bool postLocked(HWND window, const MSG& msg, unsigned modifiers, bool front) {
  Window* target = findWindow(window);
  if (target == nullptr || target->queue == nullptr || target->queue->ended) {
    return false;
  }
  Posted entry{msg, modifiers};
  // The time stamp is taken at posting and overwrites whatever time msg carried; front puts the
  // entry ahead of everything already queued.
  entry.msg.time = GetTickCount();
  if (front) {
    target->queue->posted.push_front(entry);
  } else {
    target->queue->posted.push_back(entry);
  }
  wakeQueue(*target->queue);
  return true;
}

}  // namespace velnor::ui::detail
