// A test server library: its ICANserver object has no connection points,
// so a client's Advise cannot succeed. Any class id is served.
#include "can_server/interface/can_server.h"
#include "platform/com/unknown_impl.h"

namespace {

// Each ICANserver method accepts its call and does nothing; IUnknown comes from UnknownImpl for
// IID_ICANserver.
class NoAdviseServer final : public velnor::com::UnknownImpl<ICANserver, IID_ICANserver> {
 public:
  STDMETHODIMP createBUS(const char*, const char*) override { return S_OK; }
  STDMETHODIMP sendMessage(const char*, short, unsigned char, const unsigned char*) override {
    return S_OK;
  }
  STDMETHODIMP sendRemoteRequest(const char*, short) override { return S_OK; }
  STDMETHODIMP getErrorMessage(LONG, VARIANT*) override { return S_OK; }
};

// One static factory serves every request. It answers IUnknown and IClassFactory, and its
// reference counts are fixed, so it is never freed.
class Factory final : public IClassFactory {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *object = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  // The extra AddRef holds the new object across QueryInterface, and the Release drops that hold,
  // leaving the caller only the reference QueryInterface gave.
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
    *object = nullptr;
    if (outer != nullptr)
      return CLASS_E_NOAGGREGATION;
    auto* created = new NoAdviseServer;
    created->AddRef();
    const HRESULT hr = created->QueryInterface(riid, object);
    created->Release();
    return hr;
  }
  STDMETHODIMP LockServer(BOOL) override { return S_OK; }
};

Factory g_factory;

}  // namespace

// The class id is ignored, so any id yields the one factory.
extern "C" HRESULT DllGetClassObject(REFCLSID, REFIID riid, LPVOID* object) {
  return g_factory.QueryInterface(riid, object);
}

// S_FALSE keeps the library loaded, so g_factory stays valid.
extern "C" HRESULT DllCanUnloadNow() {
  return S_FALSE;
}
