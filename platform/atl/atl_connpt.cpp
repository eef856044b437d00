/*
 * AtlAdvise and AtlUnadvise reach an object's connection point for an IID through its
 * IConnectionPointContainer, then advise or unadvise on it. Both go through FindPoint, which turns
 * a success that hands back a null container or point into E_NOINTERFACE.
 */
#include "platform/atl/atl_connpt.h"

#include "platform/com/com_ptr.h"

namespace {

// A server that answers success with a null pointer gets E_NOINTERFACE.
HRESULT FindPoint(IUnknown* pUnkCP, const IID& iid, IConnectionPoint** point) {
  CComPtr<IConnectionPointContainer> container;
  HRESULT hr =
      pUnkCP->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container));
  if (FAILED(hr))
    return hr;
  if (!container)
    return E_NOINTERFACE;
  hr = container->FindConnectionPoint(iid, point);
  if (FAILED(hr))
    return hr;
  return *point != nullptr ? S_OK : E_NOINTERFACE;
}

}  // namespace

HRESULT AtlAdvise(IUnknown* pUnkCP, IUnknown* pUnk, const IID& iid, DWORD* pdw) {
  // The cookie is zeroed before any check, so a caller reads 0 after every failure except a null
  // cookie pointer.
  if (pdw != nullptr)
    *pdw = 0;
  if (pUnkCP == nullptr)
    return E_INVALIDARG;
  if (pdw == nullptr)
    return E_POINTER;
  // The point's reference is released on return, after Advise has answered.
  CComPtr<IConnectionPoint> point;
  HRESULT hr = FindPoint(pUnkCP, iid, &point);
  if (FAILED(hr))
    return hr;
  return point->Advise(pUnk, pdw);
}

HRESULT AtlUnadvise(IUnknown* pUnkCP, const IID& iid, DWORD dw) {
  if (pUnkCP == nullptr)
    return E_INVALIDARG;
  CComPtr<IConnectionPoint> point;
  HRESULT hr = FindPoint(pUnkCP, iid, &point);
  if (FAILED(hr))
    return hr;
  return point->Unadvise(dw);
}
