#include "xlsx/numfmt/number_decimal.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace xlsx {
namespace {

constexpr int kSignificantDigits = 15;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

void StripTrailingZeros(DecimalDigits& number) {
  size_t end = number.digits.find_last_not_of('0');
  if (end == std::string::npos) {
    number.digits.clear();
    number.point = 0;
  } else {
    number.digits.resize(end + 1);
  }
}

// Splits the output of to_chars in scientific notation, "d.ddde+XX".
DecimalDigits DigitsFromScientific(const char* begin, const char* end) {
  DecimalDigits number;
  const char* p = begin;
  for (; p < end && *p != 'e'; ++p) {
    if (IsDigit(*p)) number.digits.push_back(*p);
  }
  int exponent = 0;
  if (p + 1 < end) std::from_chars(p + 1 + (p[1] == '+'), end, exponent);
  number.point = exponent + 1;
  StripTrailingZeros(number);
  return number;
}

}  // namespace

std::optional<DecimalNumber> ReadDecimalNumber(std::string_view text) {
  const size_t n = text.size();
  size_t i = 0;
  if (i < n && text[i] == '-') ++i;
  size_t digits = 0;
  bool point = false;
  for (; i < n; ++i) {
    if (IsDigit(text[i])) {
      ++digits;
    } else if (text[i] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (digits == 0) return std::nullopt;
  DecimalNumber number;
  if (i < n && (text[i] == 'E' || text[i] == 'e')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
      number.negative_exponent = text[i] == '-';
      ++i;
    }
    size_t exponent_digits = 0;
    for (; i < n && IsDigit(text[i]); ++i) ++exponent_digits;
    if (exponent_digits == 0) return std::nullopt;
  }
  if (i != n) return std::nullopt;
  // from_chars reports both overflow and an underflow to zero as out of
  // range; neither is a value we could write back faithfully.
  auto [end, ec] = std::from_chars(text.data(), text.data() + n, number.value);
  if (ec != std::errc() || end != text.data() + n) return std::nullopt;
  return number;
}

DecimalDigits ShortestDigitsOf(double value) {
  value = std::fabs(value);
  if (value == 0 || !std::isfinite(value)) return {};
  char buffer[32];
  auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  if (ec != std::errc()) return {};
  return DigitsFromScientific(buffer, end);
}

DecimalDigits DigitsOf(double value) {
  // When the shortest round-trip digits are 15 or fewer they are also the
  // value rounded to 15 digits (a double is far closer to them than half a
  // unit of the 15th digit); that path is the quicker one.
  DecimalDigits shortest = ShortestDigitsOf(value);
  if (shortest.digits.size() <= kSignificantDigits) return shortest;
  char buffer[32];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                 std::chars_format::scientific, kSignificantDigits - 1);
  if (ec != std::errc()) return {};
  return DigitsFromScientific(buffer, end);
}

std::optional<DecimalDigits> PlainDigits(std::string_view text) {
  size_t i = 0;
  if (i < text.size() && text[i] == '-') ++i;
  char digits[kSignificantDigits];
  size_t count = 0;
  int point_at = 0;  // the point's place, counted in digits from the first significant one
  int before_point = 0;
  size_t zeros = 0;  // zeros read but not yet known to be followed by a digit
  bool point = false;
  bool any = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (IsDigit(c)) {
      any = true;
      if (count == 0 && c == '0') {
        // Leading zeros are not significant: they only move the point.
        if (point) --point_at;
        continue;
      }
      if (!point) ++before_point;
      if (c == '0') {
        ++zeros;
        continue;
      }
      if (count + zeros >= kSignificantDigits) return std::nullopt;
      for (; zeros > 0; --zeros) digits[count++] = '0';
      digits[count++] = c;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return std::nullopt;
    }
  }
  if (!any) return std::nullopt;
  if (count == 0) return DecimalDigits{};
  DecimalDigits number;
  number.digits.assign(digits, count);
  number.point = point_at + before_point;
  // Far below 1e-300 a double has fewer digits than 15 (subnormals).
  if (!number.digits.empty() && number.point < -300) return std::nullopt;
  return number;
}

DecimalDigits TruncatedDigits(DecimalDigits number) {
  if (number.point <= 0) return {};
  if (static_cast<size_t>(number.point) < number.digits.size()) number.digits.resize(number.point);
  StripTrailingZeros(number);
  return number;
}

void AppendPlain(const DecimalDigits& number, std::string& out) {
  const std::string& d = number.digits;
  const int size = static_cast<int>(d.size());
  if (d.empty()) {
    out.push_back('0');
  } else if (number.point <= 0) {
    out.append("0.");
    out.append(-number.point, '0');
    out.append(d);
  } else if (number.point >= size) {
    out.append(d);
    out.append(number.point - size, '0');
  } else {
    out.append(d, 0, number.point);
    out.push_back('.');
    out.append(d, number.point);
  }
}

void RoundDigits(DecimalDigits& number, int decimals) {
  const long kept = static_cast<long>(number.point) + decimals;
  if (number.digits.empty() || kept >= static_cast<long>(number.digits.size())) {
    return;
  }
  if (kept < 0) {
    number.digits.clear();
    number.point = 0;
    return;
  }
  const bool round_up = number.digits[kept] >= '5';
  number.digits.resize(kept);
  if (round_up) {
    long j = kept - 1;
    while (j >= 0 && number.digits[j] == '9') number.digits[j--] = '0';
    if (j < 0) {
      number.digits.insert(number.digits.begin(), '1');
      ++number.point;
    } else {
      ++number.digits[j];
    }
  }
  StripTrailingZeros(number);
}

std::string FormatGeneral(double value) {
  std::string out;
  if (std::signbit(value)) out.push_back('-');
  const DecimalDigits number = DigitsOf(value);
  const int exponent = number.point - 1;
  if (number.digits.empty() || (exponent >= -4 && exponent <= 14)) {
    AppendPlain(number, out);
    return out;
  }
  const std::string& d = number.digits;
  out.push_back(d[0]);
  if (d.size() > 1) {
    out.push_back('.');
    out.append(d, 1);
  }
  out.push_back('E');
  out.push_back(exponent < 0 ? '-' : '+');
  const int magnitude = std::abs(exponent);
  if (magnitude < 10) out.push_back('0');
  out.append(std::to_string(magnitude));
  return out;
}

}  // namespace xlsx
