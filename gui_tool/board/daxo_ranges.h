// The DAXO board's six ADC input ranges and where each one lives: its
// constants object, its erase object, its check box and the four fields of
// the calibration grid. Shared by the configuration dialog, the calibration
// dialog and the calibration file.
#pragma once

#include <array>
#include <cstdint>

// The board's number of an ADC input range: 0 = 100 mV, 1 = 55 mV, 2 = 25 mV,
// 3 = 1 V, 4 = 5 V, 5 = 2.5 V.
using RangeCode = int;

constexpr int kRangeCount = 6;
constexpr int kConstantsPerRange = 4;

// Range codes of the grid's columns from left to right (25mV, 55mV, 100mV,
// 1V, 2.5V, 5V); the constants objects ascend in this order.
constexpr std::array<RangeCode, kRangeCount> kColumnRanges = {2, 1, 0, 3, 5, 4};

// Object holding the four constants of a range (sub-index 1..4).
constexpr std::uint16_t calibrationObjectOf(RangeCode code) {
  constexpr std::uint16_t objects[kRangeCount] = {0x2B02, 0x2B01, 0x2B00, 0x2B03, 0x2B05, 0x2B04};
  return objects[code];
}

// Object whose write erases the four constants of a range.
constexpr std::uint16_t eraseObjectOf(RangeCode code) {
  return static_cast<std::uint16_t>(calibrationObjectOf(code) + 0x100);
}

// Check box of a range in the calibration dialog.
constexpr int rangeBoxOf(RangeCode code) {
  constexpr int boxes[kRangeCount] = {1042, 1041, 1040, 1043, 1045, 1044};
  return boxes[code];
}

// Field of constant n (1..4, the grid's row #n) of a range.
constexpr int calibrationFieldOf(RangeCode code, int n) {
  constexpr int fields[kRangeCount][kConstantsPerRange] = {
      {1057, 1063, 1069, 1075}, {1056, 1062, 1068, 1074}, {1052, 1061, 1067, 1073},
      {1058, 1064, 1070, 1076}, {1060, 1066, 1072, 1078}, {1059, 1065, 1071, 1077},
  };
  return fields[code][n - 1];
}
