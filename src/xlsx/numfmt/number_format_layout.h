#pragma once

// The second pass over a number format section, for number_format_code.cpp
// only: once its tokens are scanned, what each one stands for in the layout
// of the whole section, and what the renderers need to know before they
// walk the tokens.

#include "xlsx/numfmt/number_format_code.h"

namespace xlsx {

// A "," between placeholders groups thousands; after the last one it scales.
// Until the layout is known the scanner keeps it as a literal marked with
// this char.
inline constexpr char kCommaMark = ',';

// m and mm mean minutes right after an hour or right before a second
// (literals between do not count), months otherwise. AM/PM or A/P makes the
// section's clock a twelve-hour one.
void ResolveDateLayout(FormatSection& section);

// The part of the number that each digit placeholder stands for (integer,
// decimals, exponent, a fraction's numerator or denominator) and their
// counts; placeholders, "/" and denominators that fit no fraction become
// literals, and each marked "," groups, scales or stays a literal.
void ResolveNumberLayout(FormatSection& section);

// Joins each run of neighbouring literals into one.
void MergeLiterals(FormatSection& section);

// The placeholders of the parts that are aligned as a group, and a
// fraction's written denominator, which the renderers need before they
// walk the tokens.
void CountPlaceholders(FormatSection& section);

}  // namespace xlsx
