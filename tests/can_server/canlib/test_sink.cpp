/*
 * Records each server callback as an event in a list held under a mutex. Each event is stamped
 * with a process-wide sequence number and the sink's id, and waiters are woken through a condition
 * variable. Tests read copies of the list, or block on a predicate over it for at most 10 s. An
 * optional hook runs after the event is stored and the lock is released, so a hook that calls back
 * into the server and causes a nested event can record that event without deadlock. A count of
 * finished hooks lets a test wait until the hooks have returned.
 */
#include "tests/can_server/canlib/test_sink.h"

#include <chrono>

namespace pimbry_test {
namespace {
// Shared by all sinks, so the numbers order events across sinks. It is atomic because events
// arrive on several receive threads at once.
std::atomic<long> next_sequence{1};
}  // namespace

HRESULT TestSink::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr)
    return E_POINTER;
  // Both IIDs are answered with the same ICanCallBack pointer, so the two queries agree on the
  // object's identity.
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ICanCallBack)) {
    *ppv = static_cast<ICanCallBack*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

HRESULT TestSink::FireOnChange(const char* name_bus, short cobID, int flag, unsigned char len,
                               const unsigned char* msg, const _FILETIME* timestamp) {
  return record(velnor_test::changeEvent(name_bus, cobID, flag, len, msg, timestamp));
}

HRESULT TestSink::FireOnState(const char* name_bus, int flag, const _FILETIME* timestamp) {
  return record(velnor_test::stateEvent(name_bus, flag, timestamp));
}

HRESULT TestSink::FireOnError(const char* name_bus, LONG error, const _FILETIME* timestamp) {
  return record(velnor_test::errorEvent(name_bus, error, timestamp));
}

HRESULT TestSink::record(Event event) {
  event.sequence = next_sequence++;
  event.sink = id_;
  // The hook is copied under the lock and run after it is released. This way a setHook on another
  // thread cannot swap it mid-call, and a nested event raised from inside the hook does not block
  // on lock_.
  std::function<void(const Event&)> hook;
  {
    std::lock_guard<std::mutex> guard(lock_);
    events_.push_back(event);
    hook = hook_;
  }
  // Waiters are woken before the hook runs, so a test may resume while a hook is still running.
  // waitForHooks exists for that case.
  changed_.notify_all();
  if (hook) {
    hook(event);
    {
      std::lock_guard<std::mutex> guard(lock_);
      ++hooks_done_;
    }
    changed_.notify_all();
  }
  return result;
}

void TestSink::setHook(std::function<void(const Event&)> hook) {
  std::lock_guard<std::mutex> guard(lock_);
  hook_ = std::move(hook);
}

bool TestSink::waitForHooks(std::size_t count) {
  std::unique_lock<std::mutex> guard(lock_);
  return changed_.wait_for(guard, std::chrono::seconds(10), [&] { return hooks_done_ >= count; });
}

std::vector<Event> TestSink::events() {
  std::lock_guard<std::mutex> guard(lock_);
  return events_;
}

std::vector<Event> TestSink::events(Event::Kind kind) {
  return velnor_test::eventsOfKind(events(), kind);
}

bool TestSink::waitFor(const std::function<bool(const std::vector<Event>&)>& pred) {
  std::unique_lock<std::mutex> guard(lock_);
  // The predicate runs on the live list with lock_ held, so it must not call back into this sink.
  return changed_.wait_for(guard, std::chrono::seconds(10), [&] { return pred(events_); });
}

bool TestSink::waitForCount(Event::Kind kind, std::size_t count) {
  return waitFor([&](const std::vector<Event>& events) {
    return velnor_test::countOfKind(events, kind) >= count;
  });
}

// Answers only IUnknown, so a server that asks this object for ICanCallBack gets E_NOINTERFACE.
HRESULT NotASink::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr)
    return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown)) {
    *ppv = this;
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

}  // namespace pimbry_test
