/*
 * Implements both scans with one routine. It builds an unsigned magnitude, capped at LONG_MAX + 1,
 * and applies the sign at the end. The base decides which characters count as digits and whether a
 * "0x" prefix is skipped; for example, "-0x1F" reads as -31.
 */
#include "gui_tool/common/number_scan.h"

#include <climits>
#include <cstddef>

namespace trellan {
namespace {

int digitValue(char c, int base) {
  int value = -1;
  if (c >= '0' && c <= '9') {
    value = c - '0';
  } else if (c >= 'a' && c <= 'f') {
    value = c - 'a' + 10;
  } else if (c >= 'A' && c <= 'F') {
    value = c - 'A' + 10;
  }
  // A letter beyond the base, such as 'a' in base 10, is not a digit and ends the number.
  return value < base ? value : -1;
}

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::optional<long> scan(std::string_view text, int base) {
  std::size_t i = 0;
  while (i < text.size() && isBlank(text[i])) {
    ++i;
  }
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // "0x" counts as a prefix only when a hexadecimal digit follows it;
  // otherwise the "0" alone is the number.
  if (base == 16 && i + 2 < text.size() && text[i] == '0' &&
      (text[i + 1] == 'x' || text[i + 1] == 'X') && digitValue(text[i + 2], 16) >= 0) {
    i += 2;
  }
  unsigned long long magnitude = 0;
  bool any = false;
  // One past LONG_MAX, so that a negative number can reach LONG_MIN exactly.
  const unsigned long long limit = static_cast<unsigned long long>(LONG_MAX) + 1;
  for (; i < text.size(); ++i) {
    const int d = digitValue(text[i], base);
    if (d < 0) {
      break;
    }
    any = true;
    const auto digit = static_cast<unsigned long long>(d);
    // The test comes before the multiply, so the unsigned arithmetic never wraps; once the
    // magnitude is capped at limit, later digits keep it there.
    magnitude = magnitude > (limit - digit) / static_cast<unsigned>(base)
                    ? limit
                    : magnitude * static_cast<unsigned>(base) + digit;
  }
  // Text with no digit at all, such as "", "-" or "+x", gives nullopt, unlike readFieldNumber's 0.
  if (!any) {
    return std::nullopt;
  }
  if (negative) {
    return magnitude >= limit ? LONG_MIN : -static_cast<long>(magnitude);
  }
  return magnitude >= limit ? LONG_MAX : static_cast<long>(magnitude);
}

}  // namespace

std::optional<long> scanDecimal(std::string_view text) {
  return scan(text, 10);
}

std::optional<long> scanHex(std::string_view text) {
  return scan(text, 16);
}

}  // namespace trellan
