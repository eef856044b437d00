/*
 * Finds the server's ICanCallBack connection point through IConnectionPointContainer and advises
 * or unadvises a sink on it. findPoint releases the container it queried, and each caller releases
 * the point it got, so no reference is left behind on either path.
 */
#include "tests/support/connection.h"

namespace velnor_test {
namespace {

HRESULT findPoint(IUnknown* server, IConnectionPoint** point) {
  IConnectionPointContainer* container = nullptr;
  HRESULT hr =
      server->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container));
  if (FAILED(hr))
    return hr;
  hr = container->FindConnectionPoint(IID_ICanCallBack, point);
  container->Release();
  return hr;
}

}  // namespace

// The cookie is zeroed first, so a failure before Advise leaves it at 0.
HRESULT adviseSink(IUnknown* server, IUnknown* sink, DWORD* cookie) {
  *cookie = 0;
  IConnectionPoint* point = nullptr;
  HRESULT hr = findPoint(server, &point);
  if (FAILED(hr))
    return hr;
  hr = point->Advise(sink, cookie);
  point->Release();
  return hr;
}

// Unadvise needs the cookie that adviseSink got from this same server's connection point.
HRESULT unadviseSink(IUnknown* server, DWORD cookie) {
  IConnectionPoint* point = nullptr;
  HRESULT hr = findPoint(server, &point);
  if (FAILED(hr))
    return hr;
  hr = point->Unadvise(cookie);
  point->Release();
  return hr;
}

}  // namespace velnor_test
