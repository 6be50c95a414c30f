// The only file that includes nlohmann/json. Its event parser reads the first
// JSON value of a body; the events go, by our names, to a record's fields
// (json_record.h) or to a bounded tree (json_tree.h).
#include "device/json_decode.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/text.h"
#include "base/utf8.h"
#include "device/json_check.h"
#include "device/json_record.h"
#include "device/json_tree.h"

namespace device {

namespace {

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

// The parser's events handed to `Events` (a JsonRecordFiller or a
// JsonTreeBuilder) under our names, with the parser's cause for a syntax
// fault kept here.
template <typename Events>
class Sax {
 public:
  explicit Sax(Events& events) : events_(events) {}

  // Set only when the parser and CheckFirstJsonValue disagree.
  std::optional<std::string> syntax_error;

  bool null() { return events_.Null(); }
  bool boolean(bool value) { return events_.Boolean(value); }
  bool number_integer(std::int64_t value) { return events_.Integer(value); }
  bool number_unsigned(std::uint64_t value) { return events_.Unsigned(value); }
  bool number_float(double /*value*/, const std::string& text) { return events_.Float(text); }
  bool string(std::string& value) { return events_.String(std::move(value)); }
  bool binary(std::vector<std::uint8_t>& /*value*/) { return true; }  // not produced by JSON text
  bool start_object(std::size_t /*size*/) { return events_.StartObject(); }
  bool key(std::string& key) { return events_.Key(std::move(key)); }
  bool end_object() { return events_.EndObject(); }
  bool start_array(std::size_t /*size*/) { return events_.StartArray(); }
  bool end_array() { return events_.EndArray(); }
  bool parse_error(std::size_t /*position*/, const std::string& /*last_token*/,
                   const nlohmann::detail::exception& ex) {
    syntax_error = ParseErrorText(ex);
    return false;
  }

 private:
  Events& events_;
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

// Runs the parser over `input` (from FirstValueInput) with `events`; fails
// with the parser's cause, or "malformed JSON" when `events` stopped it.
template <typename Events>
base::Status Parse(std::string_view input, Events& events) {
  Sax<Events> sax(events);
  bool parsed = false;
  try {
    parsed = nlohmann::json::sax_parse(Utf8Replaced(input), Utf8Replaced(), &sax,
                                       nlohmann::json::input_format_t::json,
                                       /*strict=*/false);
  } catch (const nlohmann::json::exception& ex) {
    return base::Error(ex.what());
  }
  if (!parsed) return base::Error(sax.syntax_error.value_or("malformed JSON"));
  return base::Status::Ok();
}

}  // namespace

base::Status DecodeJsonRecord(std::string_view body, std::span<const JsonField> fields) {
  const base::Result<std::string_view> input = FirstValueInput(body);
  if (!input.ok()) return input.error();
  JsonRecordFiller record(fields);
  if (base::Status parsed = Parse(*input, record); !parsed.ok()) return parsed;
  return record.Finish();
}

base::Result<base::JsonValue> DecodeJsonDocument(std::string_view body, std::size_t max_values) {
  const base::Result<std::string_view> input = FirstValueInput(body);
  if (!input.ok()) return input.error();
  JsonTreeBuilder tree(max_values);
  if (base::Status parsed = Parse(*input, tree); !parsed.ok()) {
    // The tree stops the parser only past a bound, with its own cause.
    if (tree.refusal()) return *tree.refusal();
    return parsed.error();
  }
  return tree.TakeRoot();
}

}  // namespace device
