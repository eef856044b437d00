// Activation of the test server by ProgID, and each way it can fail.
#include <dlfcn.h>

#include <thread>

#include "platform/atl/atl_ptr.h"
#include "tests/platform/com/registry_fixture.h"
#include "tests/platform/com/test_server.h"

namespace {

// Each test maps the ProgID to the CLSID and registers the test server as its in-process library
// in the fixture's registry, then joins the multithreaded apartment. TearDown leaves the apartment
// before the registry goes away.
class Activation : public RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    clsid_text_ = velnorGuidToString(CLSID_TestObject);
    ASSERT_EQ(setString(std::string(kTestProgId) + "\\CLSID", clsid_text_), ERROR_SUCCESS);
    // A test can call registerServer again to point the class at another library.
    registerServer(TEST_SERVER_PATH);
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  }
  void TearDown() override {
    CoUninitialize();
    RegistryTest::TearDown();
  }
  void registerServer(const std::string& library) {
    ASSERT_EQ(setString("CLSID\\" + clsid_text_ + "\\InprocServer32", library), ERROR_SUCCESS);
  }
  static bool serverLoaded() {
    // RTLD_NOLOAD only finds a library that is already loaded; the handle it returns holds a
    // reference, so it is closed at once to keep the load count unchanged.
    void* handle = dlopen(TEST_SERVER_PATH, RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr)
      dlclose(handle);
    return handle != nullptr;
  }

  std::string clsid_text_;
};

TEST_F(Activation, CreatesByProgIdWhateverTheCase) {
  // ProgID lookup ignores case.
  for (const char16_t* prog_id : {u"Velnor.TestObject", u"VELNOR.testobject"}) {
    CLSID clsid;
    ASSERT_EQ(CLSIDFromProgID(prog_id, &clsid), S_OK);
    EXPECT_TRUE(IsEqualCLSID(clsid, CLSID_TestObject));
    ITestObject* object = nullptr;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_SERVER, IID_ITestObject,
                               reinterpret_cast<void**>(&object)),
              S_OK);
    LONG sum = 0;
    EXPECT_EQ(object->Add(2, 3, &sum), S_OK);
    EXPECT_EQ(sum, 5);
    object->Release();
  }
}

TEST_F(Activation, EachFailureHasItsResult) {
  CLSID clsid;
  EXPECT_EQ(CLSIDFromProgID(u"Velnor.Unregistered", &clsid), CO_E_CLASSSTRING);
  // A name that reaches into the CLSID key is refused, as is a value that does not parse as a
  // GUID.
  EXPECT_EQ(CLSIDFromProgID(u"Velnor.TestObject\\CLSID", &clsid), CO_E_CLASSSTRING);
  ASSERT_EQ(setString("Velnor.Broken\\CLSID", "not a guid"), ERROR_SUCCESS);
  EXPECT_EQ(CLSIDFromProgID(u"Velnor.Broken", &clsid), CO_E_CLASSSTRING);

  // object starts out non-null so the test can see a failed call clear it.
  void* object = reinterpret_cast<void*>(1);
  constexpr CLSID kUnknown = {0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  EXPECT_EQ(CoCreateInstance(kUnknown, nullptr, CLSCTX_SERVER, IID_IUnknown, &object),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(object, nullptr);
  // Only the in-process server is registered, so asking for a local server finds no class.
  EXPECT_EQ(CoCreateInstance(CLSID_TestObject, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown, &object),
            REGDB_E_CLASSNOTREG);

  // The factory refuses an outer object; an unknown interface is refused by the object.
  IUnknown* outer = reinterpret_cast<IUnknown*>(&object);
  EXPECT_EQ(CoCreateInstance(CLSID_TestObject, outer, CLSCTX_SERVER, IID_IUnknown, &object),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(CoCreateInstance(CLSID_TestObject, nullptr, CLSCTX_SERVER, IID_IDispatch, &object),
            E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(CoCreateInstance(CLSID_TestObject, nullptr, CLSCTX_SERVER, IID_IUnknown, nullptr),
            E_POINTER);

  // No apartment on the calling thread.
  std::thread([&] {
    void* result = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_TestObject, nullptr, CLSCTX_SERVER, IID_IUnknown, &result),
              CO_E_NOTINITIALIZED);
  }).join();
}

TEST_F(Activation, MissingOrBadLibraryFails) {
  void* object = nullptr;
  registerServer(dir_ + "/missing.so");
  EXPECT_EQ(CoCreateInstance(CLSID_TestObject, nullptr, CLSCTX_SERVER, IID_IUnknown, &object),
            HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND));
  const std::string not_a_library = dir_ + "/text.so";
  // A file that exists but is not a library gives CO_E_DLLNOTFOUND, unlike a missing file.
  std::ofstream(not_a_library) << "not a library\n";
  registerServer(not_a_library);
  EXPECT_EQ(CoCreateInstance(CLSID_TestObject, nullptr, CLSCTX_SERVER, IID_IUnknown, &object),
            CO_E_DLLNOTFOUND);
  // A library without DllGetClassObject.
  registerServer(TEST_RESOURCES_PATH);
  EXPECT_EQ(CoCreateInstance(CLSID_TestObject, nullptr, CLSCTX_SERVER, IID_IUnknown, &object),
            CO_E_ERRORINDLL);
  EXPECT_EQ(object, nullptr);
}

TEST_F(Activation, FactoryIsReleasedAndUnusedLibraryIsFreed) {
  IUnknown* object = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_TestObject, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             reinterpret_cast<void**>(&object)),
            S_OK);
  ASSERT_TRUE(serverLoaded());
  void* handle = dlopen(TEST_SERVER_PATH, RTLD_NOW | RTLD_NOLOAD);
  auto locks = reinterpret_cast<LONG (*)()>(dlsym(handle, "TestServerLockCount"));
  ASSERT_NE(locks, nullptr);
  // Only the object holds the library: CoCreateInstance released the factory.
  EXPECT_EQ(locks(), 1);
  dlclose(handle);
  // Freeing unused libraries while the object lives keeps the server loaded; after the last
  // Release it is unloaded.
  CoFreeUnusedLibraries();
  EXPECT_TRUE(serverLoaded());
  object->Release();
  CoFreeUnusedLibraries();
  EXPECT_FALSE(serverLoaded());

  // Activation loads it again.
  CComPtr<IClassFactory> factory;
  // Getting the class object loads the library again; the factory's reference is dropped at the
  // end.
  ASSERT_EQ(CoGetClassObject(CLSID_TestObject, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             reinterpret_cast<void**>(&factory)),
            S_OK);
  EXPECT_TRUE(serverLoaded());
  factory.Release();
}

}  // namespace
