#pragma once

// The decimal digits of a double as a cell shows them: rounded to 15
// significant digits or the fewest that identify it, cut, rounded to a place,
// and written in plain notation or as General writes them.

#include <string>
#include <string_view>

namespace xlsx {

// The significant digits that DigitsOf keeps.
inline constexpr int kSignificantDigits = 15;

// The decimal digits of a non-negative double rounded to 15 significant
// digits: value = 0.<digits> x 10^point. `digits` has no leading or trailing
// zeros and is empty for zero.
struct DecimalDigits {
  std::string digits;
  int point = 0;
};

// The same held in place, for the paths that every cell takes: at most
// kCapacity digits (DigitsOf gives 15, ShortestDigitsOf 17).
struct DigitBuffer {
  static constexpr int kCapacity = 24;
  char digits[kCapacity];
  int count = 0;
  int point = 0;

  std::string_view view() const { return std::string_view(digits, static_cast<size_t>(count)); }
  static DigitBuffer Of(const DecimalDigits& number);
};

// Rounds |value| to 15 significant digits; the sign is dropped.
DecimalDigits DigitsOf(double value);

// The digits of the whole-number part of `number`, cut toward zero.
DecimalDigits TruncatedDigits(DecimalDigits number);
void TruncateDigits(DigitBuffer& number);

// The fewest significant digits that identify |value| among doubles.
DecimalDigits ShortestDigitsOf(double value);

// Appends `number` in plain decimal notation ("0" for zero), without a sign.
void AppendPlain(const DecimalDigits& number, std::string& out);

// Rounds `number` half away from zero to `decimals` places after the point
// (a negative count rounds to tens, hundreds, ...).
void RoundDigits(DigitBuffer& number, int decimals);

// Appends `value` with at most 15 significant digits and no trailing zeros:
// in plain notation when its decimal exponent lies from -4 to 14, otherwise
// as mantissa, "E", sign and at least two exponent digits (1E+20, 1E-05).
void AppendGeneral(double value, std::string& out);

// The same for a value whose sign is `negative` and whose DigitsOf are
// `number`.
void AppendGeneral(bool negative, const DigitBuffer& number, std::string& out);

// Edits in place that RoundDigits and the reading of a long decimal text
// (number_decimal.h) end with; inline, as both run for a cell's number.

// Drops the trailing zeros of `number`; no digits left make it zero (point 0).
inline void StripTrailingZeros(DigitBuffer& number) {
  while (number.count > 0 && number.digits[number.count - 1] == '0') --number.count;
  if (number.count == 0) number.point = 0;
}

// Adds one unit in the last place of `number`, carrying: nines become zeros,
// and all nines (or no digits at all) the next power of ten, a lone 1.
inline void AddLastPlaceUnit(DigitBuffer& number) {
  int j = number.count - 1;
  while (j >= 0 && number.digits[j] == '9') number.digits[j--] = '0';
  if (j < 0) {
    number.digits[0] = '1';
    number.count = 1;
    ++number.point;
    return;
  }
  ++number.digits[j];
}

}  // namespace xlsx
