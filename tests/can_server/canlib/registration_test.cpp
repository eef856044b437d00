// Registration of libpimbry.so and the module's entry points.
#include "tests/can_server/canlib/pimbry_env.h"
#include "tests/support/registry_values.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using pimbry_test::librarySymbol;

// The class identifier as the registry holds it as text. Both the CLSID key path and the CLSID
// values are compared as whole strings, so the case and braces must match what the module writes.
const char* const kClsid = "{95D1A845-3D61-4463-A85B-89B7C747C995}";
// The type library identifier. Its whole key under TypeLib must be gone after unregistration.
const char* const kLibid = "{A7A2FF40-67DE-11D5-8C88-008048E6BF45}";

bool keyExists(const std::string& key) {
  return velnor_test::registryKeyExists(key);
}

// Reads the named value of a key, or its default value when name is null. The result is compared
// as an optional, so a value the module did not write fails against the expected text instead of
// reading as an empty string.
std::optional<std::string> value(const std::string& key, const char* name = nullptr) {
  return velnor_test::registryString(key, name);
}

// Looks up an export by name and calls it as a function with no arguments that returns HRESULT.
// That fits DllRegisterServer, DllUnregisterServer and DllCanUnloadNow, but not DllGetClassObject,
// which factory() casts to its own type.
HRESULT call(const char* entry) {
  return reinterpret_cast<HRESULT (*)()>(librarySymbol(entry))();
}

class Registration : public ::testing::Test {
 protected:
  // Each test starts from setUpProcess. The registration test registers the module again at its
  // end, so tests that run later in the process can still create the server.
  void SetUp() override { pimbry_test::setUpProcess(); }
};

TEST_F(Registration, WritesExactlyTheKeysOfTheScriptAndTheTypeLibrary) {
  ASSERT_EQ(call("DllRegisterServer"), S_OK);  // again: ForceRemove keys are rewritten
  std::string clsid_key = std::string("CLSID\\") + kClsid;
  struct Expect {
    std::string key;
    const char* name;
    std::string value;
  };
  // Each row gives a key, a value name (null for the default value) and the exact text expected.
  // The InprocServer32 and win32 rows expect the library's own path, so the module must register
  // the path it was loaded from.
  const Expect expected[] = {
      {"KVCANserver+", nullptr, "KVCANserver+ Class"},
      {"KVCANserver+\\CLSID", nullptr, kClsid},
      {"KVCANserver+\\CurVer", nullptr, "KVCANserver+.1"},
      {"KVCANserver+.1", nullptr, "KVCANserver+ Class"},
      {"KVCANserver+.1\\CLSID", nullptr, kClsid},
      {clsid_key, nullptr, "KVCANserver+ Class"},
      {clsid_key + "\\ProgID", nullptr, "KVCANserver+.1"},
      {clsid_key + "\\VersionIndependentProgID", nullptr, "KVCANserver+"},
      {clsid_key + "\\InprocServer32", nullptr, pimbry_test::libraryPath()},
      {clsid_key + "\\InprocServer32", "ThreadingModel", "Free"},
      {std::string("TypeLib\\") + kLibid + "\\2.0", nullptr, "velnor 2.0 Type Library"},
      {std::string("TypeLib\\") + kLibid + "\\2.0\\409\\win32", nullptr,
       pimbry_test::libraryPath()},
  };
  // EXPECT rather than ASSERT, so every wrong key is reported in one run. The streamed key and
  // value name show which one failed.
  for (const Expect& e : expected) {
    EXPECT_EQ(value(e.key, e.name), std::optional<std::string>(e.value))
        << e.key << " " << (e.name ? e.name : "(default)");
  }
  // Nothing else: no Interface keys, no AppID.
  EXPECT_FALSE(keyExists("Interface\\{F16C28A0-482A-11D3-90CC-00A0C9AFE6B6}"));
  EXPECT_FALSE(keyExists("AppID"));

  // Unregistration removes every key written above except the shared CLSID root, which must
  // survive.
  ASSERT_EQ(call("DllUnregisterServer"), S_OK);
  EXPECT_FALSE(keyExists("KVCANserver+"));
  EXPECT_FALSE(keyExists("KVCANserver+.1"));
  EXPECT_FALSE(keyExists(clsid_key));
  EXPECT_TRUE(keyExists("CLSID")) << "NoRemove";
  EXPECT_FALSE(keyExists(std::string("TypeLib\\") + kLibid));
  CLSID clsid;
  // With the ProgID removed, COM can no longer map the name to a class, so the lookup fails with
  // CO_E_CLASSSTRING.
  EXPECT_EQ(CLSIDFromProgID(u"KVCANserver+", &clsid), CO_E_CLASSSTRING);

  // Registered again for the rest of the process.
  ASSERT_EQ(call("DllRegisterServer"), S_OK);
  // After registering again, the version-independent ProgID resolves to the exported class, and
  // the versioned ProgID resolves as well.
  EXPECT_EQ(CLSIDFromProgID(u"KVCANserver+", &clsid), S_OK);
  EXPECT_TRUE(IsEqualCLSID(clsid, CLSID_KVCANserver));
  EXPECT_EQ(CLSIDFromProgID(u"KVCANserver+.1", &clsid), S_OK);
}

