// Registration of libostrel.so: the keys and values its script writes, the
// type library, unregistration (always S_OK, the type library stays), the
// type library shared with Pimbry, and the module's exports.
#include "tests/can_server/nican/ostrel_test_support.h"

#include <dlfcn.h>

#include <gmock/gmock.h>

namespace {

// kClsid is the class identifier the script writes under CLSID. kLibid is the type library
// identifier under TypeLib, and Pimbry's registration writes the same one.
constexpr const char* kClsid = "{F4AE7E2E-5241-4028-9EE2-5BDA50CD8E03}";
constexpr const char* kLibid = "{A7A2FF40-67DE-11D5-8C88-008048E6BF45}";

// These keys are relative to HKEY_CLASSES_ROOT, which is where registryValue reads them.
std::string clsidKey() {
  return std::string("CLSID\\") + kClsid;
}
std::string typeLibKey() {
  return std::string("TypeLib\\") + kLibid;
}

class OstrelRegistrationTest : public OstrelTest {};

// The fixture's SetUp has already run DllRegisterServer, so this test only reads the result back.
TEST_F(OstrelRegistrationTest, Register_WritesEveryKeyAndValue) {
  // Registered by the fixture.
  struct Expected {
    std::string key;
    const char* name;
    std::string value;
  };
  // Each row holds a key, a value name (nullptr for the default value) and the expected string.
  const Expected expected[] = {
      {"NICANserver+", nullptr, "NICANserver Class"},  // without the plus
      {"NICANserver+\\CLSID", nullptr, kClsid},
      {"NICANserver+\\CurVer", nullptr, "NICANserver+.1"},
      {"NICANserver+.1", nullptr, "NICANserver+ Class"},
      {"NICANserver+.1\\CLSID", nullptr, kClsid},
      {clsidKey(), nullptr, "NICANserver+ Class"},
      {clsidKey() + "\\ProgID", nullptr, "NICANserver+.1"},
      {clsidKey() + "\\VersionIndependentProgID", nullptr, "NICANserver+"},
      {clsidKey() + "\\InprocServer32", nullptr, VELNOR_OSTREL_LIBRARY},
      {clsidKey() + "\\InprocServer32", "ThreadingModel", "Free"},
      {typeLibKey() + "\\2.0", nullptr, "velnor 2.0 Type Library"},
      {typeLibKey() + "\\2.0\\409\\win32", nullptr, VELNOR_OSTREL_LIBRARY},
  };
  // The trace names the key and value name, so a failing row can be identified.
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.key + (e.name ? std::string(" ") + e.name : std::string()));
    EXPECT_EQ(registryValue(e.key, e.name), e.value);
  }
  // The script writes no Interface key for this interface and no AppID key.
  EXPECT_FALSE(registryKeyExists("Interface\\{F16C28A0-482A-11D3-90CC-00A0C9AFE6B6}"));
  EXPECT_FALSE(registryKeyExists("AppID"));
}

// Unregistration removes both ProgIDs and the class key. A second call with nothing left still
// returns S_OK.
TEST_F(OstrelRegistrationTest, Unregister_RemovesTheClassAlwaysOkTypeLibraryStays) {
  EXPECT_EQ(unregisterLibrary(VELNOR_OSTREL_LIBRARY), S_OK);
  for (const std::string& key :
       {std::string("NICANserver+"), std::string("NICANserver+.1"), clsidKey()}) {
    EXPECT_FALSE(registryKeyExists(key)) << key;
  }
  // The shared CLSID parent and the type library's win32 path both survive unregistration.
  EXPECT_TRUE(registryKeyExists("CLSID"));  // NoRemove
  EXPECT_TRUE(registryKeyExists(typeLibKey() + "\\2.0\\409\\win32"));
  // Nothing left to remove: still S_OK.
  EXPECT_EQ(unregisterLibrary(VELNOR_OSTREL_LIBRARY), S_OK);
  // And the class can no longer be found.
  CLSID clsid;
  // The literal is char16_t, so it is reinterpret_cast to LPCOLESTR. CO_E_CLASSSTRING shows the
  // ProgID no longer resolves.
  EXPECT_EQ(CLSIDFromProgID(reinterpret_cast<LPCOLESTR>(u"NICANserver+"), &clsid),
            CO_E_CLASSSTRING);
}

