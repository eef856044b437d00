/*
 * Records what a connection point delivers: TestSink implements ICanCallBack and turns each
 * change, state or error callback into an Event stamped with the calling thread, a sequence number
 * and the sink's id. It stores the Event under its lock, wakes waiters, then runs an optional hook
 * outside the lock and counts the hooks that have finished. The callback returns the sink's result
 * member, so tests choose what the caller sees. NotASink answers only IUnknown. fileTimeNow gives
 * the system time as one 64-bit count.
 */
#include "tests/pimbry/test_sink.h"

#include <chrono>
#include <cstring>

namespace pimbry_test {
namespace {
// Shared by all sinks, so sequence numbers order events across sinks as well as within one.
std::atomic<long> next_sequence{1};

// Joins the two 32-bit halves of a FILETIME: high 1 and low 2 give 4294967298.
std::uint64_t toUint64(const _FILETIME* time) {
  return (static_cast<std::uint64_t>(time->dwHighDateTime) << 32) | time->dwLowDateTime;
}
}  // namespace

std::uint64_t fileTimeNow() {
  _FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return toUint64(&now);
}

HRESULT TestSink::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr)
    return E_POINTER;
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
  Event event;
  event.kind = Event::Kind::kChange;
  event.name_bus = name_bus;
  event.cobID = cobID;
  event.flag = flag;
  event.len = len;
  // Always copies 8 bytes whatever len is, so msg must point at 8 readable bytes.
  std::memcpy(event.msg, msg, 8);
  event.time = toUint64(timestamp);
  return record(std::move(event));
}

HRESULT TestSink::FireOnState(const char* name_bus, int flag, const _FILETIME* timestamp) {
  Event event;
  event.kind = Event::Kind::kState;
  event.name_bus = name_bus;
  event.flag = flag;
  event.time = toUint64(timestamp);
  return record(std::move(event));
}

HRESULT TestSink::FireOnError(const char* name_bus, LONG error, const _FILETIME* timestamp) {
  Event event;
  event.kind = Event::Kind::kError;
  event.name_bus = name_bus;
  event.error = error;
  event.time = toUint64(timestamp);
  return record(std::move(event));
}

// The hook is copied under the lock and called after the lock is released, so it can call events,
// waitFor or setHook without deadlocking.
HRESULT TestSink::record(Event event) {
  event.thread = GetCurrentThreadId();
  event.sequence = next_sequence++;
  event.sink = id_;
  std::function<void(const Event&)> hook;
  {
    std::lock_guard<std::mutex> guard(lock_);
    events_.push_back(event);
    hook = hook_;
  }
  changed_.notify_all();
  if (hook) {
    hook(event);
    {
      std::lock_guard<std::mutex> guard(lock_);
      // Counted only after the hook returns, so waitForHooks sees hooks that have completed, not
      // ones that have merely started.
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

// Waits at most 10 seconds and returns false on time-out.
bool TestSink::waitForHooks(std::size_t count) {
  std::unique_lock<std::mutex> guard(lock_);
  return changed_.wait_for(guard, std::chrono::seconds(10), [&] { return hooks_done_ >= count; });
}

std::vector<Event> TestSink::events() {
  std::lock_guard<std::mutex> guard(lock_);
  return events_;
}

std::vector<Event> TestSink::events(Event::Kind kind) {
  std::vector<Event> out;
  for (const Event& e : events())
    if (e.kind == kind)
      out.push_back(e);
  return out;
}

bool TestSink::waitFor(const std::function<bool(const std::vector<Event>&)>& pred) {
  std::unique_lock<std::mutex> guard(lock_);
  // pred runs with lock_ held, so it must not call methods of this sink that lock.
  return changed_.wait_for(guard, std::chrono::seconds(10), [&] { return pred(events_); });
}

bool TestSink::waitForCount(Event::Kind kind, std::size_t count) {
  return waitFor([&](const std::vector<Event>& events) {
    std::size_t n = 0;
    for (const Event& e : events)
      n += e.kind == kind ? 1 : 0;
    return n >= count;
  });
}

// Queries for ICanCallBack get E_NOINTERFACE, which makes this an object that cannot serve as a
// callback.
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
