// The calibration file's writer and reader: the header forms, the row rules
// and what the reader does beyond the format's limits.
#include "gui_tool/board/calibration_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Every field starts with a text of its own, so a test sees which ones a
// load changed.
CalibrationTexts startingGrid() {
  CalibrationTexts grid;
  for (int code = 0; code < kRangeCount; ++code) {
    for (int row = 0; row < kConstantsPerRange; ++row) {
      // E.g. code 2, row 1 starts as "old21"; each field's text is distinct, so the comparison
      // shows exactly which fields a load touched.
      grid[code][row] = "old" + std::to_string(code) + std::to_string(row);
    }
  }
  return grid;
}

// Only fields the update holds a value for are copied; an empty optional leaves the old text,
// which tells "not loaded" apart from "loaded as empty".
void apply(const CalibrationUpdate& update, CalibrationTexts& grid) {
  for (int code = 0; code < kRangeCount; ++code) {
    for (int row = 0; row < kConstantsPerRange; ++row) {
      if (update[code][row]) {
        grid[code][row] = *update[code][row];
      }
    }
  }
}

struct Change {
  RangeCode code;
  int row;  // 0 = #1
  std::string text;
};

// As the cases show, its columns map to range codes 2, 1, 0, 3, 5, 4 from left to right.
constexpr const char* kWrittenHead =
    "Gain Register,25mV,55mV,100mV,1V,2.5V,5V\n-------------,----,----,-----,--,----,--\n";

TEST(CalibrationHeaderTest, CellsNameTheirRange) {
  // From the table: 25mV is code 2, 55mV 1, 100mV 0, 1V 3, 5V 4 and 2.5V 5. The number may carry a
  // sign, decimals, an exponent and blanks around it ("2.5e1mV", "25 mV"). "Range n" takes n for 0
  // to 5. Units are case-sensitive, and a word running on from the unit ("25mVolts") names no
  // range while a separate one ("1V and more") still does.
  const struct {
    const char* cell;
    std::optional<RangeCode> code;
  } cases[] = {
      {"25mV", 2},      {"25.0mV", 2},   {"+25mV", 2},       {"2.5e1mV", 2},  {"25 mV", 2},
      {" 55mV", 1},     {"100mV", 0},    {"1e2mV", 0},       {"1V", 3},       {"5V\n", 4},
      {"2.50V", 5},     {"2.5 V", 5},    {"1V and more", 3}, {"Range 3", 3},  {"Range 5\n", 5},
      {"Range x", 0},   {"Range 6", {}}, {"Range -1", {}},   {"range 3", {}}, {"Range3", {}},
      {"25MV", {}},     {"25 mv", {}},   {"0.1V", {}},       {"100uV", {}},   {"-25mV", {}},
      {"+-25mV", {}},   {"25", {}},      {"mV", {}},         {"", {}},        {"1e99mV", {}},
      {"25mVolts", {}}, {"nanmV", {}},
  };
  for (const auto& c : cases) {
    // The cell is quoted so blanks and line feeds show in a failure.
    EXPECT_EQ(rangeOfHeaderCell(c.cell), c.code) << '"' << c.cell << '"';
  }
}

