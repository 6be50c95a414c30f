/*
 * Pins the exact text of a log line and the way a fatal error ends the process. The formatter is
 * handed fixed times, so its results can be compared whole. The fatal path takes no time argument,
 * so its test matches only the shape of the date and time, and it runs as a death test because the
 * call exits the process.
 */
#include "base/log.h"

#include <gtest/gtest.h>

#include <string>

namespace base {
namespace {

// std::tm counts years from 1900 and months from 0, so January 2026 is stored as 126 and 0.
std::tm At(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return t;
}

TEST(LogLine, HeadsTheMessageWithLocalDateAndTime) {
  struct Case {
    const char* name;
    std::tm time;
    std::string message;
    std::string want;
  };
  const Case cases[] = {
      {"zero padded", At(2026, 1, 2, 3, 4, 5), "boom", "2026/01/02 03:04:05 boom\n"},
      {"end of day", At(2026, 12, 31, 23, 59, 59), "x", "2026/12/31 23:59:59 x\n"},
      {"message ending in a line break gets no second", At(2026, 3, 4, 5, 6, 7), "done\n",
       "2026/03/04 05:06:07 done\n"},
      {"inner line breaks stay", At(2026, 3, 4, 5, 6, 7), "a\nb", "2026/03/04 05:06:07 a\nb\n"},
      {"empty message", At(2026, 3, 4, 5, 6, 7), "", "2026/03/04 05:06:07 \n"},
      {"year beyond four digits", At(12026, 3, 4, 5, 6, 7), "m", "12026/03/04 05:06:07 m\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FormatLogLine(c.time, c.message), c.want);
  }
}

TEST(LogLine, FatalWritesTheLineAndExitsWithOne) {
  EXPECT_EXIT(Fatal("cannot commit transaction: x"), ::testing::ExitedWithCode(1),
              "^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} cannot commit transaction: x\n$");
}

}  // namespace
}  // namespace base
