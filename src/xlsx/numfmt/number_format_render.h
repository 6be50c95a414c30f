#pragma once

// Writing a value by one parsed section of a number format code.

#include <string>

#include "xlsx/numfmt/number_digits.h"
#include "xlsx/numfmt/number_format.h"
#include "xlsx/numfmt/number_format_code.h"

namespace xlsx {

// Appends `magnitude` (zero or above; the caller writes any sign) by a number
// section: digit placeholders, grouping, scaling, percent, exponent, fraction.
// `digits` are DigitsOf(magnitude) when the caller knows them, or null.
void RenderNumberSection(const FormatSection& section, double magnitude, const DigitBuffer* digits,
                         std::string& out);

// Appends `serial` (whole days counted in `date_system`, the fraction being
// the time of day) by a date section, rounded to the second or to the shown
// part of a second. False, appending nothing, for a serial below the first
// the system shows (1 in the 1900 system, 0 in the 1904 system) and when the
// date would lie after 9999-12-31.
bool RenderDateSection(const FormatSection& section, double serial, DateSystem date_system,
                       std::string& out);

}  // namespace xlsx
