#pragma once

#include <optional>
#include <string_view>

// Small text helpers that several layers need in the same form: ASCII letter
// case, blanks, decimal and hexadecimal digits, decimal integers.
namespace base {

// Whether `c` is a space, tab, carriage return or line feed: the blanks that
// JSON and Base64 texts may hold between their tokens.
inline bool IsAsciiBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Whether `c` is one of the digits 0 to 9.
inline bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// `c` with an ASCII capital made small; every other byte unchanged.
char AsciiLower(char c);

// Whether `a` and `b` are equal when ASCII letters are compared without case.
bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b);

// The hexadecimal digits, by value.
inline constexpr std::string_view kLowerHexDigits = "0123456789abcdef";
inline constexpr std::string_view kUpperHexDigits = "0123456789ABCDEF";

// The value of a hexadecimal digit in either case, or -1 for any other byte.
int HexDigitValue(char c);

// ParseDecimal in full: the reading for a sign, many digits or a text that is
// no number.
std::optional<long long> ParseDecimalInFull(std::string_view text);

// A decimal integer written whole: an optional "-" or "+" (not both), then
// digits only; nothing for any other text or a value out of range. Inline,
// as the reader parses one for nearly every cell (a row, a style, a
// shared-string index): those are a few plain digits, read here directly,
// and up to 18 digits fit in 64 bits.
inline std::optional<long long> ParseDecimal(std::string_view text) {
  if (!text.empty() && text.size() <= 18) {
    long long value = 0;
    for (char c : text) {
      const unsigned digit = static_cast<unsigned char>(c) - unsigned{'0'};
      if (digit > 9) return ParseDecimalInFull(text);
      value = value * 10 + digit;
    }
    return value;
  }
  return ParseDecimalInFull(text);
}

}  // namespace base
