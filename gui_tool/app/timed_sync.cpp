/*
 * Runs the timed SYNC on a thread of its own. restart() stops any running thread and, when active
 * with a period of 1 s or more, starts run() with the period read at that moment. stop() signals
 * the shared manual-reset event, joins the thread and then resets the event.
 */
#include "gui_tool/app/timed_sync.h"

#include <system_error>
#include <utility>

namespace trellan {

TimedSync::TimedSync(Send send, Wait wait)
    : send_(std::move(send)),
      wait_(std::move(wait)),
      stop_event_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}

TimedSync::~TimedSync() {
  stop();
  if (stop_event_ != nullptr) {
    CloseHandle(stop_event_);
  }
}

int TimedSync::setInterval(int seconds) {
  period_s_ = seconds < 0 ? 0 : seconds > kMaxSyncIntervalS ? kMaxSyncIntervalS : seconds;
  if (period_s_ < 1) {
    active_ = false;
  }
  return period_s_;
}

velnor::Result<void> TimedSync::restart() {
  stop();
  if (!active_ || period_s_ < 1) {
    return {};
  }
  try {
    thread_ = std::thread(run, std::cref(send_), std::cref(wait_), stop_event_, period_s_);
  } catch (const std::system_error& error) {
    return velnor::fail("the timed-SYNC thread could not be started: " + std::string(error.what()),
                        error.code().value());
  }
  return {};
}

// The event is reset only once the thread has ended, so a stop is never
// lost and the next thread starts unsignalled.
void TimedSync::stop() {
  if (!thread_.joinable()) {
    return;
  }
  SetEvent(stop_event_);
  thread_.join();
  ResetEvent(stop_event_);
}

void TimedSync::run(const Send& send, const Wait& wait, HANDLE stop, int period_s) {
  if (stop == nullptr || period_s < 1) {
    return;
  }
  // The clamp in setInterval keeps this below 0xFFFFFFFF: 4294967 s gives 4294967000 ms.
  const DWORD wait_ms = static_cast<DWORD>(period_s) * 1000u;
  // A do-while, so the first SYNC goes out before any wait.
  do {
    send();
  } while (wait(stop, wait_ms) == WAIT_TIMEOUT);
}

}  // namespace trellan
