// libFuzzer target for the calibration file reader. Any bytes either hold no
// header or give changes for the 24 fields only, each a text that a cell can
// hold (at most 11 characters, no comma, no line feed, trimmed); those texts,
// written and read again, come back cut to 9 characters and trimmed.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "gui_tool/board/calibration_file.h"

namespace {

bool trimmed(std::string_view text) {
  constexpr std::string_view edges = "\n\t ";
  return text.empty() || (edges.find(text.front()) == std::string_view::npos &&
                          edges.find(text.back()) == std::string_view::npos);
}

void check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto update = parseCalibrationFile(bytes);
  if (!update) {
    return 0;
  }
  CalibrationTexts grid;
  for (int code = 0; code < kRangeCount; ++code) {
    for (int row = 0; row < kConstantsPerRange; ++row) {
      if (const auto& text = (*update)[code][row]) {
        check(text->size() <= 11 && text->find_first_of(",\n") == std::string::npos &&
              text->find('\0') == std::string::npos && trimmed(*text));
        grid[code][row] = *text;
      }
    }
  }
  const auto again = parseCalibrationFile(formatCalibrationFile(grid));
  check(again.has_value());
  for (int code = 0; code < kRangeCount; ++code) {
    for (int row = 0; row < kConstantsPerRange; ++row) {
      std::string expected = grid[code][row].substr(0, 9);
      expected.erase(expected.find_last_not_of("\n\t ") + 1);
      check((*again)[code][row] == expected);
    }
  }
  return 0;
}
