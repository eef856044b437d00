// The recording ICanCallBack sink of the CAN server tests: keeps every event
// with the thread it came on and its order of arrival, lets a test wait for
// a condition on the events (condition variable, generous deadline, so a
// fault fails instead of hanging), and runs an optional hook from inside each
// event without the sink's lock, so the hook may call back into the server.
//
// The test owns the sink (on its stack or in its fixture): Release only
// counts, and references() tells what the server still holds.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

#include "can_server/interface/can_server.h"
#include "platform/com/unknown_impl.h"
#include "tests/support/sink_event.h"

namespace velnor_test {

// Long enough for a loaded machine; only a fault reaches it.
inline constexpr std::chrono::milliseconds kEventTimeout{10000};

class RecordingSink final
    : public velnor::com::UnknownImpl<ICanCallBack, IID_ICanCallBack,
                                      velnor::com::Lifetime::kOwnedByCreator> {
 public:
  // When a hook runs: after the event is recorded (a waiter may see the
  // event while the hook still runs, and events raised inside the hook come
  // after it), or before (whatever the hook does is done by the time a
  // waiter sees the event).
  enum class Hooks { kAfterRecording, kBeforeRecording };

  explicit RecordingSink(int id = 0, Hooks hooks = Hooks::kAfterRecording)
      : UnknownImpl(1), id_(id), hooks_(hooks) {}

  STDMETHOD(FireOnChange)
  (const char* name_bus, short cobID, int flag, unsigned char len, const unsigned char* msg,
   const _FILETIME* timestamp) override;
  STDMETHOD(FireOnState)(const char* name_bus, int flag, const _FILETIME* timestamp) override;
  STDMETHOD(FireOnError)(const char* name_bus, LONG error, const _FILETIME* timestamp) override;

  std::vector<SinkEvent> events();
  std::vector<SinkEvent> events(SinkEvent::Kind kind);
  // Waits until done(events) holds; false after `timeout`.
  bool waitFor(const std::function<bool(const std::vector<SinkEvent>&)>& done,
               std::chrono::milliseconds timeout = kEventTimeout);
  // Waits for at least `count` events of `kind`.
  bool waitForCount(SinkEvent::Kind kind, std::size_t count,
                    std::chrono::milliseconds timeout = kEventTimeout);

  // Runs inside every event from now on (null: none).
  void setHook(std::function<void(const SinkEvent&)> hook);
  // Waits until `count` hooks have returned; false after the time-out.
  bool waitForHooks(std::size_t count);

  // What each event returns to the server.
  HRESULT result = S_OK;

 private:
  HRESULT receive(SinkEvent event);
  void record(SinkEvent event);
  void runHook(const std::function<void(const SinkEvent&)>& hook, const SinkEvent& event);

  const int id_;
  const Hooks hooks_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<SinkEvent> events_;               // guarded by lock_
  std::function<void(const SinkEvent&)> hook_;  // guarded by lock_
  std::size_t hooks_done_ = 0;                  // guarded by lock_
};

// An object that is IUnknown only, not a sink; owned by the test.
class NotASink final : public velnor::com::UnknownImpl<IUnknown, IID_IUnknown,
                                                       velnor::com::Lifetime::kOwnedByCreator> {
 public:
  NotASink() : UnknownImpl(1) {}
};

}  // namespace velnor_test
