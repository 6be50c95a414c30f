#include "xlsx/rows.h"

#include <gtest/gtest.h>

#include "xlsx/rows_text.h"

namespace xlsx {
namespace {

TEST(Rows, StoresDenseSparseAndEmptyRows) {
  Rows rows;
  RowDraft draft;
  draft.Place(0, "a");
  draft.Place(1, "");
  draft.Place(3, "dd");
  rows.Append(draft);  // dense: four positions for three placed texts
  rows.AppendEmpty(2);
  draft.Clear();
  draft.Place(2, "far");
  draft.Place(16383, "last");
  rows.Append(draft);  // sparse
  draft.Clear();
  draft.Place(5, std::string(3 << 20, 'L'));  // longer than a text block
  rows.Append(draft);
  Table want = {{"a", "", "", "dd"}, {}, {}, {}, {}, {}};
  want[3].resize(16384);
  want[3][2] = "far";
  want[3][16383] = "last";
  want[4] = {"", "", "", "", "", std::string(3 << 20, 'L')};
  want.resize(5);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(TableOf(rows), want);
  EXPECT_EQ(rows.Cell(3, 100), "");
}

TEST(Rows, SharedStringsAreReferredToAndKeptAlive) {
  Rows rows;
  {
    auto strings = std::make_shared<SharedStrings>();
    strings->Add("shared zero");
    strings->Add("shared one");
    rows.UseSharedStrings(strings);
    RowDraft draft;
    draft.PlaceShared(0, 1);
    draft.Place(1, "own");
    draft.PlaceShared(3, 0);
    draft.Place(4, "after");
    draft.PlaceShared(5, 1);
    rows.Append(draft);  // dense, with a gap at 2
    draft.Clear();
    draft.Place(1, "x");
    draft.PlaceShared(9000, 0);
    draft.Place(9001, "y");
    rows.Append(draft);  // sparse
  }
  Table want = {{"shared one", "own", "", "shared zero", "after", "shared one"},
                std::vector<std::string>(9002)};
  want[1][1] = "x";
  want[1][9000] = "shared zero";
  want[1][9001] = "y";
  EXPECT_EQ(TableOf(rows), want);
}

TEST(Rows, TrimTrailingEmpty) {
  Rows rows;
  RowDraft draft;
  draft.Place(0, "");  // an empty text still makes the Row non-empty
  rows.AppendEmpty(1);
  rows.Append(draft);
  rows.AppendEmpty(3);
  rows.TrimTrailingEmpty();
  EXPECT_EQ(TableOf(rows), (Table{{}, {""}}));
  rows.Clear();
  rows.AppendEmpty(4);
  rows.TrimTrailingEmpty();
  EXPECT_EQ(rows.size(), 0u);
}

TEST(Rows, ManyRowsKeepTheirTexts) {
  Rows rows;
  RowDraft draft;
  for (int k = 0; k < 200000; ++k) {
    draft.Clear();
    for (int i = 0; i < 3; ++i) draft.Place(i, std::to_string(k * 3 + i));
    rows.Append(draft);
  }
  ASSERT_EQ(rows.size(), 200000u);
  for (size_t k = 0; k < rows.size(); k += 9973) {
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(rows.Cell(k, i), std::to_string(k * 3 + i));
  }
}

}  // namespace
}  // namespace xlsx
