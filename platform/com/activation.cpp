// Activation of in-process servers: ProgID to CLSID, the InprocServer32
// library (loaded once per process), its class factory and the object.
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <map>
#include <mutex>
#include <string>

#include "platform/com/apartment.h"
#include "platform/com/com.h"
#include "platform/com/com_ptr.h"
#include "platform/com/text.h"

namespace {

// One loaded server library: its dlopen handle and the entry points resolved from it, kept until
// CoFreeUnusedLibraries unloads it.
struct Library {
  void* handle;
  DllGetClassObjectFn get_class_object;
  DllCanUnloadNowFn can_unload_now;  // may be null
};

// Process-wide table keyed by the resolved real path, so two registry paths naming the same file
// share one entry and one dlopen.
struct Libraries {
  std::mutex mutex;
  std::map<std::string, Library> loaded;  // by real path; GUARDED_BY(mutex)
};

Libraries& libraries() {
  // Allocated on first use and never deleted, so no destructor runs for it at exit.
  static auto* instance = new Libraries;
  return *instance;
}

// The default value of HKCR\<path> as text.
HRESULT readDefault(const std::string& path, std::string* text) {
  HKEY key;
  // A missing key or bad path is S_FALSE (nothing registered), not an error; any other open
  // failure becomes REGDB_E_READREGDB.
  LONG status = RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key);
  if (status == ERROR_FILE_NOT_FOUND || status == ERROR_BAD_PATHNAME)
    return S_FALSE;
  if (status != ERROR_SUCCESS)
    return REGDB_E_READREGDB;
  DWORD type = 0, bytes = 0;
  // The first query passes a null buffer only to learn the value's type and byte size; only string
  // types are then read, and a non-string default value leaves the result S_FALSE.
  status = RegQueryValueExA(key, nullptr, nullptr, &type, nullptr, &bytes);
  HRESULT result = S_FALSE;
  if (status == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ)) {
    std::string data(bytes, '\0');
    status = RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                              &bytes);
    if (status == ERROR_SUCCESS) {
      // The byte count returned by the second read may include the terminating NUL, so trailing
      // NULs are trimmed and the text holds only characters.
      data.resize(bytes);
      while (!data.empty() && data.back() == '\0')
        data.pop_back();
      *text = std::move(data);
      result = S_OK;
    }
  } else if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
    // A missing default value (ERROR_FILE_NOT_FOUND) stays S_FALSE; any other query failure is a
    // registry read error.
    result = REGDB_E_READREGDB;
  }
  RegCloseKey(key);
  return result;
}

// Loads the library (once) and returns its DllGetClassObject.
HRESULT loadServer(const std::string& path, DllGetClassObjectFn* entry) {
  char real[PATH_MAX];
  struct stat info;
  // realpath gives the canonical key for the table; a missing file or unresolvable path is
  // reported as ERROR_MOD_NOT_FOUND converted to an HRESULT.
  if (path.empty() || stat(path.c_str(), &info) != 0 || realpath(path.c_str(), real) == nullptr)
    return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
  Libraries& libs = libraries();
  {
    std::lock_guard lock(libs.mutex);
    // An already loaded library returns its cached entry point under the lock, without another
    // dlopen.
    auto it = libs.loaded.find(real);
    if (it != libs.loaded.end()) {
      *entry = it->second.get_class_object;
      return S_OK;
    }
  }
  // dlopen runs the library's load hooks, which may use the runtime; no
  // lock of ours is held across it.
  void* handle = dlopen(real, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr)
    return CO_E_DLLNOTFOUND;
  // A library without DllGetClassObject cannot serve classes, so it is closed at once and never
  // recorded.
  auto get_class_object = reinterpret_cast<DllGetClassObjectFn>(dlsym(handle, "DllGetClassObject"));
  if (get_class_object == nullptr) {
    dlclose(handle);
    return CO_E_ERRORINDLL;
  }
  auto can_unload = reinterpret_cast<DllCanUnloadNowFn>(dlsym(handle, "DllCanUnloadNow"));
  std::lock_guard lock(libs.mutex);
  // If two threads raced through dlopen, emplace keeps the first entry; dlopen counts references,
  // so closing the second handle leaves the library loaded exactly as the table records it.
  auto [it, inserted] = libs.loaded.emplace(real, Library{handle, get_class_object, can_unload});
  // Another thread loaded it meanwhile: drop our extra reference.
  if (!inserted)
    dlclose(handle);
  *entry = it->second.get_class_object;
  return S_OK;
}

}  // namespace

