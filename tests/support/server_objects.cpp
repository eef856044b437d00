/*
 * Loads a server library with dlopen and calls its registration export. It caches one registration
 * result per path, and it creates objects through CLSIDFromProgID and CoCreateInstance.
 */
#include "tests/support/server_objects.h"

#include <dlfcn.h>

#include <map>
#include <mutex>

namespace velnor_test {

HRESULT callRegistration(const char* path, const char* name, void** library, std::string* error) {
  void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    if (error != nullptr)
      *error = std::string("dlopen ") + path + ": " + dlerror();
    return E_FAIL;
  }
  // The handle is handed out before the export is looked up, so the caller still gets it for
  // dlclose when the export is missing.
  if (library != nullptr)
    *library = handle;
  auto call = reinterpret_cast<DllRegisterServerFn>(dlsym(handle, name));
  if (call == nullptr) {
    if (error != nullptr)
      *error = std::string("no ") + name + " in " + path;
    return E_FAIL;
  }
  return call();
}

HRESULT registerServerOnce(const char* path) {
  static std::mutex lock;
  // Keyed by path. A failed registration is cached too, so later calls return the failure without
  // trying again.
  static std::map<std::string, HRESULT> done;
  std::lock_guard<std::mutex> guard(lock);
  auto found = done.find(path);
  if (found == done.end())
    found = done.emplace(path, callRegistration(path, "DllRegisterServer")).first;
  return found->second;
}

HRESULT createByProgId(const char16_t* prog_id, REFIID iid, void** object) {
  *object = nullptr;
  CLSID clsid;
  const HRESULT hr = CLSIDFromProgID(reinterpret_cast<LPCOLESTR>(prog_id), &clsid);
  if (hr != S_OK)
    return hr;
  return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, object);
}

}  // namespace velnor_test
