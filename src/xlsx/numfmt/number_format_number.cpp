// Digits by placeholders: "0" always writes a digit, "#" only a significant
// one, "?" a blank in place of an insignificant zero. Integer digits are
// aligned on the right (the first placeholder takes any that do not fit),
// decimals on the left.

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "xlsx/numfmt/number_decimal.h"
#include "xlsx/numfmt/number_format_render.h"

namespace xlsx {
namespace {

using Kind = FormatTokenKind;

// Fraction denominators have at most this many digits, whatever the count
// of placeholders.
constexpr int kMaxDenominatorDigits = 4;

// Digits before the point; empty for a value below one.
std::string IntegerDigits(const DecimalDigits& number) {
  if (number.point <= 0) return {};
  std::string out = number.digits.substr(0, std::min<size_t>(number.point, number.digits.size()));
  if (static_cast<size_t>(number.point) > out.size()) out.append(number.point - out.size(), '0');
  return out;
}

// Exactly `count` digits after the point.
std::string DecimalPlaces(const DecimalDigits& number, int count) {
  std::string out(count, '0');
  for (int k = 0; k < count; ++k) {
    const long i = static_cast<long>(number.point) + k;
    if (i >= 0 && i < static_cast<long>(number.digits.size())) out[k] = number.digits[i];
  }
  return out;
}

// Digits of a whole number held in a double (rounded to 15 digits).
std::string WholeDigits(double value) {
  DecimalDigits number = DigitsOf(value);
  RoundDigits(number, 0);
  return IntegerDigits(number);
}

void ScaleDigits(const FormatSection& section, DecimalDigits& number) {
  if (!number.digits.empty()) number.point += 2 * section.percent - 3 * section.scale_thousands;
}

// Digits aligned on the right over a group of `count` placeholders; `index`
// is the placeholder's position in the group.
void AppendRightAligned(std::string& out, char placeholder, int index, int count,
                        const std::string& digits, bool grouping) {
  const int length = static_cast<int>(digits.size());
  auto put = [&](int from_right, char digit) {
    out.push_back(digit);
    if (grouping && from_right > 0 && from_right % 3 == 0) out.push_back(',');
  };
  const int from_right = count - 1 - index;
  if (index == 0) {
    for (int r = length - 1; r > from_right; --r) put(r, digits[length - 1 - r]);
  }
  if (from_right < length) {
    put(from_right, digits[length - 1 - from_right]);
  } else if (placeholder == '0') {
    put(from_right, '0');
  } else if (placeholder == '?') {
    out.push_back(' ');
  }
}

// Digits aligned on the left; `last_significant` is the index of the last
// digit that is not a trailing zero (-1 for none).
void AppendLeftAligned(std::string& out, char placeholder, int index, const std::string& digits,
                       int last_significant) {
  if (index < static_cast<int>(digits.size()) && index <= last_significant) {
    out.push_back(digits[index]);
  } else if (placeholder == '0') {
    out.push_back(index < static_cast<int>(digits.size()) ? digits[index] : '0');
  } else if (placeholder == '?') {
    out.push_back(' ');
  }
}

int LastSignificant(const std::string& digits) {
  const size_t last = digits.find_last_not_of('0');
  return last == std::string::npos ? -1 : static_cast<int>(last);
}

// The digits a number section shows, prepared before its tokens are walked.
struct Parts {
  std::string integer;
  std::string decimals;
  std::string exponent;
  bool exponent_negative = false;
  std::string numerator;
  std::string denominator;
  bool blank_fraction = false;  // a whole number: the fraction shows as blanks
};

std::string Walk(const FormatSection& section, const Parts& parts, double magnitude) {
  std::string out;
  const int decimals_last = LastSignificant(parts.decimals);
  int exponent_count = 0, numerator_count = 0, denominator_count = 0;
  for (const FormatToken& token : section.tokens) {
    if (token.kind != Kind::kDigit) continue;
    exponent_count += token.part == DigitPart::kExponent;
    numerator_count += token.part == DigitPart::kNumerator;
    denominator_count += token.part == DigitPart::kDenominator;
  }
  // Without integer placeholders the whole part still shows, before the
  // point (".00" writes 12.5 as 12.50).
  bool integer_pending = section.integer_digits == 0 && !section.fraction;
  int integer_index = 0, decimal_index = 0, exponent_index = 0;
  int numerator_index = 0, denominator_index = 0;
  for (const FormatToken& token : section.tokens) {
    switch (token.kind) {
      case Kind::kLiteral:
        out += token.text;
        break;
      case Kind::kPercent:
        out.push_back('%');
        break;
      case Kind::kGeneral:
        out += FormatGeneral(magnitude);
        break;
      case Kind::kPoint:
        if (integer_pending) out += parts.integer;
        integer_pending = false;
        out.push_back('.');
        break;
      case Kind::kExponent:
        if (integer_pending) out += parts.integer;
        integer_pending = false;
        out += token.text;
        if (parts.exponent_negative) {
          out.push_back('-');
        } else if (token.placeholder == '+') {
          out.push_back('+');
        }
        break;
      case Kind::kSlash:
        out.push_back(parts.blank_fraction ? ' ' : '/');
        break;
      case Kind::kDenominator:
        out += parts.blank_fraction ? std::string(token.text.size(), ' ') : token.text;
        break;
      case Kind::kDigit:
        switch (token.part) {
          case DigitPart::kInteger:
            AppendRightAligned(out, token.placeholder, integer_index++, section.integer_digits,
                               parts.integer, section.grouping);
            break;
          case DigitPart::kDecimal:
            AppendLeftAligned(out, token.placeholder, decimal_index++, parts.decimals,
                              decimals_last);
            break;
          case DigitPart::kExponent:
            AppendRightAligned(out, token.placeholder, exponent_index++, exponent_count,
                               parts.exponent, false);
            break;
          case DigitPart::kNumerator:
            if (parts.blank_fraction) {
              out.push_back(' ');
            } else {
              AppendRightAligned(out, token.placeholder, numerator_index++, numerator_count,
                                 parts.numerator, false);
            }
            break;
          case DigitPart::kDenominator:
            if (parts.blank_fraction) {
              out.push_back(' ');
            } else {
              // Left-aligned: the fraction bars of a column line up.
              const int index = denominator_index++;
              if (index < static_cast<int>(parts.denominator.size())) {
                out.push_back(parts.denominator[index]);
                if (index == denominator_count - 1) out += parts.denominator.substr(index + 1);
              } else if (token.placeholder != '#') {
                out.push_back(' ');
              }
            }
            break;
        }
        break;
      default:
        break;
    }
  }
  return out;
}

Parts FixedParts(const FormatSection& section, double magnitude, const DecimalDigits* digits) {
  DecimalDigits number = digits ? *digits : DigitsOf(magnitude);
  ScaleDigits(section, number);
  RoundDigits(number, section.decimal_digits);
  Parts parts;
  parts.integer = IntegerDigits(number);
  parts.decimals = DecimalPlaces(number, section.decimal_digits);
  return parts;
}

// "0.00E+00" keeps as many integer digits as it has integer placeholders;
// "##0.0E+0" (a "#" among them) keeps the exponent a multiple of their count.
int ExponentFor(const FormatSection& section, const DecimalDigits& number) {
  if (number.digits.empty()) return 0;
  const int exponent = number.point - 1;
  const int count = std::max(section.integer_digits, 1);
  bool engineering = false;
  for (const FormatToken& token : section.tokens) {
    if (token.kind == Kind::kDigit && token.part == DigitPart::kInteger &&
        token.placeholder != '0') {
      engineering = count > 1;
    }
  }
  if (!engineering) return exponent - (count - 1);
  const int floor_div = exponent >= 0 ? exponent / count : -((-exponent + count - 1) / count);
  return floor_div * count;
}

Parts ScientificParts(const FormatSection& section, double magnitude,
                      const DecimalDigits* digits) {
  DecimalDigits number = digits ? *digits : DigitsOf(magnitude);
  ScaleDigits(section, number);
  int exponent = ExponentFor(section, number);
  DecimalDigits mantissa = number;
  mantissa.point -= exponent;
  RoundDigits(mantissa, section.decimal_digits);
  // Rounding may carry into a new digit (9.99 -> 10.0): choose the exponent
  // again for the rounded value.
  DecimalDigits rounded = mantissa;
  rounded.point += exponent;
  const int again = ExponentFor(section, rounded);
  if (!rounded.digits.empty() && again != exponent) {
    exponent = again;
    mantissa = rounded;
    mantissa.point -= exponent;
    RoundDigits(mantissa, section.decimal_digits);
  }
  Parts parts;
  parts.integer = IntegerDigits(mantissa);
  parts.decimals = DecimalPlaces(mantissa, section.decimal_digits);
  parts.exponent_negative = exponent < 0;
  parts.exponent = std::to_string(std::abs(exponent));
  return parts;
}

// The closest fraction to `value` (zero or above) with a denominator below
// 10^digits; ties go to the smaller denominator. It is the last convergent of
// the continued fraction within the bound, or the largest semiconvergent
// after it (held in doubles: numerators of huge values only need 15 digits).
void ClosestFraction(double value, int digits, double& numerator, double& denominator) {
  double max_denominator = 1;
  for (int k = 0; k < std::min(digits, kMaxDenominatorDigits); ++k) max_denominator *= 10;
  max_denominator = std::max(max_denominator - 1, 1.0);
  double p0 = 0, q0 = 1, p1 = 1, q1 = 0;
  double rest = value;
  for (int step = 0; step < 64; ++step) {
    const double a = std::floor(rest);
    if (q1 > 0 && a > (max_denominator - q0) / q1) break;
    const double p2 = p0 + a * p1, q2 = q0 + a * q1;
    p0 = p1, q0 = q1, p1 = p2, q1 = q2;
    const double left = rest - a;
    if (left <= 0) break;
    rest = 1 / left;
  }
  const double k = std::floor((max_denominator - q0) / q1);
  const double semi_p = p0 + k * p1, semi_q = q0 + k * q1;
  const double convergent_error = std::fabs(value - p1 / q1);
  const double semi_error = std::fabs(value - semi_p / semi_q);
  if (k >= 1 &&
      (semi_error < convergent_error || (semi_error == convergent_error && semi_q < q1))) {
    numerator = semi_p;
    denominator = semi_q;
  } else {
    numerator = p1;
    denominator = q1;
  }
}

Parts FractionParts(const FormatSection& section, double magnitude) {
  const double value =
      magnitude * std::pow(10.0, 2 * section.percent - 3 * section.scale_thousands);
  const bool whole_part = section.integer_digits > 0;
  double whole = whole_part ? std::floor(value) : 0;
  const double fraction = value - whole;
  double numerator = 0, denominator = 1;
  int denominator_digits = 0;
  std::string fixed;
  for (const FormatToken& token : section.tokens) {
    if (token.kind == Kind::kDigit && token.part == DigitPart::kDenominator) ++denominator_digits;
    if (token.kind == Kind::kDenominator) fixed = token.text;
  }
  if (!fixed.empty()) {
    denominator = std::strtod(fixed.c_str(), nullptr);
    numerator = std::round(fraction * denominator);
  } else {
    ClosestFraction(fraction, denominator_digits, numerator, denominator);
  }
  if (whole_part && numerator >= denominator) {
    whole += 1;
    numerator = 0;
  }
  Parts parts;
  parts.integer = WholeDigits(whole);
  parts.numerator = WholeDigits(numerator);
  parts.denominator = WholeDigits(denominator);
  if (whole_part && numerator == 0) {
    parts.blank_fraction = true;
    if (parts.integer.empty()) parts.integer.assign(1, '0');
  }
  if (parts.numerator.empty()) parts.numerator.assign(1, '0');
  return parts;
}

}  // namespace

std::string RenderNumberSection(const FormatSection& section, double magnitude,
                                const DecimalDigits* digits) {
  Parts parts;
  if (section.general) {
    // "General" writes the value itself; placeholders beside it are ignored.
  } else if (section.fraction) {
    parts = FractionParts(section, magnitude);
  } else if (section.exponent) {
    parts = ScientificParts(section, magnitude, digits);
  } else {
    parts = FixedParts(section, magnitude, digits);
  }
  return Walk(section, parts, magnitude);
}

}  // namespace xlsx
