// A window's line queue with the two wake-ups of its GUI thread: the drain
// message that a push posts, and the timer that takes the lines while they
// keep coming (LinePacing). The window hands both to take().
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "gui_tool/app/line_queue.h"
#include "platform/ui/winuser.h"

namespace trellan {

class LineHandOver {
 public:
  // `message` is posted to the target, which gets WM_TIMER with `timer_id`.
  LineHandOver(UINT message, UINT_PTR timer_id) : message_(message), timer_id_(timer_id) {}

  // GUI thread, before anything is pushed: the window that takes the lines.
  void setTarget(HWND window) { target_ = window; }

  // Any thread; never waits for the GUI thread.
  void pushLine(const char* text);
  void pushNodes(std::vector<std::string> nodes, std::string count);

  // GUI thread, on the message or on WM_TIMER with timerId(): everything
  // queued. Starts or stops the timer as the pacing asks.
  LineQueue::Batch take();

  UINT_PTR timerId() const { return timer_id_; }
  std::uint64_t droppedTotal() const { return queue_.droppedTotal(); }

 private:
  void post();

  LineQueue queue_;
  std::atomic<HWND> target_{nullptr};
  const UINT message_;
  const UINT_PTR timer_id_;
  bool timer_running_ = false;  // GUI thread only
};

}  // namespace trellan
