#pragma once

// Decimal numbers as cells store them, read from their texts, with their
// digits where the text alone gives them: the reading shared by the number
// rewriting and the number formats.

#include <optional>
#include <string_view>

#include "xlsx/numfmt/number_digits.h"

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

}  // namespace xlsx
