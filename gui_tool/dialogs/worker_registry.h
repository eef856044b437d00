// The worker threads that a port window's child dialogs start for long runs
// of SDO transfers. The port window keeps one registry; before its port
// closes it cancels the workers that can be cancelled and waits for all of
// them, so no dialog is freed and no server released while a worker runs.
#pragma once

#include <functional>
#include <list>
#include <mutex>
#include <thread>

#include "platform/win32/win32.h"

namespace trellan {

class WorkerRegistry {
 public:
  WorkerRegistry();
  ~WorkerRegistry();  // waits for the workers (waitAll)
  WorkerRegistry(const WorkerRegistry&) = delete;
  WorkerRegistry& operator=(const WorkerRegistry&) = delete;

  // GUI thread. Runs `body` on a new thread. `cancel_event` (may be null) is
  // a manual-reset event the body watches; cancelAll sets it. The registry
  // does not own the event: it must outlive the worker. False when the
  // thread cannot be made (nothing runs then).
  bool start(std::function<void()> body, HANDLE cancel_event = nullptr);

  // GUI thread. Sets the cancel event of every running worker.
  void cancelAll();
  // GUI thread. Returns once no worker runs. Messages that workers send to
  // the GUI thread's windows meanwhile are handled, so a worker that
  // updates its dialog cannot hold the wait up for good.
  void waitAll();
  // Any thread.
  bool anyRunning() const;

 private:
  struct Worker {
    std::thread thread;
    HANDLE cancel_event = nullptr;
    bool done = false;  // guarded by mutex_
  };
  void joinFinished();  // GUI thread

  mutable std::mutex mutex_;
  std::list<Worker> workers_;  // guarded by mutex_; entries removed only by the GUI thread
  int running_ = 0;            // guarded by mutex_
  HANDLE idle_event_;          // manual reset: set while running_ is 0
};

}  // namespace trellan
