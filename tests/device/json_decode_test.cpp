/*
 * Pins the two decoders built on JSON text. DecodeJsonRecord fills chosen fields of a caller's
 * struct from the first value of a body, through a table of names and pointers, while
 * DecodeJsonDocument builds a whole tree and bounds its size and depth. The record tests go
 * through DecodeSample and compare complete Sample values, so a write to a wrong field shows up as
 * well. The failure tables compare exact messages, except where the expected text is left empty.
 */
#include "device/json_decode.h"

#include <gtest/gtest.h>

#include <any>
#include <array>
#include <optional>
#include <cstdint>
#include <string>
#include <vector>

namespace device {
namespace {

// A record with one field of each kind.
struct Sample {
  std::string message;
  std::int64_t code = 0;
  bool flag = false;
  std::vector<std::string> stack;
  // The names of the next three fields begin with k, s and i, the letters that the Kelvin sign,
  // the long s and the dotless i must fold to.
  std::string kind;
  std::string state;
  std::string id;

  // Comparing every field lets a test also notice a member that should have kept its default.
  bool operator==(const Sample&) const = default;
};

base::Status DecodeSample(std::string_view body, Sample& sample) {
  // Each row ties a JSON name to the address of a member, whose type selects what the decoder
  // accepts. The pointers refer to the caller's sample, and the table lives only for this call.
  // Note that the name "errorStack" fills the member stack.
  const std::array<JsonField, 7> fields = {{
      {"message", &sample.message},
      {"code", &sample.code},
      {"flag", &sample.flag},
      {"errorStack", &sample.stack},
      {"kind", &sample.kind},
      {"state", &sample.state},
      {"id", &sample.id},
  }};
  return DecodeJsonRecord(body, fields);
}

Sample WithMessage(std::string message) {
  Sample s;
  s.message = std::move(message);
  return s;
}

TEST(JsonDecode, Decodes) {
  struct Case {
    const char* name;
    std::string body;
    Sample want;
  };
  Sample full;
  full.message = "m";
  full.code = -7;
  full.flag = true;
  // The null item of the body's list must arrive as an empty text in its place, not be dropped, so
  // the list keeps three items.
  full.stack = {"a", "", "c"};
  Sample kelvin;
  kelvin.kind = "k";
  kelvin.state = "s";
  kelvin.id = "i";
  Sample extremes;
  extremes.code = INT64_MIN;
  Sample largest;
  largest.code = INT64_MAX;
  // Members apply in document order, and an exact name has no priority over a folded one:
  // "message":"a" followed by "Message":"b" leaves "b". A later null does not undo an earlier
  // value. Text after the first value is not read, so the second object in the "garbage" row has
  // no effect.
  const Case cases[] = {
      {"all kinds", R"({"message":"m","code":-7,"flag":true,"errorStack":["a",null,"c"]})", full},
      {"empty object", "{}", Sample{}},
      {"first value only", R"({"message":"a"}garbage{"message":"b"})", WithMessage("a")},
      {"leading white space", " \r\n\t{\"message\":\"a\"}", WithMessage("a")},
      {"null first value leaves the record empty", "null", Sample{}},
      {"null first value, then anything", "null{\"message\":\"a\"}", Sample{}},
      {"other keys ignored, nested values too",
       R"({"x":{"message":"no","y":[1,{"z":[2]}]},"message":"m","more":[[["deep"]]]})",
       WithMessage("m")},
      {"letter case ignored", R"({"MESSAGE":"a"})", WithMessage("a")},
      {"members in order: exact then folded", R"({"message":"a","Message":"b"})", WithMessage("b")},
      {"members in order: folded then exact", R"({"Message":"b","message":"a"})", WithMessage("a")},
      {"repeated key, last wins", R"({"message":"a","message":"b"})", WithMessage("b")},
      {"null keeps the field", R"({"message":"a","message":null})", WithMessage("a")},
      {"null fields", R"({"message":null,"code":null,"flag":null,"errorStack":null})", Sample{}},
      {"long s, Kelvin sign and dotless i fold to ASCII",
       "{\"\xe2\x84\xaaind\":\"k\",\"\xc5\xbftate\":\"s\",\"\xc4\xb1"
       "d\":\"i\"}",
       kelvin},
      {"escapes in texts", R"({"message":"a\n\u00e9\ud83d\ude00\"\/"})",
       WithMessage("a\n\xc3\xa9\xf0\x9f\x98\x80\"/")},
      {"invalid UTF-8 in a text reads as U+FFFD", "{\"message\":\"a\xff\"}",
       WithMessage("a\xef\xbf\xbd")},
      {"smallest integer", R"({"code":-9223372036854775808})", extremes},
      {"largest integer", R"({"code":9223372036854775807})", largest},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sample got;
    base::Status status = DecodeSample(c.body, got);
    ASSERT_TRUE(status.ok()) << status.error().message();
    EXPECT_EQ(got, c.want);
  }
}

