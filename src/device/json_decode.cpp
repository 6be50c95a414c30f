// The only file that includes nlohmann/json. Its event parser reads the first
// JSON value of a body, and the members of a top-level object are bound to a
// record's fields as their values arrive.
#include "device/json_decode.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>

#include "base/text.h"
#include "base/utf8.h"
#include "device/json_check.h"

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

// Fills `field` from a member's value: a scalar, or the kind of a container
// (whose items, for a list, come one by one through FillItem).
base::Status Fill(const JsonField& field, Item& value) {
  if (value.kind == Item::Kind::kNull) return base::Status::Ok();
  if (auto* text = std::get_if<std::string*>(&field.target)) {
    if (value.kind != Item::Kind::kString) return TypeError(value, "field", field.key, "a text");
    **text = std::move(value.text);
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
  }
  return base::Status::Ok();
}

// Adds one item of an array member to the list `field`.
base::Status FillItem(const JsonField& field, Item& item) {
  auto* list = std::get<std::vector<std::string>*>(field.target);
  if (item.kind != Item::Kind::kNull && item.kind != Item::Kind::kString) {
    return TypeError(item, "an item of field", field.key, "a list of texts");
  }
  if (list->size() < kMaxListItems) list->push_back(std::move(item.text));
  return base::Status::Ok();
}

// The parser's cause for a syntax fault, without its own tag.
std::string ParseErrorText(const nlohmann::detail::exception& ex) {
  std::string_view what = ex.what();
  // Drop the library's "[json.exception.parse_error.101] " tag.
  if (const std::size_t tag_end = what.find("] ");
      !what.empty() && what[0] == '[' && tag_end != std::string_view::npos) {
    what.remove_prefix(tag_end + 2);
  }
  return std::string(what);
}

// Reads the first value's events and binds the members of a top-level object
// to the fields as they come, keeping nothing else: the memory a body costs
// is its largest text, whatever the number of members and items. Depth: 0
// before the first value, 1 inside the top-level object, 2 inside a member's
// container.
class FirstValue {
 public:
  explicit FirstValue(std::span<const JsonField> fields) : fields_(fields) {}

  Item::Kind top = Item::Kind::kNull;
  // Set only when the parser and CheckFirstJsonValue disagree.
  std::optional<std::string> syntax_error;
  // The first member (in document order) whose value does not fit its field.
  std::optional<base::Error> type_error;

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
    if (depth_ == 1) field_ = FindField(fields_, key);
    return true;
  }
  bool end_object() { return Close(); }
  bool start_array(std::size_t /*size*/) { return Open(Item::Kind::kArray); }
  bool end_array() { return Close(); }
  bool parse_error(std::size_t /*position*/, const std::string& /*last_token*/,
                   const nlohmann::detail::exception& ex) {
    syntax_error = ParseErrorText(ex);
    return false;
  }

 private:
  // The member's value (depth 1) of a field, while no type error is known.
  const JsonField* Target() const {
    return depth_ == 1 && top == Item::Kind::kObject && !type_error ? field_ : nullptr;
  }

  void Check(const base::Status& status) {
    if (!status.ok()) type_error = status.error();
  }

  bool Scalar(Item item) {
    if (depth_ == 0) {
      top = item.kind;
    } else if (const JsonField* field = Target()) {
      Check(Fill(*field, item));
    } else if (depth_ == 2 && in_list_ && !type_error) {
      Check(FillItem(*in_list_, item));
    }
    return true;
  }

  bool Open(Item::Kind kind) {
    Item item;
    item.kind = kind;
    if (depth_ == 0) {
      top = kind;
    } else if (const JsonField* field = Target()) {
      Check(Fill(*field, item));
      if (kind == Item::Kind::kArray && !type_error) in_list_ = field;
    } else if (depth_ == 2 && in_list_ && !type_error) {
      Check(FillItem(*in_list_, item));
    }
    ++depth_;
    return true;
  }

  bool Close() {
    --depth_;
    if (depth_ == 1) in_list_ = nullptr;
    return true;
  }

  std::span<const JsonField> fields_;
  std::size_t depth_ = 0;
  // The field of the current top-level member, or null for an unknown key.
  const JsonField* field_ = nullptr;
  // The list field whose array is being read.
  const JsonField* in_list_ = nullptr;
};

