#include "tests/gui_tool/port/server_env.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>

#include "platform/com/com.h"
#include "platform/com/registry.h"
#include "platform/vcan/vcan.h"

namespace port_test {
namespace {

struct ProcessEnvironment {
  ProcessEnvironment() {
    const std::string pid = std::to_string(getpid());
    setenv("VELNOR_VCAN_PREFIX", ("gui-port-test-" + pid + "-").c_str(), 1);
    registry = (std::filesystem::temp_directory_path() / ("gui-port-registry-" + pid)).string();
    setenv("VELNOR_REGISTRY", registry.c_str(), 1);
  }
  ~ProcessEnvironment() {
    for (int bus = 0; bus < 4; ++bus)
      vcan::unlink_bus(bus);
    std::remove(registry.c_str());
    std::remove((registry + ".lock").c_str());
  }
  std::string registry;
};
ProcessEnvironment environment;

LONG setDefault(const std::string& path, const std::string& text) {
  HKEY key;
  LONG status = RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                                &key, nullptr);
  if (status != ERROR_SUCCESS)
    return status;
  status = RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>(text.size() + 1));
  RegCloseKey(key);
  return status;
}

}  // namespace

bool registerServer(const char* path) {
  static std::mutex lock;
  static std::map<std::string, bool> done;
  std::lock_guard<std::mutex> guard(lock);
  auto found = done.find(path);
  if (found != done.end())
    return found->second;
  bool ok = false;
  if (void* library = dlopen(path, RTLD_NOW)) {
    auto reg = reinterpret_cast<HRESULT (*)()>(dlsym(library, "DllRegisterServer"));
    ok = reg != nullptr && reg() == S_OK;
  }
  done[path] = ok;
  return ok;
}

bool registerFakeClass(const char* progId, const std::string& library) {
  const std::string clsid = "{5E1F0C2A-7B3D-4E8F-9A61-0C2D4E6F8A10}";
  if (setDefault(std::string(progId) + "\\CLSID", clsid) != ERROR_SUCCESS)
    return false;
  if (library.empty())
    return true;
  return setDefault("CLSID\\" + clsid + "\\InprocServer32", library) == ERROR_SUCCESS;
}

}  // namespace port_test
