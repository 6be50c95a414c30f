/*
 * Checks that rows built in a RowDraft come back unchanged from Rows, whichever way they are
 * stored. A draft is filled in ascending positions, appended, and cleared before it is used again;
 * a cell holds either its own text or the index of a shared string, whose table is handed to Rows
 * before the append. Most results are read through TableOf, which also compares the access by cell
 * with the access by row.
 */
#include "xlsx/rows.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/numbered.h"
#include "xlsx/rows_text.h"

namespace xlsx {
namespace {

TEST(Rows, StoresDenseSparseAndEmptyRows) {
  Rows rows;
  RowDraft draft;
  draft.Place(0, "a");
  draft.Place(1, "");
  // Position 2 is never placed, yet it reads as empty just like position 1, which was given an
  // empty text. The row's length is its last placed position plus one, here 4.
  draft.Place(3, "dd");
  rows.Append(draft);  // dense: four positions for three placed texts
  rows.AppendEmpty(2);
  draft.Clear();
  draft.Place(2, "far");
  // 16383 is the last column index of an xlsx sheet, so two texts make a row of 16384 cells.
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
  // One dense, two empty, one sparse and one long row make five, so the spare sixth is dropped
  // before comparing.
  want.resize(5);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(TableOf(rows), want);
  EXPECT_EQ(rows.Cell(3, 100), "");
}

TEST(Rows, SharedStringsAreReferredToAndKeptAlive) {
  Rows rows;
  {
    // This pointer goes away at the end of the block, before the cells are read. Rows therefore
    // has to share ownership of the table, or its cells would refer to freed strings.
    auto strings = std::make_shared<SharedStrings>();
    strings->Add("shared zero");
    strings->Add("shared one");
    rows.UseSharedStrings(strings);
    RowDraft draft;
    // The position comes first and the string index second, so cell 0 shows "shared one". Shared
    // and own texts alternate to show that one kind does not shift the other.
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

TEST(Rows, SlotsAsWideAsTheLargestValue) {
  // A slot takes one to four bytes, by the largest text end, shared-string
  // index or sparse position of its Row: each case sits at the edge of a
  // width, the edge's last value and the first one past it.
  auto strings = std::make_shared<SharedStrings>();
  // This adds 32769 strings, so that index 32768, the first past the two-byte edge, exists.
  for (int i = 0; i <= 32768; ++i) strings->Add(test_support::Numbered("s", i));
  struct Case {
    const char* name;
    std::vector<size_t> positions;
    std::vector<std::string> texts;  // empty: the shared string of `indexes`
    std::vector<size_t> indexes;
  } cases[] = {
      {"own texts ending at 127", {0, 1}, {std::string(100, 'a'), std::string(27, 'b')}, {0, 0}},
      {"own texts ending at 128", {0, 1}, {std::string(100, 'a'), std::string(28, 'b')}, {0, 0}},
      {"own texts ending at 32767",
       {0, 2},
       {std::string(32000, 'a'), std::string(767, 'b')},
       {0, 0}},
      {"own texts ending at 32768",
       {0, 2},
       {std::string(32000, 'a'), std::string(768, 'b')},
       {0, 0}},
      {"own text ending at 2^23 - 1", {1}, {std::string((1 << 23) - 1, 'c')}, {0}},
      {"own text ending at 2^23", {1}, {std::string(1 << 23, 'c')}, {0}},
      {"shared 127 and 128 beside own text", {0, 1, 2}, {"", "x", ""}, {127, 0, 128}},
      {"shared 32767", {0, 1}, {"", "y"}, {32767, 0}},
      {"shared 32768", {0, 1}, {"", "y"}, {32768, 0}},
      {"sparse up to position 127", {3, 127}, {"p", ""}, {0, 5}},
      {"sparse up to position 128", {3, 128}, {"p", ""}, {0, 5}},
      {"sparse up to position 32768", {3, 32768}, {"", "q"}, {32768, 0}},
  };
  // The edges 127, 32767 and 2^23 - 1 are 7, 15 and 23 bits, one bit less than one, two and three
  // whole bytes. Own texts count by where they end: 100 + 27 characters end at 127, and one more
  // character crosses the edge.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rows rows;
    rows.UseSharedStrings(strings);
    RowDraft draft;
    Table want(1);
    for (size_t n = 0; n < c.positions.size(); ++n) {
      // Positions must ascend within a case, since a smaller one would shrink the row and drop
      // cells already expected.
      want[0].resize(c.positions[n] + 1);
      // An empty text selects the shared string, so this table cannot describe an own text that is
      // empty.
      if (c.texts[n].empty()) {
        ASSERT_TRUE(draft.PlaceShared(c.positions[n], c.indexes[n]));
        want[0][c.positions[n]] = test_support::Numbered("s", c.indexes[n]);
      } else {
        ASSERT_TRUE(draft.Place(c.positions[n], c.texts[n]));
        want[0][c.positions[n]] = c.texts[n];
      }
    }
    rows.Append(draft);
    // Comparing inside EXPECT_TRUE keeps texts of up to 8388608 bytes out of the failure output.
    EXPECT_TRUE(TableOf(rows) == want);
  }
}

TEST(Rows, TrimTrailingEmpty) {
  Rows rows;
  RowDraft draft;
  draft.Place(0, "");  // an empty text still makes the Row non-empty
  rows.AppendEmpty(1);
  rows.Append(draft);
  rows.AppendEmpty(3);
  // Only the three empty rows at the end go; the one at the front stays, so later rows keep their
  // numbers.
  rows.TrimTrailingEmpty();
  EXPECT_EQ(TableOf(rows), (Table{{}, {""}}));
  rows.Clear();
  rows.AppendEmpty(4);
  // With nothing but empty rows, trimming goes down to zero.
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
  // Checking starts after all 600000 texts are in, so early rows must survive the growth of the
  // storage. The step samples 21 rows, from 0 to 199460; row 9973, for example, starts with
  // "29919".
  for (size_t k = 0; k < rows.size(); k += 9973) {
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(rows.Cell(k, i), std::to_string(k * 3 + i));
  }
}

}  // namespace
}  // namespace xlsx
