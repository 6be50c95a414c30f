#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// JSON values for request bodies, and their encoding with the bytes the
// device receives: compact, one line feed after the document, members of a
// record in declared order, members of a key/value object sorted by key.
namespace base {

class JsonValue {
 public:
  // kFloat: a number that is not an integer, kept as its text (only decoded
  // replies hold one; request bodies never do).
  enum class Kind { kNull, kBool, kInt, kFloat, kString, kArray, kRecord, kMap };

  JsonValue() = default;                                                           // null
  JsonValue(std::nullptr_t) {}                                                     // NOLINT: null
  JsonValue(bool value) : kind_(Kind::kBool), int_(value ? 1 : 0) {}               // NOLINT
  JsonValue(std::int64_t value) : kind_(Kind::kInt), int_(value) {}                // NOLINT
  JsonValue(int value) : kind_(Kind::kInt), int_(value) {}                         // NOLINT
  JsonValue(std::string value) : kind_(Kind::kString), text_(std::move(value)) {}  // NOLINT
  JsonValue(std::string_view value) : kind_(Kind::kString), text_(value) {}        // NOLINT
  JsonValue(const char* value) : kind_(Kind::kString), text_(value) {}             // NOLINT

  // An object whose members are written in the order they are added, as a
  // record's fields are.
  static JsonValue Object();
  // An object whose members are written in ascending byte order of their
  // keys; adding a key again replaces its value.
  static JsonValue Map();
  // An array; items are written in the order they are added.
  static JsonValue Array();
  // An array of texts.
  static JsonValue Array(const std::vector<std::string>& texts);

  // A number that is not an integer, written as `text` (a JSON number).
  static JsonValue Float(std::string text);

  // Adds a member to an Object or a Map; returns *this for chaining.
  JsonValue& Add(std::string_view key, JsonValue value);
  // Appends an item to an Array; returns *this for chaining.
  JsonValue& Append(JsonValue value);

  Kind kind() const { return kind_; }
  bool bool_value() const { return int_ != 0; }
  std::int64_t int_value() const { return int_; }
  const std::string& text() const { return text_; }
  const std::vector<JsonValue>& items() const { return items_; }
  const std::vector<std::pair<std::string, JsonValue>>& members() const { return members_; }

  bool IsObject() const { return kind_ == Kind::kRecord || kind_ == Kind::kMap; }
  bool IsArray() const { return kind_ == Kind::kArray; }
  bool IsString() const { return kind_ == Kind::kString; }
  // The first member named exactly `key` of an object, or null (also for a
  // value that is no object).
  const JsonValue* Find(std::string_view key) const;
  // The text of the member `key` when it is a text, or nothing.
  std::optional<std::string_view> FindText(std::string_view key) const;

 private:
  explicit JsonValue(Kind kind) : kind_(kind) {}

  Kind kind_ = Kind::kNull;
  std::int64_t int_ = 0;
  std::string text_;
  std::vector<JsonValue> items_;
  std::vector<std::pair<std::string, JsonValue>> members_;
};

// Returns the compact encoding of `value` followed by one line feed, so that
// an empty object is "{}\n". Texts and keys are escaped as AppendJsonString
// says.
std::string EncodeJson(const JsonValue& value);

// Appends `text` as a JSON string: \" and \\; \n, \r and \t; every other byte
// below 0x20 as \u00xx (lower-case hex); U+2028 and U+2029 as \u2028 and
// \u2029; each byte that is not part of valid UTF-8 as \ufffd. Everything
// else, "<", ">", "&" and DEL included, is written as it is.
void AppendJsonString(std::string& out, std::string_view text);

}  // namespace base
