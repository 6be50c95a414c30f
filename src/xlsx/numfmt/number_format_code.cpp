#include "xlsx/numfmt/number_format_code.h"

#include "base/text.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <system_error>

namespace xlsx {
namespace {

using Kind = FormatTokenKind;

// A "," between placeholders groups thousands; after the last one it scales.
// Until the layout is known it is kept as a literal marked with this char.
constexpr char kCommaMark = ',';

bool StartsWithNoCase(std::string_view text, size_t at, std::string_view prefix) {
  if (text.size() - at < prefix.size()) return false;
  for (size_t k = 0; k < prefix.size(); ++k) {
    if (base::AsciiLower(text[at + k]) != prefix[k]) return false;
  }
  return true;
}

// Bytes of the UTF-8 character starting at `at` (at least 1).
size_t CharLength(std::string_view text, size_t at) {
  size_t end = at + 1;
  while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
  return end - at;
}

bool IsDateLetter(char c) {
  c = base::AsciiLower(c);
  return c == 'y' || c == 'm' || c == 'd' || c == 'h' || c == 's';
}

// [h], [hh], [mm], [ss] and so on: one of h, m, s repeated.
std::optional<Kind> ElapsedKind(std::string_view content) {
  if (content.empty()) return std::nullopt;
  const char c = base::AsciiLower(content[0]);
  for (char k : content) {
    if (base::AsciiLower(k) != c) return std::nullopt;
  }
  if (c == 'h') return Kind::kElapsedHour;
  if (c == 'm') return Kind::kElapsedMinute;
  if (c == 's') return Kind::kElapsedSecond;
  return std::nullopt;
}

std::optional<FormatCondition> ParseCondition(std::string_view content) {
  using Op = FormatCondition::Op;
  static constexpr struct {
    std::string_view text;
    Op op;
  } kOps[] = {{"<=", Op::kLessEqual}, {">=", Op::kGreaterEqual}, {"<>", Op::kNotEqual},
              {"<", Op::kLess},       {">", Op::kGreater},       {"=", Op::kEqual}};
  for (const auto& candidate : kOps) {
    if (content.substr(0, candidate.text.size()) != candidate.text) continue;
    std::string_view number = content.substr(candidate.text.size());
    while (!number.empty() && number.front() == ' ') number.remove_prefix(1);
    while (!number.empty() && number.back() == ' ') number.remove_suffix(1);
    FormatCondition condition;
    condition.op = candidate.op;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), condition.value);
    if (ec != std::errc() || end != number.data() + number.size()) return std::nullopt;
    return condition;
  }
  return std::nullopt;
}

// Skips a quoted text, an escape, a "_x" or "*x" pair, or a bracket at `at`;
// returns the index after it, or `at` when none starts there.
size_t SkipNonToken(std::string_view code, size_t at) {
  const size_t n = code.size();
  switch (code[at]) {
    case '"': {
      const size_t close = code.find('"', at + 1);
      return close == std::string_view::npos ? n : close + 1;
    }
    case '\\':
    case '_':
    case '*':
      return at + 1 < n ? at + 1 + CharLength(code, at + 1) : n;
    case '[': {
      const size_t close = code.find(']', at);
      return close == std::string_view::npos ? n : close + 1;
    }
    default:
      return at;
  }
}

// A section is a date section when a date or time letter, AM/PM, A/P or an
// elapsed-time bracket stands outside quotes and escapes.
bool IsDateSection(std::string_view code) {
  for (size_t i = 0; i < code.size();) {
    if (code[i] == '[') {
      const size_t close = code.find(']', i);
      if (close != std::string_view::npos && ElapsedKind(code.substr(i + 1, close - i - 1))) {
        return true;
      }
    }
    const size_t next = SkipNonToken(code, i);
    if (next != i) {
      i = next;
      continue;
    }
    if (StartsWithNoCase(code, i, "general")) {
      i += 7;
      continue;
    }
    if (IsDateLetter(code[i]) || StartsWithNoCase(code, i, "am/pm") ||
        StartsWithNoCase(code, i, "a/p")) {
      return true;
    }
    ++i;
  }
  return false;
}

class SectionParser {
 public:
  explicit SectionParser(std::string_view code) : code_(code) {
    section_.kind = IsDateSection(code) ? SectionKind::kDate : SectionKind::kNumber;
  }

