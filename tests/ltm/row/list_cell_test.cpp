/*
 * Table tests for splitting a cell's text into items. The expected lists agree with two steps: a
 * run of whitespace is reduced to its first character, as DeleteExtraSpace does, and the text is
 * then cut at blanks, tabs and line feeds. The character that opens a run therefore decides
 * whether the run splits.
 */
#include "ltm/row/list_cell.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ltm {
namespace {

TEST(ListCell, SplitsOnBlanksTabsAndLineFeeds) {
  struct Case {
    const char* name;
    std::string src;
    std::vector<std::string> want;
  };
  // "a \r\nb" shrinks to "a b" and splits, while "a\r\nb" shrinks to "a\rb" and stays one item. A
  // separator at either end leaves an empty item, and empty text gives one empty item, not an
  // empty list.
  const Case cases[] = {
      {"empty text", "", {""}},
      {"one name", "http", {"http"}},
      {"one blank", "a b", {"a", "b"}},
      {"several blanks", "a    b", {"a", "b"}},
      {"mixed blanks tabs and line feeds", "a \t\n \nb\tc\n\nd", {"a", "b", "c", "d"}},
      {"only a blank", " ", {"", ""}},
      {"only whitespace", " \t\n\t ", {"", ""}},
      {"only carriage return and line feed", "\r\n", {"\r"}},
      {"trailing line feed", "10.0.0.1:80\n", {"10.0.0.1:80", ""}},
      {"leading blank", " tcp", {"", "tcp"}},
      {"carriage return then line feed joins", "a\r\nb", {"a\rb"}},
      {"line feed then carriage return splits", "a\n\rb", {"a", "b"}},
      {"blank, carriage return, line feed splits", "a \r\nb", {"a", "b"}},
      {"single carriage return joins", "a\rb", {"a\rb"}},
      {"single form feed joins", "a\fb", {"a\fb"}},
      {"vertical tab is not whitespace", "a\vb", {"a\vb"}},
      {"no-break space is not whitespace",
       "a\xC2\xA0"
       "b",
       {"a\xC2\xA0"
        "b"}},
      {"blank form feed blank", "a \f b", {"a", "b"}},
      {"form feed starts a run", "a\f  b", {"a\fb"}},
      {"non-ASCII items", "caf\xC3\xA9 \xE6\xB1\xA0", {"caf\xC3\xA9", "\xE6\xB1\xA0"}},
      {"members on several lines",
       "10.0.0.1:80\n10.0.0.2:80\n10.0.0.3:80",
       {"10.0.0.1:80", "10.0.0.2:80", "10.0.0.3:80"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(StringToSlice(c.src), c.want);
  }
}

TEST(ListCell, DeleteExtraSpaceKeepsTheFirstCharacterOfEachRun) {
  struct Case {
    const char* name;
    std::string s;
    std::string want;
  };
  // A tab comes out as a blank even when it stands alone, as in "no runs"; a carriage return, line
  // feed or form feed keeps its own character when it opens a run.
  const Case cases[] = {
      {"four blanks", "    ", " "},
      {"carriage return then blanks", "\r   ", "\r"},
      {"no runs", "a b\tc\nd", "a b c\nd"},
      {"tab run becomes a blank", "a\t\t\tb", "a b"},
      {"line feed run stays a line feed", "a\n  b", "a\nb"},
      {"form feed run", "x\f\r\n y", "x\fy"},
      {"several runs", "a  b\r\r c", "a b\rc"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DeleteExtraSpace(c.s), c.want);
  }
}

}  // namespace
}  // namespace ltm
