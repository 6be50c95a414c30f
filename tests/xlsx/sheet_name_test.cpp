/*
 * Checks sheet-name clean-up against a table of inputs and exact results: forbidden characters are
 * taken out first, and what remains is cut to 31 characters.
 */
#include "xlsx/sheet_name.h"

#include <gtest/gtest.h>

namespace xlsx {
namespace {

TEST(SheetName, NormalizeSheetName) {
  std::string forty(40, 'n');
  struct Case {
    const char* name;
    std::string input;
    std::string want;
  } cases[] = {
      {"plain name unchanged", "Sheet1", "Sheet1"},
      {"case and blanks kept", " sheet 1 ", " sheet 1 "},
      {"slash removed", "Sheet/1", "Sheet1"},
      {"every forbidden character", "a:b\\c/d?e*f[g]h", "abcdefgh"},
      {"40 characters cut to 31", forty, std::string(31, 'n')},
      {"31 characters unchanged", std::string(31, 'x'), std::string(31, 'x')},
      {"cut counts code points", std::string(30, 'a') + "\xC3\xA9\xC3\xA9",
       std::string(30, 'a') + "\xC3\xA9"},
      {"32 multi-byte characters", [] {
         // Each repetition adds one code point of three bytes, so the input has 32 characters in
         // 96 bytes and the wanted result 31 characters in 93. A limit counted in bytes would fail
         // here.
         std::string s;
         for (int i = 0; i < 32; ++i) s += "\xE2\x82\xAC";
         return s;
       }(),
       [] {
         std::string s;
         for (int i = 0; i < 31; ++i) s += "\xE2\x82\xAC";
         return s;
       }()},
      {"removal before cut", "/" + std::string(31, 'z') + "/", std::string(31, 'z')},
      {"31 bytes of 20 characters unchanged", std::string(9, 'a') + std::string(22, '\x80'),
       std::string(9, 'a') + std::string(22, '\x80')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NormalizeSheetName(c.input), c.want);
  }
}

}  // namespace
}  // namespace xlsx
