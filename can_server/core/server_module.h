// The module of a CAN server library: its one module object with the object
// map, the library entry run on load and unload, and the four exports that
// COM and regsvr call. A server's module file says only what differs:
//
//   VELNOR_SERVER_MODULE(CComModule, CKVCANserver, CLSID_KVCANserver,
//                        TypeLibOnUnregister::kRemove)
#pragma once

#include "can_server/interface/can_server.h"
#include "platform/atl/atl.h"

// What DllUnregisterServer does with the type library both servers carry.
enum class TypeLibOnUnregister {
  kRemove,  // unregistered too; the first failure is returned
  kKeep,    // left registered; the result is always S_OK
};

// The library entry: a namespace-scope object defined after the module
// object, so it runs after the module is constructed on load and before it
// is destroyed on unload (order within one translation unit is fixed).
template <class Module>
class CServerLibraryEntry {
 public:
  CServerLibraryEntry(Module& module, _ATL_OBJMAP_ENTRY* map) : m_module(module) {
    HINSTANCE instance = velnorModuleFromAddress(&module);
    m_module.Init(map, instance, &LIBID_VELNORLib);
    DisableThreadLibraryCalls(instance);
  }
  ~CServerLibraryEntry() { m_module.Term(); }
  CServerLibraryEntry(const CServerLibraryEntry&) = delete;
  CServerLibraryEntry& operator=(const CServerLibraryEntry&) = delete;

 private:
  Module& m_module;
};

// The script in unregister mode, then the type library as `rule` says.
inline HRESULT unregisterServerModule(CComModule& module, TypeLibOnUnregister rule) {
  if (rule == TypeLibOnUnregister::kKeep) {
    module.UnregisterServer(FALSE);
    return S_OK;
  }
  return module.UnregisterServer(TRUE);
}

#define VELNOR_SERVER_EXPORT extern "C" __attribute__((visibility("default")))

// Defines the module object `_Module` of class ModuleClass with the one
// server class, the library entry and the four exports:
//   DllCanUnloadNow     S_OK once no object, locked factory or enumerator is left
//   DllGetClassObject   the class factory of the library's class, asked for riid
//   DllRegisterServer   the script (both ProgIDs and the CLSID), then the type library
//   DllUnregisterServer see TypeLibOnUnregister
#define VELNOR_SERVER_MODULE(ModuleClass, ServerClass, clsid, typelib_rule)                   \
  namespace {                                                                                 \
  ModuleClass _Module;                                                                        \
  BEGIN_OBJECT_MAP(ObjectMap)                                                                 \
  OBJECT_ENTRY(clsid, ServerClass)                                                            \
  END_OBJECT_MAP()                                                                            \
  CServerLibraryEntry<ModuleClass> libraryEntry(_Module, ObjectMap);                          \
  }                                                                                           \
  VELNOR_SERVER_EXPORT HRESULT DllCanUnloadNow() {                                            \
    return _Module.GetLockCount() == 0 ? S_OK : S_FALSE;                                      \
  }                                                                                           \
  VELNOR_SERVER_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) { \
    return _Module.GetClassObject(rclsid, riid, ppv);                                         \
  }                                                                                           \
  VELNOR_SERVER_EXPORT HRESULT DllRegisterServer() {                                          \
    return _Module.RegisterServer(TRUE);                                                      \
  }                                                                                           \
  VELNOR_SERVER_EXPORT HRESULT DllUnregisterServer() {                                        \
    return unregisterServerModule(_Module, typelib_rule);                                     \
  }
