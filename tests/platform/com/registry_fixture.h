// A fixture that gives each test its own registry file in a fresh directory.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/com/com.h"

// Each test gets a new temporary directory. VELNOR_REGISTRY points at a file in a subdirectory
// that does not exist yet, so a test can check whether anything was written.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "velnor-com-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so pattern then holds the created directory.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    path_ = dir_ + "/sub/registry";  // the directory is created on first write
    setenv("VELNOR_REGISTRY", path_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("VELNOR_REGISTRY");
    std::filesystem::remove_all(dir_);
  }

  // Reads the whole file as bytes; a missing file reads as an empty string.
  std::string fileText() const {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Writes the default value (or `name`) of HKCR\<path>.
  static LONG setString(const std::string& path, const std::string& text,
                        const char* name = nullptr) {
    HKEY key;
    // Opens the key, or creates it and every missing key on the path. The size passed to
    // RegSetValueExA includes the terminator.
    LONG status = RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_WRITE,
                                  nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS)
      return status;
    status = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                            static_cast<DWORD>(text.size() + 1));
    RegCloseKey(key);
    return status;
  }

  // The string value, or "<missing>".
  static std::string getString(const std::string& path, const char* name = nullptr) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
      return "<missing>";
    char buffer[1024];
    DWORD bytes = sizeof buffer, type = 0;
    LONG status =
        RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS)
      return "<missing>";
    // bytes counts the terminator, which is dropped here. A value too large for the 1024-byte
    // buffer fails the query and reads as "<missing>".
    return std::string(buffer, bytes > 0 ? bytes - 1 : 0);
  }

  static bool keyExists(const std::string& path) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
      return false;
    RegCloseKey(key);
    return true;
  }

  std::string dir_;
  std::string path_;
};
