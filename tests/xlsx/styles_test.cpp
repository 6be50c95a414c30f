/*
 * Feeds small styles parts through the XML stream into the handler, prepares the result and asks
 * it for formats by index. The index is a position in the cellXfs list, not a number format id.
 * The answer is either a format that turns a stored text into the shown one, or null when the text
 * is to stay as it is.
 */
#include "xlsx/styles.h"

#include <gtest/gtest.h>

#include <string>

#include "support/workbook_builder.h"

namespace xlsx {
namespace {

Styles Read(std::string_view xml) {
  Styles::Handler handler;
  XmlStream stream(handler);
  // EXPECT and not ASSERT, because the ASSERT macros return without a value and this helper must
  // return one.
  EXPECT_TRUE(stream.Feed(xml, true).ok());
  return handler.Prepare(DateSystem::k1900);
}

TEST(Styles, FormatsArePreparedOncePerNumberFormatId) {
  // Cell formats: 0 General, 1 and 2 id 14, 3 Text, 4 id 164 (the workbook's
  // own), 5 id 165 (no code given: shown unchanged), 6 id 164 again.
  const Styles styles = Read(test::StylesXml({0, 14, 14, 49, 164, 165, 164}, {{164, "0.0%"}}));
  ASSERT_NE(styles.FormatOf(1), nullptr);
  EXPECT_EQ(styles.FormatOf(1), styles.FormatOf(2)) << "one format for one id";
  EXPECT_EQ(styles.FormatOf(4), styles.FormatOf(6));
  EXPECT_EQ(styles.FormatOf(1)->Apply("44927"), "01-01-23");
  EXPECT_EQ(styles.FormatOf(4)->Apply("0.25"), "25.0%");
  struct Case {
    const char* name;
    long long index;
  } unchanged[] = {
      {"index 0, whatever its id", 0}, {"Text", 3},
      {"an id without a code", 5},     {"past the list", 7},
      {"negative index", -1},          {"far past the list", 1LL << 40},
  };
  for (const Case& c : unchanged) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(styles.FormatOf(c.index), nullptr);
  }
}

TEST(Styles, CodesAfterTheListStillApply) {
  const std::string main(test::kMainNamespace);
  // The cellXfs list stands before numFmts, so the code of id 170 is still unknown when the xf
  // that uses it is read. Ids can be matched to codes only after the whole part has been read.
  const Styles styles = Read("<styleSheet xmlns=\"" + main +
                             "\"><cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"170\"/></cellXfs>"
                             "<numFmts><numFmt numFmtId=\"170\" formatCode=\"0.000\"/></numFmts>"
                             "</styleSheet>");
  ASSERT_NE(styles.FormatOf(1), nullptr);
  EXPECT_EQ(styles.FormatOf(1)->Apply("2"), "2.000");
}

TEST(Styles, NoListMeansNoFormats) {
  const Styles styles = Read("<styleSheet xmlns=\"" + std::string(test::kMainNamespace) +
                             "\"><numFmts><numFmt numFmtId=\"164\" formatCode=\"0.0\"/></numFmts>"
                             "</styleSheet>");
  for (long long index : {0, 1, 164}) EXPECT_EQ(styles.FormatOf(index), nullptr);
}

}  // namespace
}  // namespace xlsx
