// The Ostrel library: its module object, its entry (run from the library's
// load and unload hooks) and the four exports that COM and regsvr call.
#include "can_server/interface/can_server.h"
#include "can_server/nican/ni_can_server.h"
#include "platform/atl/atl.h"

#define OSTREL_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr DWORD kProcessDetach = 0;
constexpr DWORD kProcessAttach = 1;

}  // namespace

// The module object. Its one override, the lock count's decrement, does
// nothing beyond the count: the library never ends a process of its own.
class CExeModule : public CComModule {
 public:
  LONG Unlock() override { return CComModule::Unlock(); }
};

CExeModule _Module;

BEGIN_OBJECT_MAP(ObjectMap)
OBJECT_ENTRY(CLSID_NICANserver, CNICANserver)
END_OBJECT_MAP()

namespace {

BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == kProcessAttach) {
    _Module.Init(ObjectMap, instance, &LIBID_VELNORLib);
    DisableThreadLibraryCalls(instance);
  } else if (reason == kProcessDetach) {
    _Module.Term();
  }
  return TRUE;
}

// Runs DllMain when the library is loaded and unloaded. Declared after the
// module object, so it is built after it and torn down before it.
struct LibraryEntry {
  LibraryEntry() { DllMain(velnorModuleFromAddress(&_Module), kProcessAttach, nullptr); }
  ~LibraryEntry() { DllMain(velnorModuleFromAddress(&_Module), kProcessDetach, nullptr); }
  LibraryEntry(const LibraryEntry&) = delete;
  LibraryEntry& operator=(const LibraryEntry&) = delete;
};
LibraryEntry library_entry;

}  // namespace

// S_OK once no server object, locked class factory or enumerator is left.
OSTREL_EXPORT HRESULT DllCanUnloadNow() {
  return _Module.GetLockCount() == 0 ? S_OK : S_FALSE;
}

// The class factory of CLSID_NICANserver, asked for riid.
OSTREL_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
  return _Module.GetClassObject(rclsid, riid, ppv);
}

// The registration script, then the type library of this library's file.
OSTREL_EXPORT HRESULT DllRegisterServer() {
  return _Module.RegisterServer(TRUE);
}

// The script in unregister mode. The type library stays registered (Pimbry
// serves the same one), and the result is always S_OK.
OSTREL_EXPORT HRESULT DllUnregisterServer() {
  _Module.UnregisterServer(FALSE);
  return S_OK;
}
