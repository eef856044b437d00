// Test support for the CAN servers through COM: a recording ICanCallBack
// sink, and a fixture that gives each test its own bus prefix and registry
// file, registers the server libraries and creates server objects by ProgID.
#pragma once

#include "can_server/interface/can_server.h"
#include "platform/com/com.h"
#include "tests/support/sink_event.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// The event record shared with the other server tests.
using SinkEvent = velnor_test::SinkEvent;

// Records every event; tests wait on it with waitFor.
class RecordingSink final : public ICanCallBack {
 public:
  STDMETHOD(QueryInterface)(REFIID riid, void** object) override;
  STDMETHOD_(ULONG, AddRef)() override;
  STDMETHOD_(ULONG, Release)() override;
  STDMETHOD(FireOnChange)
  (const char* name_bus, short cobID, int flag, unsigned char len, const unsigned char* msg,
   const _FILETIME* timestamp) override;
  STDMETHOD(FireOnState)(const char* name_bus, int flag, const _FILETIME* timestamp) override;
  STDMETHOD(FireOnError)(const char* name_bus, LONG error, const _FILETIME* timestamp) override;

  std::vector<SinkEvent> events();
  std::vector<SinkEvent> events(SinkEvent::Kind kind);
  // Waits up to timeout_ms until `done` holds of the events so far.
  bool waitFor(const std::function<bool(const std::vector<SinkEvent>&)>& done,
               int timeout_ms = 5000);
  bool waitForCount(SinkEvent::Kind kind, size_t count, int timeout_ms = 5000);
  // Runs on the raising thread for each event, before it is recorded.
  void setHook(std::function<void(const SinkEvent&)> hook);

 private:
  void add(SinkEvent event);

  LONG volatile m_refs = 1;  // the creator's reference
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<SinkEvent> m_events;               // guarded by m_lock
  std::function<void(const SinkEvent&)> m_hook;  // set before the first event
};

// A server object with its advised sink.
struct ServerHandle {
  ICANserver* server = nullptr;
  RecordingSink* sink = nullptr;
};

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // dlopen()s the library and runs its DllRegisterServer; the result.
  HRESULT registerLibrary(const char* path);
  HRESULT unregisterLibrary(const char* path);
  // Creates the server by ProgID and advises a new sink; fails the test
  // (and returns nulls) when that does not work.
  ServerHandle create(const char16_t* prog_id);
  // Releases the server (which releases the sink) before TearDown does.
  void release(ServerHandle& handle);

  std::string m_registryPath;

 private:
  // dlopen()s the library and calls its export `name` (a registration call).
  HRESULT callRegistration(const char* path, const char* name);

  std::vector<ServerHandle> m_servers;
  std::vector<void*> m_libraries;
};

// The registry's default (or named) string value of HKCR\<key>, or "<none>".
std::string registryValue(const std::string& key, const char* name = nullptr);
bool registryKeyExists(const std::string& key);
