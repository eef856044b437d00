/*
 * Gives the test interfaces and class their identifiers and keeps one shared trace of the test
 * server's life. The constructor, FinalConstruct, FinalRelease and destructor each append a line
 * carrying the module lock count. FinalConstruct returns whatever result a test stored in the
 * trace. NewServer and PointOf wrap creation and connection-point lookup and give the caller one
 * reference.
 */
#include "tests/platform/atl/test_objects.h"

// {6A3C1B2E-0F4D-4C7A-9E51-2B8D7F60A101} and neighbours: test-only GUIDs.
const IID IID_ITestSink = {
    0x6A3C1B2E, 0x0F4D, 0x4C7A, {0x9E, 0x51, 0x2B, 0x8D, 0x7F, 0x60, 0xA1, 0x01}};
const IID IID_ITestServer = {
    0x6A3C1B2E, 0x0F4D, 0x4C7A, {0x9E, 0x51, 0x2B, 0x8D, 0x7F, 0x60, 0xA1, 0x02}};
const IID IID_ITestOther = {
    0x6A3C1B2E, 0x0F4D, 0x4C7A, {0x9E, 0x51, 0x2B, 0x8D, 0x7F, 0x60, 0xA1, 0x03}};
const CLSID CLSID_TestServer = {
    0x6A3C1B2E, 0x0F4D, 0x4C7A, {0x9E, 0x51, 0x2B, 0x8D, 0x7F, 0x60, 0xA1, 0x04}};

void ServerTrace::add(const std::string& what) {
  // -1 stands in for the count when no module object is set, so a line can still be written.
  lines.push_back(what + " lock=" + std::to_string(_pAtlModule ? _pAtlModule->GetLockCount() : -1));
}

ServerTrace& Trace() {
  static ServerTrace trace;
  return trace;
}

CTestServer::CTestServer() {
  Trace().add("constructor");
}
CTestServer::~CTestServer() {
  Trace().add("destructor");
}

HRESULT CTestServer::FinalConstruct() {
  Trace().add("FinalConstruct");
  // A test sets final_construct_result to a failure to make creation fail at this step.
  return Trace().final_construct_result;
}

void CTestServer::FinalRelease() {
  Trace().add("FinalRelease");
}

ULONG TestSink::Release() {
  // The line is written before the count drops, and only for sinks that ask for it.
  if (trace_release)
    Trace().add("release " + name_);
  return UnknownImpl::Release();
}

HRESULT TestSink::OnEvent(int value) {
  // With sink name "a" and value 3, the recorded call is "a:3".
  if (calls_ != nullptr)
    calls_->push_back(name_ + ":" + std::to_string(value));
  if (on_event)
    on_event(value);
  return result;
}

ITestServer* NewServer() {
  CComObject<CTestServer>* object = nullptr;
  // CreateInstance leaves the object with no references; the QueryInterface below gives the caller
  // its first.
  if (FAILED(CComObject<CTestServer>::CreateInstance(&object)))
    return nullptr;
  ITestServer* server = nullptr;
  object->QueryInterface(IID_ITestServer, reinterpret_cast<void**>(&server));
  return server;
}

IConnectionPoint* PointOf(IUnknown* server) {
  IConnectionPointContainer* container = nullptr;
  if (FAILED(server->QueryInterface(IID_IConnectionPointContainer,
                                    reinterpret_cast<void**>(&container))))
    return nullptr;
  IConnectionPoint* point = nullptr;
  container->FindConnectionPoint(IID_ITestSink, &point);
  // Only the container's reference is dropped; the caller owns the point's reference.
  container->Release();
  return point;
}