// Gets the class factory through the exported DllGetClassObject. A failure is recorded with EXPECT
// and a null pointer comes back, so each caller asserts on the result itself.
CComPtr<IClassFactory> factory() {
  CComPtr<IClassFactory> cf;
  auto get = reinterpret_cast<DllGetClassObjectFn>(librarySymbol("DllGetClassObject"));
  EXPECT_EQ(get(CLSID_KVCANserver, IID_IClassFactory, reinterpret_cast<void**>(&cf)), S_OK);
  return cf;
}

// DllCanUnloadNow must answer S_OK only when no object, no factory reference and no server lock is
// outstanding. The test holds and then drops each of these in turn.
TEST_F(Registration, DllCanUnloadNowFollowsObjectsLocksAndFactories) {
  ASSERT_EQ(call("DllCanUnloadNow"), S_OK);
  CComPtr<ICANserver> server = pimbry_test::createServer();
  ASSERT_NE(server, nullptr);
  EXPECT_EQ(call("DllCanUnloadNow"), S_FALSE);
  server.Release();
  EXPECT_EQ(call("DllCanUnloadNow"), S_OK);

  CComPtr<IClassFactory> cf = factory();
  ASSERT_NE(cf, nullptr);
  EXPECT_EQ(call("DllCanUnloadNow"), S_FALSE) << "a client holds the factory";
  EXPECT_EQ(cf->LockServer(TRUE), S_OK);
  cf.Release();
  // The lock outlasts the released factory: what keeps the module loaded here is LockServer, not a
  // reference.
  EXPECT_EQ(call("DllCanUnloadNow"), S_FALSE) << "locked";
  // A fresh factory is needed to unlock. Releasing it afterwards drops the last hold.
  cf = factory();
  EXPECT_EQ(cf->LockServer(FALSE), S_OK);
  cf.Release();
  EXPECT_EQ(call("DllCanUnloadNow"), S_OK);
}

TEST_F(Registration, CreateInstanceRefusesWhatTheClassDoesNotOffer) {
  CComPtr<IClassFactory> cf = factory();
  ASSERT_NE(cf, nullptr);
  // The out pointer is preset to a non-null value, so the test can see that a refused
  // CreateInstance sets it to null.
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(cf->CreateInstance(nullptr, IID_IDispatch, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  object = reinterpret_cast<void*>(1);
  // Any non-null outer unknown asks for aggregation, which the class refuses. The factory pointer
  // only serves as such a non-null value.
  IUnknown* outer = reinterpret_cast<IUnknown*>(cf.p);
  EXPECT_EQ(cf->CreateInstance(outer, IID_ICANserver, &object), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(object, nullptr);
  // A null out pointer must be rejected with E_POINTER.
  EXPECT_EQ(cf->CreateInstance(nullptr, IID_ICANserver, nullptr), E_POINTER);
  cf.Release();
  // Neither refused request may leave an object alive.
  EXPECT_EQ(call("DllCanUnloadNow"), S_OK) << "the refused objects are gone";

  auto get = reinterpret_cast<DllGetClassObjectFn>(librarySymbol("DllGetClassObject"));
  void* other = nullptr;
  // Only one class is served; a factory for any other CLSID is refused.
  EXPECT_EQ(get(CLSID_NICANserver, IID_IClassFactory, &other), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(get(CLSID_KVCANserver, IID_IClassFactory, nullptr), E_POINTER);
}

TEST_F(Registration, ObjectAnswersOnlyItsThreeInterfaces) {
  CComPtr<ICANserver> server = pimbry_test::createServer();
  ASSERT_NE(server, nullptr);
  // Each entry gives what QueryInterface must return for that interface. Only the first three
  // succeed, so IDispatch, the connection point, the callback and the factory interface are all
  // refused by the object.
  const struct {
    const IID* iid;
    HRESULT result;
  } cases[] = {{&IID_IUnknown, S_OK},
               {&IID_ICANserver, S_OK},
               {&IID_IConnectionPointContainer, S_OK},
               {&IID_IDispatch, E_NOINTERFACE},
               {&IID_IConnectionPoint, E_NOINTERFACE},
               {&IID_ICanCallBack, E_NOINTERFACE},
               {&IID_IClassFactory, E_NOINTERFACE}};
  for (const auto& c : cases) {
    CComPtr<IUnknown> unknown;
    EXPECT_EQ(server->QueryInterface(*c.iid, reinterpret_cast<void**>(&unknown)), c.result)
        << velnorGuidToString(*c.iid);
  }
}

}  // namespace
