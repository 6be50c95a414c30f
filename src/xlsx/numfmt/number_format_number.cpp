// Digits by placeholders: "0" always writes a digit, "#" only a significant
// one, "?" a blank in place of an insignificant zero. Integer digits are
// aligned on the right (the first placeholder takes any that do not fit),
// decimals on the left.
//
// Every cell with a number format comes through here, so the digits are
// kept in fixed buffers and the parts of a number are views of them: no
// text is allocated on the way to the output.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "xlsx/numfmt/number_digits.h"
#include "xlsx/numfmt/number_format_render.h"

namespace xlsx {
namespace {

using Kind = FormatTokenKind;

// Fraction denominators have at most this many digits, whatever the count
// of placeholders.
constexpr int kMaxDenominatorDigits = 4;

// Whole numbers below this are exact in a double, and so are their digits.
constexpr double kExactWhole = 1e15;

// A part of a number as written: `lead` zeros, then `count` digits from
// `digits`, then zeros up to `size` characters in all.
struct DigitRun {
  const char* digits = nullptr;
  int lead = 0;
  int count = 0;
  int size = 0;

  char operator[](int i) const {
    i -= lead;
    return i >= 0 && i < count ? digits[i] : '0';
  }
  // Appends the characters from `from` on.
  void AppendFrom(int from, std::string& out) const {
    for (int i = from; i < size; ++i) out.push_back((*this)[i]);
  }
};

// Digits before the point; empty for a value below one.
DigitRun IntegerDigits(const DigitBuffer& number) {
  DigitRun run;
  if (number.point <= 0) return run;
  run.digits = number.digits;
  run.count = std::min(number.point, number.count);
  run.size = number.point;
  return run;
}

// Exactly `count` digits after the point.
DigitRun DecimalPlaces(const DigitBuffer& number, int count) {
  DigitRun run;
  run.size = count;
  if (number.point >= 0) {
    run.digits = number.digits + std::min(number.point, number.count);
    run.count = std::clamp(number.count - number.point, 0, count);
  } else {
    run.digits = number.digits;
    run.lead = static_cast<int>(std::min<long>(-static_cast<long>(number.point), count));
    run.count = std::min(number.count, count - run.lead);
  }
  return run;
}

// The digits of a whole number held in a double (rounded to 15 digits),
// written into `buffer`; empty for zero.
DigitRun WholeDigits(double value, DigitBuffer& buffer) {
  if (value < kExactWhole) {
    // Below 10^15 a whole number's digits are the exact ones.
    const auto whole = static_cast<uint64_t>(value);
    if (whole == 0) return {};
    const auto [end, ec] =
        std::to_chars(buffer.digits, buffer.digits + DigitBuffer::kCapacity, whole);
    buffer.count = static_cast<int>(end - buffer.digits);
    buffer.point = buffer.count;
    DigitRun run;
    run.digits = buffer.digits;
    run.count = run.size = buffer.count;
    return run;
  }
  buffer = DigitBuffer::Of(DigitsOf(value));
  RoundDigits(buffer, 0);
  return IntegerDigits(buffer);
}

void ScaleDigits(const FormatSection& section, DigitBuffer& number) {
  if (number.count != 0) number.point += 2 * section.percent - 3 * section.scale_thousands;
}

// Digits aligned on the right over a group of `count` placeholders; `index`
// is the placeholder's position in the group.
void AppendRightAligned(std::string& out, char placeholder, int index, int count,
                        const DigitRun& digits, bool grouping) {
  const int length = digits.size;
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
void AppendLeftAligned(std::string& out, char placeholder, int index, const DigitRun& digits,
                       int last_significant) {
  if (index < digits.size && index <= last_significant) {
    out.push_back(digits[index]);
  } else if (placeholder == '0') {
    out.push_back(index < digits.size ? digits[index] : '0');
  } else if (placeholder == '?') {
    out.push_back(' ');
  }
}

int LastSignificant(const DigitRun& digits) {
  for (int i = digits.size; i-- > 0;) {
    if (digits[i] != '0') return i;
  }
  return -1;
}

// The digits a number section shows, prepared before its tokens are walked.
// The runs refer to the buffers, so Parts is not copied.
struct Parts {
  Parts() = default;
  Parts(const Parts&) = delete;
  Parts& operator=(const Parts&) = delete;

  DigitBuffer number;  // the integer and decimal places'
  DigitRun integer;
  DigitRun decimals;
  char exponent_digits[8];
  DigitRun exponent;
  bool exponent_negative = false;
  DigitBuffer whole_buffer, numerator_buffer, denominator_buffer;
  DigitRun numerator;
  DigitRun denominator;
  bool blank_fraction = false;  // a whole number: the fraction shows as blanks
};

void Walk(const FormatSection& section, const Parts& parts, double magnitude, std::string& out) {
  const int decimals_last = LastSignificant(parts.decimals);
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
        AppendGeneral(false, DigitBuffer::Of(DigitsOf(magnitude)), out);
        break;
      case Kind::kPoint:
        if (integer_pending) parts.integer.AppendFrom(0, out);
        integer_pending = false;
        out.push_back('.');
        break;
      case Kind::kExponent:
        if (integer_pending) parts.integer.AppendFrom(0, out);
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
        if (parts.blank_fraction) {
          out.append(token.text.size(), ' ');
        } else {
          out += token.text;
        }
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
            AppendRightAligned(out, token.placeholder, exponent_index++,
                               section.exponent_placeholders, parts.exponent, false);
            break;
          case DigitPart::kNumerator:
            if (parts.blank_fraction) {
              out.push_back(' ');
            } else {
              AppendRightAligned(out, token.placeholder, numerator_index++,
                                 section.numerator_placeholders, parts.numerator, false);
            }
            break;
          case DigitPart::kDenominator:
            if (parts.blank_fraction) {
              out.push_back(' ');
            } else {
              // Left-aligned: the fraction bars of a column line up.
              const int index = denominator_index++;
              if (index < parts.denominator.size) {
                out.push_back(parts.denominator[index]);
                if (index == section.denominator_placeholders - 1) {
                  parts.denominator.AppendFrom(index + 1, out);
                }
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
}

void FixedParts(const FormatSection& section, double magnitude, const DigitBuffer* digits,
                Parts& parts) {
  parts.number = digits ? *digits : DigitBuffer::Of(DigitsOf(magnitude));
  ScaleDigits(section, parts.number);
  RoundDigits(parts.number, section.decimal_digits);
  parts.integer = IntegerDigits(parts.number);
  parts.decimals = DecimalPlaces(parts.number, section.decimal_digits);
}

// "0.00E+00" keeps as many integer digits as it has integer placeholders;
// "##0.0E+0" (a "#" among them) keeps the exponent a multiple of their count.
int ExponentFor(const FormatSection& section, const DigitBuffer& number) {
  if (number.count == 0) return 0;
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

void ScientificParts(const FormatSection& section, double magnitude, const DigitBuffer* digits,
                     Parts& parts) {
  DigitBuffer number = digits ? *digits : DigitBuffer::Of(DigitsOf(magnitude));
  ScaleDigits(section, number);
  int exponent = ExponentFor(section, number);
  DigitBuffer& mantissa = parts.number;
  mantissa = number;
  mantissa.point -= exponent;
  RoundDigits(mantissa, section.decimal_digits);
  // Rounding may carry into a new digit (9.99 -> 10.0): choose the exponent
  // again for the rounded value.
  DigitBuffer rounded = mantissa;
  rounded.point += exponent;
  const int again = ExponentFor(section, rounded);
  if (rounded.count != 0 && again != exponent) {
    exponent = again;
    mantissa = rounded;
    mantissa.point -= exponent;
    RoundDigits(mantissa, section.decimal_digits);
  }
  parts.integer = IntegerDigits(mantissa);
  parts.decimals = DecimalPlaces(mantissa, section.decimal_digits);
  parts.exponent_negative = exponent < 0;
  const auto [end, ec] =
      std::to_chars(parts.exponent_digits, parts.exponent_digits + sizeof parts.exponent_digits,
                    std::abs(exponent));
  parts.exponent.digits = parts.exponent_digits;
  parts.exponent.count = parts.exponent.size = static_cast<int>(end - parts.exponent_digits);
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

void FractionParts(const FormatSection& section, double magnitude, Parts& parts) {
  const double value =
      magnitude * std::pow(10.0, 2 * section.percent - 3 * section.scale_thousands);
  const bool whole_part = section.integer_digits > 0;
  double whole = whole_part ? std::floor(value) : 0;
  const double fraction = value - whole;
  double numerator = 0, denominator = 1;
  if (section.fixed_denominator) {
    denominator = *section.fixed_denominator;
    numerator = std::round(fraction * denominator);
  } else {
    ClosestFraction(fraction, section.denominator_placeholders, numerator, denominator);
  }
  if (whole_part && numerator >= denominator) {
    whole += 1;
    numerator = 0;
  }
  parts.integer = WholeDigits(whole, parts.whole_buffer);
  parts.numerator = WholeDigits(numerator, parts.numerator_buffer);
  parts.denominator = WholeDigits(denominator, parts.denominator_buffer);
  static constexpr char kZero[] = "0";
  if (whole_part && numerator == 0) {
    parts.blank_fraction = true;
    if (parts.integer.size == 0) parts.integer = DigitRun{kZero, 0, 1, 1};
  }
  if (parts.numerator.size == 0) parts.numerator = DigitRun{kZero, 0, 1, 1};
}

}  // namespace

void RenderNumberSection(const FormatSection& section, double magnitude, const DigitBuffer* digits,
                         std::string& out) {
  Parts parts;
  if (section.general) {
    // "General" writes the value itself; placeholders beside it are ignored.
  } else if (section.fraction) {
    FractionParts(section, magnitude, parts);
  } else if (section.exponent) {
    ScientificParts(section, magnitude, digits, parts);
  } else {
    FixedParts(section, magnitude, digits, parts);
  }
  Walk(section, parts, magnitude, out);
}

}  // namespace xlsx