// The parser reads values of at most this many characters (after invalid
// bytes are replaced, which can triple them): its lexer holds about four
// times the longest token it reads.
constexpr std::size_t kMaxParsedChars = std::size_t{16} << 20;

// The body's bytes for the parser, with each byte that is not part of valid
// UTF-8 replaced by U+FFFD, so that such bytes inside a text read as the
// replacement character instead of failing the whole reply. Made one
// character at a time, a few past kMaxParsedChars at most: the body is never
// copied.
class Utf8Replaced {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = char;

  // The end: equal to any position whose characters are all read.
  Utf8Replaced() = default;
  explicit Utf8Replaced(std::string_view text) : text_(text) { Load(); }

  char operator*() const { return out_[at_]; }
  Utf8Replaced& operator++() {
    ++made_;
    if (++at_ == size_) Load();
    return *this;
  }
  bool operator==(const Utf8Replaced& other) const {
    if (AtEnd() || other.AtEnd()) return AtEnd() == other.AtEnd();
    return next_ == other.next_ && at_ == other.at_;
  }

  // The number of characters the whole of `text` makes; past
  // kMaxParsedChars, a number larger than it.
  static std::size_t Count(std::string_view text) {
    std::size_t count = 0;
    for (Utf8Replaced it(text); !it.AtEnd(); ++it) ++count;
    return count;
  }

 private:
  bool AtEnd() const { return at_ == size_; }

  // Takes the sequence at next_ into out_; an empty out_ is the end.
  void Load() {
    at_ = 0;
    size_ = 0;
    if (next_ >= text_.size() || made_ > kMaxParsedChars) return;
    if (static_cast<unsigned char>(text_[next_]) < 0x80) {
      out_[size_++] = text_[next_++];
      return;
    }
    const base::Rune r = base::DecodeRune(text_, next_);
    if (r.rune < 0) {
      for (char c : std::string_view("\xEF\xBF\xBD")) out_[size_++] = c;
    } else {
      for (std::size_t i = 0; i < r.size; ++i) out_[size_++] = text_[next_ + i];
    }
    next_ += r.size;
  }

  std::string_view text_;
  std::size_t next_ = 0;  // the first byte not yet in out_
  std::size_t made_ = 0;  // characters handed out so far
  char out_[4] = {};
  std::size_t at_ = 0;
  std::size_t size_ = 0;
};

// The part of `body` the parser reads: its first value, once it is known to
// be well formed and of a size the parser can hold. The parser's own way with
// a fault repeats the last token several times over, and what follows the
// value is never read.
base::Result<std::string_view> FirstValueInput(std::string_view body) {
  std::size_t start = 0;
  while (start < body.size() && base::IsAsciiBlank(body[start])) ++start;
  if (start == body.size()) return base::Error(std::string(kJsonEof));
  const JsonExtent extent = CheckFirstJsonValue(body);
  if (extent.error) return base::Error(*extent.error);
  const std::string_view input = body.substr(0, extent.end);
  if (Utf8Replaced::Count(input) > kMaxParsedChars) {
    return base::Error("JSON value of more than " + std::to_string(kMaxParsedChars) +
                       " characters");
  }
  return input;
}

// Runs the parser over `input` (from FirstValueInput) with `handler`; fails
// with the parser's cause.
template <typename Handler>
base::Status Parse(std::string_view input, Handler& handler) {
  bool parsed = false;
  try {
    parsed = nlohmann::json::sax_parse(Utf8Replaced(input), Utf8Replaced(), &handler,
                                       nlohmann::json::input_format_t::json,
                                       /*strict=*/false);
  } catch (const nlohmann::json::exception& ex) {
    return base::Error(ex.what());
  }
  if (!parsed) return base::Error(handler.syntax_error.value_or("malformed JSON"));
  return base::Status::Ok();
}

