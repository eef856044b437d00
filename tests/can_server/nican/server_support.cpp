/*
 * Implements the COM server fixture. SetUp creates a private environment, keeps its registry path
 * and joins the multithreaded apartment. The registration helpers load libraries through
 * velnor_test::callRegistration and keep every handle. create makes a server by ProgID and advises
 * a RecordingSink that the fixture owns. TearDown undoes this in order: it releases the servers,
 * uninitialises COM, closes the libraries and drops the environment, so servers are gone before
 * their libraries are closed.
 */
#include "tests/can_server/nican/server_support.h"

#include "tests/support/connection.h"
#include "tests/support/registry_values.h"
#include "tests/support/server_objects.h"

#include <dlfcn.h>
#include <unistd.h>

#include <string>
#include <utility>

void ServerTest::SetUp() {
  m_environment = std::make_unique<velnor_test::PrivateEnvironment>("velnor-srvtest");
  m_registryPath = m_environment->registry();
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
}

void ServerTest::TearDown() {
  for (Held& held : m_servers) {
    ServerHandle handle{held.server, held.sink.get()};
    release(handle);
  }
  m_servers.clear();
  CoUninitialize();
  for (void* lib : m_libraries)
    dlclose(lib);
  m_libraries.clear();
  m_environment.reset();
}

HRESULT ServerTest::registerLibrary(const char* path) {
  return callRegistration(path, "DllRegisterServer");
}

HRESULT ServerTest::unregisterLibrary(const char* path) {
  return callRegistration(path, "DllUnregisterServer");
}

HRESULT ServerTest::callRegistration(const char* path, const char* name) {
  void* library = nullptr;
  std::string error;
  const HRESULT hr = velnor_test::callRegistration(path, name, &library, &error);
  // A handle is kept even when the registration call failed, so TearDown still closes it.
  if (library != nullptr)
    m_libraries.push_back(library);
  // A non-empty error string fails the test, but the HRESULT is still returned to the caller.
  if (!error.empty())
    ADD_FAILURE() << error;
  return hr;
}

ServerHandle ServerTest::create(const char16_t* prog_id) {
  Held held;
  const HRESULT hr = velnor_test::createByProgId(prog_id, IID_ICANserver, held.server);
  EXPECT_EQ(hr, S_OK) << "create by ProgID";
  if (hr != S_OK)
    return {};
  // The sink lives in Held through a unique_ptr, so it outlives the server and its reference count
  // can be checked after release.
  held.sink = std::make_unique<RecordingSink>(0, RecordingSink::Hooks::kBeforeRecording);
  DWORD cookie = 0;
  EXPECT_EQ(velnor_test::adviseSink(held.server, held.sink.get(), &cookie), S_OK) << "Advise";
  ServerHandle handle{held.server, held.sink.get()};
  // The returned handle holds raw pointers, which stay valid until release or TearDown.
  m_servers.push_back(std::move(held));
  return handle;
}

void ServerTest::release(ServerHandle& handle) {
  for (Held& held : m_servers) {
    // The null check skips entries already released, so TearDown after an earlier release does not
    // release twice.
    if (held.server != nullptr && held.server == handle.server) {
      held.server.Release();  // releases the advised sink as well
      // After the server is released, a count of 1 means only the fixture's own reference remains.
      EXPECT_EQ(held.sink->references(), 1u) << "the server keeps a reference to its sink";
    }
  }
  handle.server = nullptr;
  handle.sink = nullptr;
}

std::string registryValue(const std::string& key, const char* name) {
  return velnor_test::registryString(key, name).value_or("<none>");
}
