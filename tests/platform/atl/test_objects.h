// Small ATL classes for the tests: a server with one outgoing interface and
// hand-made sinks that count their references and record their calls.
#pragma once

#include "platform/com/unknown_impl.h"

#include "platform/atl/atl.h"

#include <functional>
#include <string>
#include <vector>

struct ITestSink : IUnknown {
  STDMETHOD(OnEvent)(int value) = 0;

 protected:
  ~ITestSink() = default;
};

struct ITestServer : IUnknown {
  STDMETHOD(Fire)(int value) = 0;

 protected:
  ~ITestServer() = default;
};

extern const IID IID_ITestSink;
extern const IID IID_ITestServer;
extern const IID IID_ITestOther;
extern const CLSID CLSID_TestServer;

// What the test server's frame did, in order; each line carries the
// module's lock count at that moment.
struct ServerTrace {
  std::vector<std::string> lines;
  HRESULT final_construct_result = S_OK;
  void add(const std::string& what);
};
ServerTrace& Trace();

template <class T>
class CProxyITestSink : public IConnectionPointImpl<T, &IID_ITestSink> {
 public:
  // Calls every advised sink in slot order under the object lock; the slot
  // count is read afresh at each step.
  HRESULT Fire_OnEvent(int value) {
    T* pT = static_cast<T*>(this);
    HRESULT hr = S_OK;
    pT->Lock();
    for (int i = 0; i < this->m_sinks.GetSize(); ++i) {
      IUnknown* p = this->m_sinks.GetAt(i);
      if (p != nullptr)
        hr = static_cast<ITestSink*>(p)->OnEvent(value);
    }
    pT->Unlock();
    return hr;
  }

 protected:
  ~CProxyITestSink() = default;
};

class CTestServer : public CComObjectRootEx<CComMultiThreadModel>,
                    public CComCoClass<CTestServer, &CLSID_TestServer>,
                    public ITestServer,
                    public CProxyITestSink<CTestServer>,
                    public IConnectionPointContainerImpl<CTestServer> {
 public:
  DECLARE_NO_REGISTRY()

  BEGIN_COM_MAP(CTestServer)
  COM_INTERFACE_ENTRY(ITestServer)
  COM_INTERFACE_ENTRY(IConnectionPointContainer)
  END_COM_MAP()

  BEGIN_CONNECTION_POINT_MAP(CTestServer)
  CONNECTION_POINT_ENTRY(IID_ITestSink)
  END_CONNECTION_POINT_MAP()

  CTestServer();
  virtual ~CTestServer();
  HRESULT FinalConstruct();
  void FinalRelease();

  STDMETHOD(Fire)(int value) override { return Fire_OnEvent(value); }
};

// A sink that is not freed by its last Release, so tests can read its count.
class TestSink final : public velnor::com::UnknownImpl<ITestSink, IID_ITestSink,
                                                       velnor::com::Lifetime::kOwnedByCreator> {
 public:
  explicit TestSink(std::string name, std::vector<std::string>* calls = nullptr)
      : name_(std::move(name)), calls_(calls) {}

  STDMETHOD_(ULONG, Release)() override;
  STDMETHOD(OnEvent)(int value) override;

  HRESULT result = S_OK;              // what OnEvent returns
  std::function<void(int)> on_event;  // runs inside OnEvent, if set
  bool trace_release = false;         // a Release goes to Trace()

 private:
  std::string name_;
  std::vector<std::string>* calls_;
};

// Answers IUnknown only.
class PlainUnknown final : public velnor::com::UnknownImpl<IUnknown, IID_IUnknown,
                                                           velnor::com::Lifetime::kOwnedByCreator> {
};

// Creates a server through CComObject and hands out its ITestServer.
ITestServer* NewServer();
// The server's only connection point (with a reference).
IConnectionPoint* PointOf(IUnknown* server);
