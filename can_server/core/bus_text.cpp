/*
 * Reads text the way one "%d" would, saturating instead of wrapping, and finds the part of a bus
 * name after its first colon.
 */
#include "can_server/core/bus_text.h"

#include <cctype>
#include <climits>
#include <cstring>

bool readDecimal(const char*& text, int* value) {
  const char* p = text;
  while (std::isspace(static_cast<unsigned char>(*p)))
    ++p;
  bool negative = false;
  if (*p == '+' || *p == '-')
    negative = (*p++ == '-');
  // A sign without a digit after it fails and leaves text unmoved.
  if (!std::isdigit(static_cast<unsigned char>(*p)))
    return false;
  long long magnitude = 0;
  while (std::isdigit(static_cast<unsigned char>(*p))) {
    // Accumulation stops once past INT_MAX + 1, so long digit runs cannot overflow long long but
    // are still consumed.
    if (magnitude <= static_cast<long long>(INT_MAX) + 1)
      magnitude = magnitude * 10 + (*p - '0');
    ++p;
  }
  // "-2147483648" lands exactly on INT_MIN, while "99999999999" clamps to INT_MAX.
  long long signed_value = negative ? -magnitude : magnitude;
  if (signed_value > INT_MAX)
    signed_value = INT_MAX;
  if (signed_value < INT_MIN)
    signed_value = INT_MIN;
  *value = static_cast<int>(signed_value);
  text = p;
  return true;
}

const char* textAfterColon(const char* name_bus) {
  const char* colon = std::strchr(name_bus, ':');
  return colon == nullptr ? nullptr : colon + 1;
}