HRESULT CLSIDFromProgID(LPCOLESTR prog_id, LPCLSID clsid) {
  if (prog_id == nullptr || clsid == nullptr)
    return E_INVALIDARG;
  auto name = velnor::com::toUtf8(prog_id);
  // The ProgID becomes a registry path component, so a backslash is rejected; a failed UTF-8
  // conversion or an empty name is also CO_E_CLASSSTRING.
  if (!name || name->empty() || name->find('\\') != std::string::npos)
    return CO_E_CLASSSTRING;
  std::string text;
  HRESULT hr = readDefault(*name + "\\CLSID", &text);
  // Registry read errors pass through unchanged; an absent key and text that does not parse as a
  // braced GUID both become CO_E_CLASSSTRING.
  if (hr == REGDB_E_READREGDB)
    return hr;
  if (hr != S_OK || !velnorGuidFromString(text.c_str(), clsid))
    return CO_E_CLASSSTRING;
  return S_OK;
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, LPVOID, REFIID riid, LPVOID* object) {
  if (object == nullptr)
    return E_INVALIDARG;
  *object = nullptr;
  // The calling thread must have entered an apartment with CoInitializeEx (or CoInitialize) before
  // any class object is handed out.
  if (!velnor::com::hasApartment())
    return CO_E_NOTINITIALIZED;
  // Only in-process servers exist here.
  if ((context & CLSCTX_INPROC_SERVER) == 0)
    return REGDB_E_CLASSNOTREG;
  std::string path;
  // The default value of HKCR\CLSID\{GUID}\InprocServer32 is the server library's path; no such
  // key or value means the class is not registered.
  HRESULT hr = readDefault("CLSID\\" + velnorGuidToString(clsid) + "\\InprocServer32", &path);
  if (hr == REGDB_E_READREGDB)
    return hr;
  if (hr != S_OK)
    return REGDB_E_CLASSNOTREG;
  DllGetClassObjectFn get_class_object;
  hr = loadServer(path, &get_class_object);
  if (FAILED(hr))
    return hr;
  // The library's own DllGetClassObject decides the result and fills *object.
  return get_class_object(clsid, riid, object);
}

HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID riid,
                         LPVOID* object) {
  if (object == nullptr)
    return E_POINTER;
  *object = nullptr;
  CComPtr<IClassFactory> factory;
  HRESULT hr = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory,
                                reinterpret_cast<void**>(&factory));
  if (FAILED(hr))
    return hr;
  // A success code with a null factory is turned into E_UNEXPECTED rather than dereferenced.
  if (!factory)
    return E_UNEXPECTED;
  hr = factory->CreateInstance(outer, riid, object);
  // The out pointer is cleared again on failure so callers never see a value the factory left
  // behind.
  if (FAILED(hr))
    *object = nullptr;
  return hr;
}

void CoFreeUnusedLibraries() {
  Libraries& libs = libraries();
  std::lock_guard lock(libs.mutex);
  // Each library's DllCanUnloadNow runs while the table lock is held; libraries lacking that
  // export are kept. erase returns the next iterator so the walk continues past removed entries.
  for (auto it = libs.loaded.begin(); it != libs.loaded.end();) {
    const Library& lib = it->second;
    if (lib.can_unload_now != nullptr && lib.can_unload_now() == S_OK) {
      dlclose(lib.handle);
      it = libs.loaded.erase(it);
    } else {
      ++it;
    }
  }
}

HRESULT CoFileTimeNow(FILETIME* time) {
  if (time == nullptr)
    return E_INVALIDARG;
  GetSystemTimeAsFileTime(time);
  return S_OK;
}
