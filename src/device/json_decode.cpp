// The only file that includes nlohmann/json. Its event parser reads the first
// JSON value of a body; the events are collected into the top-level members
// (with the items of array members) and then bound to a record's fields.
#include "device/json_decode.h"

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>

#include "device/utf8.h"

namespace device {

namespace {

// A JSON value as far as a record needs it: scalars in full, containers only
// by their kind.
struct Item {
  enum class Kind { kNull, kBool, kInteger, kUnsigned, kFloat, kString, kObject, kArray };
  Kind kind = Kind::kNull;
  bool truth = false;
  std::int64_t integer = 0;
  std::uint64_t unsigned_integer = 0;
  std::string text;  // a string's value, or a number's text as written
};

struct Member {
  std::string key;
  Item value;
  std::vector<Item> items;  // when value is an array
};

std::string_view KindName(Item::Kind kind) {
  switch (kind) {
    case Item::Kind::kNull:
      return "null";
    case Item::Kind::kBool:
      return "boolean";
    case Item::Kind::kInteger:
    case Item::Kind::kUnsigned:
    case Item::Kind::kFloat:
      return "number";
    case Item::Kind::kString:
      return "string";
    case Item::Kind::kObject:
      return "object";
    case Item::Kind::kArray:
      return "array";
  }
  return "value";
}

// Collects the first value's kind and, for an object, its members in
// document order (a repeated key appears again). Depth: 0 before the first
// value, 1 inside the top-level object, 2 inside a member's container.
class FirstValue {
 public:
  Item::Kind top = Item::Kind::kNull;
  std::vector<Member> members;
  std::optional<std::string> syntax_error;
  std::size_t error_position = 0;

  bool null() { return Scalar(Item{}); }
  bool boolean(bool value) {
    Item item;
    item.kind = Item::Kind::kBool;
    item.truth = value;
    return Scalar(std::move(item));
  }
  bool number_integer(std::int64_t value) {
    Item item;
    item.kind = Item::Kind::kInteger;
    item.integer = value;
    item.text = std::to_string(value);
    return Scalar(std::move(item));
  }
  bool number_unsigned(std::uint64_t value) {
    Item item;
    item.kind = Item::Kind::kUnsigned;
    item.unsigned_integer = value;
    item.text = std::to_string(value);
    return Scalar(std::move(item));
  }
  bool number_float(double /*value*/, const std::string& text) {
    Item item;
    item.kind = Item::Kind::kFloat;
    item.text = text;
    return Scalar(std::move(item));
  }
  bool string(std::string& value) {
    Item item;
    item.kind = Item::Kind::kString;
    item.text = std::move(value);
    return Scalar(std::move(item));
  }
  bool binary(std::vector<std::uint8_t>& /*value*/) { return true; }  // not produced by JSON text
  bool start_object(std::size_t /*size*/) { return Open(Item::Kind::kObject); }
  bool key(std::string& key) {
    if (depth_ == 1) members.push_back(Member{std::move(key), Item{}, {}});
    return true;
  }
  bool end_object() { return Close(); }
  bool start_array(std::size_t /*size*/) { return Open(Item::Kind::kArray); }
  bool end_array() { return Close(); }
  bool parse_error(std::size_t position, const std::string& /*last_token*/,
                   const nlohmann::detail::exception& ex) {
    std::string_view what = ex.what();
    // Drop the library's "[json.exception.parse_error.101] " tag.
    if (const std::size_t tag_end = what.find("] ");
        !what.empty() && what[0] == '[' && tag_end != std::string_view::npos) {
      what.remove_prefix(tag_end + 2);
    }
    syntax_error = std::string(what);
    error_position = position;
    return false;
  }

 private:
  bool InMemberArray() const {
    return depth_ == 2 && !members.empty() && members.back().value.kind == Item::Kind::kArray;
  }

  bool Scalar(Item item) {
    if (depth_ == 0) {
      top = item.kind;
    } else if (depth_ == 1 && !members.empty()) {
      members.back().value = std::move(item);
    } else if (InMemberArray()) {
      members.back().items.push_back(std::move(item));
    }
    return true;
  }

  bool Open(Item::Kind kind) {
    if (depth_ == 0) {
      top = kind;
    } else if (depth_ == 1 && !members.empty()) {
      members.back().value = Item{};
      members.back().value.kind = kind;
      members.back().items.clear();
    } else if (InMemberArray()) {
      Item item;
      item.kind = kind;
      members.back().items.push_back(std::move(item));
    }
    ++depth_;
    return true;
  }

  bool Close() {
    --depth_;
    return true;
  }

