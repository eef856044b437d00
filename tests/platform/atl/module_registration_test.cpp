// CComModule's registration: the REGISTRY script of the module with
// %MODULE% as the module's own path, the module's type library, and the
// refusal of a module path of MAX_PATH characters or more.
#include "platform/atl/atl.h"
#include "tests/platform/atl/registry_fixture.h"
#include "tests/platform/atl/test_objects.h"

#include <dlfcn.h>

#include <filesystem>

extern "C" HMODULE atlTestLibraryInstance();

namespace {

constexpr char kClsid[] = "CLSID\\{6A3C1B2E-0F4D-4C7A-9E51-2B8D7F60A104}";
constexpr char kTypeLib[] = "TypeLib\\{6A3C1B2E-0F4D-4C7A-9E51-2B8D7F60A1F0}";

class CRegisteredServer : public CTestServer {
 public:
  DECLARE_REGISTRY_RESOURCEID(101)
};

BEGIN_OBJECT_MAP(RegistrationMap)
OBJECT_ENTRY(CLSID_TestServer, CRegisteredServer)
END_OBJECT_MAP()

// A second class whose registration fails after the first one's script ran.
class CRefusedServer : public CTestServer {
 public:
  static HRESULT UpdateRegistry(BOOL) { return E_ACCESSDENIED; }
};
const CLSID CLSID_RefusedServer = {
    0x6A3C1B2E, 0x0F4D, 0x4C7A, {0x9E, 0x51, 0x2B, 0x8D, 0x7F, 0x60, 0xA1, 0x05}};

BEGIN_OBJECT_MAP(RefusingMap)
OBJECT_ENTRY(CLSID_TestServer, CRegisteredServer)
OBJECT_ENTRY(CLSID_RefusedServer, CRefusedServer)
END_OBJECT_MAP()

std::string PathOf(HMODULE module) {
  char path[4096];
  DWORD length = GetModuleFileNameA(module, path, sizeof(path));
  return std::string(path, length);
}

class ModuleRegistrationTest : public RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    instance_ = atlTestLibraryInstance();
    ASSERT_NE(instance_, nullptr);
    _pAtlModule->Init(RegistrationMap, instance_);
  }
  void TearDown() override {
    _pAtlModule->Term();
    _pAtlModule->Init(nullptr, nullptr);
    RegistryTest::TearDown();
  }
  HMODULE instance_ = nullptr;
};

TEST_F(ModuleRegistrationTest, UpdateRegistryFromResource_WritesTheModulePath) {
  ASSERT_EQ(_pAtlModule->UpdateRegistryFromResource(101, TRUE), S_OK);
  EXPECT_EQ(Value(std::string(kClsid) + "\\InprocServer32"), PathOf(instance_));
  EXPECT_EQ(Value(std::string(kClsid) + "\\InprocServer32", "ThreadingModel"), "Free");
  EXPECT_EQ(Value("AtlTest.Module\\CLSID"), "{6A3C1B2E-0F4D-4C7A-9E51-2B8D7F60A104}");

  ASSERT_EQ(_pAtlModule->UpdateRegistryFromResource(101, FALSE), S_OK);
  EXPECT_FALSE(KeyExists(kClsid));
  EXPECT_FALSE(KeyExists("AtlTest.Module"));
  EXPECT_TRUE(KeyExists("CLSID"));

  EXPECT_TRUE(FAILED(_pAtlModule->UpdateRegistryFromResource(102, TRUE)));
}

TEST_F(ModuleRegistrationTest, RegisterServer_WithTypeLibraryAndBack) {
  ASSERT_EQ(_pAtlModule->RegisterServer(TRUE), S_OK);
  EXPECT_TRUE(KeyExists(kClsid));
  EXPECT_EQ(Value(std::string(kTypeLib) + "\\1.0\\0\\win32"), PathOf(instance_));

  ASSERT_EQ(_pAtlModule->UnregisterServer(TRUE), S_OK);
  EXPECT_FALSE(KeyExists(kClsid));
  EXPECT_FALSE(KeyExists(kTypeLib));

  // Without the type library flag its keys stay as they are.
  ASSERT_EQ(_pAtlModule->RegisterServer(FALSE), S_OK);
  EXPECT_FALSE(KeyExists(kTypeLib));
  ASSERT_EQ(_pAtlModule->RegisterTypeLib(), S_OK);
  ASSERT_EQ(_pAtlModule->UnregisterServer(FALSE), S_OK);
  EXPECT_TRUE(KeyExists(kTypeLib));
  EXPECT_EQ(_pAtlModule->UnRegisterTypeLib(), S_OK);
  EXPECT_FALSE(KeyExists(kTypeLib));
}

// The scripts and the type library are one change of the registry.
TEST_F(ModuleRegistrationTest, RegisterServer_ThatFailsPartWayWritesNothing) {
  _pAtlModule->Init(RefusingMap, instance_);
  EXPECT_EQ(_pAtlModule->RegisterServer(TRUE), E_ACCESSDENIED);
  EXPECT_EQ(FileBytes(), "");

  // Unregistering keeps what it removed before the failure.
  _pAtlModule->Init(RegistrationMap, instance_);
  ASSERT_EQ(_pAtlModule->RegisterServer(TRUE), S_OK);
  _pAtlModule->Init(RefusingMap, instance_);
  EXPECT_EQ(_pAtlModule->UnregisterServer(TRUE), E_ACCESSDENIED);
  EXPECT_FALSE(KeyExists(kClsid));
  EXPECT_TRUE(KeyExists(kTypeLib)) << "the run ended before the type library";
}

// A copy of the library loaded from a path of more than MAX_PATH characters
// cannot be registered, and nothing is written.
TEST_F(ModuleRegistrationTest, LongModulePath_IsRefused) {
  std::filesystem::path dir(dir_);
  while (dir.string().size() < MAX_PATH)
    dir /= std::string(40, 'd');
  std::filesystem::create_directories(dir);
  std::filesystem::path copy = dir / "libatl_long.so";
  std::filesystem::copy_file(ATL_LONG_LIBRARY, copy);
  ASSERT_GE(copy.string().size(), static_cast<std::size_t>(MAX_PATH));

  void* handle = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  auto instance_of = reinterpret_cast<HMODULE (*)()>(dlsym(handle, "atlTestLibraryInstance"));
  ASSERT_NE(instance_of, nullptr);
  HMODULE long_instance = instance_of();
  ASSERT_NE(long_instance, instance_);
  _pAtlModule->Init(RegistrationMap, long_instance);

  char path[MAX_PATH];
  EXPECT_EQ(_pAtlModule->GetModulePath(path, sizeof(path)), E_PATH_TOO_LONG);
  EXPECT_EQ(_pAtlModule->UpdateRegistryFromResource(101, TRUE), E_PATH_TOO_LONG);
  EXPECT_EQ(_pAtlModule->RegisterServer(TRUE), E_PATH_TOO_LONG);
  EXPECT_EQ(_pAtlModule->RegisterTypeLib(), E_PATH_TOO_LONG);
  EXPECT_EQ(FileBytes(), "");

  _pAtlModule->Init(RegistrationMap, instance_);
  dlclose(handle);
}

}  // namespace
