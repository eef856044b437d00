// Creation: the creator that builds a CComObject through its steps, the one
// class factory type, and CComCoClass, which binds a class to its CLSID.
// Aggregation is not supported: every creator refuses an outer object.
#pragma once

#include "platform/atl/atl_module.h"
#include "platform/atl/atl_object.h"
#include "platform/com/unknown_impl.h"

// CreateInstance of class T (a CComObject<...>): E_POINTER; *ppv = null;
// CLASS_E_NOAGGREGATION for an outer object; E_OUTOFMEMORY; the object lock
// is initialised and FinalConstruct run; then QueryInterface(riid). A failure
// of any step after allocation destroys the object again.
template <class T>
class CComCreator {
 public:
  static HRESULT CreateInstance(void* outer, REFIID riid, void** ppv) {
    if (ppv == nullptr)
      return E_POINTER;
    *ppv = nullptr;
    if (outer != nullptr)
      return CLASS_E_NOAGGREGATION;
    T* object = T::_AtlAllocate();
    if (object == nullptr)
      return E_OUTOFMEMORY;
    HRESULT hr = object->_AtlConstruct();
    if (SUCCEEDED(hr))
      hr = object->QueryInterface(riid, ppv);
    if (FAILED(hr))
      delete object;
    return hr;
  }
};

// The class factory. The module keeps one reference; while any other is
// held (by a client), the factory counts on the module's lock.
class CComClassFactory final : public velnor::com::UnknownImpl<IClassFactory, IID_IClassFactory> {
 public:
  explicit CComClassFactory(_ATL_CREATORFUNC create) : m_pfnCreateInstance(create) {}

  STDMETHOD_(ULONG, AddRef)() override;
  STDMETHOD_(ULONG, Release)() override;
  // E_POINTER; *ppv = null; CLASS_E_NOAGGREGATION for an outer object; then
  // the class's creator.
  STDMETHOD(CreateInstance)(IUnknown* outer, REFIID riid, void** ppv) override;
  // TRUE raises the module's lock count, FALSE lowers it; S_OK.
  STDMETHOD(LockServer)(BOOL lock) override;

  // Makes a factory over `create` and asks it for riid (the module's kept
  // reference). E_POINTER, E_OUTOFMEMORY or the QueryInterface result.
  static HRESULT CreateFactory(_ATL_CREATORFUNC create, REFIID riid, void** ppv);

 private:
  ~CComClassFactory() override = default;

  _ATL_CREATORFUNC m_pfnCreateInstance;
};

struct CComClassFactoryCreator {
  static HRESULT CreateInstance(_ATL_CREATORFUNC create, REFIID riid, void** ppv) {
    return CComClassFactory::CreateFactory(create, riid, ppv);
  }
};

// x is a type, which cannot stand in parentheses as a template argument.
// NOLINTNEXTLINE(bugprone-macro-parentheses)
#define DECLARE_NOT_AGGREGATABLE(x) using _CreatorClass = CComCreator<CComObject<x>>;
#define DECLARE_CLASSFACTORY() using _ClassFactoryCreatorClass = CComClassFactoryCreator;

// The class's registration: REGISTRY <id> of the module, %MODULE% replaced.
#define DECLARE_REGISTRY_RESOURCEID(id)                            \
  static HRESULT UpdateRegistry(BOOL bRegister) {                  \
    if (_pAtlModule == nullptr)                                    \
      return E_UNEXPECTED;                                         \
    return _pAtlModule->UpdateRegistryFromResource(id, bRegister); \
  }
// A class that registers nothing.
#define DECLARE_NO_REGISTRY()           \
  static HRESULT UpdateRegistry(BOOL) { \
    return S_OK;                        \
  }

// Binds T to its CLSID and gives it the default creator and class factory.
template <class T, const CLSID* pclsid>
class CComCoClass {
 public:
  DECLARE_CLASSFACTORY()
  DECLARE_NOT_AGGREGATABLE(T)
  static const CLSID& GetObjectCLSID() { return *pclsid; }

 protected:
  ~CComCoClass() = default;
};
