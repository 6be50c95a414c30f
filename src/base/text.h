#pragma once

#include <optional>
#include <string_view>

// Small text helpers that several layers need in the same form: ASCII letter
// case, blanks, hexadecimal digits, decimal integers.
namespace base {

// Whether `c` is a space, tab, carriage return or line feed: the blanks that
// JSON and Base64 texts may hold between their tokens.
inline bool IsAsciiBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// `c` with an ASCII capital made small; every other byte unchanged.
char AsciiLower(char c);

// Whether `a` and `b` are equal when ASCII letters are compared without case.
bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b);

// The hexadecimal digits, by value.
inline constexpr std::string_view kLowerHexDigits = "0123456789abcdef";
inline constexpr std::string_view kUpperHexDigits = "0123456789ABCDEF";

// The value of a hexadecimal digit in either case, or -1 for any other byte.
int HexDigitValue(char c);

// A decimal integer written whole: an optional "-" or "+" (not both), then
// digits only; nothing for any other text or a value out of range.
std::optional<long long> ParseDecimal(std::string_view text);

}  // namespace base
