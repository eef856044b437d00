// The busy state of one kind of operation (read or write) of a value dialog,
// and the cancel signal of each started operation.
//
// Every started operation gets a cancel event of its own, so a new operation
// never revives one that was cancelled while it finished its last transfer.
// An operation counts from the click that starts it: a second click before
// its worker has raised the busy flag cancels it instead of starting a second
// worker of the same kind.
#pragma once

#include <memory>
#include <mutex>

#include "platform/win32/win32.h"

// One operation's manual-reset cancel event.
class CCancelSignal {
 public:
  CCancelSignal();
  ~CCancelSignal();
  CCancelSignal(const CCancelSignal&) = delete;
  CCancelSignal& operator=(const CCancelSignal&) = delete;

  void signal();
  // The test without waiting that a worker makes once per step.
  bool signalled();

 private:
  HANDLE m_event;
};

class CBusyState {
 public:
  // GUI thread, a click on the kind's button. While an operation of this
  // kind is pending or busy the click cancels it and null comes back;
  // otherwise a new pending operation, whose worker the caller starts.
  std::shared_ptr<CCancelSignal> clickStart();
  // Gives up an operation whose worker could not be started.
  void abandon(const std::shared_ptr<CCancelSignal>& operation);
  // Cancels the current operation, if any (endRead/endWrite from the GUI
  // thread). Returns whether one was running.
  bool cancel();
  // Worker: raises the busy flag unless the operation was cancelled already
  // (false: the worker returns at once).
  bool begin(const std::shared_ptr<CCancelSignal>& operation);
  // Worker that ran to its end: lowers the busy flag unless a cancel or a
  // newer operation took over.
  void end(const std::shared_ptr<CCancelSignal>& operation);
  bool busy();

 private:
  std::mutex m_lock;
  std::shared_ptr<CCancelSignal> m_current;  // guarded by m_lock: pending or busy operation
  bool m_busy = false;                       // guarded by m_lock
};
