// A recording ICanCallBack sink: keeps every event with the thread it came
// on, lets a test wait for a condition on the events (condition variable,
// with a generous deadline so a fault fails instead of hanging), and runs an
// optional hook from inside each event, outside the sink's own lock, so it
// may call back into the server.
#pragma once

#include "can_server/interface/can_server.h"
#include "tests/support/sink_event.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace pimbry_test {

// The event record the sink keeps, shared with the other server tests; it
// fills in `sequence` (process-wide order of arrival across all sinks) and
// `sink` (its own id).
using Event = velnor_test::SinkEvent;
using velnor_test::fileTimeNow;

class TestSink final : public ICanCallBack {
 public:
  explicit TestSink(int id = 0) : id_(id) {}

  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override;
  STDMETHOD_(ULONG, AddRef)() override { return ++refs_; }
  STDMETHOD_(ULONG, Release)() override { return --refs_; }  // owned by the test
  STDMETHOD(FireOnChange)
  (const char* name_bus, short cobID, int flag, unsigned char len, const unsigned char* msg,
   const _FILETIME* timestamp) override;
  STDMETHOD(FireOnState)(const char* name_bus, int flag, const _FILETIME* timestamp) override;
  STDMETHOD(FireOnError)(const char* name_bus, LONG error, const _FILETIME* timestamp) override;

  ULONG refs() const { return refs_.load(); }
  std::vector<Event> events();
  std::vector<Event> events(Event::Kind kind);
  // Waits until pred(events) holds; false after 10 s.
  bool waitFor(const std::function<bool(const std::vector<Event>&)>& pred);
  // Waits for at least `count` events of `kind`.
  bool waitForCount(Event::Kind kind, std::size_t count);

  // Runs inside every event, after it was recorded, without the sink's lock.
  void setHook(std::function<void(const Event&)> hook);
  // Waits until `count` hooks have returned; false after 10 s.
  bool waitForHooks(std::size_t count);
  // Result each event returns to the server.
  HRESULT result = S_OK;

 private:
  HRESULT record(Event event);

  int id_;
  std::atomic<ULONG> refs_{1};
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Event> events_;
  std::function<void(const Event&)> hook_;
  std::size_t hooks_done_ = 0;
};

// An object that is not an ICanCallBack sink.
class NotASink final : public IUnknown {
 public:
  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override;
  STDMETHOD_(ULONG, AddRef)() override { return ++refs_; }
  STDMETHOD_(ULONG, Release)() override { return --refs_; }
  ULONG refs() const { return refs_.load(); }

 private:
  std::atomic<ULONG> refs_{1};
};

}  // namespace pimbry_test
