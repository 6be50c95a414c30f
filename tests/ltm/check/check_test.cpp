#include "ltm/check/check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ltm/check/report.h"

namespace ltm {
namespace {

TEST(Check, ShellQuoteKeepsEveryArgumentOneWord) {
  struct Case {
    std::string text;
    std::string want;
  };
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
