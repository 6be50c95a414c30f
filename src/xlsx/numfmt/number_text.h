#pragma once

#include <string>
#include <string_view>

namespace xlsx {

// Rewrites a stored cell value that is written as a decimal number (optional
// "-", digits with at most one ".", optional exponent): plain shortest
// round-trip decimal when the exponent is negative, otherwise at most 15
// significant digits, plain for decimal exponents -4..14, else mantissa "E"
// sign and at least two exponent digits. Any other text comes back unchanged,
// and so does a number that a double cannot hold (1e999, or 1e-400 which
// would read as zero): never "inf" or a silent 0.
std::string RewriteNumber(std::string_view stored);

// The same without a copy: `stored` itself when it stays as it is (as most
// stored numbers do), otherwise a view of `scratch`, which the rewriting
// fills.
std::string_view RewriteNumber(std::string_view stored, std::string& scratch);

}  // namespace xlsx