TEST(JsonDecode, Fails) {
  struct Case {
    const char* name;
    std::string body;
    std::string want;  // the cause; empty: any cause
  };
  // A number that does not fit is quoted in the message as it was written. 1e2 is refused for an
  // integer field although its value is the whole number 100, and the two range rows lie one step
  // beyond the 64-bit limits. When a key matches by folding, the message gives the table's name:
  // "CODE" is reported as "code".
  const Case cases[] = {
      {"empty body", "", "EOF"},
      {"only white space", " \n\t\r", "EOF"},
      {"cut short in an object", R"({"message":)", "unexpected EOF"},
      {"cut short in a text", R"({"message":"ab)", "unexpected EOF"},
      {"array first", R"([{"message":"a"}])", "cannot decode JSON array into an object"},
      {"text first", R"("message")", "cannot decode JSON string into an object"},
      {"number first", "42", "cannot decode JSON number into an object"},
      {"boolean first", "true", "cannot decode JSON boolean into an object"},
      {"text where an integer belongs", R"({"code":"1"})",
       R"(cannot decode JSON string into field "code" (a 64-bit integer))"},
      {"fraction where an integer belongs", R"({"code":1.5})",
       R"(cannot decode JSON number 1.5 into field "code" (a 64-bit integer))"},
      {"exponent where an integer belongs", R"({"code":1e2})",
       R"(cannot decode JSON number 1e2 into field "code" (a 64-bit integer))"},
      {"integer too large", R"({"code":9223372036854775808})",
       R"(cannot decode JSON number 9223372036854775808 into field "code" (a 64-bit integer))"},
      {"integer too small", R"({"code":-9223372036854775809})",
       R"(cannot decode JSON number -9223372036854775809 into field "code" (a 64-bit integer))"},
      {"number where a text belongs", R"({"message":1})",
       R"(cannot decode JSON number 1 into field "message" (a text))"},
      {"object where a text belongs", R"({"message":{}})",
       R"(cannot decode JSON object into field "message" (a text))"},
      {"text where a truth value belongs", R"({"flag":"true"})",
       R"(cannot decode JSON string into field "flag" (a truth value))"},
      {"text where a list belongs", R"({"errorStack":"x"})",
       R"(cannot decode JSON string into field "errorStack" (a list of texts))"},
      {"number in a list of texts", R"({"errorStack":["a",1]})",
       R"(cannot decode JSON number 1 into an item of field "errorStack" (a list of texts))"},
      {"wrong type under a folded key", R"({"CODE":"1"})",
       R"(cannot decode JSON string into field "code" (a 64-bit integer))"},
      {"syntax error", "{garbage}", ""},
      {"bad literal", "nul", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sample got;
    base::Status status = DecodeSample(c.body, got);
    ASSERT_FALSE(status.ok());
    if (!std::string(c.want).empty()) {
      EXPECT_EQ(status.error().message(), c.want);
    } else {
      // Where no exact cause is fixed, there must still be some text, and it must not carry the
      // prefix that the nlohmann library puts on its exception messages.
      EXPECT_FALSE(status.error().message().empty());
      EXPECT_EQ(status.error().message().find("[json.exception"), std::string::npos);
    }
  }
}

TEST(JsonDecode, MemoryStaysNearTheBody) {
  // A list keeps its first kMaxListItems items; the rest are still checked.
  std::string many = "{\"errorStack\":[\"x\"";
  // The text already holds one item and the loop adds kMaxListItems + 4, so the list is five over
  // the limit. It is left unclosed so that both calls below can end it in their own way.
  for (std::size_t i = 1; i < kMaxListItems + 5; ++i) many += ",\"x\"";
  Sample got;
  base::Status status = DecodeSample(many + "]}", got);
  ASSERT_TRUE(status.ok()) << status.error().message();
  EXPECT_EQ(got.stack.size(), kMaxListItems);
  // The number comes after the last item that is kept, yet it must still fail the decoding:
  // dropping items does not mean skipping their type check.
  status = DecodeSample(many + ",1]}", got);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message(),
            R"(cannot decode JSON number 1 into an item of field "errorStack" (a list of texts))");

  // Bytes that are not UTF-8 become three bytes each: past the parser's
  // limit, the value is refused before it is read.
  Sample huge;
  // 6291456 bytes of 0xff are well below the limit as received, but at three bytes each they
  // become 18874368, above 16777216. The bound therefore has to apply to the text after
  // replacement.
  status = DecodeSample("{\"message\":\"" + std::string(6 << 20, '\xff') + "\"}", huge);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message(), "JSON value of more than 16777216 characters");
  EXPECT_EQ(huge.message, "");
}

