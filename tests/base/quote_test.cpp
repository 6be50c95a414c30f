/*
 * Compares quoted texts with the exact characters expected, outer quotes included. The inputs go
 * from plain ASCII through control bytes and code points with no visible form to bytes that are
 * not valid UTF-8.
 */
#include "base/quote.h"

#include <gtest/gtest.h>

#include <string>

namespace base {
namespace {

TEST(Quote, Texts) {
  struct Case {
    const char* name;
    std::string text;
    std::string want;
  };
  const Case cases[] = {
      {"empty", "", R"("")"},
      {"plain", "STARTED", R"("STARTED")"},
      {"line feed", "STARTED\n", R"("STARTED\n")"},
      {"quote and backslash", "a\"b\\", R"("a\"b\\")"},
      {"named escapes", "\a\b\f\r\t\v", R"("\a\b\f\r\t\v")"},
      {"other control bytes and DEL", std::string("\x01\x1b\x7f\x00", 4), R"("\x01\x1b\x7f\x00")"},
      {"space and punctuation literal", " <&>'`", R"(" <&>'`")"},
      {"printable non-ASCII literal", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
       "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
      {"C1 control", "\xc2\x85", R"("\u0085")"},
      {"no-break space", "\xc2\xa0", R"("\u00a0")"},
      {"soft hyphen", "\xc2\xad", R"("\u00ad")"},
      {"line separator", "\xe2\x80\xa8", R"("\u2028")"},
      {"byte order mark", "\xef\xbb\xbf", R"("\ufeff")"},
      {"private use", "\xee\x80\x80", R"("\ue000")"},
      {"noncharacter", "\xef\xbf\xbf", R"("\uffff")"},
      {"language tag, above U+FFFF", "\xf3\xa0\x80\x81", R"("\U000e0001")"},
      {"invalid bytes as hex", "a\xff\xfe", R"("a\xff\xfe")"},
      {"truncated sequence", "\xe2\x82", R"("\xe2\x82")"},
      {"encoded surrogate", "\xed\xa0\x80", R"("\xed\xa0\x80")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Quote(c.text), c.want);
  }
}

}  // namespace
}  // namespace base
