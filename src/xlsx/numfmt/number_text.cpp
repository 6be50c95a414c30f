#include "xlsx/numfmt/number_text.h"

#include <cmath>

#include "base/text.h"
#include "xlsx/numfmt/number_decimal.h"
#include "xlsx/numfmt/number_digits.h"

namespace xlsx {
namespace {

// True when `text` is plain decimal (no exponent) that the rewriting gives
// back unchanged: no leading zeros, no trailing fraction zeros, at most 15
// significant digits (which a double holds exactly enough to give them back)
// and a decimal exponent from -4 to 14. Most numeric cells look like this,
// so they skip the conversion.
bool IsAlreadyWritten(std::string_view text) {
  const size_t n = text.size();
  size_t i = 0;
  if (i < n && text[i] == '-') ++i;
  const size_t int_start = i;
  while (i < n && base::IsAsciiDigit(text[i])) ++i;
  const size_t int_len = i - int_start;
  if (int_len == 0 || (int_len > 1 && text[int_start] == '0')) return false;
  if (i == n) return int_len <= 15;
  if (text[i] != '.') return false;
  const size_t frac_start = ++i;
  while (i < n && base::IsAsciiDigit(text[i])) ++i;
  const size_t frac_len = i - frac_start;
  if (i != n || frac_len == 0 || text[n - 1] == '0') return false;
  if (text[int_start] != '0') return int_len + frac_len <= 15;
  size_t zeros = 0;
  while (text[frac_start + zeros] == '0') ++zeros;
  return zeros <= 3 && frac_len - zeros <= 15;
}

}  // namespace

std::string RewriteNumber(std::string_view stored) {
  std::string scratch;
  return std::string(RewriteNumber(stored, scratch));
}

std::string_view RewriteNumber(std::string_view stored, std::string& scratch) {
  if (IsAlreadyWritten(stored)) return stored;
  scratch.clear();
  // Most other plain decimals give their digits without a conversion of
  // their value.
  DigitBuffer digits;
  if (TextDigits(stored, digits)) {
    AppendGeneral(stored.front() == '-', digits, scratch);
    return scratch;
  }
  const std::optional<DecimalNumber> number = ReadDecimalNumber(stored);
  if (!number) return stored;
  if (!number->negative_exponent) {
    AppendGeneral(number->value, scratch);
    return scratch;
  }
  if (std::signbit(number->value)) scratch.push_back('-');
  AppendPlain(ShortestDigitsOf(number->value), scratch);
  return scratch;
}

}  // namespace xlsx
