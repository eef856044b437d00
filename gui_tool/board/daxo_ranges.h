// The DAXO board's six ADC input ranges and where each one lives: its
// constants object, its erase object, its check box and the four fields of
// the calibration grid. Shared by the configuration dialog, the calibration
// dialog and the calibration file.
#pragma once

#include <array>
#include <cstdint>

#include "canopen/daxo_objects.h"
#include "gui_tool/resources/resource_ids.h"

// The board's number of an ADC input range: 0 = 100 mV, 1 = 55 mV, 2 = 25 mV,
// 3 = 1 V, 4 = 5 V, 5 = 2.5 V.
using RangeCode = int;

constexpr int kRangeCount = 6;
constexpr int kConstantsPerRange = 4;

// Range codes of the grid's columns from left to right (25mV, 55mV, 100mV,
// 1V, 2.5V, 5V); the constants objects ascend in this order.
constexpr std::array<RangeCode, kRangeCount> kColumnRanges = {2, 1, 0, 3, 5, 4};

// The grid column that shows a range.
constexpr int columnOf(RangeCode code) {
  for (int column = 0; column < kRangeCount; ++column) {
    if (kColumnRanges[column] == code) {
      return column;
    }
  }
  return 0;
}

// Object holding the four constants of a range (sub-index 1..4).
constexpr std::uint16_t calibrationObjectOf(RangeCode code) {
  return static_cast<std::uint16_t>(velnor::daxo_od::kCalibrationIndex + columnOf(code));
}

// Object whose write erases the four constants of a range.
constexpr std::uint16_t eraseObjectOf(RangeCode code) {
  return static_cast<std::uint16_t>(velnor::daxo_od::kEraseIndex + columnOf(code));
}

// Check box of a range in the calibration dialog.
constexpr int rangeBoxOf(RangeCode code) {
  return trellan::IDC_RANGE_BOXES[columnOf(code)];
}

// Field of constant n (1..4, the grid's row #n) of a range.
constexpr int calibrationFieldOf(RangeCode code, int n) {
  return trellan::IDC_CALIBRATION_FIELDS[n - 1][columnOf(code)];
}
