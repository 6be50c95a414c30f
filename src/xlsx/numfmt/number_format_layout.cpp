/*
 * Turns the scanned tokens of one section into a layout the renderers can walk once, changing the
 * section in place. A number section first gets a part for each digit placeholder, and those parts
 * then decide what each marked comma does. Merging literals has to wait until the commas are
 * settled, and counting placeholders needs the parts already assigned. The counters are only added
 * to, so a section goes through the number steps once, starting from zero.
 */
#include "xlsx/numfmt/number_format_layout.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace xlsx {
namespace {

using Kind = FormatTokenKind;

// `text` is taken by value, so a token may pass its own text. Clearing the placeholder keeps the
// new literal from being taken for a marked comma.
void ToLiteral(FormatToken& token, std::string text) {
  token.kind = Kind::kLiteral;
  token.text = std::move(text);
  token.placeholder = 0;
}

// Both bounds are token positions from before any comma is dropped, so survivors go to a separate
// list and `t` keeps its indexes. The look back over tokens already moved out relies on the move
// leaving `kind` and `part` as they were.
void ResolveCommas(FormatSection& section, size_t integer_end, size_t exponent) {
  std::vector<FormatToken>& t = section.tokens;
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
      // In "#,##0," the first comma has integer placeholders on both sides and groups; the last
      // has none after it and scales, so 1234567 shows as 1,235.
      if (has_digit(i, integer_end, DigitPart::kInteger)) {
        section.grouping = true;
      } else {
        ++section.scale_thousands;
      }
      continue;
    }
    // After the point, a comma behind the last decimal placeholder scales ("0.00,"), while one
    // between decimals is dropped without effect.
    if (i > integer_end && i < exponent && !section.fraction &&
        has_digit(0, i, DigitPart::kDecimal)) {
      if (!has_digit(i, exponent, DigitPart::kDecimal)) ++section.scale_thousands;
      continue;
    }
    kept.push_back(std::move(t[i]));
  }
  t = std::move(kept);
}

}  // namespace

void ResolveDateLayout(FormatSection& section) {
  std::vector<FormatToken>& t = section.tokens;
  auto is_hour = [](Kind k) { return k == Kind::kHour || k == Kind::kElapsedHour; };
  auto is_second = [](Kind k) { return k == Kind::kSecond || k == Kind::kElapsedSecond; };
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i].kind == Kind::kAmPm) section.twelve_hour = true;
    // Three or more letters are always a month. Only literals are skipped below, so an AM/PM
    // between the hour and "mm" hides that hour.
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

void ResolveNumberLayout(FormatSection& section) {
  std::vector<FormatToken>& t = section.tokens;
  const size_t n = t.size();
  auto find = [&](Kind kind) {
    for (size_t i = 0; i < n; ++i) {
      if (t[i].kind == kind) return i;
    }
    // Absent means `n`, so the position comparisons below need no separate case.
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
  section.fraction = slash != n;
  size_t numerator = slash;
  while (section.fraction && numerator > 0 && t[numerator - 1].kind == Kind::kDigit) --numerator;
  // The integer part ends at the point, the exponent or the numerator.
  const size_t integer_end = std::min({point, exponent, numerator});
  bool in_denominator = false;
  for (size_t i = 0; i < n; ++i) {
    FormatToken& token = t[i];
    if (token.kind == Kind::kSlash && i != slash) ToLiteral(token, "/");
    // Without a fraction `slash` is `n`, so this matches every denominator token.
    if (token.kind == Kind::kDenominator && i != slash + 1) ToLiteral(token, token.text);
    if (token.kind != Kind::kDigit) {
      // Any other token ends the denominator: in "?/?/?" the second slash and the third "?" become
      // text.
      in_denominator = false;
      continue;
    }
    if (i < integer_end) {
      token.part = DigitPart::kInteger;
      ++section.integer_digits;
    } else if (section.fraction && i < slash) {
      token.part = DigitPart::kNumerator;
    } else if (section.fraction && (i == slash + 1 || in_denominator)) {
      token.part = DigitPart::kDenominator;
      in_denominator = true;
    } else if (section.fraction) {
      ToLiteral(token, std::string(1, token.placeholder));
    } else if (i < exponent) {
      token.part = DigitPart::kDecimal;
      ++section.decimal_digits;
    } else {
      token.part = DigitPart::kExponent;
    }
  }
  // Comes last, because it reads the parts set above and shifts the token positions.
  ResolveCommas(section, integer_end, exponent);
}

// Compacts in place, `out` never passing `i`. An appended literal loses its own placeholder, and a
// comma mark with it.
void MergeLiterals(FormatSection& section) {
  std::vector<FormatToken>& t = section.tokens;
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

void CountPlaceholders(FormatSection& section) {
  const FormatToken* denominator = nullptr;
  for (const FormatToken& token : section.tokens) {
    if (token.kind == Kind::kDenominator) denominator = &token;
    if (token.kind != Kind::kDigit) continue;
    section.exponent_placeholders += token.part == DigitPart::kExponent;
    section.numerator_placeholders += token.part == DigitPart::kNumerator;
    section.denominator_placeholders += token.part == DigitPart::kDenominator;
  }
  if (denominator != nullptr && !denominator->text.empty()) {
    // For "?/16" this stores 16, and 0.3 then renders as round(4.8) = 5, giving 5/16.
    section.fixed_denominator = std::strtod(denominator->text.c_str(), nullptr);
  }
}

}  // namespace xlsx
