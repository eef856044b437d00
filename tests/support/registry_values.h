// Reading and writing string values under HKEY_CLASSES_ROOT, for tests that
// check what a registration wrote or plant entries of their own.
#pragma once

#include <optional>
#include <string>

#include "platform/com/com.h"

namespace velnor_test {

// The string value `name` (the default value when null) of HKCR\<key>;
// nothing when the key or the value is missing or not a string.
std::optional<std::string> registryString(const std::string& key, const char* name = nullptr);
bool registryKeyExists(const std::string& key);
// Creates HKCR\<key> if needed and writes the value; the registry's status.
LONG setRegistryString(const std::string& key, const std::string& text, const char* name = nullptr);

}  // namespace velnor_test
