/*
 * Turns a format code into sections of tokens. ParseFormatCode cuts the code at semicolons and
 * hands each piece to a fresh SectionParser, which settles whether the piece is a date or a number
 * before reading it left to right, since characters such as "." and "0" mean different things in
 * the two. The finished token list then goes through layout passes in the order Parse fixes.
 * Splitting and the date test both step over quotes, escapes and brackets with SkipNonToken, so
 * they agree on where such a stretch ends. Malformed input raises no error: it becomes literal
 * text or is dropped.
 */
#include "xlsx/numfmt/number_format_code.h"

#include "base/text.h"
#include "xlsx/numfmt/number_format_layout.h"

#include <algorithm>
#include <charconv>
#include <system_error>

namespace xlsx {
namespace {

using Kind = FormatTokenKind;

// `prefix` must be in lower case, since only the text is folded. `at` must not exceed the text's
// size, or the unsigned subtraction wraps.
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
  // One differing letter rejects the whole bracket, so [hm] is not an elapsed time and neither is
  // a colour name such as [Red].
  for (char k : content) {
    if (base::AsciiLower(k) != c) return std::nullopt;
  }
  if (c == 'h') return Kind::kElapsedHour;
  if (c == 'm') return Kind::kElapsedMinute;
  if (c == 's') return Kind::kElapsedSecond;
  return std::nullopt;
}

// Gives a condition only when an operator is followed by a number that fills the rest of the
// bracket, blanks aside. For [>=abc] the result is empty and the section is left without a
// condition.
std::optional<FormatCondition> ParseCondition(std::string_view content) {
  using Op = FormatCondition::Op;
  // The two-character operators must come first: if ">" were tried before ">=", the text ">=5"
  // would leave "=5", which does not read as a number.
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
      // The escaped character is skipped whole, so a multi-byte one is never split, and an escaped
      // ";" does not end a section.
      return at + 1 < n ? at + 1 + CharLength(code, at + 1) : n;
    case '[': {
      const size_t close = code.find(']', at);
      // An unclosed bracket, like an unclosed quote, runs to the end of the code and takes any
      // later ";" with it.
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
    // Elapsed times are tested before SkipNonToken steps over the bracket. Other brackets must be
    // skipped, or the "d" in [Red] would turn a number section into a date.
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

// Reads one section, with i_ as the cursor into code_; every branch of the loop moves it forward
// or leaves the loop. An instance serves for one Parse, which moves section_ out at the end. code_
// is only a view, so the code must outlive the parser.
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
        // The rest of the section is dropped here, but the passes after the loop still run on the
        // tokens read so far.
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
    // An "@" outside quotes and escapes makes this a text section even if date letters made it a
    // date before. It adds no token itself, and neither layout is resolved.
    if (text) {
      section_.kind = SectionKind::kText;
    } else if (section_.kind == SectionKind::kDate) {
      ResolveDateLayout(section_);
    } else {
      ResolveNumberLayout(section_);
    }
    MergeLiterals(section_);
    CountPlaceholders(section_);
    return std::move(section_);
  }

 private:
  // The reference points into the token vector and is valid only until the next Add, so callers
  // fill in the token at once.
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
    // For "$€-407" the count is the length of "€". For "$-409" it is zero and AddLiteral drops the
    // empty text. Without a "-", find gives npos and everything after the "$" is taken.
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
    // Copied before any Add below changes which token is last.
    const Kind last = section_.tokens.empty() ? Kind::kLiteral : section_.tokens.back().kind;
    if (c == '0' || c == '#' || c == '?') {
      Add(Kind::kDigit).placeholder = c;
      ++i_;
    } else if (c == '.' && !has_point_ && !section_.exponent) {
      Add(Kind::kPoint);
      // Only the first point before any exponent is the decimal point; later ones fall through to
      // AddOneChar as literals.
      has_point_ = true;
      ++i_;
    } else if (c == ',') {
      // Whether a comma groups digits or scales the value depends on placeholders that may not
      // have been read yet. It is therefore stored as a literal with kCommaMark in `placeholder`,
      // a field that AddLiteral leaves unset.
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
      // An "E" without a sign after it, or a second exponent, does not get here and is shown as a
      // letter.
      FormatToken& marker = Add(Kind::kExponent);
      marker.text = std::string(1, c);
      marker.placeholder = code_[i_ + 1];
      section_.exponent = true;
      i_ += 2;
    } else if (c == '/') {
      Add(Kind::kSlash);
      ++i_;
    } else if (c >= '1' && c <= '9' && last == Kind::kSlash) {
      // Directly after the bar, a digit from 1 to 9 starts a fixed denominator that takes in the
      // zeros too: "?/100" gives "100", not a literal 1 and two placeholders. Elsewhere these
      // digits are literals.
      const size_t start = i_;
      while (i_ < code_.size() && base::IsAsciiDigit(code_[i_])) ++i_;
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
      // A run of "m" is stored as kMonth whatever stands around it; this tokenizer never produces
      // kMinute.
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
      // Keeps the case of the code's own letter, which decides between "a"/"p" and "A"/"P" when
      // rendered.
      marker.placeholder = code_[i_];
      i_ += 3;
    } else if (c == '.' && i_ + 1 < code_.size() && code_[i_ + 1] == '0' &&
               !section_.tokens.empty() &&
               (section_.tokens.back().kind == Kind::kSecond ||
                section_.tokens.back().kind == Kind::kElapsedSecond)) {
      int count = 0;
      for (++i_; i_ < code_.size() && code_[i_] == '0'; ++i_) ++count;
      // All zeros are consumed but at most three count, so "ss.00000" shows milliseconds and
      // leaves no stray zeros behind.
      count = std::min(count, 3);
      Add(Kind::kSubSecond).count = count;
      // The section keeps the longest run, which sets the unit the time is rounded to; a shorter
      // token shows fewer of those digits.
      section_.subsecond_digits = std::max(section_.subsecond_digits, count);
    } else {
      AddOneChar();
    }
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

// Lets ChooseSection leave out the automatic "-" when the section can only ever be chosen for
// negative numbers.
bool FormatCondition::OnlyNegatives() const {
  switch (op) {
    case Op::kLess:
      // The limit itself is excluded, so [<0] qualifies. [<=0] admits zero, which is why the next
      // cases need a limit below zero.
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
    // The end of the code closes the last section just as ";" does, so "0;" gives two sections,
    // the second empty. The size test comes first so that code[i] is not read past the end.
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
