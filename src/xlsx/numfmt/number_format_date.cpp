// Serial dates: whole days counted from the date system's day 0, the fraction
// being the time of day. The 1900 system counts from 1899-12-30 (serial 1 is
// 1899-12-31, and no 1900-02-29 is shown: serial 60 is 1900-02-28); the 1904
// system counts from 1904-01-01, which serial 0 shows.

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "xlsx/numfmt/number_format_render.h"

namespace xlsx {
namespace {

using Kind = FormatTokenKind;

// 9999-12-31, the last day a date format can show, in days since 1899-12-30.
constexpr int64_t kLastSerialDay = 2958465;
// From 1899-12-30 to 1904-01-01, day 0 of the 1904 system.
constexpr int64_t k1904FirstDay = 1462;
// From 1899-12-30 to 1970-01-01.
constexpr int64_t kUnixEpochSerial = 25569;

// Short names are the first three letters, so every entry needs at least three.
constexpr std::array<const char*, 12> kMonthNames = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};
// Sunday is index 0, to match the renderer's weekday: day 0 gives (0 + 6) % 7 = 6, Saturday.
constexpr std::array<const char*, 7> kDayNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                  "Thursday", "Friday", "Saturday"};

struct CivilDate {
  int64_t year;
  int month;  // 1..12
  int day;    // 1..31
};

// Days since 1970-01-01 to a proleptic Gregorian date.
CivilDate CivilFromDays(int64_t z) {
  // Moves day 0 to 0000-03-01. With years starting in March the leap day comes last and does not
  // shift the months before it. For 1970-01-01, z becomes 719468.
  z += 719468;
  // A 400-year era has 146097 days. The adjustment for negative z makes the division round down
  // instead of toward zero. 719468 gives era 4 and, below, doe 135080.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Taking the leap days out first lets the division by 365 find the year: 135080 - 92 + 3 - 0 =
  // 134991, which gives year 369 of the era.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0, and (153 * mp + 2) / 5 is the number of days before month mp. In
  // the example doy is 306 and mp is 10, so the day is 306 - 306 + 1 = 1 and the month is January.
  const int64_t mp = (5 * doy + 2) / 153;
  const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February close the March-based year, so they belong to the next calendar year: 369
  // + 1600 + 1 = 1970.
  return {yoe + era * 400 + (month <= 2), month, day};
}

// `width` is a minimum: 7 at width 2 gives "07", while 125 keeps all its digits. `value` must not
// be negative, or the zeros would land before the sign. The buffer holds any int64_t, so `ec`
// needs no check.
void AppendPadded(std::string& out, int64_t value, int width) {
  char digits[24];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  const int length = static_cast<int>(end - digits);
  if (length < width) out.append(static_cast<size_t>(width - length), '0');
  out.append(digits, end);
}

}  // namespace

