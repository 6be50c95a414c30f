/*
 * Finds where the first JSON value in a text ends, checking its syntax without building the value.
 * One loop handles structure by tracking what the next token must be, and keeps open containers on
 * a heap-held stack instead of recursing, so deep nesting does not use up the call stack. The
 * scalar helpers return true with `at_` past the token, or false to stop the walk. A false with no
 * fault recorded means the text ran out, which is reported as an unexpected end and not as
 * malformed JSON. Bytes after the first value are not looked at.
 */
#include "device/json_check.h"

#include <vector>

#include "base/quote.h"
#include "base/text.h"

namespace device {

namespace {

constexpr std::string_view kUnexpectedEof = "unexpected EOF";

// The walk over one value. Each step either moves `at_` past what it checked
// or records the fault; the fault stops the walk.
class Checker {
 public:
  explicit Checker(std::string_view text) : text_(text) {}

  JsonExtent Run() {
    // The mark is skipped but still counts in offsets: the mark followed by `{}` ends at 5.
    if (text_.starts_with("\xEF\xBB\xBF")) {
      at_ = 3;
    } else if (!text_.empty() && text_[0] == '\xEF') {
      return Result(Fault(0, "a byte order mark cut short"));
    }
    // What the next token must be.
    enum class Want { kValue, kValueOrClose, kName, kNameOrClose, kColon, kCommaOrClose };
    Want want = Want::kValue;
    for (;;) {
      while (at_ < text_.size() && base::IsAsciiBlank(text_[at_])) ++at_;
      // No fault is recorded, so an empty or blank text and an unclosed container both give the
      // unexpected end.
      if (at_ == text_.size()) return Result(false);
      const char c = text_[at_];
      switch (want) {
        case Want::kValueOrClose:
        case Want::kNameOrClose:
          if (c == (want == Want::kValueOrClose ? ']' : '}')) {
            ++at_;
            nesting_.pop_back();
            if (nesting_.empty()) return Result(true);
            want = Want::kCommaOrClose;
            continue;
          }
          // `at_` has not moved, so the next turn looks at the same byte again as a value or a
          // name. A closer is accepted only right after the opener: in `[1,]` the comma asks for a
          // plain value, and the `]` is a fault at byte 3.
          want = want == Want::kValueOrClose ? Want::kValue : Want::kName;
          continue;
        case Want::kValue:
          if (c == '{' || c == '[') {
            ++at_;
            nesting_.push_back(c == '[');
            want = c == '[' ? Want::kValueOrClose : Want::kNameOrClose;
            continue;
          }
          if (!Scalar()) return Result(false);
          // A scalar outside any container is the whole value, so `12x` is complete with its end
          // at 2.
          if (nesting_.empty()) return Result(true);
          want = Want::kCommaOrClose;
          continue;
        case Want::kName:
          if (c != '"') return Result(Fault(at_, "a member name must be a text"));
          if (!Text()) return Result(false);
          want = Want::kColon;
          continue;
        case Want::kColon:
          if (c != ':') return Result(Fault(at_, "expected ':' after a member name"));
          ++at_;
          want = Want::kValue;
          continue;
        case Want::kCommaOrClose: {
          // This state is entered only while a container is open, so `back()` has an element to
          // read.
          const bool in_array = nesting_.back();
          if (c == ',') {
            ++at_;
            want = in_array ? Want::kValue : Want::kName;
          } else if (c == (in_array ? ']' : '}')) {
            ++at_;
            nesting_.pop_back();
            // Otherwise `want` stays as it is: the closed container was itself an element of the
            // outer one, and a comma or closer must follow.
            if (nesting_.empty()) return Result(true);
          } else {
            return Result(Fault(at_, in_array ? "expected ',' or ']' in an array"
                                              : "expected ',' or '}' in an object"));
          }
          continue;
        }
      }
    }
  }

 private:
  // Made at the end of the walk: complete when the value ended, else the
  // fault (or the end of the text) that stopped it.
  JsonExtent Result(bool complete) {
    JsonExtent extent;
    if (complete) {
      extent.end = at_;
    } else {
      // Without a recorded fault, the walk stopped because the text ran out.
      extent.error = fault_ ? *fault_ : std::string(kUnexpectedEof);
    }
    return extent;
  }

