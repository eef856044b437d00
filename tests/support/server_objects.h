// Registration of a built server library and creation of its objects by
// ProgID, as a client of the server does it.
#pragma once

#include <string>

#include "platform/atl/atl_ptr.h"
#include "platform/com/com.h"

namespace velnor_test {

// dlopen()s the library at `path` (kept loaded) and calls its export `name`
// (DllRegisterServer, DllUnregisterServer); the call's result, or E_FAIL with
// the reason in *error when the library or the export is missing. *library,
// when given, receives the handle for dlclose.
HRESULT callRegistration(const char* path, const char* name, void** library = nullptr,
                         std::string* error = nullptr);

// Registers the library at `path` once per process (the process's registry
// must be set first); later calls give the first one's result.
HRESULT registerServerOnce(const char* path);

// CLSIDFromProgID and CoCreateInstance of an in-process server; the first
// failing step's result.
HRESULT createByProgId(const char16_t* prog_id, REFIID iid, void** object);

template <class T>
HRESULT createByProgId(const char16_t* prog_id, REFIID iid, CComPtr<T>& object) {
  object.Release();
  return createByProgId(prog_id, iid, reinterpret_cast<void**>(&object.p));
}

}  // namespace velnor_test