  FormatSection Parse() {
    bool text = false;
    while (i_ < code_.size()) {
      const char c = code_[i_];
      if (c == '"') {
        const size_t close = code_.find('"', i_ + 1);
        const size_t end = close == std::string_view::npos ? code_.size() : close;
        AddLiteral(code_.substr(i_ + 1, end - i_ - 1));
        i_ = end + 1;
      } else if (c == '\\') {
        if (i_ + 1 < code_.size()) AddLiteral(code_.substr(i_ + 1, CharLength(code_, i_ + 1)));
        i_ = SkipNonToken(code_, i_);
      } else if (c == '_') {
        // Room for the next character's width: one blank in a text.
        AddLiteral(" ");
        i_ = SkipNonToken(code_, i_);
      } else if (c == '*') {
        // Repeat the next character to fill the cell: a text has no width.
        i_ = SkipNonToken(code_, i_);
      } else if (c == '[') {
        const size_t close = code_.find(']', i_);
        if (close == std::string_view::npos) break;
        Bracket(code_.substr(i_ + 1, close - i_ - 1));
        i_ = close + 1;
      } else if (c == '@') {
        text = true;
        ++i_;
      } else if (StartsWithNoCase(code_, i_, "general")) {
        Add(Kind::kGeneral);
        section_.general = true;
        i_ += 7;
      } else if (section_.kind == SectionKind::kDate) {
        DateToken();
      } else {
        NumberToken();
      }
    }
    if (text) {
      section_.kind = SectionKind::kText;
    } else if (section_.kind == SectionKind::kDate) {
      ResolveDateLayout();
    } else {
      ResolveNumberLayout();
    }
    MergeLiterals();
    CountPlaceholders();
    return std::move(section_);
  }

 private:
  FormatToken& Add(Kind kind) {
    section_.tokens.push_back(FormatToken{});
    section_.tokens.back().kind = kind;
    return section_.tokens.back();
  }

  void AddLiteral(std::string_view text) {
    if (text.empty()) return;
    Add(Kind::kLiteral).text = std::string(text);
  }

  void AddOneChar() {
    const size_t length = CharLength(code_, i_);
    AddLiteral(code_.substr(i_, length));
    i_ += length;
  }

  void Bracket(std::string_view content) {
    if (content.empty()) return;
    if (content[0] == '$') {
      // [$€-407]: a currency symbol, then a locale id that we do not use.
      AddLiteral(content.substr(1, content.find('-') - 1));
    } else if (content[0] == '<' || content[0] == '>' || content[0] == '=') {
      section_.condition = ParseCondition(content);
    } else if (std::optional<Kind> elapsed = ElapsedKind(content)) {
      Add(*elapsed).count = static_cast<int>(content.size());
    }
    // Anything else is a colour or a locale option: not shown in a text.
  }

  void NumberToken() {
    const char c = code_[i_];
    const Kind last = section_.tokens.empty() ? Kind::kLiteral : section_.tokens.back().kind;
    if (c == '0' || c == '#' || c == '?') {
      Add(Kind::kDigit).placeholder = c;
      ++i_;
    } else if (c == '.' && !has_point_ && !section_.exponent) {
      Add(Kind::kPoint);
      has_point_ = true;
      ++i_;
    } else if (c == ',') {
      FormatToken& comma = Add(Kind::kLiteral);
      comma.text.push_back(kCommaMark);
      comma.placeholder = kCommaMark;
      ++i_;
    } else if (c == '%') {
      Add(Kind::kPercent);
      ++section_.percent;
      ++i_;
    } else if ((c == 'E' || c == 'e') && !section_.exponent && i_ + 1 < code_.size() &&
               (code_[i_ + 1] == '+' || code_[i_ + 1] == '-')) {
      FormatToken& marker = Add(Kind::kExponent);
      marker.text = std::string(1, c);
      marker.placeholder = code_[i_ + 1];
      section_.exponent = true;
      i_ += 2;
    } else if (c == '/') {
      Add(Kind::kSlash);
      ++i_;
    } else if (c >= '1' && c <= '9' && last == Kind::kSlash) {
      const size_t start = i_;
      while (i_ < code_.size() && code_[i_] >= '0' && code_[i_] <= '9') ++i_;
      Add(Kind::kDenominator).text = std::string(code_.substr(start, i_ - start));
    } else {
      AddOneChar();
    }
  }

