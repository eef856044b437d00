#include "platform/atl/atl_connpt.h"

namespace {

HRESULT FindPoint(IUnknown* pUnkCP, const IID& iid, IConnectionPoint** point) {
  IConnectionPointContainer* container = nullptr;
  HRESULT hr =
      pUnkCP->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container));
  if (FAILED(hr))
    return hr;
  hr = container->FindConnectionPoint(iid, point);
  container->Release();
  return hr;
}

}  // namespace

HRESULT AtlAdvise(IUnknown* pUnkCP, IUnknown* pUnk, const IID& iid, DWORD* pdw) {
  if (pdw != nullptr)
    *pdw = 0;
  if (pUnkCP == nullptr)
    return E_INVALIDARG;
  if (pdw == nullptr)
    return E_POINTER;
  IConnectionPoint* point = nullptr;
  HRESULT hr = FindPoint(pUnkCP, iid, &point);
  if (FAILED(hr))
    return hr;
  hr = point->Advise(pUnk, pdw);
  point->Release();
  return hr;
}

HRESULT AtlUnadvise(IUnknown* pUnkCP, const IID& iid, DWORD dw) {
  if (pUnkCP == nullptr)
    return E_INVALIDARG;
  IConnectionPoint* point = nullptr;
  HRESULT hr = FindPoint(pUnkCP, iid, &point);
  if (FAILED(hr))
    return hr;
  hr = point->Unadvise(dw);
  point->Release();
  return hr;
}
