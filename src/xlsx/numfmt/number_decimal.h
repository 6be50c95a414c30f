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

// What DigitsOf gives for the value of `text`, read from the text alone when
// it is plain decimal (no exponent) of at most 15 significant digits and a
// normal magnitude: a double gives such digits back exactly, so converting
// them, which costs far more, is not needed. Nothing for any other text.
std::optional<DecimalDigits> PlainDigits(std::string_view text);

// What DigitsOf gives for the value of `text`, read from the text alone where
// that is certain: a plain decimal (no exponent) of zero or of a magnitude
// from 1e-300 to 1e300, with at most 15 significant digits, or with more
// whose digits after the 15th are far enough from a half that its value,
// which lies within a rounding step of the text, rounds the same way.
// Nothing otherwise. Such a text always reads as a number.
std::optional<DecimalDigits> TextDigits(std::string_view text);
bool TextDigits(std::string_view text, DigitBuffer& digits);

// A text read as a number once, for a number format: what ReadDecimalNumber
// reads, and the digits that PlainDigits or TextDigits give, if any.
struct NumberText {
  double value = 0;
  DigitBuffer digits;
  bool plain_digits = false;  // `digits` are PlainDigits(text)
  bool text_digits = false;   // `digits` are TextDigits(text)
};
// False, as ReadDecimalNumber gives nothing, for a text that is not read.
bool ReadNumberText(std::string_view text, NumberText& number);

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

}  // namespace xlsx
