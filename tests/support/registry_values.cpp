/*
 * Thin wrappers over the ANSI registry calls. Each one opens a key under HKEY_CLASSES_ROOT, does
 * one read or write, and closes the key before it returns.
 */
#include "tests/support/registry_values.h"

namespace velnor_test {

std::optional<std::string> registryString(const std::string& key, const char* name) {
  HKEY h = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS)
    return std::nullopt;
  // A value longer than 1024 bytes makes the query fail, and the function then gives nothing.
  char data[1024];
  DWORD bytes = sizeof data;
  DWORD type = 0;
  const LSTATUS status =
      RegQueryValueExA(h, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &bytes);
  RegCloseKey(h);
  if (status != ERROR_SUCCESS || type != REG_SZ)
    return std::nullopt;
  // A stored terminating null is dropped: "abc" stored with its null has 4 bytes and gives a
  // 3-character string.
  return std::string(data, bytes > 0 && data[bytes - 1] == '\0' ? bytes - 1 : bytes);
}

bool registryKeyExists(const std::string& key) {
  HKEY h = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS)
    return false;
  RegCloseKey(h);
  return true;
}

LONG setRegistryString(const std::string& key, const std::string& text, const char* name) {
  HKEY h = nullptr;
  LONG status = RegCreateKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                                &h, nullptr);
  if (status != ERROR_SUCCESS)
    return status;
  // The size counts the terminating null, as REG_SZ values carry it.
  status = RegSetValueExA(h, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>(text.size() + 1));
  RegCloseKey(h);
  return status;
}

}  // namespace velnor_test