// Rows go by their position after the header, not by their "#n" label. A blank line takes up a
// row, lines of two or more dashes are skipped, cells are trimmed of blanks and tabs and cut to 11
// characters, and a zero byte ends a line's text. A line is taken 99 characters at a time:
// "#1,a,b" plus 93 blanks fills 99, so ",c" becomes a row of its own and c lands in row 1.
TEST(CalibrationFileTest, RowRules) {
  const struct {
    const char* name;
    std::string file;
    std::vector<Change> changes;
  } cases[] = {
      {"written layout, LF",
       std::string(kWrittenHead) + "#1,a,b,c,d,e,f\n",
       {{2, 0, "a"}, {1, 0, "b"}, {0, 0, "c"}, {3, 0, "d"}, {5, 0, "e"}, {4, 0, "f"}}},
      {"CR LF line ends",
       "Gain Register,25mV,55mV,100mV,1V,2.5V,5V\r\n--,--\r\n#1,a,b,c,d,e,f\r\n#2,,,,,,g\r\n",
       {{2, 0, "a"},
        {1, 0, "b"},
        {0, 0, "c"},
        {3, 0, "d"},
        {5, 0, "e"},
        {4, 0, "f"},
        {2, 1, ""},
        {1, 1, ""},
        {0, 1, ""},
        {3, 1, ""},
        {5, 1, ""},
        {4, 1, "g"}}},
      {"Range header form",
       "Gain Register,Range 2,Range 1,Range 0,Range 3,Range 5,Range 4\n#1,a,b\n",
       {{2, 0, "a"}, {1, 0, "b"}}},
      {"header in another order",
       "Gain Register,5V,2.5V,1V,100mV,55mV,25mV\n#1,a,b,c,d,e,f\n",
       {{4, 0, "a"}, {5, 0, "b"}, {3, 0, "c"}, {0, 0, "d"}, {1, 0, "e"}, {2, 0, "f"}}},
      {"lines before the header ignored",
       "#1,x,x,x,x,x,x\nGain Register,25mV\n#1,a\n",
       {{2, 0, "a"}}},
      {"blank line makes the rows land lower",
       std::string(kWrittenHead) + "\n#1,a\n#2,b\n#3,c\n#4,d\n",
       {{2, 1, "a"}, {2, 2, "b"}, {2, 3, "c"}}},
      {"labels are not read",
       std::string(kWrittenHead) + "#3,a\n#1,b\n#4,c\n#2,d\n",
       {{2, 0, "a"}, {2, 1, "b"}, {2, 2, "c"}, {2, 3, "d"}}},
      {"dash lines further down are skipped",
       std::string(kWrittenHead) + "#1,a\n--x,y\n#2,b\n",
       {{2, 0, "a"}, {2, 1, "b"}}},
      {"empty first cell empties its field",
       std::string(kWrittenHead) + "#1,,b\n",
       {{2, 0, ""}, {1, 0, "b"}}},
      {"blanks and tabs around a value",
       std::string(kWrittenHead) + "#1,  12 ,\t-3\t\n",
       {{2, 0, "12"}, {1, 0, "-3"}}},
      {"only two ranges in the header",
       "Gain Register,25mV,55mV\n#1,a,b,c,d\n",
       {{2, 0, "a"}, {1, 0, "b"}}},
      {"fifth data row dropped",
       std::string(kWrittenHead) + "#1,a\n#2,b\n#3,c\n#4,d\n#5,e\n",
       {{2, 0, "a"}, {2, 1, "b"}, {2, 2, "c"}, {2, 3, "d"}}},
      {"unnamed column dropped",
       "Gain Register,25mV,volts,55mV\n#1,a,b,c\n",
       {{2, 0, "a"}, {1, 0, "c"}}},
      {"cells after the sixth dropped",
       std::string(kWrittenHead) + "#1,a,b,c,d,e,f,g,h\n",
       {{2, 0, "a"}, {1, 0, "b"}, {0, 0, "c"}, {3, 0, "d"}, {5, 0, "e"}, {4, 0, "f"}}},
      {"overlong cell cut to 11 characters",
       std::string(kWrittenHead) + "#1,123456789012345,b\n",
       {{2, 0, "12345678901"}, {1, 0, "b"}}},
      {"last cell counts its line feed",
       std::string(kWrittenHead) + "#1,12345678901\n",
       {{2, 0, "12345678901"}}},
      {"overlong line: the rest is the next row",
       std::string(kWrittenHead) + "#1,a,b" + std::string(93, ' ') + ",c\n#2,d\n",
       {{2, 0, "a"}, {1, 0, "b"}, {2, 1, "c"}, {2, 2, "d"}}},
      {"a zero byte ends the line's text",
       std::string(kWrittenHead) + std::string("#1,a\0,b,c\n#2,d\n", 15),
       {{2, 0, "a"}, {2, 1, "d"}}},
      {"overlong unit word names no range",
       "Gain Register,25mVmVmVmVmV,55mV\n#1,a,b\n",
       {{1, 0, "b"}}},
      {"same range twice: the later column wins",
       "Gain Register,25mV,Range 2\n#1,a,b\n",
       {{2, 0, "b"}}},
      {"a lone CR stays in its cell",
       std::string(kWrittenHead) + "#1,a\rb,c\r\n",
       {{2, 0, "a\rb"}, {1, 0, "c"}}},
      {"a row starting with one dash is data",
       std::string(kWrittenHead) + "#1,a\n-2,b\n",
       {{2, 0, "a"}, {2, 1, "b"}}},
      {"a UTF-8 byte-order mark before the header, as spreadsheets save CSV",
       "\xEF\xBB\xBFGain Register,25mV,55mV,100mV,1V,2.5V,5V\r\n#1,a,b\r\n",
       {{2, 0, "a"}, {1, 0, "b"}}},
      {"a byte-order mark before the lines ahead of the header",
       "\xEF\xBB\xBF#1,x\nGain Register,25mV\n#1,a\n",
       {{2, 0, "a"}}},
      {"no line end at the end of the file",
       std::string(kWrittenHead) + "#1,a,b",
       {{2, 0, "a"}, {1, 0, "b"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case here has a header line, so a value is always expected.
    const auto update = parseCalibrationFile(c.file);
    ASSERT_TRUE(update);
    // The expected grid and the loaded grid start from the same texts, so any field not listed
    // must come through unchanged.
    CalibrationTexts expected = startingGrid();
    for (const Change& change : c.changes) {
      expected[change.code][change.row] = change.text;
    }
    CalibrationTexts grid = startingGrid();
    apply(*update, grid);
    EXPECT_EQ(grid, expected);
  }
}

TEST(CalibrationFileTest, WithoutHeader_NothingChanges) {
  // The header line must begin exactly with "Gain Register": lowercase, a leading blank or a
  // shortened word gives no update, as do an empty file and a lone byte-order mark.
  for (const char* file : {"", "\n\n", "#1,1,2,3,4,5,6\n", "gain register,25mV\n#1,a\n",
                           " Gain Register,25mV\n#1,a\n", "Gain Registe\n", "\xEF\xBB\xBF"}) {
    EXPECT_FALSE(parseCalibrationFile(file)) << '"' << file << '"';
  }
}

// Columns go out in header order, grid[2], [1], [0], [3], [5], [4], with CR LF line ends. Each
// text is cut to 9 characters and then trimmed: " 12345678901" becomes " 12345678", then
// "12345678". A comma is not quoted, so "a,b" adds a cell to row #2, and "\t-7 " goes into the 5V
// column as "-7".
TEST(CalibrationFileTest, Format_WritesSixLinesInColumnOrder) {
  CalibrationTexts grid;
  grid[2][0] = "1";
  grid[1][0] = " 12345678901";  // cut to 9, then trimmed
  grid[0][1] = "a,b";           // goes out as it is
  grid[4][3] = "\t-7 ";
  EXPECT_EQ(formatCalibrationFile(grid),
            "Gain Register,25mV,55mV,100mV,1V,2.5V,5V\r\n"
            "-------------,----,----,-----,--,----,--\r\n"
            "#1,1,12345678,,,,\r\n"
            "#2,,,a,b,,,\r\n"
            "#3,,,,,,\r\n"
            "#4,,,,,,-7\r\n");
}

TEST(CalibrationFileTest, SavedAndLoaded_GivesBackTheTextsCutAndTrimmed) {
  CalibrationTexts saved;
  for (int code = 0; code < kRangeCount; ++code) {
    for (int row = 0; row < kConstantsPerRange; ++row) {
      // Each text is nine characters, e.g. code 0, row 3 gives "1000003" + "99" = "100000399", so
      // the writer's cut leaves it whole and substr(0, 9) below matches it.
      saved[code][row] = std::to_string((code + 1) * 1000000 + row) + "99";
    }
  }
  saved[0][0] = "";
  saved[3][2] = "  -5  ";
  const auto update = parseCalibrationFile(formatCalibrationFile(saved));
  ASSERT_TRUE(update);
  for (int code = 0; code < kRangeCount; ++code) {
    for (int row = 0; row < kConstantsPerRange; ++row) {
      // Every field has a value, because the written header names all six ranges and all four rows
      // are written.
      ASSERT_TRUE((*update)[code][row]);
      const std::string expected =
          code == 0 && row == 0 ? ""
                                : (code == 3 && row == 2 ? "-5" : saved[code][row].substr(0, 9));
      EXPECT_EQ(*(*update)[code][row], expected) << code << "/" << row;
    }
  }
}

// The unquoted comma splits "1,2" into two cells on load: the 25mV column gets "1", the 55mV
// column (code 1) gets "2", and the 100mV column (code 0) gets the "3" that was saved for 55mV.
TEST(CalibrationFileTest, CommaInAField_ShiftsTheLaterColumnsOnLoad) {
  CalibrationTexts saved;
  saved[2][0] = "1,2";
  saved[1][0] = "3";
  const auto update = parseCalibrationFile(formatCalibrationFile(saved));
  ASSERT_TRUE(update);
  EXPECT_EQ((*update)[2][0], "1");
  EXPECT_EQ((*update)[1][0], "2");
  EXPECT_EQ((*update)[0][0], "3");
}

}  // namespace
