// A registry of its own for each test (VELNOR_REGISTRY in a temp dir) and
// small readers for the assertions.
#pragma once

#include "platform/com/com.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // True when HKCR\path exists.
  static bool KeyExists(const std::string& path);
  // The string value (name null: default) of HKCR\path, if present.
  static std::optional<std::string> Value(const std::string& path, const char* name = nullptr);
  static std::optional<DWORD> Number(const std::string& path, const char* name);
  // Creates HKCR\path (and its parents) with an optional default value.
  static void MakeKey(const std::string& path, const char* value = nullptr);
  // The registry file's bytes ("" when there is none).
  std::string FileBytes() const;

  std::string dir_;
  std::string file_;
};