TEST(JsonDecode, DeepNestingInAnIgnoredMemberIsSkipped) {
  // A decoder that recursed once per level could exhaust the stack on 100000 open arrays. The
  // wanted member comes after them, so the skipping must also end at the right place.
  const std::string deep =
      "{\"x\":" + std::string(100000, '[') + std::string(100000, ']') + ",\"message\":\"m\"}";
  Sample got;
  base::Status status = DecodeSample(deep, got);
  ASSERT_TRUE(status.ok()) << status.error().message();
  EXPECT_EQ(got.message, "m");
}

TEST(JsonDocument, DecodesATreeInDocumentOrder) {
  base::Result<base::JsonValue> got = DecodeJsonDocument(
      " {\"b\":[1,-2,18446744073709551615,2.50,null,true],\"a\":{\"x\":\"\\u00e9\\n\","
      "\"x\":\"second\"},\"items\":[]} trailing");
  ASSERT_TRUE(got.ok()) << got.error().message();
  // Members keep their order and duplicates; numbers keep their text unless
  // they are 64-bit integers.
  EXPECT_EQ(base::EncodeJson(*got),
            "{\"b\":[1,-2,18446744073709551615,2.50,null,true],\"a\":{\"x\":\"\xc3\xa9\\n\","
            "\"x\":\"second\"},\"items\":[]}\n");
  // With a repeated name the lookup returns the first value, unlike the record decoder, where the
  // last one wins.
  EXPECT_EQ(got->Find("a")->FindText("x"), std::optional<std::string_view>("\xc3\xa9\n"));
  EXPECT_EQ(got->Find("b")->items()[3].kind(), base::JsonValue::Kind::kFloat);
  EXPECT_EQ(got->Find("missing"), nullptr);
  EXPECT_EQ(got->FindText("b"), std::nullopt);  // not a text
  EXPECT_EQ(got->Find("b")->Find("x"), nullptr);  // not an object

  // A document may have any kind of value at its top, whereas a record refuses an array, a text or
  // a number. EncodeJson ends its output with a line feed.
  for (const char* scalar : {"null", "\"text\"", "[]", "7"}) {
    SCOPED_TRACE(scalar);
    base::Result<base::JsonValue> value = DecodeJsonDocument(scalar);
    ASSERT_TRUE(value.ok());
    EXPECT_EQ(base::EncodeJson(*value), std::string(scalar) + "\n");
  }
}

TEST(JsonDocument, RefusesWhatItCannotHoldCheaply) {
  struct Case {
    const char* name;
    std::string body;
    std::string want;
    // Only the bound on the number of values marks its error with a JsonTooLarge detail; too deep
    // a nesting fails with a plain message.
    bool too_large;
  };
  std::string items = "{\"items\":[";
  for (int i = 0; i < 100; ++i) items += std::string(i ? "," : "") + "{\"fullPath\":\"/Common/p\"}";
  items += "]}";
  const Case cases[] = {
      {"empty", " ", "EOF", false},
      {"cut short", "{\"a\":[1,", "unexpected EOF", false},
      {"malformed", "{\"a\" 1}", "malformed JSON at byte 5: expected ':' after a member name",
       false},
      // An object, a member name's value, the array and 100 items of 2.
      {"past the bound", items, "JSON document of more than 150 values", true},
      {"too deep", std::string(65, '[') + std::string(65, ']'),
       "JSON document nested more than 64 levels", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::Result<base::JsonValue> got = DecodeJsonDocument(c.body, 150);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().message(), c.want);
    // Given a pointer, any_cast returns null for a detail of another type instead of throwing, so
    // one line covers both outcomes.
    EXPECT_EQ(std::any_cast<JsonTooLarge>(&got.error().detail()) != nullptr, c.too_large);
  }
  // The outer object and its array count 2, and each of the 100 items counts 2, the object and its
  // text: 202 in total. A bound of 202 is therefore enough and 201 is one too few.
  EXPECT_TRUE(DecodeJsonDocument(items, 202).ok());
  EXPECT_FALSE(DecodeJsonDocument(items, 201).ok());
  // Exactly 64 levels still pass; the table above has the refused case of 65.
  EXPECT_TRUE(DecodeJsonDocument(std::string(64, '[') + std::string(64, ']')).ok());
}

}  // namespace
}  // namespace device