// Both false returns come before the first append, so `out` is untouched when the serial cannot be
// shown.
bool RenderDateSection(const FormatSection& section, double serial, DateSystem date_system,
                       std::string& out) {
  const bool from_1904 = date_system == DateSystem::k1904;
  // Days from 1899-12-30 to the system's day 0.
  const int64_t first_day = from_1904 ? k1904FirstDay : 0;
  // Zero is a date only in the 1904 system. A NaN fails either comparison and so never reaches the
  // rounding.
  const bool shown = from_1904 ? serial >= 0 : serial > 0;
  if (!shown || serial >= static_cast<double>(kLastSerialDay + 1 - first_day)) return false;
  // The smallest unit shown is 1/sub_units of a second: 1 without subseconds, 1000 for ".000".
  int64_t sub_units = 1;
  for (int k = 0; k < section.subsecond_digits; ++k) sub_units *= 10;
  const int64_t units_per_day = 86400 * sub_units;
  // Below 2^53 for every accepted serial: the rounding is exact. The serial
  // itself is rounded, not the day it names: elapsed times ("[h]") are the
  // serial's own, whichever day it counts from.
  const int64_t total = std::llround(serial * static_cast<double>(units_per_day));
  // All fields are cut from the one rounded total, so a carry reaches each of them: with one
  // subsecond digit, 59.96 seconds become 600 tenths and show as the next minute and 00.0, never
  // as 60.0.
  const int64_t days = total / units_per_day;
  // Rounding can carry past the limit checked above: 2958465.999999 in whole seconds becomes
  // midnight of day 2958466.
  if (days > kLastSerialDay - first_day) return false;
  const int64_t total_seconds = total / sub_units;
  const int64_t sub_second = total % sub_units;
  const int64_t second_of_day = total_seconds % 86400;
  const int hour = static_cast<int>(second_of_day / 3600);
  const int minute = static_cast<int>(second_of_day / 60 % 60);
  const int second = static_cast<int>(second_of_day % 60);
  const int64_t days_since_1899 = days + first_day;
  const CivilDate date = CivilFromDays(days_since_1899 - kUnixEpochSerial);
  // 1899-12-30 was a Saturday.
  const int weekday = static_cast<int>((days_since_1899 + 6) % 7);

  for (const FormatToken& token : section.tokens) {
    switch (token.kind) {
      case Kind::kLiteral:
        out += token.text;
        break;
      case Kind::kYear:
        if (token.count <= 2) {
          AppendPadded(out, date.year % 100, 2);
        } else {
          AppendPadded(out, date.year, 4);
        }
        break;
      case Kind::kMonth:
        // The letter count doubles as the width: March is "3" for "m" and "03" for "mm".
        if (token.count <= 2) {
          AppendPadded(out, date.month, token.count);
        } else if (token.count == 3) {
          out.append(kMonthNames[date.month - 1], 3);
        } else if (token.count == 5) {
          // Five letters give the initial alone; four, or more than five, give the full name.
          out.push_back(kMonthNames[date.month - 1][0]);
        } else {
          out += kMonthNames[date.month - 1];
        }
        break;
      case Kind::kDay:
        if (token.count <= 2) {
          AppendPadded(out, date.day, token.count);
        } else if (token.count == 3) {
          out.append(kDayNames[weekday], 3);
        } else {
          out += kDayNames[weekday];
        }
        break;
      case Kind::kHour: {
        int shown = hour;
        // Midnight and noon both show as 12, and 13 shows as 1.
        if (section.twelve_hour) shown = hour % 12 == 0 ? 12 : hour % 12;
        AppendPadded(out, shown, std::min(token.count, 2));
        break;
      }
      case Kind::kMinute:
        AppendPadded(out, minute, std::min(token.count, 2));
        break;
      case Kind::kSecond:
        AppendPadded(out, second, std::min(token.count, 2));
        break;
      case Kind::kSubSecond: {
        out.push_back('.');
        const size_t at = out.size();
        // Padded to the section's full precision first, then cut to this token's own digits
        // without rounding: 45 milliseconds are "045", of which a ".0" token keeps "0".
        AppendPadded(out, sub_second, section.subsecond_digits);
        out.resize(at + static_cast<size_t>(token.count));
        break;
      }
      case Kind::kElapsedHour:
        // Elapsed counts are not reduced to a day or an hour, so a serial of 1.5 gives 36 hours.
        // The letter count is only a minimum width.
        AppendPadded(out, total_seconds / 3600, token.count);
        break;
      case Kind::kElapsedMinute:
        AppendPadded(out, total_seconds / 60, token.count);
        break;
      case Kind::kElapsedSecond:
        AppendPadded(out, total_seconds, token.count);
        break;
      case Kind::kAmPm: {
        // Taken from the 24-hour value, so hour 0 is AM and hour 12 is PM.
        const bool morning = hour < 12;
        if (token.count == 2) {
          out += morning ? "AM" : "PM";
        } else {
          const bool lower = token.placeholder == 'a';
          out.push_back(morning ? (lower ? 'a' : 'A') : (lower ? 'p' : 'P'));
        }
        break;
      }
      // Kinds that have no date meaning, such as kGeneral, write nothing.
      default:
        break;
    }
  }
  return true;
}

}  // namespace xlsx
