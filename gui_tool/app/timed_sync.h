// A port window's timed SYNC: while active with a period of a second or
// more, a thread of its own sends a SYNC at once and then a full period
// after each send, until it is stopped. Set up and stopped on the GUI
// thread; the thread touches only the sender and the stop event, and reads
// the period once, when it starts.
#pragma once

#include <functional>
#include <thread>

#include "platform/base/result.h"
#include "platform/win32/win32.h"

namespace trellan {

// The largest period: period x 1000 ms must stay below the platform's
// INFINITE wait (0xFFFFFFFF ms).
constexpr int kMaxSyncIntervalS = 4294967;

class TimedSync {
 public:
  // Sends one SYNC; called on the timed-SYNC thread.
  using Send = std::function<void()>;
  // Waits up to `milliseconds` for `stop`: WAIT_TIMEOUT sends the next SYNC,
  // anything else ends the thread. WaitForSingleObject, unless a test
  // stands in for the clock.
  using Wait = std::function<DWORD(HANDLE stop, DWORD milliseconds)>;

  explicit TimedSync(Send send, Wait wait = WaitForSingleObject);
  // Stops the thread first: nothing it uses goes before it.
  ~TimedSync();
  TimedSync(const TimedSync&) = delete;
  TimedSync& operator=(const TimedSync&) = delete;

  // Stores the period (negative as 0, above kMaxSyncIntervalS as that) and
  // returns what it stored; below 1 switches timed SYNC off. A running
  // thread keeps its period until restart().
  int setInterval(int seconds);
  int interval() const { return period_s_; }

  void setActive(bool active) { active_ = active; }
  bool active() const { return active_; }

  // Stops a running thread, then starts a new one when active with a
  // period of 1 s or more. Fails only when the thread cannot be created.
  velnor::Result<void> restart();

  // Stops the thread and waits for it to end; nothing when none runs.
  void stop();
  bool running() const { return thread_.joinable(); }

 private:
  static void run(const Send& send, const Wait& wait, HANDLE stop, int period_s);

  const Send send_;
  const Wait wait_;
  bool active_ = false;
  int period_s_ = 0;
  HANDLE stop_event_;  // manual-reset, signalled only while a stop is under way
  std::thread thread_;
};

}  // namespace trellan
