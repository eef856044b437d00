// regsvr: registers or unregisters an in-process server library by calling
// its DllRegisterServer or DllUnregisterServer.
//
//   regsvr LIBRARY       register
//   regsvr -u LIBRARY    unregister
//
// The library's whole registration is one registry transaction.
//
// Exit status 0 on success, 1 when the registry cannot be read or written or
// the entry point fails (the HRESULT is printed), 2 for a usage error, 3 when the library cannot be
// loaded or has no such entry point.
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/com/com.h"
#include "platform/com/registry_file.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: regsvr [-u] LIBRARY\n"
               "  registers the in-process server LIBRARY (calls its DllRegisterServer);\n"
               "  -u unregisters it (calls its DllUnregisterServer)\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool unregister = false;
  const char* library = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-u") == 0 && !unregister && library == nullptr) {
      unregister = true;
    } else if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
      usage();
      return 0;
    } else if (argv[i][0] == '-' || library != nullptr) {
      return usage();
    } else {
      library = argv[i];
    }
  }
  if (library == nullptr)
    return usage();

  // Load the named file itself, never one found on the library search path.
  char resolved[PATH_MAX];
  if (realpath(library, resolved) == nullptr) {
    std::fprintf(stderr, "regsvr: cannot find %s\n", library);
    return 3;
  }
  void* handle = dlopen(resolved, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    std::fprintf(stderr, "regsvr: cannot load %s: %s\n", library, dlerror());
    return 3;
  }
  const char* entry_name = unregister ? "DllUnregisterServer" : "DllRegisterServer";
  auto entry = reinterpret_cast<DllRegisterServerFn>(dlsym(handle, entry_name));
  if (entry == nullptr) {
    std::fprintf(stderr, "regsvr: %s has no entry point %s\n", library, entry_name);
    dlclose(handle);
    return 3;
  }
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  HRESULT hr = S_OK;
  std::string read_error, write_error;
  {
    // Whatever the library writes, and in how many calls, is one change of
    // the registry, written at the end: killed before that, regsvr leaves the
    // registry as it was. A failed registration writes nothing; a failed
    // unregistration keeps what it removed. A registry that cannot be read
    // is not handed to the library at all: it would find nothing to remove
    // and call that success.
    velnor::registry::Transaction transaction;
    if (transaction.status() != ERROR_SUCCESS) {
      hr = HRESULT_FROM_WIN32(static_cast<DWORD>(transaction.status()));
      read_error = velnor::registry::lastReadError();
    } else {
      hr = entry();
      if (SUCCEEDED(hr) || unregister) {
        const LONG written = transaction.commit();
        if (written != ERROR_SUCCESS) {
          write_error = velnor::registry::lastWriteError();
          if (SUCCEEDED(hr))
            hr = HRESULT_FROM_WIN32(static_cast<DWORD>(written));
        }
      }
    }
  }
  CoUninitialize();
  dlclose(handle);
  if (FAILED(hr)) {
    std::fprintf(stderr, "regsvr: %s in %s failed: 0x%08X\n", entry_name, library,
                 static_cast<unsigned>(hr));
    if (!read_error.empty())
      std::fprintf(stderr, "regsvr: cannot read the registry %s\n", read_error.c_str());
    if (!write_error.empty())
      std::fprintf(stderr, "regsvr: cannot write the registry %s\n", write_error.c_str());
    return 1;
  }
  std::printf("%s in %s succeeded.\n", entry_name, library);
  return 0;
}
