// The calibration file (.dcc, also read from .csv): the 24 texts of the
// calibration grid as comma-separated text. Pure logic: the dialog reads and
// writes the bytes; these functions turn fields into file text and file text
// into field changes.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "gui_tool/board/daxo_ranges.h"

// The grid's texts by RangeCode and row (index 0 is row #1).
using CalibrationTexts = std::array<std::array<std::string, kConstantsPerRange>, kRangeCount>;

// What loading a file does to the grid: the new whole text of every field
// that a cell reached; fields left empty here keep their text.
using CalibrationUpdate =
    std::array<std::array<std::optional<std::string>, kConstantsPerRange>, kRangeCount>;

// The header and dash rows as written.
inline constexpr std::string_view kCalibrationHeader = "Gain Register,25mV,55mV,100mV,1V,2.5V,5V";
inline constexpr std::string_view kCalibrationDashes = "-------------,----,----,-----,--,----,--";

// The file's six lines, each ending in CR LF. Every field is cut to its first
// 9 characters, then stripped of leading and trailing line feeds, tabs and
// blanks; nothing else is changed (a comma goes out as it is).
std::string formatCalibrationFile(const CalibrationTexts& fields);

// Reads a file's bytes as the tool's reader takes them (a UTF-8 byte-order
// mark at the start is passed over, LF and CR LF end a line, one read takes
// at most 99 characters, a cell at most 11, four data rows, six value
// columns). Lines before the one that begins with "Gain Register" are
// ignored; its cells 1 to 6 name the ranges of their columns. Nothing when
// the bytes hold no such line. Whatever lies beyond the format's limits (a
// fifth row, an unnamed column, the rest of an overlong cell) is dropped:
// only the 24 fields can change.
std::optional<CalibrationUpdate> parseCalibrationFile(std::string_view bytes);

// The range that a header cell names: "Range " and a number 0..5 (read as
// atoi reads it), or a number and the unit word read as "%f%s" reads them:
// 100, 55 or 25 with "mV", 1, 5 or 2.5 with "V". Nothing for anything else.
std::optional<RangeCode> rangeOfHeaderCell(std::string_view cell);