// A leftover subkey is planted under the class key. Registering again must drop the whole key and
// rebuild it.
TEST_F(OstrelRegistrationTest, Register_ForceRemoveReplacesAStaleClassKey) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, (clsidKey() + "\\Stale").c_str(), 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);
  ASSERT_EQ(registerLibrary(VELNOR_OSTREL_LIBRARY), S_OK);
  EXPECT_FALSE(registryKeyExists(clsidKey() + "\\Stale"));
  // ThreadingModel is checked as well, to show the class key was rewritten and not only deleted.
  EXPECT_EQ(registryValue(clsidKey() + "\\InprocServer32", "ThreadingModel"), "Free");
}

// Each case gives a trace label, the library to unregister, and whether the TypeLib key should
// remain.
struct SharedTypeLibCase {
  const char* unregistered;  // the library that is unregistered
  const char* path;
  bool type_library_stays;
};

TEST_F(OstrelRegistrationTest, SharedTypeLibrary_GoesWithPimbryStaysWithOstrel) {
  const SharedTypeLibCase cases[] = {
      {"Pimbry", VELNOR_PIMBRY_LIBRARY, false},
      {"Ostrel", VELNOR_OSTREL_LIBRARY, true},
  };
  // Both libraries are registered again in every round, so each case starts from the same state
  // whatever the previous case removed.
  for (const SharedTypeLibCase& c : cases) {
    SCOPED_TRACE(c.unregistered);
    ASSERT_EQ(registerLibrary(VELNOR_PIMBRY_LIBRARY), S_OK);
    ASSERT_EQ(registerLibrary(VELNOR_OSTREL_LIBRARY), S_OK);
    ASSERT_TRUE(registryKeyExists(typeLibKey()));
    // Unregistering Pimbry takes the shared TypeLib key with it; unregistering Ostrel leaves it in
    // place.
    EXPECT_EQ(unregisterLibrary(c.path), S_OK);
    EXPECT_EQ(registryKeyExists(typeLibKey()), c.type_library_stays);
  }
}

// The test opens the library itself with dlopen and fetches the two exports by name through dlsym.
TEST_F(OstrelRegistrationTest, Module_UnloadsOnlyWhenNothingIsLeft) {
  void* lib = dlopen(VELNOR_OSTREL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr);
  auto canUnload = reinterpret_cast<DllCanUnloadNowFn>(dlsym(lib, "DllCanUnloadNow"));
  auto getClassObject = reinterpret_cast<DllGetClassObjectFn>(dlsym(lib, "DllGetClassObject"));
  ASSERT_NE(canUnload, nullptr);
  ASSERT_NE(getClassObject, nullptr);

  void* factory = nullptr;
  // This module does not serve CLSID_KVCANserver, and a null out pointer gives E_POINTER.
  EXPECT_EQ(getClassObject(CLSID_KVCANserver, IID_IClassFactory, &factory),
            CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(getClassObject(CLSID_NICANserver, IID_IClassFactory, nullptr), E_POINTER);

  ServerHandle h = createOstrel();
  ASSERT_NE(h.server, nullptr);
  // DllCanUnloadNow returns S_FALSE while a server object is alive and S_OK once it is released.
  EXPECT_EQ(canUnload(), S_FALSE);
  // Only IUnknown, ICANserver and IConnectionPointContainer are answered.
  void* dispatch = nullptr;
  EXPECT_EQ(h.server->QueryInterface(IID_IDispatch, &dispatch), E_NOINTERFACE);
  release(h);
  EXPECT_EQ(canUnload(), S_OK);
  // This dlclose balances this test's own dlopen; the fixture closes its own handles in TearDown.
  dlclose(lib);
}

}  // namespace
