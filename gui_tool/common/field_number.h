// Numbers typed into the board dialogs' fields, read the way the C library's
// atoi reads them: leading white space skipped, an optional sign, then
// decimal digits up to the first other character; text that does not start
// with a digit reads as 0. Unlike atoi, a number too large for 32 bits does
// not wrap: it reads as a value beyond the 32-bit range, so callers can
// refuse it.
#pragma once

#include <cstdint>
#include <string_view>

std::int64_t readFieldNumber(std::string_view text);

// True when the value fits a signed 32-bit number.
constexpr bool fitsInt32(std::int64_t value) {
  return value >= -2147483648LL && value <= 2147483647LL;
}
