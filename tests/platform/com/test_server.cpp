// The test server library (see test_server.h).
#include "tests/platform/com/test_server.h"

#include "platform/com/unknown_impl.h"

#include <atomic>
#include <cstdlib>
#include <string>

namespace {

// One counter covers live TestObjects, references to the factory and LockServer locks.
// DllCanUnloadNow reports S_OK only while it is zero, and TestServerLockCount exposes it.
LONG volatile g_locks = 0;

class TestObject final : public velnor::com::UnknownImpl<ITestObject, IID_ITestObject> {
 public:
  // Each object counts in g_locks from construction to destruction.
  TestObject() { InterlockedIncrement(&g_locks); }
  ~TestObject() override { InterlockedDecrement(&g_locks); }

  STDMETHODIMP Add(LONG a, LONG b, LONG* sum) override {
    if (sum == nullptr)
      return E_POINTER;
    *sum = a + b;
    return S_OK;
  }
};

// A single static instance is used. AddRef and Release only move g_locks and never delete
// anything, and they return the new count.
class Factory final : public IClassFactory {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr)
      return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *object = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // The factory is static; a client's reference holds the library.
  STDMETHODIMP_(ULONG) AddRef() override {
    return static_cast<ULONG>(InterlockedIncrement(&g_locks));
  }
  STDMETHODIMP_(ULONG) Release() override {
    return static_cast<ULONG>(InterlockedDecrement(&g_locks));
  }
  // The output is nulled first so that every failure leaves it null, and aggregation is refused.
  // The AddRef holds the new object while QueryInterface runs, and the Release gives that hold up,
  // leaving any reference QueryInterface handed out.
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
    if (object == nullptr)
      return E_POINTER;
    *object = nullptr;
    if (outer != nullptr)
      return CLASS_E_NOAGGREGATION;
    auto* created = new TestObject;
    created->AddRef();
    HRESULT hr = created->QueryInterface(riid, object);
    created->Release();
    return hr;
  }
  // Locks share the object and factory counter, so a locked server reports S_FALSE from
  // DllCanUnloadNow.
  STDMETHODIMP LockServer(BOOL lock) override {
    if (lock)
      InterlockedIncrement(&g_locks);
    else
      InterlockedDecrement(&g_locks);
    return S_OK;
  }
};

Factory g_factory;

// Creates HKCR\path as needed and writes a REG_SZ value, the default one when name is null. The
// size passed includes the terminator.
LONG setDefault(const std::string& path, const std::string& text, const char* name = nullptr) {
  HKEY key;
  LONG status = RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                                &key, nullptr);
  if (status != ERROR_SUCCESS)
    return status;
  status = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>(text.size() + 1));
  RegCloseKey(key);
  return status;
}

}  // namespace

extern "C" LONG TestServerLockCount() {
  return g_locks;
}

extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* object) {
  if (object == nullptr)
    return E_POINTER;
  *object = nullptr;
  // Only CLSID_TestObject is served; the factory then answers for IUnknown and IClassFactory.
  if (!(clsid == CLSID_TestObject))
    return CLASS_E_CLASSNOTAVAILABLE;
  return g_factory.QueryInterface(riid, object);
}

extern "C" HRESULT DllCanUnloadNow() {
  return g_locks == 0 ? S_OK : S_FALSE;
}

extern "C" HRESULT DllRegisterServer() {
  // Lets the tests see how regsvr reports a failing registration.
  if (std::getenv("VELNOR_TEST_SERVER_FAIL") != nullptr)
    return E_ACCESSDENIED;
  char path[MAX_PATH];
  // Finds this library's own file from the address of one of its functions. A result of MAX_PATH
  // is taken as a truncated path.
  DWORD n = GetModuleFileNameA(
      velnorModuleFromAddress(reinterpret_cast<const void*>(&DllRegisterServer)), path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH)
    return E_PATH_TOO_LONG;
  const std::string clsid = "CLSID\\" + velnorGuidToString(CLSID_TestObject);
  const std::string clsid_text = velnorGuidToString(CLSID_TestObject);
  LONG status = ERROR_SUCCESS;
  // The four defaults are written in order. After the first failure the rest are skipped and that
  // status is kept, and the Win32 status is then converted with HRESULT_FROM_WIN32.
  for (const auto& [key, value] :
       {std::pair<std::string, std::string>{std::string(kTestProgId) + "\\CLSID", clsid_text},
        {std::string(kTestVersionedProgId) + "\\CLSID", clsid_text},
        {clsid, "Test Object"},
        {clsid + "\\InprocServer32", path}}) {
    if (status == ERROR_SUCCESS)
      status = setDefault(key, value);
  }
  if (status == ERROR_SUCCESS)
    status = setDefault(clsid + "\\InprocServer32", "Free", "ThreadingModel");
  return status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(status);
}

extern "C" HRESULT DllUnregisterServer() {
  const std::string clsid = "CLSID\\" + velnorGuidToString(CLSID_TestObject);
  // Children are deleted before their parents, because a key with subkeys cannot be deleted.
  // Results are ignored, so keys that are already gone do not fail unregistration, and the
  // function returns S_OK.
  for (const std::string& key :
       {clsid + "\\InprocServer32", clsid, std::string(kTestProgId) + "\\CLSID",
        std::string(kTestProgId), std::string(kTestVersionedProgId) + "\\CLSID",
        std::string(kTestVersionedProgId)})
    RegDeleteKeyA(HKEY_CLASSES_ROOT, key.c_str());
  return S_OK;
}
