/*
 * Checks how ColumnOfCellRef() turns a cell reference into a column number counted from 1, and
 * which references it refuses. One table holds the spellings: case, dollar signs, leading zeros,
 * and the limits at column XFD and row 1048576.
 */
#include "xlsx/cell_ref.h"

#include <gtest/gtest.h>

namespace xlsx {
namespace {

TEST(CellRef, ColumnOfCellRef) {
  struct Case {
    const char* name;
    const char* input;
    // Letters count in base 26 with A as 1: "AB" is 1 * 26 + 2 = 28, and "XFD" is 24 * 676 + 6 *
    // 26 + 4 = 16384. nullopt means refused.
    std::optional<int> want;
  } cases[] = {
      {"A1", "A1", 1},
      {"lower case", "c1", 3},
      {"absolute", "$C$1", 3},
      {"dollar among letters", "A$B$7", 28},
      {"Z", "Z9", 26},
      {"AA", "AA12", 27},
      {"mixed case", "aA12", 27},
      {"XFD is the last column", "XFD1048576", 16384},
      {"beyond XFD", "XFE1", std::nullopt},
      {"far beyond XFD", "ZZZZZZZZ1", std::nullopt},
      {"row 0", "A0", std::nullopt},
      {"row past the sheet", "A1048577", std::nullopt},
      {"no row", "A", std::nullopt},
      {"no letters", "12", std::nullopt},
      {"only dollars", "$$1", std::nullopt},
      {"letters after digits", "A1B", std::nullopt},
      {"blank", "A 1", std::nullopt},
      {"sign", "A+1", std::nullopt},
      {"leading zeros", "B007", 2},
      {"seven nines", "A9999999", std::nullopt},
      {"eight digits", "A10485760", std::nullopt},
      {"leading zeros before the last row", "C00000001048576", 3},
      {"leading zeros before a row past the sheet", "C00000001048577", std::nullopt},
      {"leading zeros before 0", "C00000000", std::nullopt},
      {"dollar at the end", "A$", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ColumnOfCellRef(c.input), c.want);
  }
}

}  // namespace
}  // namespace xlsx
