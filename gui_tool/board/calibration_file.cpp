#include "gui_tool/board/calibration_file.h"

#include <charconv>
#include <vector>

#include "gui_tool/common/field_number.h"

namespace {

constexpr std::size_t kReadChars = 99;  // one read: a 100-byte buffer, its terminator included
constexpr std::size_t kCellChars = 11;  // a cell as read, a line's final line feed counted
constexpr std::size_t kSavedChars = 9;  // what a field gives to its cell when saved
constexpr int kValueColumns = kRangeCount;
constexpr std::string_view kTrimmed = "\n\t ";
// What a spreadsheet's "CSV UTF-8" puts before the text: no part of it.
constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(kTrimmed);
  if (first == std::string_view::npos) {
    return {};
  }
  const auto last = text.find_last_not_of(kTrimmed);
  return text.substr(first, last - first + 1);
}

// Text mode: CR LF reads as LF; a lone CR stays.
std::string toTextMode(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
      continue;
    }
    out.push_back(bytes[i]);
  }
  return out;
}

// The lines as successive reads take them: up to and including a line feed,
// at most kReadChars characters each; the rest of a longer line comes as the
// next line. A line's text ends at a zero byte, as a C string does.
std::vector<std::string_view> readLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t length = std::min(text.size(), kReadChars);
    if (const auto feed = text.substr(0, length).find('\n'); feed != std::string_view::npos) {
      length = feed + 1;
    }
    std::string_view line = text.substr(0, length);
    line = line.substr(0, line.find('\0'));
    lines.push_back(line);
    text.remove_prefix(length);
  }
  return lines;
}

// Cells separated by commas, each cut to what the reader holds.
std::vector<std::string_view> splitCells(std::string_view line) {
  std::vector<std::string_view> cells;
  while (true) {
    const auto comma = line.find(',');
    cells.push_back(line.substr(0, std::min(comma, kCellChars)));
    if (comma == std::string_view::npos) {
      return cells;
    }
    line.remove_prefix(comma + 1);
  }
}

// "%f" then "%s": a single-precision number after optional white space, then
// the unit word, the run of characters after further white space up to the
// next white space.
bool readNumberAndUnit(std::string_view cell, float& number, std::string_view& unit) {
  std::size_t i = 0;
  while (i < cell.size() && isSpace(cell[i])) {
    ++i;
  }
  bool negative = false;
  if (i < cell.size() && (cell[i] == '+' || cell[i] == '-')) {
    negative = cell[i] == '-';
    ++i;
  }
  if (i >= cell.size() || cell[i] == '+' || cell[i] == '-') {
    return false;
  }
  const char* begin = cell.data() + i;
  const char* end = cell.data() + cell.size();
  const auto [stop, error] = std::from_chars(begin, end, number);
  if (error != std::errc() && error != std::errc::result_out_of_range) {
    return false;
  }
  if (negative) {
    number = -number;
  }
  i = static_cast<std::size_t>(stop - cell.data());
  while (i < cell.size() && isSpace(cell[i])) {
    ++i;
  }
  std::size_t j = i;
  while (j < cell.size() && !isSpace(cell[j])) {
    ++j;
  }
  unit = cell.substr(i, j - i);
  return !unit.empty();
}

}  // namespace

std::optional<RangeCode> rangeOfHeaderCell(std::string_view cell) {
  if (cell.starts_with("Range ")) {
    const std::int64_t code = readFieldNumber(cell.substr(6));
    if (code >= 0 && code < kRangeCount) {
      return static_cast<RangeCode>(code);
    }
    return std::nullopt;
  }
  float number = 0;
  std::string_view unit;
  if (!readNumberAndUnit(cell, number, unit)) {
    return std::nullopt;
  }
  struct Form {
    float number;
    std::string_view unit;
    RangeCode code;
  };
  constexpr Form forms[] = {{100.0F, "mV", 0}, {55.0F, "mV", 1}, {25.0F, "mV", 2},
                            {1.0F, "V", 3},    {5.0F, "V", 4},   {2.5F, "V", 5}};
  for (const Form& form : forms) {
    if (number == form.number && unit == form.unit) {
      return form.code;
    }
  }
  return std::nullopt;
}

std::string formatCalibrationFile(const CalibrationTexts& fields) {
  std::string out;
  out.append(kCalibrationHeader).append("\r\n");
  out.append(kCalibrationDashes).append("\r\n");
  for (int n = 1; n <= kConstantsPerRange; ++n) {
    out.append("#").append(std::to_string(n));
    for (const RangeCode code : kColumnRanges) {
      const std::string_view text = fields[code][n - 1];
      out.append(",").append(trim(text.substr(0, kSavedChars)));
    }
    out.append("\r\n");
  }
  return out;
}

std::optional<CalibrationUpdate> parseCalibrationFile(std::string_view bytes) {
  if (bytes.starts_with(kUtf8ByteOrderMark)) {
    bytes.remove_prefix(kUtf8ByteOrderMark.size());
  }
  const std::string text = toTextMode(bytes);
  const std::vector<std::string_view> lines = readLines(text);
  auto line = lines.begin();
  while (line != lines.end() && !line->starts_with("Gain Register")) {
    ++line;
  }
  if (line == lines.end()) {
    return std::nullopt;
  }
  std::array<std::optional<RangeCode>, kValueColumns + 1> columnRange{};
  const std::vector<std::string_view> header = splitCells(*line);
  for (std::size_t c = 1; c < header.size() && c <= kValueColumns; ++c) {
    columnRange[c] = rangeOfHeaderCell(header[c]);
  }

  CalibrationUpdate update{};
  int row = 0;
  for (++line; line != lines.end(); ++line) {
    if (line->starts_with("--")) {
      continue;
    }
    if (row < kConstantsPerRange) {
      const std::vector<std::string_view> cells = splitCells(*line);
      for (std::size_t c = 1; c < cells.size() && c <= kValueColumns; ++c) {
        if (columnRange[c]) {
          update[*columnRange[c]][row] = std::string(trim(cells[c]));
        }
      }
    }
    ++row;
  }
  return update;
}
