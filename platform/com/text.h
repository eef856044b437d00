// Small text helpers shared inside velnor_com: UTF-16 <-> UTF-8 and ASCII
// case folding for registry and resource names.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/win32/win32.h"

namespace velnor::com {

// Strict conversions: invalid input gives nullopt.
std::optional<std::string> toUtf8(const WCHAR* text);
std::u16string toUtf16(std::string_view text);

std::string foldCase(std::string_view text);
bool equalsFolded(std::string_view a, std::string_view b);

}  // namespace velnor::com
