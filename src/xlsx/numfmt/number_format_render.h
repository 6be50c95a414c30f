#pragma once

// Writing a value by one parsed section of a number format code.

#include <string>

#include "xlsx/numfmt/number_digits.h"
#include "xlsx/numfmt/number_format_code.h"

namespace xlsx {

// Appends `magnitude` (zero or above; the caller writes any sign) by a number
// section: digit placeholders, grouping, scaling, percent, exponent, fraction.
// `digits` are DigitsOf(magnitude) when the caller knows them, or null.
void RenderNumberSection(const FormatSection& section, double magnitude, const DigitBuffer* digits,
                         std::string& out);

// Appends `serial` (above zero: days since 1899-12-30, the fraction being the
// time of day) by a date section, rounded to the second or to the shown part
// of a second. False, appending nothing, when the date would lie after
// 9999-12-31.
bool RenderDateSection(const FormatSection& section, double serial, std::string& out);

}  // namespace xlsx