  void DateToken() {
    const char c = base::AsciiLower(code_[i_]);
    if (IsDateLetter(c)) {
      int count = 0;
      while (i_ < code_.size() && base::AsciiLower(code_[i_]) == c) {
        ++count;
        ++i_;
      }
      const Kind kind = c == 'y'   ? Kind::kYear
                        : c == 'm' ? Kind::kMonth
                        : c == 'd' ? Kind::kDay
                        : c == 'h' ? Kind::kHour
                                   : Kind::kSecond;
      Add(kind).count = count;
    } else if (StartsWithNoCase(code_, i_, "am/pm")) {
      FormatToken& marker = Add(Kind::kAmPm);
      marker.count = 2;
      marker.placeholder = 'A';
      i_ += 5;
    } else if (StartsWithNoCase(code_, i_, "a/p")) {
      FormatToken& marker = Add(Kind::kAmPm);
      marker.count = 1;
      marker.placeholder = code_[i_];
      i_ += 3;
    } else if (c == '.' && i_ + 1 < code_.size() && code_[i_ + 1] == '0' &&
               !section_.tokens.empty() &&
               (section_.tokens.back().kind == Kind::kSecond ||
                section_.tokens.back().kind == Kind::kElapsedSecond)) {
      int count = 0;
      for (++i_; i_ < code_.size() && code_[i_] == '0'; ++i_) ++count;
      count = std::min(count, 3);
      Add(Kind::kSubSecond).count = count;
      section_.subsecond_digits = std::max(section_.subsecond_digits, count);
    } else {
      AddOneChar();
    }
  }

  // m and mm mean minutes right after an hour or right before a second
  // (literals between do not count), months otherwise.
  void ResolveDateLayout() {
    std::vector<FormatToken>& t = section_.tokens;
    auto is_hour = [](Kind k) { return k == Kind::kHour || k == Kind::kElapsedHour; };
    auto is_second = [](Kind k) { return k == Kind::kSecond || k == Kind::kElapsedSecond; };
    for (size_t i = 0; i < t.size(); ++i) {
      if (t[i].kind == Kind::kAmPm) section_.twelve_hour = true;
      if (t[i].kind != Kind::kMonth || t[i].count > 2) continue;
      size_t before = i;
      while (before > 0 && t[before - 1].kind == Kind::kLiteral) --before;
      size_t after = i + 1;
      while (after < t.size() && t[after].kind == Kind::kLiteral) ++after;
      if ((before > 0 && is_hour(t[before - 1].kind)) ||
          (after < t.size() && is_second(t[after].kind))) {
        t[i].kind = Kind::kMinute;
      }
    }
  }

  void ResolveNumberLayout() {
    std::vector<FormatToken>& t = section_.tokens;
    const size_t n = t.size();
    auto find = [&](Kind kind) {
      for (size_t i = 0; i < n; ++i) {
        if (t[i].kind == kind) return i;
      }
      return n;
    };
    const size_t exponent = find(Kind::kExponent);
    const size_t point = find(Kind::kPoint);
    // A fraction: placeholders right before a "/" and placeholders or a fixed
    // denominator right after it; not with a decimal point or an exponent.
    size_t slash = n;
    if (exponent == n && point == n) {
      for (size_t i = 1; i + 1 < n; ++i) {
        if (t[i].kind == Kind::kSlash && t[i - 1].kind == Kind::kDigit &&
            (t[i + 1].kind == Kind::kDigit || t[i + 1].kind == Kind::kDenominator)) {
          slash = i;
          break;
        }
      }
    }
    section_.fraction = slash != n;
    size_t numerator = slash;
    while (section_.fraction && numerator > 0 && t[numerator - 1].kind == Kind::kDigit) --numerator;
    // The integer part ends at the point, the exponent or the numerator.
    const size_t integer_end = std::min({point, exponent, numerator});
    bool in_denominator = false;
    for (size_t i = 0; i < n; ++i) {
      FormatToken& token = t[i];
      if (token.kind == Kind::kSlash && i != slash) ToLiteral(token, "/");
      if (token.kind == Kind::kDenominator && i != slash + 1) ToLiteral(token, token.text);
      if (token.kind != Kind::kDigit) {
        in_denominator = false;
        continue;
      }
      if (i < integer_end) {
        token.part = DigitPart::kInteger;
        ++section_.integer_digits;
      } else if (section_.fraction && i < slash) {
        token.part = DigitPart::kNumerator;
      } else if (section_.fraction && (i == slash + 1 || in_denominator)) {
        token.part = DigitPart::kDenominator;
        in_denominator = true;
      } else if (section_.fraction) {
        ToLiteral(token, std::string(1, token.placeholder));
      } else if (i < exponent) {
        token.part = DigitPart::kDecimal;
        ++section_.decimal_digits;
      } else {
        token.part = DigitPart::kExponent;
      }
    }
    ResolveCommas(integer_end, exponent);
  }