  // Returns false so that a helper can record the fault and stop the walk in one statement.
  bool Fault(std::size_t at, std::string_view what) {
    fault_ = "malformed JSON at byte " + std::to_string(at) + ": " + std::string(what);
    return false;
  }

  bool Unexpected() { return Fault(at_, "unexpected " + base::Quote(text_.substr(at_, 1))); }

  // A text, a number or a literal at at_.
  bool Scalar() {
    const char c = text_[at_];
    if (c == '"') return Text();
    if (c == '-' || base::IsAsciiDigit(c)) return Number();
    if (c == 't') return Literal("true");
    if (c == 'f') return Literal("false");
    if (c == 'n') return Literal("null");
    return Unexpected();
  }

  // A prefix such as `tru` at the end of the text counts as cut short, while `trux` is a fault at
  // byte 3.
  bool Literal(std::string_view word) {
    for (char want : word) {
      if (at_ == text_.size()) return false;
      if (text_[at_] != want) return Fault(at_, "invalid literal");
      ++at_;
    }
    return true;
  }

  // Digits at at_, at least one.
  bool Digits() {
    if (at_ == text_.size()) return false;
    if (!base::IsAsciiDigit(text_[at_])) return Fault(at_, "invalid number");
    while (at_ < text_.size() && base::IsAsciiDigit(text_[at_])) ++at_;
    return true;
  }

  bool Number() {
    if (text_[at_] == '-') ++at_;
    if (at_ == text_.size()) return false;
    // A leading zero stands alone: in `[01]` the number ends after the `0`, and the `1` is then a
    // fault at byte 2, where a comma or closer is due.
    if (text_[at_] == '0') {
      ++at_;
    } else if (!Digits()) {
      return false;
    }
    if (at_ < text_.size() && text_[at_] == '.') {
      ++at_;
      if (!Digits()) return false;
    }
    if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
      ++at_;
      if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
      if (!Digits()) return false;
    }
    return true;
  }

  // Four hexadecimal digits after "\u"; -1 when the text ends or a fault is
  // recorded.
  int Escape16() {
    // Four digits give at most 0xFFFF, so -1 cannot be mistaken for a value.
    int value = 0;
    for (int i = 0; i < 4; ++i, ++at_) {
      if (at_ == text_.size()) return -1;
      const int digit = base::HexDigitValue(text_[at_]);
      if (digit < 0) {
        Fault(at_, "invalid \\u escape");
        return -1;
      }
      value = value * 16 + digit;
    }
    return value;
  }

  bool Text() {
    ++at_;  // the opening quote
    for (;;) {
      if (at_ == text_.size()) return false;
      const char c = text_[at_];
      if (c == '"') {
        ++at_;
        return true;
      }
      // Where char is signed, bytes from 0x80 up are negative and would be refused as control
      // characters without the cast.
      if (static_cast<unsigned char>(c) < 0x20) return Fault(at_, "control character in a text");
      if (c != '\\') {
        ++at_;
        continue;
      }
      if (++at_ == text_.size()) return false;
      const char e = text_[at_];
      if (std::string_view("\"\\/bfnrt").find(e) != std::string_view::npos) {
        ++at_;
        continue;
      }
      if (e != 'u') return Fault(at_, "invalid escape");
      ++at_;
      // `at_` is just past the `u`, so this is the backslash; surrogate faults point at the start
      // of the escape, not at its digits.
      const std::size_t escape_at = at_ - 2;
      const int unit = Escape16();
      if (unit < 0) return false;
      if (unit >= 0xDC00 && unit <= 0xDFFF) {
        return Fault(escape_at, "a low surrogate without a high one");
      }
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        // A high surrogate must be followed by "\u" and a low one.
        for (char want : std::string_view("\\u")) {
          if (at_ == text_.size()) return false;
          if (text_[at_] != want) return Fault(escape_at, "a high surrogate without a low one");
          ++at_;
        }
        const int low = Escape16();
        if (low < 0) return false;
        if (low < 0xDC00 || low > 0xDFFF) {
          return Fault(escape_at, "a high surrogate without a low one");
        }
      }
    }
  }

  std::string_view text_;
  std::size_t at_ = 0;
  // Open containers, innermost last: true for an array, false for an object.
  std::vector<bool> nesting_;
  std::optional<std::string> fault_;
};

}  // namespace

JsonExtent CheckFirstJsonValue(std::string_view text) { return Checker(text).Run(); }

}  // namespace device
