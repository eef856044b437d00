/*
 * Parses a typed decimal number in one pass with no failure case: anything that cannot be read
 * simply adds nothing.
 */
#include "gui_tool/common/field_number.h"

namespace {

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Digits beyond this only keep the value saturated, far outside 32 bits.
constexpr std::int64_t kSaturated = 1'000'000'000'000LL;

}  // namespace

std::int64_t readFieldNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && isSpace(text[i])) {
    ++i;
  }
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  std::int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // The clamp keeps value * 10 from overflowing 64 bits; for example, "99999999999999" reads as
    // 1000000000000.
    if (value > kSaturated) {
      value = kSaturated;
    }
  }
  // A sign with no digits after it, such as "-", reads as 0.
  return negative ? -value : value;
}
