/*
 * SetUp makes a fresh temporary directory and points VELNOR_REGISTRY at a registry file inside it.
 * TearDown unsets the variable and deletes the directory, so each test starts with no registry
 * file. The readers open keys under HKEY_CLASSES_ROOT, close each key before returning, and turn a
 * missing key, a missing value or a value of another type into false or an empty optional. MakeKey
 * builds test keys, and FileBytes returns the raw file so tests can prove that a failed run wrote
 * nothing.
 */
#include "tests/platform/atl/registry_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

void RegistryTest::SetUp() {
  // mkdtemp replaces the XXXXXX in place, which needs the writable buffer that data() gives.
  std::string pattern = (std::filesystem::temp_directory_path() / "atl-registry-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  dir_ = pattern;
  file_ = dir_ + "/registry";
  // Overwrite is 1, so a value left by another process or test is replaced.
  setenv("VELNOR_REGISTRY", file_.c_str(), 1);
}

void RegistryTest::TearDown() {
  unsetenv("VELNOR_REGISTRY");
  // The error_code form keeps a failed removal from throwing during teardown.
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

bool RegistryTest::KeyExists(const std::string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return false;
  RegCloseKey(key);
  return true;
}

// Reads into a 1024-byte buffer. A longer value makes the query fail, and it is then reported as
// absent.
std::optional<std::string> RegistryTest::Value(const std::string& path, const char* name) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return std::nullopt;
  char buffer[1024];
  DWORD bytes = sizeof(buffer);
  DWORD type = 0;
  LSTATUS status =
      RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes);
  RegCloseKey(key);
  // Only REG_SZ counts, so a DWORD stored under the same name yields nullopt.
  if (status != ERROR_SUCCESS || type != REG_SZ)
    return std::nullopt;
  // One trailing NUL is dropped: "Free" stored as 5 bytes returns 4 characters.
  return std::string(buffer, bytes > 0 && buffer[bytes - 1] == '\0' ? bytes - 1 : bytes);
}

std::optional<DWORD> RegistryTest::Number(const std::string& path, const char* name) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return std::nullopt;
  DWORD value = 0;
  DWORD bytes = sizeof(value);
  DWORD type = 0;
  LSTATUS status =
      RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &bytes);
  RegCloseKey(key);
  // Only REG_DWORD counts, so a string value yields nullopt.
  if (status != ERROR_SUCCESS || type != REG_DWORD)
    return std::nullopt;
  return value;
}

void RegistryTest::MakeKey(const std::string& path, const char* value) {
  HKEY key = nullptr;
  // RegCreateKeyExA creates any missing parent keys, and ASSERT stops the test if that fails.
  ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  // With a null value only the key is made, with no default value. The stored size includes the
  // terminating NUL.
  if (value != nullptr) {
    EXPECT_EQ(RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                             static_cast<DWORD>(std::string(value).size() + 1)),
              ERROR_SUCCESS);
  }
  RegCloseKey(key);
}

std::string RegistryTest::FileBytes() const {
  // When the file does not exist nothing is streamed, and the result is "".
  std::ifstream in(file_, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}
