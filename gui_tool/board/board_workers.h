// The worker threads that a port window's board dialogs start. The port
// window keeps one CBoardWorkers; every Read, Write, Erase and flag reader
// runs on a thread started here, so that closing the port (or the program)
// can wait until none is left before it frees the dialogs and the port.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>

#include "platform/win32/win32.h"

class CBoardWorkers {
 public:
  CBoardWorkers();
  ~CBoardWorkers();
  CBoardWorkers(const CBoardWorkers&) = delete;
  CBoardWorkers& operator=(const CBoardWorkers&) = delete;

  // Any thread: runs work on a new thread (CreateThread; the handle is
  // released at once). False when the thread could not be started; work
  // then does not run.
  bool start(std::function<void()> work);

  // GUI thread: waits until no worker started here runs, serving the
  // messages that workers send to the GUI thread meanwhile (their control
  // calls, their message boxes' owners). The bounded form gives up after
  // `milliseconds` and returns false when a worker still runs.
  void waitAll();
  bool waitAll(DWORD milliseconds);

  // Any thread, for the program's end: a message box that a worker shows
  // now or opens from here on ends at once, unanswered (a quit message is
  // posted to each worker's thread).
  void endWorkerBoxes();

  int running();

 private:
  static DWORD WINAPI threadMain(LPVOID parameter);
  void finished();

  std::mutex m_lock;
  int m_running = 0;          // guarded by m_lock
  std::set<DWORD> m_threads;  // guarded by m_lock: the workers' thread ids
  HANDLE m_idle;  // manual-reset; signalled while m_running is 0 (set and reset under m_lock)
};
