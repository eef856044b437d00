// The "%d" and "%x" scans of typed numbers.
#include "gui_tool/common/number_scan.h"

#include <gtest/gtest.h>

#include <climits>

namespace trellan {
namespace {

// Each row gives a typed text and the expected results of the decimal and the hex scan; nullopt
// means that scan finds no number at all.
struct ScanCase {
  const char* text;
  std::optional<long> decimal;
  std::optional<long> hex;
};

TEST(NumberScan, Table) {
  // The rows show that a scan skips leading blanks and stops at the first character that does not
  // fit, that "0x" reads as 0 in decimal and as a prefix in hex, and that overflow is clamped to
  // LONG_MAX or LONG_MIN.
  const ScanCase cases[] = {
      {"26", 26, 0x26},
      {"  26abc", 26, 0x26abc},
      {"-3", -3, -3},
      {"+7", 7, 7},
      {"1A", 1, 0x1A},
      {"0x1A", 0, 0x1A},
      {"0X7f", 0, 0x7F},
      {"0x", 0, 0},
      {"0xg", 0, 0},
      {"abc", std::nullopt, 0xABC},
      {"xyz", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"-", std::nullopt, std::nullopt},
      {"99999999999999999999999", LONG_MAX, LONG_MAX},
      {"-99999999999999999999999", LONG_MIN, LONG_MIN},
  };
  for (const ScanCase& c : cases) {
    EXPECT_EQ(scanDecimal(c.text), c.decimal) << '"' << c.text << '"';
    EXPECT_EQ(scanHex(c.text), c.hex) << '"' << c.text << '"';
  }
}

}  // namespace
}  // namespace trellan
