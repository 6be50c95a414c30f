#pragma once

// Decimal numbers as cells store them, and their digits: the reading shared by
// the number rewriting and the number formats.

#include <optional>
#include <string>
#include <string_view>

namespace xlsx {

// A value read from a decimal text.
struct DecimalNumber {
  double value = 0;
  bool negative_exponent = false;  // a "-" follows the exponent marker
};

// Reads `text` when it is written as a decimal number: an optional leading
// "-", digits with at most one "." (at least one digit: "1." and ".5" count,
// "." does not), and an optional "E" or "e" with an optional sign and at least
// one digit. No blanks, no "+" in front, no hexadecimal, "inf" or "nan".
// Returns nothing for any other text and for a value that a double cannot
// hold (it overflows, or a non-zero value underflows to zero).
std::optional<DecimalNumber> ReadDecimalNumber(std::string_view text);

// The decimal digits of a non-negative double rounded to 15 significant
// digits: value = 0.<digits> x 10^point. `digits` has no leading or trailing
// zeros and is empty for zero.
struct DecimalDigits {
  std::string digits;
  int point = 0;
};

// Rounds |value| to 15 significant digits; the sign is dropped.
DecimalDigits DigitsOf(double value);

// What DigitsOf gives for the value of `text`, read from the text alone when
// it is plain decimal (no exponent) of at most 15 significant digits and a
// normal magnitude: a double gives such digits back exactly, so converting
// them, which costs far more, is not needed. Nothing for any other text.
std::optional<DecimalDigits> PlainDigits(std::string_view text);

// The digits of the whole-number part of `number`, cut toward zero.
DecimalDigits TruncatedDigits(DecimalDigits number);

// The fewest significant digits that identify |value| among doubles.
DecimalDigits ShortestDigitsOf(double value);

// Appends `number` in plain decimal notation ("0" for zero), without a sign.
void AppendPlain(const DecimalDigits& number, std::string& out);

// Rounds `number` half away from zero to `decimals` places after the point
// (a negative count rounds to tens, hundreds, ...).
void RoundDigits(DecimalDigits& number, int decimals);

// Writes `value` with at most 15 significant digits and no trailing zeros: in
// plain notation when its decimal exponent lies from -4 to 14, otherwise as
// mantissa, "E", sign and at least two exponent digits (1E+20, 1E-05).
std::string FormatGeneral(double value);

}  // namespace xlsx
