#include "tests/can_server/nican/server_support.h"

#include "platform/vcan/vcan.h"
#include "tests/support/connection.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

STDMETHODIMP RecordingSink::QueryInterface(REFIID riid, void** object) {
  if (object == nullptr)
    return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ICanCallBack)) {
    *object = static_cast<ICanCallBack*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) RecordingSink::AddRef() {
  return InterlockedIncrement(&m_refs);
}

STDMETHODIMP_(ULONG) RecordingSink::Release() {
  LONG refs = InterlockedDecrement(&m_refs);
  if (refs == 0)
    delete this;
  return refs;
}

STDMETHODIMP RecordingSink::FireOnChange(const char* name_bus, short cobID, int flag,
                                         unsigned char len, const unsigned char* msg,
                                         const _FILETIME* timestamp) {
  add(velnor_test::changeEvent(name_bus, cobID, flag, len, msg, timestamp));
  return S_OK;
}

STDMETHODIMP RecordingSink::FireOnState(const char* name_bus, int flag,
                                        const _FILETIME* timestamp) {
  add(velnor_test::stateEvent(name_bus, flag, timestamp));
  return S_OK;
}

STDMETHODIMP RecordingSink::FireOnError(const char* name_bus, LONG error,
                                        const _FILETIME* timestamp) {
  add(velnor_test::errorEvent(name_bus, error, timestamp));
  return S_OK;
}

void RecordingSink::add(SinkEvent event) {
  // The hook runs before the event is visible, so whatever it does is done
  // by the time a waiter sees the event.
  std::function<void(const SinkEvent&)> hook;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    hook = m_hook;
  }
  if (hook)
    hook(event);
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_events.push_back(std::move(event));
  }
  m_changed.notify_all();
}

void RecordingSink::setHook(std::function<void(const SinkEvent&)> hook) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_hook = std::move(hook);
}

std::vector<SinkEvent> RecordingSink::events() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_events;
}

std::vector<SinkEvent> RecordingSink::events(SinkEvent::Kind kind) {
  return velnor_test::eventsOfKind(events(), kind);
}

bool RecordingSink::waitFor(const std::function<bool(const std::vector<SinkEvent>&)>& done,
                            int timeout_ms) {
  std::unique_lock<std::mutex> guard(m_lock);
  return m_changed.wait_for(guard, std::chrono::milliseconds(timeout_ms),
                            [&] { return done(m_events); });
}

bool RecordingSink::waitForCount(SinkEvent::Kind kind, size_t count, int timeout_ms) {
  return waitFor(
      [&](const std::vector<SinkEvent>& events) {
        return velnor_test::countOfKind(events, kind) >= count;
      },
      timeout_ms);
}

void ServerTest::SetUp() {
  static std::atomic<int> serial{0};
  int n = serial++;
  // The start time too: process ids come round again on a busy machine,
  // and a process that was killed leaves its segments behind.
  static const long long started = std::chrono::steady_clock::now().time_since_epoch().count();
  std::string tag =
      std::to_string(getpid()) + "-" + std::to_string(started) + "-" + std::to_string(n);
  std::string prefix = "velnor-srvtest-" + tag + "-";
  setenv("VELNOR_VCAN_PREFIX", prefix.c_str(), 1);
  m_registryPath =
      (std::filesystem::temp_directory_path() / ("velnor-srvtest-registry-" + tag)).string();
  std::filesystem::remove(m_registryPath);
  setenv("VELNOR_REGISTRY", m_registryPath.c_str(), 1);
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
}

void ServerTest::TearDown() {
  for (ServerHandle& h : m_servers)
    release(h);
  m_servers.clear();
  CoUninitialize();
  for (void* lib : m_libraries)
    dlclose(lib);
  m_libraries.clear();
  for (int bus = 0; bus < 8; ++bus)
    vcan::unlink_bus(bus);
  std::filesystem::remove(m_registryPath);
  std::filesystem::remove(m_registryPath + ".lock");
}

HRESULT ServerTest::registerLibrary(const char* path) {
  return callRegistration(path, "DllRegisterServer");
}

HRESULT ServerTest::unregisterLibrary(const char* path) {
  return callRegistration(path, "DllUnregisterServer");
}

HRESULT ServerTest::callRegistration(const char* path, const char* name) {
  void* lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) {
    ADD_FAILURE() << "dlopen " << path << ": " << dlerror();
    return E_FAIL;
  }
  m_libraries.push_back(lib);
  auto fn = reinterpret_cast<DllRegisterServerFn>(dlsym(lib, name));
  if (fn == nullptr) {
    ADD_FAILURE() << "no " << name << " in " << path;
    return E_FAIL;
  }
  return fn();
}

ServerHandle ServerTest::create(const char16_t* prog_id) {
  ServerHandle h;
  CLSID clsid;
  HRESULT hr = CLSIDFromProgID(reinterpret_cast<LPCOLESTR>(prog_id), &clsid);
  EXPECT_EQ(hr, S_OK) << "CLSIDFromProgID";
  if (hr != S_OK)
    return h;
  void* object = nullptr;
  hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_ICANserver, &object);
  EXPECT_EQ(hr, S_OK) << "CoCreateInstance";
  if (hr != S_OK)
    return h;
  h.server = static_cast<ICANserver*>(object);

  h.sink = new RecordingSink();
  DWORD cookie = 0;
  EXPECT_EQ(velnor_test::adviseSink(h.server, h.sink, &cookie), S_OK) << "Advise";
  m_servers.push_back(h);
  return h;
}

void ServerTest::release(ServerHandle& handle) {
  for (ServerHandle& h : m_servers) {
    if (h.server == handle.server && h.server != nullptr) {
      h.server->Release();  // releases the advised sink as well
      h.sink->Release();    // our own reference
      h.server = nullptr;
      h.sink = nullptr;
    }
  }
  handle.server = nullptr;
  handle.sink = nullptr;
}

std::string registryValue(const std::string& key, const char* name) {
  HKEY k = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS)
    return "<none>";
  char buffer[1024] = {};
  DWORD type = 0;
  DWORD bytes = sizeof buffer - 1;
  LSTATUS st = RegQueryValueExA(k, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes);
  RegCloseKey(k);
  if (st != ERROR_SUCCESS || type != REG_SZ)
    return "<none>";
  return std::string(buffer);
}

bool registryKeyExists(const std::string& key) {
  HKEY k = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS)
    return false;
  RegCloseKey(k);
  return true;
}
