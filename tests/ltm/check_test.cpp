/*
 * Runs tables of inputs through helpers that turn an object name into a request path, quote an
 * argument for the shell, and tally row verdicts into a summary. The path and quoting tables make
 * one call per case. The verdict table starts each case with a fresh summary and counts its rows
 * in sheet order, because the resume row depends on which verdicts came first.
 */
#include "ltm/check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ltm/check_report.h"

namespace ltm {
namespace {

TEST(Check, ItemPathsNameThePartitionAndEscapeWhatAPathCannotHold) {
  struct Case {
    const char* name;
    std::string object;
    std::string want;
  };
  const Case cases[] = {
      {"plain name", "p1", "mgmt/tm/ltm/pool/~Common~p1"},
      {"full path", "/Common/p1", "mgmt/tm/ltm/pool/~Common~p1"},
      {"other partition", "/Lab/p1", "mgmt/tm/ltm/pool/~Lab~p1"},
      {"folder", "/Lab/app.app/p1", "mgmt/tm/ltm/pool/~Lab~app.app~p1"},
      {"slash inside a plain name", "a/b", "mgmt/tm/ltm/pool/~Common~a~b"},
      {"blank, percent, query, fragment", "w p%?#", "mgmt/tm/ltm/pool/~Common~w%20p%25%3F%23"},
      {"kept as they are",
       "a-b_c.d~e:f@g!$&'()*+,;=", "mgmt/tm/ltm/pool/~Common~a-b_c.d~e:f@g!$&'()*+,;="},
      {"utf-8 bytes", "p\xc3\xa9", "mgmt/tm/ltm/pool/~Common~p%C3%A9"},
      {"control and quote", "a\n\"", "mgmt/tm/ltm/pool/~Common~a%0A%22"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ItemPath("mgmt/tm/ltm/pool", c.object), c.want);
  }
  // A bare name and its /Common form must compare equal, while the same name in another partition
  // stays distinct.
  EXPECT_EQ(FullPath("p1"), FullPath("/Common/p1"));
  EXPECT_NE(FullPath("p1"), FullPath("/Lab/p1"));
}

TEST(Check, ShellQuoteKeepsEveryArgumentOneWord) {
  struct Case {
    std::string text;
    std::string want;
  };
  // Empty text becomes a pair of quotes, since the shell would otherwise drop the argument. An
  // inner quote closes the quoted part, adds an escaped quote and opens a new part.
  const Case cases[] = {
      {"servers.xlsx", "servers.xlsx"},
      {"/srv/book-2.xlsx", "/srv/book-2.xlsx"},
      {"10.0.0.5:8443", "10.0.0.5:8443"},
      {"", "''"},
      {"my book.xlsx", "'my book.xlsx'"},
      {"O'Brien.xlsx", "'O'\\''Brien.xlsx'"},
      {"$HOME/`x`;rm", "'$HOME/`x`;rm'"},
      {"a\nb", "'a\nb'"},
      {"*", "'*'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ShellQuote(c.text), c.want);
  }
}

TEST(Check, ResumeRowOnlyAfterLeadingRowsThatExistWhole) {
  using Kind = RowVerdict::Kind;
  struct Case {
    const char* name;
    std::vector<Kind> kinds;  // rows 2, 3, ...
    size_t want_stop;
    size_t want_resume;
  };
  // For exists, exists, ok, ok the rows are 2 to 5: the first one that is not ok is 2, and the
  // first past the leading existing rows is 4. A resume row of 0 means none is offered, as when an
  // existing row turns up again later.
  const Case cases[] = {
      {"all ok", {Kind::kOk, Kind::kOk}, 0, 0},
      {"stopped run", {Kind::kExists, Kind::kExists, Kind::kOk, Kind::kOk}, 2, 4},
      {"stopped at a refusal", {Kind::kExists, Kind::kRefused, Kind::kOk}, 2, 3},
      {"all exist", {Kind::kExists, Kind::kExists}, 2, 0},
      {"later row exists", {Kind::kExists, Kind::kOk, Kind::kExists}, 2, 0},
      {"later pool exists", {Kind::kExists, Kind::kOk, Kind::kPoolExists}, 2, 0},
      {"first row exists in part", {Kind::kPoolExists, Kind::kOk}, 2, 0},
      {"first row new", {Kind::kOk, Kind::kExists}, 3, 0},
      {"duplicate after", {Kind::kExists, Kind::kOk, Kind::kDuplicate}, 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CheckSummary summary;
    size_t row = 2;
    for (Kind kind : c.kinds) {
      RowVerdict verdict;
      verdict.row = row++;
      verdict.kind = kind;
      Count(verdict, summary);
    }
    EXPECT_EQ(summary.rows, c.kinds.size());
    EXPECT_EQ(summary.stop_row, c.want_stop);
    EXPECT_EQ(summary.ResumeRow(), c.want_resume);
  }
}

}  // namespace
}  // namespace ltm
