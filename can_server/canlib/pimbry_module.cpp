// The Pimbry library: its one module object with the object map, the four
// exported entry points, and the library entry run on load and unload.
#include "can_server/canlib/kv_can_server.h"
#include "platform/atl/atl.h"

#define PIMBRY_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

CComModule _Module;

BEGIN_OBJECT_MAP(ObjectMap)
OBJECT_ENTRY(CLSID_KVCANserver, CKVCANserver)
END_OBJECT_MAP()

// The library entry. A namespace-scope object defined after the module
// object, so it runs after the module is constructed on load and before it
// is destroyed on unload (order within one translation unit is fixed).
struct LibraryEntry {
  LibraryEntry() {
    HINSTANCE instance = velnorModuleFromAddress(&_Module);
    _Module.Init(ObjectMap, instance, &LIBID_VELNORLib);
    DisableThreadLibraryCalls(instance);
  }
  ~LibraryEntry() { _Module.Term(); }
};
LibraryEntry library_entry;

}  // namespace

PIMBRY_EXPORT HRESULT DllCanUnloadNow() {
  return _Module.GetLockCount() == 0 ? S_OK : S_FALSE;
}

PIMBRY_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
  return _Module.GetClassObject(rclsid, riid, ppv);
}

// The script (keys of both ProgIDs and the CLSID), then the type library.
PIMBRY_EXPORT HRESULT DllRegisterServer() {
  return _Module.RegisterServer(TRUE);
}

// The script in unregister mode, then the type library's registration;
// the first failure is returned.
PIMBRY_EXPORT HRESULT DllUnregisterServer() {
  return _Module.UnregisterServer(TRUE);
}
