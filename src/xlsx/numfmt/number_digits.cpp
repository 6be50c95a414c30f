/*
 * Turns doubles into decimal digits and digits into text, where a magnitude is 0.<digits> x
 * 10^point and the sign is kept apart. ShortestDigitsOf and DigitsOf leave the conversion to
 * to_chars and take its scientific output apart. Rounding and truncating then work on the digits
 * alone, and strip trailing zeros after a cut. Zero is no digits with point 0.
 */
#include "xlsx/numfmt/number_digits.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "base/text.h"

namespace xlsx {
namespace {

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
    if (base::IsAsciiDigit(*p)) number.digits.push_back(*p);
  }
  int exponent = 0;
  // from_chars does not accept a "+", so it is stepped over. "1.25e+03" gives digits 125 and point
  // 4, as 0.125 x 10^4 is 1250.
  if (p + 1 < end) std::from_chars(p + 1 + (p[1] == '+'), end, exponent);
  number.point = exponent + 1;
  StripTrailingZeros(number);
  return number;
}

// With digits 125, a point of -1 gives "0.0125", 2 gives "12.5" and 5 gives "12500".
void AppendPlain(std::string_view d, int point, std::string& out) {
  const int size = static_cast<int>(d.size());
  if (d.empty()) {
    out.push_back('0');
  } else if (point <= 0) {
    out.append("0.");
    out.append(static_cast<size_t>(-point), '0');
    out.append(d);
  } else if (point >= size) {
    out.append(d);
    out.append(static_cast<size_t>(point - size), '0');
  } else {
    out.append(d.substr(0, static_cast<size_t>(point)));
    out.push_back('.');
    out.append(d.substr(static_cast<size_t>(point)));
  }
}

}  // namespace

DigitBuffer DigitBuffer::Of(const DecimalDigits& number) {
  DigitBuffer out;
  // Digits past kCapacity are dropped without rounding.
  out.count = static_cast<int>(std::min<size_t>(number.digits.size(), kCapacity));
  std::memcpy(out.digits, number.digits.data(), static_cast<size_t>(out.count));
  out.point = number.point;
  return out;
}

DecimalDigits ShortestDigitsOf(double value) {
  value = std::fabs(value);
  // Infinity and NaN give no digits, just as zero does, so a caller that must tell them apart has
  // to test the value itself.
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
  // The precision counts digits after the first, hence one less. 0.30000000000000004 has 17
  // shortest digits and comes out here as the single digit 3.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                 std::chars_format::scientific, kSignificantDigits - 1);
  if (ec != std::errc()) return {};
  return DigitsFromScientific(buffer, end);
}

DecimalDigits TruncatedDigits(DecimalDigits number) {
  if (number.point <= 0) return {};
  // The point stays when digits go: 120.4 is 1204 with point 3, cut to 120 and stripped to 12,
  // which still reads as 120.
  if (static_cast<size_t>(number.point) < number.digits.size()) number.digits.resize(number.point);
  StripTrailingZeros(number);
  return number;
}

void TruncateDigits(DigitBuffer& number) {
  if (number.point <= 0) {
    number.count = number.point = 0;
    return;
  }
  number.count = std::min(number.count, number.point);
  StripTrailingZeros(number);
}

void AppendPlain(const DecimalDigits& number, std::string& out) {
  AppendPlain(number.digits, number.point, out);
}

void RoundDigits(DigitBuffer& number, int decimals) {
  // Number of leading digits that survive. 123.45 to one decimal keeps 4 of 12345; the next digit,
  // 5, rounds 1234 up to 1235, which is 123.5.
  const long kept = static_cast<long>(number.point) + decimals;
  if (number.count == 0 || kept >= number.count) return;
  // Even the first digit lies beyond the one that decides the rounding, so the result is zero:
  // 0.004 to one decimal has kept = -1. With kept = 0 the first digit itself still decides.
  if (kept < 0) {
    number.count = number.point = 0;
    return;
  }
  const bool round_up = number.digits[kept] >= '5';
  number.count = static_cast<int>(kept);
  if (round_up) AddLastPlaceUnit(number);
  StripTrailingZeros(number);
}

void AppendGeneral(double value, std::string& out) {
  AppendGeneral(std::signbit(value), DigitBuffer::Of(DigitsOf(value)), out);
}

void AppendGeneral(bool negative, const DigitBuffer& number, std::string& out) {
  if (negative) out.push_back('-');
  // The point stands before the first digit, the exponent counts from after it. Plain notation
  // covers 0.0001 up to just below 1e15; outside that, 0.00001 becomes "1E-05" and 1e15 becomes
  // "1E+15".
  const int exponent = number.point - 1;
  if (number.count == 0 || (exponent >= -4 && exponent <= 14)) {
    AppendPlain(number.view(), number.point, out);
    return;
  }
  out.push_back(number.digits[0]);
  if (number.count > 1) {
    out.push_back('.');
    out.append(number.digits + 1, static_cast<size_t>(number.count - 1));
  }
  out.push_back('E');
  out.push_back(exponent < 0 ? '-' : '+');
  const int magnitude = std::abs(exponent);
  if (magnitude < 10) out.push_back('0');
  char buffer[8];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, magnitude);
  out.append(buffer, end);
}

}  // namespace xlsx
