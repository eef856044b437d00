/*
 * Each of the three sink calls builds a SinkEvent. receive stamps it with a process-wide sequence
 * number and the sink's id, records it under lock_, and runs the hook in the order the Hooks
 * setting chooses. Waiters block on changed_, which is notified after each recording and after
 * each hook returns. They re-check their condition against events_ under lock_.
 */
#include "tests/support/recording_sink.h"

#include <atomic>
#include <utility>

namespace velnor_test {
namespace {
// Order of arrival across every sink of the process.
std::atomic<long> next_sequence{1};
}  // namespace

HRESULT RecordingSink::FireOnChange(const char* name_bus, short cobID, int flag, unsigned char len,
                                    const unsigned char* msg, const _FILETIME* timestamp) {
  return receive(changeEvent(name_bus, cobID, flag, len, msg, timestamp));
}

HRESULT RecordingSink::FireOnState(const char* name_bus, int flag, const _FILETIME* timestamp) {
  return receive(stateEvent(name_bus, flag, timestamp));
}

HRESULT RecordingSink::FireOnError(const char* name_bus, LONG error, const _FILETIME* timestamp) {
  return receive(errorEvent(name_bus, error, timestamp));
}

HRESULT RecordingSink::receive(SinkEvent event) {
  event.sequence = next_sequence++;
  event.sink = id_;
  // The hook is copied under the lock and called outside it, so a hook may call into the server or
  // setHook without deadlocking on lock_. A setHook made meanwhile does not touch an event already
  // being handled.
  std::function<void(const SinkEvent&)> hook;
  {
    std::lock_guard<std::mutex> guard(lock_);
    hook = hook_;
  }
  if (hooks_ == Hooks::kBeforeRecording) {
    runHook(hook, event);
    record(std::move(event));
  } else {
    // Copied, not moved, because the hook still needs the event after it is recorded.
    record(event);
    runHook(hook, event);
  }
  return result;
}

void RecordingSink::record(SinkEvent event) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    events_.push_back(std::move(event));
  }
  changed_.notify_all();
}

void RecordingSink::runHook(const std::function<void(const SinkEvent&)>& hook,
                            const SinkEvent& event) {
  // With no hook set, hooks_done_ is not counted, so waitForHooks counts only events that ran a
  // hook.
  if (!hook)
    return;
  hook(event);
  {
    std::lock_guard<std::mutex> guard(lock_);
    ++hooks_done_;
  }
  changed_.notify_all();
}

void RecordingSink::setHook(std::function<void(const SinkEvent&)> hook) {
  std::lock_guard<std::mutex> guard(lock_);
  hook_ = std::move(hook);
}

bool RecordingSink::waitForHooks(std::size_t count) {
  std::unique_lock<std::mutex> guard(lock_);
  return changed_.wait_for(guard, kEventTimeout, [&] { return hooks_done_ >= count; });
}

std::vector<SinkEvent> RecordingSink::events() {
  std::lock_guard<std::mutex> guard(lock_);
  return events_;
}

std::vector<SinkEvent> RecordingSink::events(SinkEvent::Kind kind) {
  return eventsOfKind(events(), kind);
}

bool RecordingSink::waitFor(const std::function<bool(const std::vector<SinkEvent>&)>& done,
                            std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> guard(lock_);
  // The predicate runs while lock_ is held, so done must not call events() or any other method
  // that takes lock_.
  return changed_.wait_for(guard, timeout, [&] { return done(events_); });
}

bool RecordingSink::waitForCount(SinkEvent::Kind kind, std::size_t count,
                                 std::chrono::milliseconds timeout) {
  return waitFor(
      [&](const std::vector<SinkEvent>& events) { return countOfKind(events, kind) >= count; },
      timeout);
}

}  // namespace velnor_test
