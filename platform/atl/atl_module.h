// The module object of a server library: its object map, lock count, class
// factories, and registration (scripts and type library).
//
// Each library (or program) defines exactly one module object at namespace
// scope, conventionally
//
//   CComModule _Module;          // or a class derived from it
//
// and the object frame finds it through _pAtlModule, which the constructor
// sets. The name is the server's choice; only one may exist per library.
#pragma once

#include "platform/atl/atl_base.h"

using _ATL_CREATORFUNC = HRESULT (*)(void* outer, REFIID riid, void** ppv);

// One class of the object map.
struct _ATL_OBJMAP_ENTRY {
  const CLSID* pclsid;
  HRESULT (*pfnUpdateRegistry)(BOOL bRegister);
  // Creates the class factory over pfnCreateInstance.
  HRESULT (*pfnGetClassObject)(_ATL_CREATORFUNC create, REFIID riid, void** ppv);
  _ATL_CREATORFUNC pfnCreateInstance;
  IUnknown* pCF;  // the kept class factory; guarded by the module's m_csObjMap
};

#define BEGIN_OBJECT_MAP(x) static _ATL_OBJMAP_ENTRY x[] = {
#define OBJECT_ENTRY(clsid, class_name)                                                           \
  {&(clsid), &class_name::UpdateRegistry, &class_name::_ClassFactoryCreatorClass::CreateInstance, \
   &class_name::_CreatorClass::CreateInstance, nullptr},
#define END_OBJECT_MAP()                          \
  { nullptr, nullptr, nullptr, nullptr, nullptr } \
  }                                               \
  ;

class CComModule {
 public:
  CComModule();
  virtual ~CComModule();
  CComModule(const CComModule&) = delete;
  CComModule& operator=(const CComModule&) = delete;

  // Keeps the object map (terminated by END_OBJECT_MAP), the instance handle
  // of the library (null: the program) and the type library's LIBID. S_OK.
  HRESULT Init(_ATL_OBJMAP_ENTRY* p, HINSTANCE h, const GUID* plibid = nullptr);
  // Releases the kept class factories.
  void Term();

  // The lock count: live objects, LockServer(TRUE), live enumerators, and
  // class factories held by a client. Return the new count.
  virtual LONG Lock();
  virtual LONG Unlock();
  LONG GetLockCount() const { return m_nLockCnt; }

  // The class factory of rclsid, created once (under m_csObjMap) and kept
  // until Term, asked for riid. E_POINTER, CLASS_E_CLASSNOTAVAILABLE, or the
  // factory's QueryInterface result.
  HRESULT GetClassObject(REFCLSID rclsid, REFIID riid, void** ppv);

  // Runs every class's UpdateRegistry (or only pCLSID's) and then, if asked,
  // registers / unregisters the type library TYPELIB 1 of the module, all as
  // one registry transaction (registry_file.h) with one write at its end.
  // The first failure ends the run and is returned; a failed registration
  // writes nothing, a failed unregistration writes what it removed before.
  HRESULT RegisterServer(BOOL bRegTypeLib = FALSE, const CLSID* pCLSID = nullptr);
  HRESULT UnregisterServer(BOOL bUnRegTypeLib, const CLSID* pCLSID = nullptr);

  // Runs the module's REGISTRY <nResID> script with %MODULE% = the module's
  // file path. A path of MAX_PATH characters or more gives E_PATH_TOO_LONG;
  // a missing resource HRESULT_FROM_WIN32 of the lookup's error.
  HRESULT UpdateRegistryFromResource(UINT nResID, BOOL bRegister);

  // The module's own type library (TYPELIB 1 of its file).
  HRESULT RegisterTypeLib();
  HRESULT UnRegisterTypeLib();

  // The module's file path, or E_PATH_TOO_LONG / a failure of the lookup.
  HRESULT GetModulePath(char* path, DWORD chars) const;

  HINSTANCE m_hInst = nullptr;
  const GUID* m_plibid = nullptr;
  _ATL_OBJMAP_ENTRY* m_pObjMap = nullptr;
  CComAutoCriticalSection m_csObjMap;  // guards the pCF of every map entry
  LONG volatile m_nLockCnt = 0;        // interlocked only
};
