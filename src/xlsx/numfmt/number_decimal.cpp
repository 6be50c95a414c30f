#include "xlsx/numfmt/number_decimal.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <system_error>

#include "base/text.h"

namespace xlsx {
namespace {

// The powers of ten that a double holds exactly, and the integers it holds
// exactly: every one up to 2^53.
constexpr long long kExactPowerCount = 23;
constexpr double kExactPowers[kExactPowerCount] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr uint64_t kExactIntegerLimit = uint64_t{1} << 53;
// Decimal digits that a 64-bit integer always holds.
constexpr int kWordDigits = 19;

// Digits after the 15th that a plain decimal text is rounded by: the next
// three, as a number from 0 to 999.
constexpr int kTailDigits = 3;
constexpr int kTailScale = 1000;
constexpr int kCollected = kSignificantDigits + kTailDigits;
// Decimal points past these would leave the normal doubles, whose 15 digits
// are all exact.
constexpr int kLowestPoint = -300;
constexpr int kHighestPoint = 300;

DecimalDigits ToDecimalDigits(const DigitBuffer& number) {
  DecimalDigits out;
  out.digits.assign(number.digits, static_cast<size_t>(number.count));
  out.point = number.point;
  return out;
}

// A text written as a decimal number (see ReadDecimalNumber), split into
// its parts without reading any value.
struct DecimalText {
  bool valid = false;
  bool negative = false;
  const char* integer = nullptr;  // the digits before the point
  const char* integer_end = nullptr;
  const char* decimals = nullptr;  // the digits after it
  const char* decimals_end = nullptr;
  bool exponent = false;  // an exponent part follows
  bool negative_exponent = false;
  const char* exponent_digits = nullptr;
  const char* exponent_end = nullptr;
};

const char* SkipDigits(const char* p, const char* end) {
  while (p < end && base::IsAsciiDigit(*p)) ++p;
  return p;
}

DecimalText SplitDecimal(std::string_view text) {
  DecimalText split;
  const char* p = text.data();
  const char* const end = p + text.size();
  split.negative = p < end && *p == '-';
  if (split.negative) ++p;
  split.integer = p;
  p = split.integer_end = SkipDigits(p, end);
  split.decimals = split.decimals_end = p;
  if (p < end && *p == '.') {
    split.decimals = p + 1;
    p = split.decimals_end = SkipDigits(p + 1, end);
  }
  if (split.integer == split.integer_end && split.decimals == split.decimals_end) return split;
  if (p < end && (*p == 'E' || *p == 'e')) {
    split.exponent = true;
    ++p;
    if (p < end && (*p == '+' || *p == '-')) {
      split.negative_exponent = *p == '-';
      ++p;
    }
    split.exponent_digits = p;
    p = split.exponent_end = SkipDigits(p, end);
    if (split.exponent_digits == split.exponent_end) return split;
  }
  split.valid = p == end;
  return split;
}

// `mantissa` x 10^`power`, negated when `negative`, where that is exact: an
// integer up to 2^53 and a power of ten up to 10^22 are both exact doubles,
// so one product or quotient of them is the correctly rounded value, as
// from_chars gives it. False for any other mantissa or power.
bool ExactValue(uint64_t mantissa, long long power, bool negative, double& value) {
  if (mantissa > kExactIntegerLimit) return false;
  if (power <= -kExactPowerCount || power >= kExactPowerCount) return false;
  double v = static_cast<double>(mantissa);
  v = power < 0 ? v / kExactPowers[-power] : v * kExactPowers[power];
  value = negative ? -v : v;
  return true;
}

// The value of a split text, exact where that is cheap (see ExactValue):
// most values have few digits and a small exponent. False where from_chars
// must read it.
bool QuickValue(const DecimalText& split, double& value) {
  const char* first = split.integer;
  while (first < split.integer_end && *first == '0') ++first;
  const long long digits = (split.integer_end - first) + (split.decimals_end - split.decimals);
  if (digits > kWordDigits) return false;
  uint64_t mantissa = 0;
  for (const char* p = first; p < split.integer_end; ++p) mantissa = mantissa * 10 + (*p - '0');
  for (const char* p = split.decimals; p < split.decimals_end; ++p) {
    mantissa = mantissa * 10 + (*p - '0');
  }
  long long power = split.decimals - split.decimals_end;
  if (split.exponent) {
    long long exponent = 0;
    for (const char* p = split.exponent_digits; p < split.exponent_end; ++p) {
      exponent = exponent * 10 + (*p - '0');
      if (exponent >= 2 * kExactPowerCount) return false;
    }
    power += split.negative_exponent ? -exponent : exponent;
  }
  return ExactValue(mantissa, power, split.negative, value);
}

bool ReadValue(std::string_view text, const DecimalText& split, double& value) {
  if (QuickValue(split, value)) return true;
  // from_chars reports both overflow and an underflow to zero as out of
  // range; neither is a value we could write back faithfully.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

// The significant digits of a plain decimal as PlainDigits and TextDigits
// take them: the first `collected` of them at `digits` (from the first that
// is not zero; at least kCollected when there are that many), `count` of
// them up to the last that is not zero (any count past kCollected stands for
// all larger ones), and the point, value = 0.<digits> x 10^point.
struct SignificantDigits {
  const char* digits;
  int collected;
  int count;
  int point;
};

// The significant digits of a split plain decimal (no exponent), collected
// into `buffer`; false for a point far outside the range of doubles, which
// no caller takes.
bool ScanSignificant(const DecimalText& split, char (&buffer)[kCollected],
                     SignificantDigits& scan) {
  // The significant digits lie in two runs at most: the integer digits from
  // the first that is not zero and the decimals, or the decimals from the
  // first that is not zero. Leading zeros only move the point.
  const char* first = split.integer;
  while (first < split.integer_end && *first == '0') ++first;
  const char* runs[2][2];
  long long point = 0;
  if (first < split.integer_end) {
    runs[0][0] = first;
    runs[0][1] = split.integer_end;
    runs[1][0] = split.decimals;
    runs[1][1] = split.decimals_end;
    point = split.integer_end - first;
  } else {
    first = split.decimals;
    while (first < split.decimals_end && *first == '0') ++first;
    runs[0][0] = first;
    runs[0][1] = split.decimals_end;
    runs[1][0] = runs[1][1] = split.decimals_end;
    point = split.decimals - first;
  }
  if (point < INT32_MIN / 2 || point > INT32_MAX / 2) return false;
  scan.point = static_cast<int>(point);
  long long count = 0;
  for (int run = 1; run >= 0 && count == 0; --run) {
    const char* last = runs[run][1];
    while (last > runs[run][0] && last[-1] == '0') --last;
    if (last > runs[run][0]) {
      count = (last - runs[run][0]) + (run == 1 ? runs[0][1] - runs[0][0] : 0);
    }
  }
  scan.count = static_cast<int>(std::min<long long>(count, kCollected + 1));
  scan.collected = 0;
  for (const auto& run : runs) {
    const long long take = std::min<long long>(run[1] - run[0], kCollected - scan.collected);
    std::copy_n(run[0], take, buffer + scan.collected);
    scan.collected += static_cast<int>(take);
  }
  scan.digits = buffer;
  return true;
}

// PlainDigits of a plain decimal's significant digits.
bool PlainFromSignificant(const SignificantDigits& scan, DigitBuffer& out) {
  if (scan.count > kSignificantDigits) return false;
  if (scan.count == 0) {
    out.count = out.point = 0;
    return true;
  }
  // Far below 1e-300 a double has fewer digits than 15 (subnormals).
  if (scan.point < kLowestPoint) return false;
  std::memcpy(out.digits, scan.digits, static_cast<size_t>(scan.count));
  out.count = scan.count;
  out.point = scan.point;
  return true;
}

// TextDigits of a plain decimal's significant digits.
bool TextFromSignificant(const SignificantDigits& scan, DigitBuffer& out) {
  if (scan.count == 0) {
    out.count = out.point = 0;
    return true;
  }
  if (scan.point < kLowestPoint || scan.point > kHighestPoint) return false;
  if (scan.count <= kSignificantDigits) return PlainFromSignificant(scan, out);
  // The text t = 0.d1d2... x 10^point lies below (d1 + 1) x 10^(point-1);
  // its double v is within 2^-53 of it, relatively, so within
  // (d1 + 1) x 0.0111 units of the 15th digit. Where the digits after the
  // 15th (as a fraction of that unit, known to a thousandth) are further
  // than that from a half, t and v round to the same 15 digits.
  int tail = 0;
  for (int i = kSignificantDigits; i < kCollected; ++i) {
    tail = tail * 10 + (i < scan.collected ? scan.digits[i] - '0' : 0);
  }
  const int margin = (scan.digits[0] - '0' + 1) * 12;
  bool up = false;
  if (tail + 1 + margin <= kTailScale / 2) {
    up = false;
  } else if (tail >= kTailScale / 2 + margin) {
    up = true;
  } else {
    return false;
  }
  std::memcpy(out.digits, scan.digits, kSignificantDigits);
  out.count = kSignificantDigits;
  out.point = scan.point;
  if (up) AddLastPlaceUnit(out);
  StripTrailingZeros(out);
  return true;
}

}  // namespace

std::optional<DecimalNumber> ReadDecimalNumber(std::string_view text) {
  const DecimalText split = SplitDecimal(text);
  if (!split.valid) return std::nullopt;
  DecimalNumber number;
  number.negative_exponent = split.negative_exponent;
  if (!ReadValue(text, split, number.value)) return std::nullopt;
  return number;
}

bool ReadNumberText(std::string_view text, NumberText& number) {
  number.plain_digits = number.text_digits = false;
  // One pass for a plain decimal of at most 19 significant digits, as nearly
  // every number in a cell is; any other text is split and read in steps.
  const char* p = text.data();
  const char* const end = p + text.size();
  const bool negative = p < end && *p == '-';
  if (negative) ++p;
  char digits[kWordDigits];
  uint64_t mantissa = 0;
  int count = 0;          // significant digits, from the first that is not zero
  int last = 0;           // of them, up to the last that is not zero
  int before = 0;         // of them, before the point
  long long leading = 0;  // zeros after the point before the first significant one
  bool point = false;
  bool any = false;
  for (; p < end; ++p) {
    const unsigned digit = static_cast<unsigned char>(*p) - unsigned{'0'};
    if (digit <= 9) {
      any = true;
      if (count == 0 && digit == 0) {
        leading += point;
        continue;
      }
      if (count == kWordDigits) break;
      mantissa = mantissa * 10 + digit;
      digits[count++] = *p;
      if (digit != 0) last = count;
      before += !point;
    } else if (*p == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (p != end) {
    // An exponent, more digits or something else: read in steps.
    const DecimalText split = SplitDecimal(text);
    if (!split.valid || !ReadValue(text, split, number.value)) return false;
    if (split.exponent) return true;
    char buffer[kCollected];
    SignificantDigits scan;
    if (!ScanSignificant(split, buffer, scan)) return true;
    number.plain_digits = PlainFromSignificant(scan, number.digits);
    number.text_digits = TextFromSignificant(scan, number.digits);
    return true;
  }
  if (!any) return false;
  // One of the two is zero. A point far below any double's is kept at a
  // place that every caller refuses too.
  const int place = static_cast<int>(std::max<long long>(before - leading, INT32_MIN / 2));
  const int power = place - count;
  if (!ExactValue(mantissa, power, negative, number.value)) {
    auto [parsed_end, ec] = std::from_chars(text.data(), end, number.value);
    if (ec != std::errc() || parsed_end != end) return false;
  }
  const SignificantDigits scan{digits, count, last, place};
  number.plain_digits = PlainFromSignificant(scan, number.digits);
  number.text_digits = TextFromSignificant(scan, number.digits);
  return true;
}

std::optional<DecimalDigits> PlainDigits(std::string_view text) {
  const DecimalText split = SplitDecimal(text);
  if (!split.valid || split.exponent) return std::nullopt;
  char buffer[kCollected];
  SignificantDigits scan;
  DigitBuffer digits;
  if (!ScanSignificant(split, buffer, scan) || !PlainFromSignificant(scan, digits)) {
    return std::nullopt;
  }
  return ToDecimalDigits(digits);
}

std::optional<DecimalDigits> TextDigits(std::string_view text) {
  DigitBuffer digits;
  if (!TextDigits(text, digits)) return std::nullopt;
  return ToDecimalDigits(digits);
}

bool TextDigits(std::string_view text, DigitBuffer& digits) {
  const DecimalText split = SplitDecimal(text);
  if (!split.valid || split.exponent) return false;
  char buffer[kCollected];
  SignificantDigits scan;
  return ScanSignificant(split, buffer, scan) && TextFromSignificant(scan, digits);
}

}  // namespace xlsx