  void ResolveCommas(size_t integer_end, size_t exponent) {
    std::vector<FormatToken>& t = section_.tokens;
    auto has_digit = [&](size_t from, size_t to, DigitPart part) {
      for (size_t k = from; k < to && k < t.size(); ++k) {
        if (t[k].kind == Kind::kDigit && t[k].part == part) return true;
      }
      return false;
    };
    std::vector<FormatToken> kept;
    kept.reserve(t.size());
    for (size_t i = 0; i < t.size(); ++i) {
      if (t[i].kind != Kind::kLiteral || t[i].placeholder != kCommaMark) {
        kept.push_back(std::move(t[i]));
        continue;
      }
      t[i].placeholder = 0;
      if (i < integer_end && has_digit(0, i, DigitPart::kInteger)) {
        if (has_digit(i, integer_end, DigitPart::kInteger)) {
          section_.grouping = true;
        } else {
          ++section_.scale_thousands;
        }
        continue;
      }
      if (i > integer_end && i < exponent && !section_.fraction &&
          has_digit(0, i, DigitPart::kDecimal)) {
        if (!has_digit(i, exponent, DigitPart::kDecimal)) ++section_.scale_thousands;
        continue;
      }
      kept.push_back(std::move(t[i]));
    }
    t = std::move(kept);
  }

  // The placeholders of the parts that are aligned as a group, and a
  // fraction's written denominator, which the renderers need before they
  // walk the tokens.
  void CountPlaceholders() {
    const FormatToken* denominator = nullptr;
    for (const FormatToken& token : section_.tokens) {
      if (token.kind == Kind::kDenominator) denominator = &token;
      if (token.kind != Kind::kDigit) continue;
      section_.exponent_placeholders += token.part == DigitPart::kExponent;
      section_.numerator_placeholders += token.part == DigitPart::kNumerator;
      section_.denominator_placeholders += token.part == DigitPart::kDenominator;
    }
    if (denominator != nullptr && !denominator->text.empty()) {
      section_.fixed_denominator = std::strtod(denominator->text.c_str(), nullptr);
    }
  }

  static void ToLiteral(FormatToken& token, std::string text) {
    token.kind = Kind::kLiteral;
    token.text = std::move(text);
    token.placeholder = 0;
  }

  void MergeLiterals() {
    std::vector<FormatToken>& t = section_.tokens;
    size_t out = 0;
    for (size_t i = 0; i < t.size(); ++i) {
      if (out > 0 && t[i].kind == Kind::kLiteral && t[out - 1].kind == Kind::kLiteral) {
        t[out - 1].text += t[i].text;
      } else {
        if (out != i) t[out] = std::move(t[i]);
        ++out;
      }
    }
    t.resize(out);
  }

  std::string_view code_;
  size_t i_ = 0;
  bool has_point_ = false;
  FormatSection section_;
};

}  // namespace

bool FormatCondition::Holds(double x) const {
  switch (op) {
    case Op::kLess:
      return x < value;
    case Op::kLessEqual:
      return x <= value;
    case Op::kGreater:
      return x > value;
    case Op::kGreaterEqual:
      return x >= value;
    case Op::kEqual:
      return x == value;
    case Op::kNotEqual:
      return x != value;
  }
  return false;
}

bool FormatCondition::OnlyNegatives() const {
  switch (op) {
    case Op::kLess:
      return value <= 0;
    case Op::kLessEqual:
    case Op::kEqual:
      return value < 0;
    default:
      return false;
  }
}

FormatCode ParseFormatCode(std::string_view code) {
  FormatCode parsed;
  if (code.empty()) return parsed;
  size_t start = 0;
  for (size_t i = 0; i <= code.size();) {
    if (i == code.size() || code[i] == ';') {
      parsed.sections.push_back(SectionParser(code.substr(start, i - start)).Parse());
      start = ++i;
      continue;
    }
    const size_t next = SkipNonToken(code, i);
    i = next == i ? i + 1 : next;
  }
  return parsed;
}

}  // namespace xlsx
