/*
 * Pins the exact bytes EncodeJson writes, including the line feed that ends every document. Tables
 * of named cases cover text escaping first, then numbers, nesting and key order.
 */
#include "base/json.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace base {
namespace {

TEST(Json, TextEscapes) {
  struct Case {
    const char* name;
    // A std::string, since one case contains a NUL byte and needs its explicit length of 5.
    std::string text;
    std::string want;  // the encoded text, quotes included, without the line feed
  };
  const Case cases[] = {
      {"plain", "pool_1", R"("pool_1")"},
      {"html characters literal", "a<b>&c", R"("a<b>&c")"},
      {"quote and backslash", "a\"b\\c", R"("a\"b\\c")"},
      {"short escapes", "\n\r\t", R"("\n\r\t")"},
      {"other control bytes", std::string("\x01\x08\x0c\x1f\x00", 5),
       R"("\u0001\u0008\u000c\u001f\u0000")"},
      {"DEL literal", "\x7f", "\"\x7f\""},
      {"line and paragraph separators", "\xe2\x80\xa8|\xe2\x80\xa9", R"("\u2028|\u2029")"},
      {"valid UTF-8 literal", "caf\xc3\xa9 \xf0\x9f\x98\x80 \xef\xbf\xbd",
       "\"caf\xc3\xa9 \xf0\x9f\x98\x80 \xef\xbf\xbd\""},
      {"invalid byte", "a\xffz", R"("a\ufffdz")"},
      {"stray continuation byte", "\x80", R"("\ufffd")"},
      {"truncated sequence, one escape per byte", "\xe2\x82", R"("\ufffd\ufffd")"},
      {"truncated before ASCII",
       "\xe2\x82"
       "a",
       R"("\ufffd\ufffda")"},
      {"overlong form", "\xc0\xaf", R"("\ufffd\ufffd")"},
      {"encoded surrogate", "\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},
      {"past U+10FFFF", "\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},
      {"last code point", "\xf4\x8f\xbf\xbf", "\"\xf4\x8f\xbf\xbf\""},
  };
  for (const Case& c : cases) {
    // Names the failing case; EXPECT_EQ does not stop the loop, so the remaining cases still run.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EncodeJson(JsonValue(c.text)), c.want + "\n");
  }
}

TEST(Json, ValuesAndOrder) {
  struct Case {
    const char* name;
    JsonValue value;
    std::string want;
  };
  JsonValue record = JsonValue::Object();
  record.Add("name", "p1").Add("members", JsonValue::Array({"10.0.0.1:80", "10.0.0.2:80"}));
  record.Add("monitor", "").Add("nested", JsonValue::Object().Add("type", "automap"));
  JsonValue map = JsonValue::Map();
  // Added out of order on purpose, with "a" twice. Byte order puts B (0x42) before _ (0x5f), a
  // (0x61) and s (0x73), and the second "a" leaves false as the value.
  map.Add("state", "VALIDATING").Add("B", 1).Add("a", true).Add("_", nullptr).Add("a", false);
  JsonValue mixed = JsonValue::Array();
  // The lowest int64 comes from numeric_limits because C++ has no negative literals, and
  // 9223372036854775808 alone does not fit the type.
  mixed.Append(std::numeric_limits<std::int64_t>::min())
      .Append(JsonValue())
      .Append(JsonValue::Map());
  // An appended array becomes one nested element, so the expected text ends in [] inside the outer
  // brackets.
  mixed.Append(JsonValue::Array());
  const Case cases[] = {
      {"empty map", JsonValue::Map(), "{}\n"},
      {"empty record", JsonValue::Object(), "{}\n"},
      {"commit body", JsonValue::Map().Add("state", "VALIDATING"), "{\"state\":\"VALIDATING\"}\n"},
      {"record keeps the order of adding", record,
       R"({"name":"p1","members":["10.0.0.1:80","10.0.0.2:80"],"monitor":"","nested":{"type":"automap"}})"
       "\n"},
      {"map sorted by key bytes, a key added again replaced", map,
       R"({"B":1,"_":null,"a":false,"state":"VALIDATING"})"
       "\n"},
      {"map keys are escaped", JsonValue::Map().Add("k\"\x01", 1), "{\"k\\\"\\u0001\":1}\n"},
      {"array of mixed values", mixed, "[-9223372036854775808,null,{},[]]\n"},
      {"int64 max", JsonValue(std::numeric_limits<std::int64_t>::max()), "9223372036854775807\n"},
      {"booleans", JsonValue::Array().Append(true).Append(false), "[true,false]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EncodeJson(c.value), c.want);
  }
}

// Two braces and the closing line feed.
TEST(Json, EmptyObjectIsThreeBytes) { EXPECT_EQ(EncodeJson(JsonValue::Map()).size(), 3u); }

}  // namespace
}  // namespace base