  std::size_t depth_ = 0;
};

// The body with each byte that is not part of valid UTF-8 replaced by
// U+FFFD, so that such bytes inside a text read as the replacement character
// instead of failing the whole reply.
std::string ReplaceInvalidUtf8(std::string_view body) {
  std::string out;
  out.reserve(body.size());
  for (std::size_t pos = 0; pos < body.size();) {
    if (static_cast<unsigned char>(body[pos]) < 0x80) {
      out += body[pos++];
      continue;
    }
    const Rune r = DecodeRune(body, pos);
    if (r.rune < 0) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(body.substr(pos, r.size));
    }
    pos += r.size;
  }
  return out;
}

bool IsJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A key folded for comparison without regard to letter case: ASCII letters
// upper-cased, and the four non-ASCII letters whose case partner is an ASCII
// letter (dotted capital I, dotless small i, long s, Kelvin sign) mapped to
// that letter.
std::string FoldKey(std::string_view key) {
  std::string out;
  out.reserve(key.size());
  for (std::size_t pos = 0; pos < key.size();) {
    const Rune r = DecodeRune(key, pos);
    char ascii = 0;
    switch (r.rune) {
      case 0x0130:
      case 0x0131:
        ascii = 'I';
        break;
      case 0x017F:
        ascii = 'S';
        break;
      case 0x212A:
        ascii = 'K';
        break;
      default:
        break;
    }
    if (ascii != 0) {
      out += ascii;
    } else if (r.rune >= 'a' && r.rune <= 'z') {
      out += static_cast<char>(r.rune - 'a' + 'A');
    } else {
      out.append(key.substr(pos, r.size));
    }
    pos += r.size;
  }
  return out;
}

const JsonField* FindField(std::span<const JsonField> fields, std::string_view key) {
  for (const JsonField& field : fields) {
    if (field.key == key) return &field;
  }
  const std::string folded = FoldKey(key);
  for (const JsonField& field : fields) {
    if (FoldKey(field.key) == folded) return &field;
  }
  return nullptr;
}

base::Error TypeError(const Item& item, std::string_view what, std::string_view key,
                      std::string_view type) {
  std::string text = "cannot decode JSON ";
  text += KindName(item.kind);
  if (KindName(item.kind) == "number") {
    text += ' ';
    text += item.text;
  }
  text += " into ";
  text += what;
  text += " \"";
  text += key;
  text += "\" (";
  text += type;
  text += ")";
  return base::Error(std::move(text));
}

base::Status Fill(const JsonField& field, const Member& member) {
  const Item& value = member.value;
  if (value.kind == Item::Kind::kNull) return base::Status::Ok();
  if (auto* text = std::get_if<std::string*>(&field.target)) {
    if (value.kind != Item::Kind::kString) return TypeError(value, "field", field.key, "a text");
    **text = value.text;
  } else if (auto* number = std::get_if<std::int64_t*>(&field.target)) {
    if (value.kind == Item::Kind::kInteger) {
      **number = value.integer;
    } else if (value.kind == Item::Kind::kUnsigned &&
               value.unsigned_integer <=
                   static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      **number = static_cast<std::int64_t>(value.unsigned_integer);
    } else {
      return TypeError(value, "field", field.key, "a 64-bit integer");
    }
  } else if (auto* truth = std::get_if<bool*>(&field.target)) {
    if (value.kind != Item::Kind::kBool) {
      return TypeError(value, "field", field.key, "a truth value");
    }
    **truth = value.truth;
  } else if (auto* given = std::get_if<std::optional<bool>*>(&field.target)) {
    if (value.kind != Item::Kind::kBool) {
      return TypeError(value, "field", field.key, "a truth value");
    }
    **given = value.truth;
  } else if (auto* list = std::get_if<std::vector<std::string>*>(&field.target)) {
    if (value.kind != Item::Kind::kArray) {
      return TypeError(value, "field", field.key, "a list of texts");
    }
    (*list)->clear();
    for (const Item& item : member.items) {
      if (item.kind == Item::Kind::kNull) {
        (*list)->emplace_back();
      } else if (item.kind == Item::Kind::kString) {
        (*list)->push_back(item.text);
      } else {
        return TypeError(item, "an item of field", field.key, "a list of texts");
      }
    }
  }
  return base::Status::Ok();
}

}  // namespace

base::Status DecodeJsonRecord(std::string_view body, std::span<const JsonField> fields) {
  std::size_t start = 0;
  while (start < body.size() && IsJsonSpace(body[start])) ++start;
  if (start == body.size()) return base::Error(std::string(kJsonEof));

  const std::string input = ReplaceInvalidUtf8(body);
  FirstValue value;
  bool parsed = false;
  try {
    parsed = nlohmann::json::sax_parse(input.begin(), input.end(), &value,
                                       nlohmann::json::input_format_t::json,
                                       /*strict=*/false);
  } catch (const nlohmann::json::exception& ex) {
    return base::Error(ex.what());
  }
  if (!parsed) {
    // A value cut short by the end of the body.
    if (value.error_position >= input.size()) return base::Error("unexpected EOF");
    return base::Error(value.syntax_error.value_or("malformed JSON"));
  }

  if (value.top == Item::Kind::kNull) return base::Status::Ok();
  if (value.top != Item::Kind::kObject) {
    std::string text = "cannot decode JSON ";
    text += KindName(value.top);
    text += " into an object";
    return base::Error(std::move(text));
  }
  for (const Member& member : value.members) {
    if (const JsonField* field = FindField(fields, member.key)) {
      base::Status status = Fill(*field, member);
      if (!status.ok()) return status;
    }
  }
  return base::Status::Ok();
}

}  // namespace device