// Builds the tree of the first value from the parser's events. Containers
// under construction wait on a stack; a finished value goes into the
// container below it, under the key read last for an object.
class Tree {
 public:
  explicit Tree(std::size_t max_values) : max_values_(max_values) {}

  std::optional<std::string> syntax_error;
  bool too_large = false;
  JsonValue root;

  bool null() { return Add(JsonValue()); }
  bool boolean(bool value) { return Add(JsonValue(value)); }
  bool number_integer(std::int64_t value) { return Add(JsonValue(value)); }
  bool number_unsigned(std::uint64_t value) {
    if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return Add(JsonValue(static_cast<std::int64_t>(value)));
    }
    return Add(JsonValue::Float(std::to_string(value)));
  }
  bool number_float(double /*value*/, const std::string& text) {
    return Add(JsonValue::Float(text));
  }
  bool string(std::string& value) { return Add(JsonValue(std::move(value))); }
  bool binary(std::vector<std::uint8_t>& /*value*/) { return true; }  // not produced by JSON text
  bool start_object(std::size_t /*size*/) { return Open(JsonValue::Object()); }
  bool key(std::string& key) {
    keys_.back() = std::move(key);
    return true;
  }
  bool end_object() { return Close(); }
  bool start_array(std::size_t /*size*/) { return Open(JsonValue::Array()); }
  bool end_array() { return Close(); }
  bool parse_error(std::size_t /*position*/, const std::string& /*last_token*/,
                   const nlohmann::detail::exception& ex) {
    syntax_error = ParseErrorText(ex);
    return false;
  }

 private:
  bool Count() {
    if (++values_ <= max_values_) return true;
    too_large = true;
    syntax_error = "JSON document of more than " + std::to_string(max_values_) + " values";
    return false;
  }

  // Places a finished value in its container, or makes it the root.
  bool Add(JsonValue value) {
    if (!Count()) return false;
    Place(std::move(value));
    return true;
  }

  void Place(JsonValue value) {
    if (open_.empty()) {
      root = std::move(value);
    } else if (open_.back().IsArray()) {
      open_.back().Append(std::move(value));
    } else {
      open_.back().Add(keys_.back(), std::move(value));
    }
  }

  bool Open(JsonValue container) {
    if (!Count()) return false;
    // A tree is taken apart recursively: its depth must stay small.
    if (open_.size() == kMaxDocumentDepth) {
      syntax_error = "JSON document nested more than " + std::to_string(kMaxDocumentDepth) +
                     " levels";
      return false;
    }
    open_.push_back(std::move(container));
    keys_.emplace_back();
    return true;
  }

  bool Close() {
    JsonValue done = std::move(open_.back());
    open_.pop_back();
    keys_.pop_back();
    Place(std::move(done));
    return true;
  }

  std::size_t max_values_;
  std::size_t values_ = 0;
  std::vector<JsonValue> open_;
  std::vector<std::string> keys_;  // the last key read in each open object
};

}  // namespace

base::Status DecodeJsonRecord(std::string_view body, std::span<const JsonField> fields) {
  const base::Result<std::string_view> input = FirstValueInput(body);
  if (!input.ok()) return input.error();
  FirstValue value(fields);
  if (base::Status parsed = Parse(*input, value); !parsed.ok()) return parsed;

  if (value.top == Item::Kind::kNull) return base::Status::Ok();
  if (value.top != Item::Kind::kObject) {
    std::string text = "cannot decode JSON ";
    text += KindName(value.top);
    text += " into an object";
    return base::Error(std::move(text));
  }
  if (value.type_error) return *value.type_error;
  return base::Status::Ok();
}

base::Result<JsonValue> DecodeJsonDocument(std::string_view body, std::size_t max_values) {
  const base::Result<std::string_view> input = FirstValueInput(body);
  if (!input.ok()) return input.error();
  Tree tree(max_values);
  base::Status parsed = Parse(*input, tree);
  if (!parsed.ok()) {
    if (tree.too_large) return base::Error(parsed.error().message(), JsonTooLarge{});
    return parsed.error();
  }
  return std::move(tree.root);
}

}  // namespace device
