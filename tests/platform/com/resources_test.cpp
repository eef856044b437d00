// Resources embedded in modules, found per module.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/com/com.h"

namespace {

std::string fileContent(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string resourceText(HMODULE module, LPCSTR name, LPCSTR type) {
  HRSRC resource = FindResourceA(module, name, type);
  if (resource == nullptr)
    return "<none>";
  const char* data = static_cast<const char*>(LockResource(LoadResource(module, resource)));
  return std::string(data, SizeofResource(module, resource));
}

HMODULE moduleOf(void* handle, const char* symbol) {
  // The address of a symbol inside a library maps to that library's module handle.
  return velnorModuleFromAddress(dlsym(handle, symbol));
}

TEST(Resources, EachModuleFindsItsOwn) {
  void* server = dlopen(TEST_SERVER_PATH, RTLD_NOW | RTLD_LOCAL);
  void* other = dlopen(TEST_RESOURCES_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(server, nullptr);
  ASSERT_NE(other, nullptr);
  HMODULE server_module = moduleOf(server, "DllGetClassObject");
  HMODULE other_module = moduleOf(other, "TestResourcesMarker");
  // The two libraries must be separate modules.
  ASSERT_NE(server_module, other_module);

  // The server library embeds file A, and the resources library and the program embed file B.
  const std::string a = fileContent(REGISTRY_A_PATH), b = fileContent(REGISTRY_B_PATH);
  EXPECT_EQ(resourceText(server_module, MAKEINTRESOURCEA(101), "REGISTRY"), a);
  EXPECT_EQ(resourceText(other_module, MAKEINTRESOURCEA(101), "REGISTRY"), b);
  // The program carries one too; null names the program.
  EXPECT_EQ(resourceText(nullptr, MAKEINTRESOURCEA(101), "REGISTRY"), b);
  // Names and types: "#101" is 101, types ignore case.
  EXPECT_EQ(resourceText(server_module, "#101", "registry"), a);
  EXPECT_EQ(resourceText(server_module, MAKEINTRESOURCEA(1), "TYPELIB"),
            fileContent(SAMPLE_TLB_PATH));

  EXPECT_EQ(FindResourceA(other_module, MAKEINTRESOURCEA(1), "TYPELIB"), nullptr);
  // GetLastError tells a missing type apart from a missing name in a type that exists.
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);
  EXPECT_EQ(FindResourceA(server_module, MAKEINTRESOURCEA(102), "REGISTRY"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);

  // Unloading a library takes its resources away.
  HRSRC stale = FindResourceA(other_module, MAKEINTRESOURCEA(101), "REGISTRY");
  ASSERT_NE(stale, nullptr);
  dlclose(other);
  // dlclose may leave the library loaded. RTLD_NOLOAD returns null only if it is really gone, so
  // the checks run only then, and the stale handle then reports size 0.
  if (dlopen(TEST_RESOURCES_PATH, RTLD_NOW | RTLD_NOLOAD) == nullptr) {
    EXPECT_EQ(FindResourceA(other_module, MAKEINTRESOURCEA(101), "REGISTRY"), nullptr);
    EXPECT_EQ(SizeofResource(other_module, stale), 0u);
  }
  dlclose(server);
}

}  // namespace
