#include "platform/atl/atl_factory.h"

// The first reference is the module's; the step to a second one means a
// client holds the factory, and so does the module's lock count.
ULONG CComClassFactory::AddRef() {
  const ULONG count = UnknownImpl::AddRef();
  if (count == 2)
    AtlModuleLock();
  return count;
}

// The base frees the factory on the last release; `this` is not used after.
ULONG CComClassFactory::Release() {
  const ULONG count = UnknownImpl::Release();
  if (count == 1)
    AtlModuleUnlock();
  return count;
}

HRESULT CComClassFactory::CreateInstance(IUnknown* outer, REFIID riid, void** ppv) {
  if (ppv == nullptr)
    return E_POINTER;
  *ppv = nullptr;
  if (outer != nullptr)
    return CLASS_E_NOAGGREGATION;
  return m_pfnCreateInstance(nullptr, riid, ppv);
}

HRESULT CComClassFactory::LockServer(BOOL lock) {
  if (lock)
    AtlModuleLock();
  else
    AtlModuleUnlock();
  return S_OK;
}

HRESULT CComClassFactory::CreateFactory(_ATL_CREATORFUNC create, REFIID riid, void** ppv) {
  if (ppv == nullptr)
    return E_POINTER;
  *ppv = nullptr;
  CComClassFactory* factory = nullptr;
  try {
    factory = new (std::nothrow) CComClassFactory(create);
  } catch (const std::bad_alloc&) {
  }
  if (factory == nullptr)
    return E_OUTOFMEMORY;
  HRESULT hr = factory->QueryInterface(riid, ppv);  // the first reference: no module lock
  if (FAILED(hr))
    delete factory;
  return hr;
}
