// Reading hexadecimal digits, for every parser of the tree: the console
// tool's number input, GUID text and the registry file's escapes.
#pragma once

namespace velnor {

// The value of the hex digit c (either case), or -1 when c is none; c may be
// a char or a stream's int, whose end (-1) is no digit either.
constexpr int hexDigitValue(int c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

}  // namespace velnor
