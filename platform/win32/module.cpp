// Modules: a module handle is the load base of a shared library or of the
// program, as dladdr reports it.
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/win32/win32.h"

namespace {

HMODULE programModule() {
  // The program's entry point lies in the program's own image.
  Dl_info info;
  const auto entry = reinterpret_cast<const void*>(getauxval(AT_ENTRY));
  if (entry == nullptr || dladdr(entry, &info) == 0)
    return nullptr;
  return static_cast<HMODULE>(info.dli_fbase);
}

}  // namespace

HMODULE velnorModuleFromAddress(const void* address) {
  Dl_info info;
  if (address == nullptr || dladdr(address, &info) == 0)
    return nullptr;
  return static_cast<HMODULE>(info.dli_fbase);
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR file_name, DWORD size) {
  if (file_name == nullptr && size != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string path;
  if (module == nullptr || module == programModule()) {
    char buffer[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length < 0) {
      SetLastError(velnorWin32ErrorFromErrno(errno));
      return 0;
    }
    path.assign(buffer, static_cast<std::size_t>(length));
  } else {
    Dl_info info;
    // The load base is the start of the library's first mapping, so dladdr
    // finds the library it belongs to; any other address is no module.
    if (dladdr(module, &info) == 0 || info.dli_fbase != static_cast<void*>(module) ||
        info.dli_fname == nullptr) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return 0;
    }
    char resolved[PATH_MAX];
    path = realpath(info.dli_fname, resolved) != nullptr ? resolved : info.dli_fname;
  }
  if (size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // Too small a buffer gets the truncated, terminated name, as on Windows.
  if (path.size() >= size) {
    std::memcpy(file_name, path.data(), size - 1);
    file_name[size - 1] = '\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  std::memcpy(file_name, path.c_str(), path.size() + 1);
  SetLastError(ERROR_SUCCESS_CODE);
  return static_cast<DWORD>(path.size());
}

BOOL DisableThreadLibraryCalls(HMODULE) {
  // Libraries get no thread notifications here, so there is nothing to turn off.
  return TRUE;
}
