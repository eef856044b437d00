#include "platform/ui/core/ui_model.h"

#include <atomic>

#include "platform/ui/core/backend_hooks.h"

namespace velnor::ui::detail {
namespace {

std::atomic<UiObserver*> g_observer{nullptr};

// What one thread keeps: the events it owes the observer and its queue. One
// object, so the events outlive the queue's teardown at thread exit (members
// are destroyed after the destructor's body).
struct ThreadState {
  std::vector<UiEvent> pending;
  bool delivering = false;
  std::shared_ptr<ThreadQueue> queue;
  ~ThreadState();
};

thread_local ThreadState t_state;

// Ends a thread's queue: answers the messages still sent to it, closes its
// windows without messages (their objects may be gone) and forgets it.
ThreadState::~ThreadState() {
  {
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
    CloseHandle(queue->wake);
    closeWakeFd(*queue);
  }
}

}  // namespace

void noteLocked(UiEvent event) {
  model().changed.notify_all();  // the automation's waits for a value
  if (g_observer.load(std::memory_order_acquire) != nullptr) {
    t_state.pending.push_back(std::move(event));
  }
}

void noteLocked(UiChange change, HWND window, UINT value, int index, std::string text) {
  model().changed.notify_all();
  if (g_observer.load(std::memory_order_acquire) != nullptr) {
    UiEvent event;
    event.change = change;
    event.window = window;
    event.value = value;
    event.index = index;
    event.text = std::move(text);
    t_state.pending.push_back(std::move(event));
  }
}

void deliverUiEvents() {
  ThreadState& state = t_state;
  if (state.pending.empty() || state.delivering) {
    return;  // a nested delivery: the outer loop takes the new events too
  }
  UiObserver* observer = g_observer.load(std::memory_order_acquire);
  state.delivering = true;
  for (std::size_t i = 0; i < state.pending.size(); ++i) {
    UiEvent event = std::move(state.pending[i]);
    if (observer != nullptr) {
      observer->onUiEvent(event);
    }
  }
  state.pending.clear();
  state.delivering = false;
}

Model& model() {
  static Model* instance = new Model();  // never destroyed: threads may outlive statics
  return *instance;
}

HWND desktopHandle() {
  return reinterpret_cast<HWND>(std::uintptr_t{1});
}

HWND newHandle() {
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
  if (!t_state.queue) {
    ensureBackend();
    auto queue = std::make_shared<ThreadQueue>();
    queue->thread_id = GetCurrentThreadId();
    queue->wake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    openWakeFd(*queue);
    Lock lock(model().mutex);
    model().queues[queue->thread_id] = queue;
    t_state.queue = queue;
  }
  return t_state.queue;
}

bool isOwnThread(const Window& window) {
  return window.queue != nullptr && window.queue == t_state.queue;
}

void wakeQueue(ThreadQueue& queue) {
  // Busy from now until the thread has looked at what woke it.
  queue.waiting_for_input = false;
  if (queue.wake != nullptr && !queue.ended) {
    SetEvent(queue.wake);
    signalWakeFd(queue);
  }
}

bool postLocked(HWND window, const MSG& msg, unsigned modifiers, bool front) {
  Window* target = findWindow(window);
  if (target == nullptr || target->queue == nullptr || target->queue->ended) {
    return false;
  }
  Posted entry{msg, modifiers};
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

void velnor::ui::setUiObserver(UiObserver* observer) {
  velnor::ui::detail::g_observer.store(observer, std::memory_order_release);
}
