/*
 * Pins down how a cell's text, a number format id and an optional format code become the text a
 * reader sees. Most tests are tables of rows passed to one shared checker, which runs each row
 * through both the one-shot function and the prepared object. Two tests loop on their own: one
 * compares fractions with a brute-force search, the other runs each row under both date systems. A
 * theme across the tables is that input a format cannot show, such as a word or an out-of-range
 * date, comes back unchanged. The tests share no mutable state, so their order does not matter.
 */
#include "xlsx/numfmt/number_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <random>
#include <string>

namespace xlsx {
namespace {

// One row of a table. A null code means the workbook defines none for the id, which is a different
// input from an empty code: the first reaches the formatter as nullopt, the second as a present
// but empty view.
struct Case {
  const char* name;
  const char* text;
  int id;
  const char* code;  // the workbook's own code for the id, or nullptr
  const char* want;
};

// Walks the half-open range and uses EXPECT rather than ASSERT, so one failing row does not hide
// the rows after it. The row's name is attached to each failure through the trace.
void Check(const Case* begin, const Case* end) {
  for (const Case* c = begin; c != end; ++c) {
    SCOPED_TRACE(c->name);
    // The null test has to come first, because building a string_view from a null pointer is
    // undefined behaviour.
    const std::optional<std::string_view> code =
        c->code ? std::optional<std::string_view>(c->code) : std::nullopt;
    EXPECT_EQ(ApplyNumberFormat(c->text, c->id, code), c->want)
        << "text " << c->text << ", id " << c->id << ", code " << (c->code ? c->code : "none");
    // The prepared form gives the same.
    EXPECT_EQ(NumberFormat(c->id, code).Apply(c->text), c->want);
  }
}

// Ids 0 and 49 pass the text through without parsing it as a number. That is why 0.00000015 keeps
// its plain form here, while the code "General" under id 164 rewrites the same text as 1.5E-07. Id
// 49 also wins over a code supplied by the workbook.
TEST(NumberFormat, GeneralAndTextLeaveTheText) {
  static const Case kCases[] = {
      {"general number", "80", 0, nullptr, "80"},
      {"general keeps plain small decimal", "0.00000015", 0, nullptr, "0.00000015"},
      {"general text", "abc", 0, nullptr, "abc"},
      {"text format number", "1.5", 49, nullptr, "1.5"},
      {"text format ignores a custom code", "1.5", 49, "0.00", "1.5"},
  };
  Check(std::begin(kCases), std::end(kCases));
}

// Ids 1 and 3 drop the fraction instead of rounding, and id 3 writes no thousands separators. This
// differs from a custom code: "0" under id 164 rounds 0.5 up to 1, and "#,##0" does group.
TEST(NumberFormat, WholeNumberIdsCutTowardZeroWithoutGrouping) {
  // Two rows guard edges. -0.5 cuts to 0 and must lose its sign, and 1E+20 is larger than a 64-bit
  // integer can hold, so the cut cannot go through one.
  static const Case kCases[] = {
      {"cut not rounded", "2.7", 1, nullptr, "2"},
      {"large", "1234567.8", 1, nullptr, "1234567"},
      {"grouped code not grouped", "1234567.8", 3, nullptr, "1234567"},
      {"negative cut toward zero", "-2.7", 1, nullptr, "-2"},
      {"negative grouped code", "-1234567.8", 3, nullptr, "-1234567"},
      {"negative fraction cuts to zero", "-0.5", 1, nullptr, "0"},
      {"integer", "80", 1, nullptr, "80"},
      {"exponent form written out", "1E+20", 1, nullptr, "100000000000000000000"},
      {"shared string holding a number", "42.9", 3, nullptr, "42"},
      {"not a number", "abc", 1, nullptr, "abc"},
      {"empty", "", 1, nullptr, ""},
  };
  Check(std::begin(kCases), std::end(kCases));
}

// Ids 2 and 4 do round, but on the decimal digits of the text. The double nearest to 2.675 lies
// slightly below it, so rounding the binary value would give 2.67 instead of the expected 2.68;
// -1.005 tests the same for negatives.
TEST(NumberFormat, TwoDecimalIdsRoundWithoutGrouping) {
  // The sign rule has two cases: an input of -0 shows 0.00, while -0.001 rounds to zero yet stays
  // -0.00. The last rows fix what counts as a number. A leading blank, a thousands comma, "nan"
  // and a value beyond the range of double all leave the text as it was, although strtod would
  // accept some of these.
  static const Case kCases[] = {
      {"rounded", "3.14159", 2, nullptr, "3.14"},
      {"padded", "80", 2, nullptr, "80.00"},
      {"shared string 80", "80", 2, nullptr, "80.00"},
      {"grouped code not grouped", "1234567.891", 4, nullptr, "1234567.89"},
      {"half away from zero on the decimal digits", "2.675", 2, nullptr, "2.68"},
      {"negative half", "-1.005", 4, nullptr, "-1.01"},
      {"carry into the whole part", "9.999", 2, nullptr, "10.00"},
      {"small", "0.001", 2, nullptr, "0.00"},
      {"negative zero has no sign", "-0", 2, nullptr, "0.00"},
      {"negative rounding to zero keeps the sign, as spreadsheets do", "-0.001", 2, nullptr,
       "-0.00"},
      {"plain small decimal", "0.00000015", 2, nullptr, "0.00"},
      {"not a number", "1,234", 2, nullptr, "1,234"},
      {"leading blank", " 80", 2, nullptr, " 80"},
      {"boolean word", "TRUE", 2, nullptr, "TRUE"},
      {"too large for a double", "1e999", 2, nullptr, "1e999"},
      {"nan", "nan", 2, nullptr, "nan"},
  };
  Check(std::begin(kCases), std::end(kCases));
}

// The value is multiplied by 100 before rounding, so 0.256 becomes 25.6 and then 26%. Id 9 shows
// no decimals and id 10 shows two.
TEST(NumberFormat, PercentIds) {
  static const Case kCases[] = {
      {"whole percent", "0.25", 9, nullptr, "25%"},
      {"rounded percent", "0.256", 9, nullptr, "26%"},
      {"one", "1", 9, nullptr, "100%"},
      {"two decimals", "0.25", 10, nullptr, "25.00%"},
      {"negative", "-0.0125", 10, nullptr, "-1.25%"},
      {"no binary noise", "0.07", 10, nullptr, "7.00%"},
  };
  Check(std::begin(kCases), std::end(kCases));
}

// The whole part of a serial counts days from 1899-12-30 and the fraction is the time of day, so
// 44927.75 is 2023-01-01 at 18:00. The real calendar is followed, so serial 60 is 1900-02-28 and
// 61 is March 1. Zero, negative serials and days past 9999-12-31 return the text.
TEST(NumberFormat, DateAndTimeIds) {
  // Rounding and cutting apply at different steps. 0.999999 of a day is 86399.91 seconds, which
  // rounds to a full day and shows 12:00:00 AM, whereas 0.7499 is 17:59 and about 51 seconds, and
  // a format without seconds drops those. Rounding may also push a serial over the last valid day:
  // 2958465.999999999 is returned as text, though 2958465.9 is still a date.
  static const Case kCases[] = {
      {"mm-dd-yy", "44927", 14, nullptr, "01-01-23"},
      {"time of day not shown", "44927.75", 14, nullptr, "01-01-23"},
      {"custom code for a built-in id is not used", "44927", 14, "0.00", "01-01-23"},
      {"serial 1 is the day after 1899-12-30", "1", 14, nullptr, "12-31-99"},
      {"serial 60 has no February 29", "60", 14, nullptr, "02-28-00"},
      {"leap day 2024", "45351", 14, nullptr, "02-29-24"},
      {"last day", "2958465.9", 14, nullptr, "12-31-99"},
      {"beyond 9999-12-31", "2958466", 14, nullptr, "2958466"},
      {"rounding past 9999-12-31", "2958465.999999999", 14, nullptr, "2958465.999999999"},
      {"huge", "1E+300", 14, nullptr, "1E+300"},
      {"zero stays", "0", 14, nullptr, "0"},
      {"negative stays", "-1", 14, nullptr, "-1"},
      {"not a number", "2023-01-01", 14, nullptr, "2023-01-01"},
      {"d-mmm-yy", "44927", 15, nullptr, "1-Jan-23"},
      {"d-mmm", "45000", 16, nullptr, "15-Mar"},
      {"mmm-yy", "45291", 17, nullptr, "Dec-23"},
      {"h:mm AM/PM evening", "44927.75", 18, nullptr, "6:00 PM"},
      {"noon", "0.5", 18, nullptr, "12:00 PM"},
      {"morning", "0.25", 18, nullptr, "6:00 AM"},
      {"seconds after midnight", "0.0001", 18, nullptr, "12:00 AM"},
      {"h:mm:ss AM/PM", "0.5000115740740741", 19, nullptr, "12:00:01 PM"},
      {"rounds to the next day", "0.999999", 19, nullptr, "12:00:00 AM"},
      {"h:mm", "44927.5", 20, nullptr, "12:00"},
      {"minutes cut, not rounded", "0.7499", 20, nullptr, "17:59"},
      {"h:mm:ss", "0.7500115740740741", 21, nullptr, "18:00:01"},
      {"m/d/yy h:mm", "44927.75", 22, nullptr, "1/1/23 18:00"},
  };
  Check(std::begin(kCases), std::end(kCases));
}

// These ids have fixed layouts in which blanks matter. For id 12 a whole number keeps the width of
// the missing fraction, so 2 is followed by four blanks: the separator plus three for the
// fraction. In id 13 the numerator is aligned right and the denominator left, giving "1  1/4 ".
TEST(NumberFormat, OtherBuiltInIds) {
  // Rounding can change the exponent or the whole part, which then has to be normalised again.
  // Under id 11, 9.999 rounds to 10.00 and becomes 1.00E+01. Id 48 keeps exponents at multiples of
  // three, so 999999 is first 999.999E+3, rounds to 1000.0 and ends as 1.0E+6. The elapsed hours
  // of id 46 do not wrap at 24: 1.5 days is 36:00:00.
  static const Case kCases[] = {
      {"11 scientific", "12345", 11, nullptr, "1.23E+04"},
      {"11 small", "0.000123", 11, nullptr, "1.23E-04"},
      {"11 zero", "0", 11, nullptr, "0.00E+00"},
      {"11 negative", "-12345", 11, nullptr, "-1.23E+04"},
      {"11 mantissa carries", "9.999", 11, nullptr, "1.00E+01"},
      {"11 three-digit exponent", "1E+100", 11, nullptr, "1.00E+100"},
      {"12 mixed fraction", "1.25", 12, nullptr, "1 1/4"},
      {"12 below one", "0.5", 12, nullptr, " 1/2"},
      {"12 whole number", "2", 12, nullptr, "2    "},
      {"12 zero", "0", 12, nullptr, "0    "},
      {"12 closest ninths", "3.14159", 12, nullptr, "3 1/7"},
      {"12 rounds up to a whole", "0.99", 12, nullptr, "1    "},
      {"12 negative", "-1.5", 12, nullptr, "-1 1/2"},
      {"13 two digits", "3.14159265358979", 13, nullptr, "3 14/99"},
      {"13 aligned", "1.25", 13, nullptr, "1  1/4 "},
      {"37 positive", "1234.5", 37, nullptr, "1,235 "},
      {"37 negative", "-1234", 37, nullptr, "(1,234)"},
      {"37 zero", "0", 37, nullptr, "0 "},
      {"38 colour ignored", "-1234567", 38, nullptr, "(1,234,567)"},
      {"39 positive", "1234.5", 39, nullptr, "1,234.50"},
      {"39 negative", "-1234.5", 39, nullptr, "(1,234.50)"},
      {"40 negative", "-0.5", 40, nullptr, "(0.50)"},
      {"41 positive", "1234", 41, nullptr, " 1,234 "},
      {"41 negative", "-1234", 41, nullptr, " (1,234)"},
      {"41 zero", "0", 41, nullptr, " - "},
      {"42 positive", "1234", 42, nullptr, " $1,234 "},
      {"42 negative", "-1234", 42, nullptr, " $(1,234)"},
      {"42 zero", "0", 42, nullptr, " $- "},
      {"43 positive", "1234.5", 43, nullptr, " 1,234.50 "},
      {"43 zero", "0", 43, nullptr, " -   "},
      {"44 negative", "-1234.5", 44, nullptr, " $(1,234.50)"},
      {"45 mm:ss", "0.0104166666666667", 45, nullptr, "15:00"},
      {"46 elapsed hours", "1.5", 46, nullptr, "36:00:00"},
      {"46 many days", "44927.5", 46, nullptr, "1078260:00:00"},
      {"47 tenths of a second", "0.00001", 47, nullptr, "00:00.9"},
      {"47 minutes", "0.0104166666666667", 47, nullptr, "15:00.0"},
      {"48 engineering", "12345", 48, nullptr, "12.3E+3"},
      {"48 three integer digits", "123456", 48, nullptr, "123.5E+3"},
      {"48 one integer digit", "1234", 48, nullptr, "1.2E+3"},
      {"48 small", "0.001234", 48, nullptr, "1.2E-3"},
      {"48 small, two digits", "0.01234", 48, nullptr, "12.3E-3"},
      {"48 carry to the next exponent", "999999", 48, nullptr, "1.0E+6"},
      {"48 zero", "0", 48, nullptr, "0.0E+0"},
  };
  Check(std::begin(kCases), std::end(kCases));
}

// Ids such as 5, 30, 50 and 164 take their meaning from the workbook's code, unlike id 14, which
// ignores one. With no code, or an empty one, the text is shown as it is.
TEST(NumberFormat, IdsOutsideTheBuiltInsUseTheWorkbookCode) {
  static const Case kCases[] = {
      {"custom id with code", "3.14159", 164, "0.000", "3.142"},
      {"custom id without code", "3.14159", 164, nullptr, "3.14159"},
      {"id 5 is the workbook's", "3.14159", 5, "0.0", "3.1"},
      {"id 30 is the workbook's", "3.14159", 30, "0.0", "3.1"},
      {"id 50 without code", "3.14159", 50, nullptr, "3.14159"},
      {"empty code", "3.14159", 164, "", "3.14159"},
      {"text not a number", "abc", 164, "0.00", "abc"},
  };
  Check(std::begin(kCases), std::end(kCases));
}

TEST(NumberFormat, DigitPlaceholders) {
  // Whole digits are placed from the right and are not lost when placeholders run out, so 12.5
  // under ".00" is still 12.50. The decimal point stays even when no decimals follow it, as in
  // "1.". Unlike ids 1 and 3, custom codes round halves away from zero, and -0.4 keeps its sign as
  // -0.
  static const Case kCases[] = {
      {"grouping", "1234567.891", 164, "#,##0.00", "1,234,567.89"},
      {"grouping below a thousand", "0.5", 164, "#,##0.00", "0.50"},
      {"grouping negative", "-1234.5", 164, "#,##0.00", "-1,234.50"},
      {"grouping a huge number", "1E+20", 164, "#,##0", "100,000,000,000,000,000,000"},
      {"zero padding", "42", 164, "00000", "00042"},
      {"zero padded grouping", "5", 164, "0,000", "0,005"},
      {"literals among placeholders", "123456789", 164, "000-00-0000", "123-45-6789"},
      {"hash hides zero whole part", "0.5", 164, "#.##", ".5"},
      {"hash keeps the point", "1", 164, "#.##", "1."},
      {"hash rounds", "3.14159", 164, "#.##", "3.14"},
      {"hash shows nothing for zero", "0", 164, "#,###", ""},
      {"optional second decimal", "1.5", 164, "0.0#", "1.5"},
      {"optional second decimal used", "1.25", 164, "0.0#", "1.25"},
      {"required first decimal", "1", 164, "0.0#", "1.0"},
      {"question marks align", "1.5", 164, "???.???", "  1.5  "},
      {"no integer placeholder", "12.5", 164, ".00", "12.50"},
      {"no integer placeholder below one", "0.5", 164, ".00", ".50"},
      {"half rounds up", "0.5", 164, "0", "1"},
      {"negative half rounds away", "-0.5", 164, "0", "-1"},
      {"negative rounding to zero keeps the sign", "-0.4", 164, "0", "-0"},
      {"one decimal", "0.05", 164, "0.0", "0.1"},
  };
  Check(std::begin(kCases), std::end(kCases));
}

// Each comma after the last digit placeholder divides by 1000, and this happens before rounding:
// 1234567 under "#,##0," is 1234.567, shown as 1,235. Commas between placeholders group instead,
// and one code can do both.
TEST(NumberFormat, ScalingPercentAndExponent) {
  static const Case kCases[] = {
      {"thousands", "1234567", 164, "#,##0,", "1,235"},
      {"millions", "1234567", 164, "0.0,,", "1.2"},
      {"millions with text", "123456789", 164, "#,##0,,\"M\"", "123M"},
      {"percent", "0.5", 164, "0%", "50%"},
      {"percent negative", "-0.123", 164, "0.0%", "-12.3%"},
      {"exponent without plus", "12345", 164, "0.0E-0", "1.2E4"},
      {"exponent without plus negative", "0.00012", 164, "0.0E-0", "1.2E-4"},
      {"two integer digits", "12345", 164, "00.00E+00", "12.35E+03"},
      {"lower-case marker", "12345", 164, "0.0e+00", "1.2e+04"},
  };
  Check(std::begin(kCases), std::end(kCases));
}

TEST(NumberFormat, Fractions) {
  static const Case kCases[] = {
      {"fixed denominator", "1.3", 164, "# ?/8", "1 2/8"},
      {"fixed hundredths", "0.25", 164, "# ?/100", " 25/100"},
      {"improper", "1.25", 164, "?/?", "5/4"},
      {"improper zero", "0", 164, "?/?", "0/1"},
      {"three digits", "0.333", 164, "# ??\?/??\?", " 332/997"},
      {"three digits closest", "3.14159265358979", 164, "# ??\?/??\?", "3  16/113"},
      {"huge whole part", "1E+20", 164, "# ?/?", "100000000000000000000    "},
  };
  Check(std::begin(kCases), std::end(kCases));
}

// The fraction chosen must be the closest one with a denominator of at most
// as many digits as placeholders; checked against trying every denominator.
TEST(NumberFormat, FractionIsTheClosest) {
  // The constant seed makes a failing value come up again on the next run with the same standard
  // library.
  std::mt19937 random(2024);
  std::uniform_real_distribution<double> values(0, 5);
  // Each limit is the largest number that fits the denominator's placeholders. The codes have no
  // whole part and use # instead of ?, so the result is a bare "n/d" with no padding blanks and
  // can be compared directly.
  const struct {
    const char* code;
    int max_denominator;
  } kCodes[] = {{"#/#", 9}, {"#/##", 99}, {"#/###", 999}};
  for (const auto& code : kCodes) {
    for (int i = 0; i < 2000; ++i) {
      // Six decimals, so that the text reads back as the same value.
      const double value = std::round(values(random) * 1e6) / 1e6;
      char text[32];
      std::snprintf(text, sizeof text, "%.6f", value);
      // The starting error is far above what a value up to 5 can produce, so the first denominator
      // always replaces it.
      long best_n = 0, best_d = 1;
      double best_error = 1e9;
      for (long d = 1; d <= code.max_denominator; ++d) {
        // For a given denominator the nearest integer numerator gives the smallest error, so one
        // candidate per denominator is enough.
        const long n = std::lround(value * d);
        const double error = std::fabs(value - static_cast<double>(n) / d);
        // The strict comparison keeps the smallest denominator among equal errors, which also
        // leaves the fraction in lowest terms: for 0.5, 1/2 is found first and 2/4 does not
        // replace it.
        if (error < best_error) {
          best_error = error;
          best_n = n;
          best_d = d;
        }
      }
      SCOPED_TRACE(std::string(code.code) + " " + text);
      // ASSERT ends the test at the first mismatch, so a broken search does not report thousands
      // of failures.
      ASSERT_EQ(ApplyNumberFormat(text, 164, code.code),
                std::to_string(best_n) + "/" + std::to_string(best_d));
    }
  }
}

// Sections run positive, negative, zero, text. A minus sign is added in front only when the chosen
// section also serves positive numbers: -5 under "\"$\"0.00" is -$5.00, while under "0;(0)" the
// second section supplies its own marks and gives (5). An empty section shows nothing, which is
// how "0;;" hides negatives and zero.
TEST(NumberFormat, LiteralsAndSections) {
  // In a [$...] bracket the part before the hyphen is printed and the locale after it leaves the
  // separators alone, so [$-409] prints nothing. An underscore consumes the next character and
  // leaves one blank; an asterisk consumes the next and leaves none.
  static const Case kCases[] = {
      {"quoted text", "5", 164, "\"Total: \"0", "Total: 5"},
      {"quoted text after", "80", 164, "0 \"units\"", "80 units"},
      {"backslash escape", "5", 164, "\\$0.00", "$5.00"},
      {"dollar without escape", "1234", 164, "$#,##0", "$1,234"},
      {"padding blank", "5", 164, "0_)", "5 "},
      {"fill shows nothing", "5", 164, "**0", "5"},
      {"currency bracket", "1234.5", 164, "[$\xE2\x82\xAC-407] #,##0.00", "\xE2\x82\xAC 1,234.50"},
      {"locale bracket", "5", 164, "[$-409]0", "5"},
      {"utf-8 literal", "5", 164, "0\xC2\xB0", "5\xC2\xB0"},
      {"unterminated quote", "5", 164, "0\"abc", "5abc"},
      {"sign before literal", "-5", 164, "\"$\"0.00", "-$5.00"},
      {"colours ignored positive", "5", 164, "[Red]0;[Blue]-0", "5"},
      {"negative section writes its own sign", "-5", 164, "[Red]0;[Blue]-0", "-5"},
      {"parentheses for negatives", "-5", 164, "0;(0)", "(5)"},
      {"zero section", "0", 164, "0;-0;\"zero\"", "zero"},
      {"positive with zero section", "5", 164, "0;-0;\"zero\"", "5"},
      {"empty sections hide negatives", "-5", 164, "0;;", ""},
      {"empty sections hide zero", "0", 164, "0;;", ""},
      {"text section not used for numbers", "5", 164, "0.0;-0.0;0;\"text: \"@", "5.0"},
      {"text section only", "5", 164, "\"x\"@", "5"},
      {"at sign only", "5", 164, "@", "5"},
      {"literal only", "5", 164, "\"n/a\"", "n/a"},
      {"literal only negative", "-5", 164, "\"n/a\"", "-n/a"},
      {"semicolon in quotes", "5", 164, "0\";\"", "5;"},
  };
  Check(std::begin(kCases), std::end(kCases));
}

// Sections are tried in order and the first whose condition holds is used. A section limited to
// negatives writes no sign, so -5 under [<0] is "neg 5", but a fallback that can receive both
// signs does write it, giving -5.0. If no section accepts the value, the text is returned.
TEST(NumberFormat, Conditions) {
  static const Case kCases[] = {
      {"first condition", "150", 164, "[>=100]\"high\";[<0]\"neg \"0;0.0", "high"},
      {"negative-only condition writes no sign", "-5", 164, "[>=100]\"high\";[<0]\"neg \"0;0.0",
       "neg 5"},
      {"fallback section", "5", 164, "[>=100]\"high\";[<0]\"neg \"0;0.0", "5.0"},
      {"fallback writes the sign", "-5", 164, "[>=100]0;0.0", "-5.0"},
      {"no section serves", "5", 164, "[<-10]\"low\";[>10]\"high\"", "5"},
      {"equal", "1", 164, "[=1]\"one\";0", "one"},
      {"condition with blanks", "150", 164, "[> 100 ]\"big\";0", "big"},
  };
  Check(std::begin(kCases), std::end(kCases));
}

// Inside a code, General formats the number itself instead of passing the text through, so very
// small values switch to exponent form. It can be combined with literals and sections and is
// matched without regard to case.
TEST(NumberFormat, GeneralInACode) {
  static const Case kCases[] = {
      {"general alone", "0.00000015", 164, "General", "1.5E-07"},
      {"general with text", "80", 164, "General\" kg\"", "80 kg"},
      {"general any case", "80", 164, "general", "80"},
      {"general negative", "-3", 164, "General", "-3"},
      {"general in a negative section", "-3", 164, "General;(General)", "(3)"},
  };
  Check(std::begin(kCases), std::end(kCases));
}

// The letter m is ambiguous: it means minutes right after an hour or right before seconds, and the
// month otherwise. Thus "h:m" shows 12:0 at noon, while a lone "m" on 44927 shows month 1.
TEST(NumberFormat, DateAndTimeCodes) {
  // Bracketed units count the whole duration: 0.0625 of a day is 90 minutes, shown as 90:00, and
  // 0.001 is 86.4 seconds, shown as 86. Fractional seconds set the rounding step, so .000 keeps
  // the half second of 12:00:00.500. Serial 0 returns the text even for an elapsed format.
  static const Case kCases[] = {
      {"iso date", "44927", 164, "yyyy-mm-dd", "2023-01-01"},
      {"iso date and time", "44927.5", 164, "yyyy-mm-dd hh:mm:ss", "2023-01-01 12:00:00"},
      {"upper case letters", "44927", 164, "YYYY-MM-DD", "2023-01-01"},
      {"names", "44927", 164, "dddd, mmmm d, yyyy", "Sunday, January 1, 2023"},
      {"short names", "45000", 164, "ddd mmm", "Wed Mar"},
      {"month letter", "45000", 164, "mmmmm", "M"},
      {"month alone", "44927", 164, "m", "1"},
      {"two-digit year", "44927", 164, "yy", "23"},
      {"quoted text in a date", "44927", 164, "d \"de\" mmmm", "1 de January"},
      {"minute after hour", "0.5", 164, "h:m", "12:0"},
      {"minute before second", "0.0006944444444444445", 164, "m:ss", "1:00"},
      {"a/p lower case", "0.75", 164, "h:mm a/p", "6:00 p"},
      {"A/P upper case", "0.25", 164, "h:mm A/P", "6:00 A"},
      {"milliseconds", "0.500005787037037", 164, "hh:mm:ss.000", "12:00:00.500"},
      {"elapsed minutes", "0.0625", 164, "[mm]:ss", "90:00"},
      {"elapsed seconds", "0.001", 164, "[ss]", "86"},
      {"early serial", "60", 164, "mm/dd/yyyy", "02/28/1900"},
      {"zero stays", "0", 164, "yyyy-mm-dd", "0"},
      {"negative stays", "-1", 164, "yyyy-mm-dd", "-1"},
      {"elapsed zero stays", "0", 164, "[h]:mm", "0"},
  };
  Check(std::begin(kCases), std::end(kCases));
}

// Needs its own table and loop because each row has two expected results, one per date system.
TEST(NumberFormat, DateSystems) {
  // The same text under the same format in a workbook of each date system:
  // only dates move (by 1462 days, and serial 0 shows 1904-01-01); times of
  // day, elapsed times and numbers stay.
  static const struct {
    const char* name;
    const char* text;
    int id;
    const char* code;
    // Also the result expected when no date system is passed.
    const char* want_1900;
    // The 1462-day shift moves the last valid serial down to 2958465 - 1462 = 2957003. It also
    // makes 0 a valid serial, so id 20 shows 0:00 here but leaves "0" under the 1900 system.
    const char* want_1904;
  } kCases[] = {
      {"date and time code", "43844.4375", 164, "yyyy-mm-dd hh:mm", "2020-01-14 10:30",
       "2024-01-15 10:30"},
      {"built-in date id", "43844.4375", 14, nullptr, "01-14-20", "01-15-24"},
      {"built-in date and time id", "43844.4375", 22, nullptr, "1/14/20 10:30", "1/15/24 10:30"},
      {"weekday follows the date", "43844", 164, "ddd yyyy-mm-dd", "Tue 2020-01-14",
       "Mon 2024-01-15"},
      {"serial 0", "0", 164, "yyyy-mm-dd hh:mm", "0", "1904-01-01 00:00"},
      {"serial 1", "1", 164, "yyyy-mm-dd", "1899-12-31", "1904-01-02"},
      {"serial 59", "59", 164, "yyyy-mm-dd", "1900-02-27", "1904-02-29"},
      {"serial 60", "60", 164, "yyyy-mm-dd", "1900-02-28", "1904-03-01"},
      {"serial 61", "61", 164, "yyyy-mm-dd", "1900-03-01", "1904-03-02"},
      {"last day of the 1904 system", "2957003.5", 164, "yyyy-mm-dd hh:mm", "9995-12-30 12:00",
       "9999-12-31 12:00"},
      {"beyond 9999-12-31 in the 1904 system", "2957004", 164, "yyyy-mm-dd", "9995-12-31",
       "2957004"},
      {"rounding past 9999-12-31 in the 1904 system", "2957003.999999999", 164, "yyyy-mm-dd",
       "9995-12-31", "2957003.999999999"},
      {"negative stays", "-1", 164, "yyyy-mm-dd", "-1", "-1"},
      {"time of day", "0.4375", 20, nullptr, "10:30", "10:30"},
      {"time of zero", "0", 20, nullptr, "0", "0:00"},
      {"elapsed hours are the serial's own", "1.5", 46, nullptr, "36:00:00", "36:00:00"},
      {"milliseconds", "43844.500005787037", 164, "yyyy-mm-dd hh:mm:ss.000",
       "2020-01-14 12:00:00.500", "2024-01-15 12:00:00.500"},
      {"two decimals", "43844.4375", 2, nullptr, "43844.44", "43844.44"},
      {"grouped number code", "43844.4375", 164, "#,##0.0", "43,844.4", "43,844.4"},
      {"percent", "0.25", 9, nullptr, "25%", "25%"},
      {"number section of a code with a date section", "0.5", 164, "[<1]0.00;yyyy-mm-dd", "0.50",
       "0.50"},
      {"date section of the same code", "43844", 164, "[<1]0.00;yyyy-mm-dd", "2020-01-14",
       "2024-01-15"},
  };
  // Each row is checked five ways: with the date system left out, then with each system passed
  // explicitly to both the function and the prepared object. This catches a changed default as
  // well as a system that one of the two forms drops.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::optional<std::string_view> code =
        c.code ? std::optional<std::string_view>(c.code) : std::nullopt;
    EXPECT_EQ(ApplyNumberFormat(c.text, c.id, code), c.want_1900) << "by default";
    EXPECT_EQ(ApplyNumberFormat(c.text, c.id, code, DateSystem::k1900), c.want_1900);
    EXPECT_EQ(NumberFormat(c.id, code, DateSystem::k1900).Apply(c.text), c.want_1900);
    EXPECT_EQ(ApplyNumberFormat(c.text, c.id, code, DateSystem::k1904), c.want_1904);
    EXPECT_EQ(NumberFormat(c.id, code, DateSystem::k1904).Apply(c.text), c.want_1904);
  }
}

}  // namespace
}  // namespace xlsx
