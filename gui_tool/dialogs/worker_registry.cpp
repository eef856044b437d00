/*
 * Tracks worker threads with a mutex-guarded list, a running count and a manual-reset idle event
 * that is set when the count falls to zero. start first reaps finished threads, then records the
 * new worker and launches it. Each thread marks itself done under the lock once its body returns.
 * waitAll waits for the idle event and then joins the finished threads, and the destructor calls
 * it before closing the event.
 */
#include "gui_tool/dialogs/worker_registry.h"

#include <system_error>
#include <vector>

#include "platform/ui/winuser.h"

namespace trellan {

// Manual reset and initially set, since no worker runs yet.
WorkerRegistry::WorkerRegistry() : idle_event_(CreateEventA(nullptr, TRUE, TRUE, nullptr)) {}

WorkerRegistry::~WorkerRegistry() {
  waitAll();
  CloseHandle(idle_event_);
}

bool WorkerRegistry::start(std::function<void()> body, HANDLE cancel_event) {
  joinFinished();
  std::lock_guard lock(mutex_);
  workers_.emplace_back();
  Worker& worker = workers_.back();
  worker.cancel_event = cancel_event;
  ++running_;
  ResetEvent(idle_event_);
  try {
    worker.thread = std::thread([this, &worker, body = std::move(body)] {
      body();
      std::lock_guard done_lock(mutex_);
      worker.done = true;
      if (--running_ == 0) {
        SetEvent(idle_event_);
      }
    });
  } catch (const std::system_error&) {
    // If the thread cannot be created, the entry and the count are undone, and the idle event is
    // set again when no other worker runs.
    workers_.pop_back();
    if (--running_ == 0) {
      SetEvent(idle_event_);
    }
    return false;
  }
  return true;
}

void WorkerRegistry::cancelAll() {
  std::lock_guard lock(mutex_);
  for (Worker& worker : workers_) {
    if (!worker.done && worker.cancel_event != nullptr) {
      SetEvent(worker.cancel_event);
    }
  }
}

void WorkerRegistry::waitAll() {
  // Any result other than the event itself falls back to a plain blocking wait.
  if (velnorWaitServingMessages(1, &idle_event_, INFINITE) != WAIT_OBJECT_0) {
    WaitForSingleObject(idle_event_, INFINITE);
  }
  joinFinished();
}

bool WorkerRegistry::anyRunning() const {
  std::lock_guard lock(mutex_);
  return running_ != 0;
}

void WorkerRegistry::joinFinished() {
  std::vector<std::thread> finished;
  {
    std::lock_guard lock(mutex_);
    for (auto it = workers_.begin(); it != workers_.end();) {
      if (it->done) {
        finished.push_back(std::move(it->thread));
        it = workers_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // The joins happen after the lock is released, so other calls are not held up while a thread
  // finishes exiting.
  for (std::thread& thread : finished) {
    thread.join();
  }
}

}  // namespace trellan
