/*
 * Pins CheckFirstJsonValue, which scans a text for its first JSON value and returns either the
 * offset just past that value or an error. One table holds texts that pass, with the end each must
 * give; another, built by Faults, holds texts that fail, with the exact message. The last test
 * runs the failing texts again, with extra ones, through the nlohmann parser and requires the same
 * verdict from both. A new row in Faults therefore takes part in two tests.
 */
#include "device/json_check.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace device {
namespace {

TEST(JsonCheck, FindsTheEndOfTheFirstValue) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t want_end;
  };
  const Case cases[] = {
      {"empty object", "{}", 2},
      {"object, then more", R"({"a":[1,{"b":null}]} x)", 20},
      {"blanks first", " \n[1]", 5},
      {"byte order mark first", "\xEF\xBB\xBF{}", 5},
      {"text with escapes", R"("a\"b\\\u00e9\ud83d\ude00"x)", 26},
      {"number, then a blank", "42 ", 2},
      {"number with fraction and exponent", "-0.5e+3,", 7},
      {"a zero ends its number", "0123", 1},
      {"literals", "true false", 4},
      {"null", "null", 4},
      {"nested arrays", "[[[]],[]]", 9},
      {"bytes of any kind in a text", "\"\xff\x7f\xc3\"", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const JsonExtent got = CheckFirstJsonValue(c.text);
    // An absent error reads as the empty text, so a failure here prints the checker's message
    // instead of a bare false.
    EXPECT_EQ(got.error.value_or(""), "");
    EXPECT_EQ(got.end, c.want_end);
  }
}

struct Fault {
  const char* name;
  std::string text;
  std::string want;
};

// The table is a function-local static, built on the first call and shared by both tests, so the
// returned reference stays valid between them.
const std::vector<Fault>& Faults() {
  static const std::vector<Fault> faults = {
      {"object cut short", R"({"a":1)", "unexpected EOF"},
      {"text cut short", R"({"a":"bc)", "unexpected EOF"},
      {"array cut after a comma", "[1,", "unexpected EOF"},
      {"escape cut short", R"("ab\)", "unexpected EOF"},
      {"unicode escape cut short", R"("\u12)", "unexpected EOF"},
      {"surrogate pair cut short", R"("\ud800\u)", "unexpected EOF"},
      {"minus alone", "-", "unexpected EOF"},
      {"fraction cut short", "1.", "unexpected EOF"},
      {"exponent cut short", "1e+", "unexpected EOF"},
      {"literal cut short", "tr", "unexpected EOF"},
      {"byte order mark cut short", "\xEF\xBB",
       "malformed JSON at byte 0: a byte order mark cut short"},
      {"name without quotes", "{garbage}",
       "malformed JSON at byte 1: a member name must be a text"},
      {"no colon", R"({"a" 1})", "malformed JSON at byte 5: expected ':' after a member name"},
      {"no comma in an array", "[1 2]",
       "malformed JSON at byte 3: expected ',' or ']' in an array"},
      {"no comma in an object", R"({"a":1 "b":2})",
       "malformed JSON at byte 7: expected ',' or '}' in an object"},
      {"leading zero in an array", "[01]",
       "malformed JSON at byte 2: expected ',' or ']' in an array"},
      {"closer of the other kind", "[1}",
       "malformed JSON at byte 2: expected ',' or ']' in an array"},
      {"bad literal", "tru3", "malformed JSON at byte 3: invalid literal"},
      {"minus without digits", "-x", "malformed JSON at byte 1: invalid number"},
      {"fraction without digits", "1.x", "malformed JSON at byte 2: invalid number"},
      {"exponent without digits", "[1e]", "malformed JSON at byte 3: invalid number"},
      {"control character in a text", "\"a\x01\"",
       "malformed JSON at byte 2: control character in a text"},
      {"unknown escape", R"("\q")", "malformed JSON at byte 2: invalid escape"},
      {"bad hex digit", R"("\u12G4")", "malformed JSON at byte 5: invalid \\u escape"},
      {"low surrogate alone", R"("\udc00")",
       "malformed JSON at byte 1: a low surrogate without a high one"},
      {"high surrogate alone", R"("\ud800x")",
       "malformed JSON at byte 1: a high surrogate without a low one"},
      {"high surrogate, then no low one", R"("\ud800\u0041")",
       "malformed JSON at byte 1: a high surrogate without a low one"},
      {"stray character", "@", "malformed JSON at byte 0: unexpected \"@\""},
      {"comma before a closer", "[1,]", "malformed JSON at byte 3: unexpected \"]\""},
      {"comma before the end of an object", R"({"a":1,})",
       "malformed JSON at byte 7: a member name must be a text"},
      {"byte that is not UTF-8, outside a text", "\xff",
       "malformed JSON at byte 0: unexpected \"\\xff\""},
      {"fault after a megabyte of blanks", "{\"x\":" + std::string(1 << 20, ' ') + "x}",
       "malformed JSON at byte 1048581: unexpected \"x\""},
  };
  return faults;
}

TEST(JsonCheck, Faults) {
  for (const Fault& c : Faults()) {
    SCOPED_TRACE(c.name);
    // The placeholder matches no expected message, so a text that wrongly passes fails here with a
    // readable difference.
    EXPECT_EQ(CheckFirstJsonValue(c.text).error.value_or("<none>"), c.want);
  }
}

TEST(JsonCheck, AgreesWithTheParser) {
  // The decoder hands the parser only what the check passed, so the two must
  // agree on every value that runs to the end of its text.
  std::vector<std::string> texts = {"{}",
                                    "[]",
                                    "0",
                                    "-0",
                                    "-0.0e-0",
                                    "1E9",
                                    "\"\"",
                                    "true",
                                    "[null,false]",
                                    R"({"a":{"b":[{}]}})",
                                    R"("\ud83d\ude00\u0000\b\f\n\r\t\/")",
                                    "\xEF\xBB\xBF[1]",
                                    "01",
                                    "1.",
                                    ".5",
                                    "+1",
                                    "--1",
                                    "0x1",
                                    "[,]",
                                    "{,}",
                                    R"({"a"})",
                                    R"({"a":})",
                                    "[1,2,]",
                                    "nulL",
                                    "\"\t\""};
  for (const Fault& c : Faults()) texts.push_back(c.text);
  for (const std::string& text : texts) {
    // One of the fault texts is over a megabyte long, so only its start goes into the trace.
    SCOPED_TRACE(text.substr(0, 40));
    if (text.find('\xff') != std::string::npos) continue;  // replaced before the parser sees it
    const JsonExtent checked = CheckFirstJsonValue(text);
    // With an error both flags are false, so the comparison below then requires the parser to
    // reject the text too.
    const bool whole = !checked.error && checked.end == text.size();
    // For "01" the check stops at 1 of 2 bytes without an error, while the parser rejects the text
    // as a whole. The two answer different questions there, so such texts are left out.
    const bool partial = !checked.error && checked.end < text.size();
    if (partial) continue;  // the parser, in strict mode, would look past the value
    EXPECT_EQ(whole, nlohmann::json::accept(text)) << checked.error.value_or("");
  }
}

}  // namespace
}  // namespace device
