/*
 * Checks ASCII case folding, hex digits, whole-text decimals, UTF-8 and Base64, mostly from tables
 * of input and expected result. UTF-8 and Base64 are run in both directions on the same rows, so
 * an encoder and a decoder that disagree fail here. Refused input shows as -1 for a hex digit and
 * as an empty optional for decimals and Base64.
 */
#include "base/text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/base64.h"
#include "base/utf8.h"

namespace base {
namespace {

// The characters @ and ` differ by 0x20, just as A and a do, so folding by setting that bit
// without checking for a letter first would fail the last row.
TEST(Text, LetterCaseIsFoldedForAsciiOnly) {
  struct Case {
    const char* name;
    std::string_view a, b;
    bool equal;
  } cases[] = {
      {"same", "gzip", "gzip", true},
      {"capitals", "Content-Length", "content-length", true},
      {"mixed both sides", "GZip", "gZIP", true},
      {"other length", "gzip", "gzip ", false},
      {"other letter", "gzip", "gzap", false},
      // Bytes above 0x7F are compared as they are: no locale folds them.
      {"latin-1 capital", "\xC9", "\xE9", false},
      {"near the letters", "@[`{", "@[`{", true},
      {"neighbours are not letters", "@", "`", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EqualIgnoringAsciiCase(c.a, c.b), c.equal);
  }
}

TEST(Text, HexDigitsBothWays) {
  for (int v = 0; v < 16; ++v) {
    EXPECT_EQ(HexDigitValue(kLowerHexDigits[v]), v);
    EXPECT_EQ(HexDigitValue(kUpperHexDigits[v]), v);
  }
  // These are the characters next to the three digit ranges, plus NUL and 0xFF. The length 8 is
  // given because the text would otherwise end at the NUL.
  for (char c : std::string_view("gG/:@`\x00\xFF", 8)) EXPECT_EQ(HexDigitValue(c), -1) << c;
}

TEST(Text, DecimalsAreWholeTexts) {
  // One leading sign and leading zeros are accepted, blanks are not. 9223372036854775807 is the
  // largest long long; one more gives no value rather than a clamped one.
  struct Case {
    const char* text;
    std::optional<long long> want;
  } cases[] = {
      {"0", 0},
      {"42", 42},
      {"-7", -7},
      {"+7", 7},
      {"007", 7},
      {"9223372036854775807", 9223372036854775807LL},
      {"9223372036854775808", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-5", std::nullopt},
      {"5 ", std::nullopt},
      {" 5", std::nullopt},
      {"1.0", std::nullopt},
      {"0x1", std::nullopt},
      {"1a", std::nullopt},
      {"99999999999999999999", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseDecimal(c.text), c.want);
  }
}

TEST(Text, Utf8AppendedAndDecodedBack) {
  struct Case {
    char32_t code_point;
    std::string_view bytes;
  } cases[] = {
      {U'A', "A"},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0x2028, "\xE2\x80\xA8"},
      {0xFFFD, "\xEF\xBF\xBD"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<unsigned>(c.code_point));
    // The x already in the string shows that AppendUtf8 adds to the text instead of replacing it,
    // which is why decoding starts at offset 1.
    std::string out = "x";
    AppendUtf8(c.code_point, out);
    EXPECT_EQ(out.substr(1), c.bytes);
    Rune r = DecodeRune(out, 1);
    EXPECT_EQ(r.rune, static_cast<int>(c.code_point));
    EXPECT_EQ(r.size, c.bytes.size());
  }
}

TEST(Text, Base64EncodesAndDecodes) {
  struct Case {
    // Three bytes become four characters, so one left-over byte ends in two padding signs and two
    // end in one. The last row holds a NUL byte and needs its explicit length.
    std::string_view bytes, text;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"admin:secret", "YWUkaM59x0YpbvG0"},
      {std::string_view("\xFF\xFE\x00", 3), "//4A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(EncodeBase64(c.bytes), c.text);
    EXPECT_EQ(DecodeBase64(c.text), std::string(c.bytes));
  }
}

TEST(Text, Base64DecodingPassesOverBlanksAndRefusesTheRest) {
  struct Case {
    const char* name;
    std::string_view text;
    std::optional<std::string> want;
  } cases[] = {
      {"wrapped lines", "Zm9v\r\n  Zm8=\n", "foofo"},
      {"tab inside", "Zm\t9v", "foo"},
      {"letter outside the alphabet", "Zm9v!", std::nullopt},
      {"url-safe alphabet", "Zm-_", std::nullopt},
      {"data after padding", "Zg==Zg==", std::nullopt},
      {"three padding characters", "Zg===", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DecodeBase64(c.text), c.want);
  }
}

}  // namespace
}  // namespace base
