// The "%d" and "%x" scans of typed numbers, which tell text without digits
// apart (the plain decimal reading, where such text reads as 0, is
// readFieldNumber). Both skip leading blanks, take an optional sign and then
// digits up to the first other character; what follows is ignored. Values
// beyond the range of long saturate, so callers' range checks refuse them.
#pragma once

#include <optional>
#include <string_view>

namespace trellan {

// Decimal: nullopt when no digit follows the blanks and sign (the "%d" scan).
std::optional<long> scanDecimal(std::string_view text);
// Hexadecimal with an optional "0x" or "0X" after the sign: nullopt when no
// hexadecimal digit follows (the "%x" scan).
std::optional<long> scanHex(std::string_view text);

}  // namespace trellan
