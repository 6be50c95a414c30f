// A record's fields filled from the parser's events of a reply's first
// value: members matched to fields by key (then without letter case), and the
// type causes of values that do not fit.
#include "device/json_record.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/utf8.h"

namespace device {

namespace {

using Item = JsonRecordFiller::Item;

// The three number kinds share one word, and TypeError compares against that word to decide
// whether to quote the value, so changing "number" here means changing it there too.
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

// A key folded for comparison without regard to letter case: ASCII letters
// upper-cased, and the four non-ASCII letters whose case partner is an ASCII
// letter (dotted capital I, dotless small i, long s, Kelvin sign) mapped to
// that letter.
std::string FoldKey(std::string_view key) {
  std::string out;
  out.reserve(key.size());
  for (std::size_t pos = 0; pos < key.size();) {
    // An invalid byte decodes to a negative rune, matches no case below and is copied unchanged,
    // so it equals only itself.
    const base::Rune r = base::DecodeRune(key, pos);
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

// The exact pass runs over all fields before any folding: with fields "id" and "ID", the key "ID"
// picks the second although the first also matches once folded. Among fields equal only after
// folding, the earliest wins. The result points into the caller's span.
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
  // Only numbers are quoted, as in: cannot decode JSON number 1.5 into field "size" (a 64-bit
  // integer). A string's content stays out of the message.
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

// Fills `field` from a member's value: a scalar, or the kind of a container
// (whose items, for a list, come one by one through FillItem).
base::Status Fill(const JsonField& field, Item& value) {
  // Returning before the target is looked at means a null also keeps what an earlier member with
  // the same key stored.
  if (value.kind == Item::Kind::kNull) return base::Status::Ok();
  if (auto* text = std::get_if<std::string*>(&field.target)) {
    if (value.kind != Item::Kind::kString) return TypeError(value, "field", field.key, "a text");
    **text = std::move(value.text);
  } else if (auto* number = std::get_if<std::int64_t*>(&field.target)) {
    // The parser reports -5 as signed but 5 as unsigned, so both kinds must be accepted.
    // 9223372036854775807 still fits; one more is a type error, and so is 1.0, which arrives as a
    // float.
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
    // An accepted array empties the list first, so a repeated key replaces the earlier items
    // instead of adding to them.
    if (value.kind != Item::Kind::kArray) {
      return TypeError(value, "field", field.key, "a list of texts");
    }
    (*list)->clear();
  }
  return base::Status::Ok();
}

// Adds one item of an array member to the list `field`.
base::Status FillItem(const JsonField& field, Item& item) {
  // This get would throw for another target type; Open sets in_list_ only after Fill has accepted
  // an array, which only a list field does.
  auto* list = std::get<std::vector<std::string>*>(field.target);
  // A null item has an empty text, so it is stored as an empty string and keeps its position.
  if (item.kind != Item::Kind::kNull && item.kind != Item::Kind::kString) {
    return TypeError(item, "an item of field", field.key, "a list of texts");
  }
  // The kind is tested before the size limit, so a wrong item past the limit still fails the
  // record.
  if (list->size() < kMaxListItems) list->push_back(std::move(item.text));
  return base::Status::Ok();
}

}  // namespace

bool JsonRecordFiller::Null() { return Scalar(Item{}); }

bool JsonRecordFiller::Boolean(bool value) {
  Item item;
  item.kind = Item::Kind::kBool;
  item.truth = value;
  return Scalar(std::move(item));
}

bool JsonRecordFiller::Integer(std::int64_t value) {
  Item item;
  item.kind = Item::Kind::kInteger;
  item.integer = value;
  // The text serves only a possible type error; Fill stores the integer itself.
  item.text = std::to_string(value);
  return Scalar(std::move(item));
}

bool JsonRecordFiller::Unsigned(std::uint64_t value) {
  Item item;
  item.kind = Item::Kind::kUnsigned;
  item.unsigned_integer = value;
  item.text = std::to_string(value);
  return Scalar(std::move(item));
}

bool JsonRecordFiller::Float(const std::string& text) {
  Item item;
  item.kind = Item::Kind::kFloat;
  item.text = text;
  return Scalar(std::move(item));
}

bool JsonRecordFiller::String(std::string&& value) {
  Item item;
  item.kind = Item::Kind::kString;
  item.text = std::move(value);
  return Scalar(std::move(item));
}

bool JsonRecordFiller::StartObject() { return Open(Item::Kind::kObject); }

bool JsonRecordFiller::Key(std::string&& key) {
  // Keys of nested objects are not looked up. An unknown top-level key sets field_ to null, which
  // makes Target pass over its value.
  if (depth_ == 1) field_ = FindField(fields_, key);
  return true;
}

bool JsonRecordFiller::EndObject() { return Close(); }

bool JsonRecordFiller::StartArray() { return Open(Item::Kind::kArray); }

bool JsonRecordFiller::EndArray() { return Close(); }

base::Status JsonRecordFiller::Finish() const {
  if (top_ == Item::Kind::kNull) return base::Status::Ok();
  if (top_ != Item::Kind::kObject) {
    std::string text = "cannot decode JSON ";
    text += KindName(top_);
    text += " into an object";
    return base::Error(std::move(text));
  }
  if (type_error_) return *type_error_;
  return base::Status::Ok();
}

const JsonField* JsonRecordFiller::Target() const {
  // Once a type error is known this yields null, so later members leave their targets untouched.
  return depth_ == 1 && top_ == Item::Kind::kObject && !type_error_ ? field_ : nullptr;
}

void JsonRecordFiller::Check(const base::Status& status) {
  // This assignment would overwrite an earlier cause; each caller first makes sure that none is
  // set.
  if (!status.ok()) type_error_ = status.error();
}

bool JsonRecordFiller::Scalar(Item item) {
  if (depth_ == 0) {
    top_ = item.kind;
  } else if (const JsonField* field = Target()) {
    Check(Fill(*field, item));
  } else if (depth_ == 2 && in_list_ && !type_error_) {
    // Depth 2 with in_list_ set means a direct item of the list; values nested deeper are skipped.
    Check(FillItem(*in_list_, item));
  }
  return true;
}

bool JsonRecordFiller::Open(Item::Kind kind) {
  Item item;
  item.kind = kind;
  if (depth_ == 0) {
    top_ = kind;
  } else if (const JsonField* field = Target()) {
    Check(Fill(*field, item));
    // With no error after Fill, the array was accepted, so its items may go to this field.
    if (kind == Item::Kind::kArray && !type_error_) in_list_ = field;
  } else if (depth_ == 2 && in_list_ && !type_error_) {
    // FillItem refuses every container, so for ["a", ["b"]] the inner array is recorded as the
    // type error.
    Check(FillItem(*in_list_, item));
  }
  // The depth rises only now because the container itself is judged as a value at its parent's
  // depth.
  ++depth_;
  return true;
}

bool JsonRecordFiller::Close() {
  --depth_;
  // Back at depth 1 the member's container has ended. For {"tags":["a"]} the depth runs 1, 2, 1,
  // 0, and the list is released at the second 1.
  if (depth_ == 1) in_list_ = nullptr;
  return true;
}

}  // namespace device
