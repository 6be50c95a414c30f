/*
 * Checks that number text is rewritten in the expected form, and that the quick ways of reading a
 * decimal agree with the full conversion to a double. RewriteNumber is held to written-out answers
 * and to a second spelling of the same value. In the digit tests a text goes through PlainDigits
 * or TextDigits on one side and through ReadDecimalNumber and DigitsOf on the other, and both must
 * give the same digits and point. ReadDecimalNumber is itself held to std::from_chars, and
 * ReadNumberText to the three separate readers. Fixed tables pin the edges; seeded random texts
 * cover the ground between.
 */
#include "xlsx/numfmt/number_text.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

#include "xlsx/numfmt/number_decimal.h"
#include "xlsx/numfmt/number_digits.h"

namespace xlsx {
namespace {

// `before`, `count` copies of `fill`, then `after`: long digit runs for the
// edges of the double range. Built piece by piece, as GCC 12's -Wrestrict
// misfires on "literal" + std::string in optimised builds.
std::string DigitRun(std::string_view before, size_t count, char fill, std::string_view after) {
  std::string text(before);
  text.append(count, fill);
  text += after;
  return text;
}

// A row whose `want` repeats its `input` says that the text must come back unchanged. Two later
// tests declare a local Case that hides this one.
struct Case {
  const char* name;
  const char* input;
  const char* want;
};

TEST(NumberText, RewritesDecimalNumbers) {
  // The exponent's sign picks the form. Without a "-" there, 0.30000000000000004 is cut to 15
  // digits and gives 0.3; with one, 1.2345678901234567E-3 keeps all 17. A 15-digit rounding can
  // also change the form: 9999999999999999 becomes 1E+16, whose exponent lies past 14.
  static const Case kCases[] = {
      // 15 significant digits; plain for decimal exponents -4..14.
      {"integer", "80", "80"},
      {"tenth", "0.1", "0.1"},
      {"binary noise rounds away", "0.30000000000000004", "0.3"},
      {"large exponent", "1E+20", "1E+20"},
      {"18-digit integer", "123456789012345678", "1.23456789012346E+17"},
      {"below 1e-4 in exponent form", "0.00001", "1E-05"},
      {"1e-4 stays plain", "0.0001", "0.0001"},
      {"15 integer digits plain", "999999999999999", "999999999999999"},
      {"16 digits round up into exponent form", "9999999999999999", "1E+16"},
      {"exponent 14 plain", "123456789012345", "123456789012345"},
      {"exponent 15", "1234567890123456", "1.23456789012346E+15"},
      {"trailing zeros dropped", "2.50", "2.5"},
      {"leading zeros dropped", "007", "7"},
      {"negative", "-12.5", "-12.5"},
      {"negative 18 digits", "-123456789012345678", "-1.23456789012346E+17"},
      {"positive exponent written out", "1.5e3", "1500"},
      {"explicit plus exponent", "2E+2", "200"},
      {"zero exponent", "3e0", "3"},
      {"three-digit exponent", "1.7976931348623157e308", "1.79769313486232E+308"},
      {"zero", "0", "0"},
      {"zero with point", "0.0", "0"},
      {"negative zero keeps its sign", "-0", "-0"},
      {"point at end", "1.", "1"},
      {"point at start", ".5", "0.5"},
      {"negative point at start", "-.5", "-0.5"},
      {"rounding carries", "0.99999999999999999", "1"},
      // A "-" after the exponent marker: shortest round-trip plain decimal.
      {"negative exponent", "1.5E-7", "0.00000015"},
      {"negative exponent shortest", "9.9999999999999995E-8", "0.0000001"},
      {"negative exponent keeps 17 digits", "1.2345678901234567E-3", "0.0012345678901234567"},
      {"negative exponent lower case", "2.5e-1", "0.25"},
      {"negative exponent negative value", "-1.5E-7", "-0.00000015"},
      {"negative exponent of zero", "0E-5", "0"},
      {"negative exponent large value", "12345678901234567890E-1", "1234567890123456800"},
      {"negative exponent large integer value", "1E-0", "1"},
      // Not a decimal number: stays as stored.
      {"empty", "", ""},
      {"lone point", ".", "."},
      {"lone minus", "-", "-"},
      {"minus point", "-.", "-."},
      {"leading plus", "+1", "+1"},
      {"leading blank", " 1", " 1"},
      {"trailing blank", "1 ", "1 "},
      {"two points", "1.2.3", "1.2.3"},
      {"exponent without digits", "1e", "1e"},
      {"exponent sign without digits", "1e+", "1e+"},
      {"exponent alone", "e5", "e5"},
      {"hexadecimal", "0x1", "0x1"},
      {"infinity", "inf", "inf"},
      {"infinity word", "Infinity", "Infinity"},
      {"not a number", "nan", "nan"},
      {"comma decimal", "1,5", "1,5"},
      {"double minus", "--1", "--1"},
      {"error value", "#DIV/0!", "#DIV/0!"},
      {"iso date", "2023-01-01T00:00:00", "2023-01-01T00:00:00"},
      {"text", "abc", "abc"},
      // A double cannot hold these: written back as stored, never "inf" or 0.
      {"overflow", "1e999", "1e999"},
      {"negative overflow", "-1e999", "-1e999"},
      {"long integer overflow",
       "1"
       "000000000000000000000000000000000000000000000000000000000000000000000000"
       "000000000000000000000000000000000000000000000000000000000000000000000000"
       "000000000000000000000000000000000000000000000000000000000000000000000000"
       "000000000000000000000000000000000000000000000000000000000000000000000000"
       "000000000000000000000000000000000000000000000000000000000000000000000000",
       "1"
       "000000000000000000000000000000000000000000000000000000000000000000000000"
       "000000000000000000000000000000000000000000000000000000000000000000000000"
       "000000000000000000000000000000000000000000000000000000000000000000000000"
       "000000000000000000000000000000000000000000000000000000000000000000000000"
       "000000000000000000000000000000000000000000000000000000000000000000000000"},
      {"underflow", "1e-400", "1e-400"},
  };
  // EXPECT rather than ASSERT, so one wrong row does not hide the rows after it.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RewriteNumber(c.input), c.want) << "input: " << c.input;
  }
}

TEST(NumberText, SubnormalWrittenOutInFull) {
  // This input is the smallest positive double. One digit, 5E-324, is enough to read it back, and
  // the "-" in the exponent asks for plain form: the 5 is the 324th decimal, hence 323 zeros
  // before it.
  EXPECT_EQ(RewriteNumber("4.9406564584124654E-324"), DigitRun("0.", 323, '0', "5"));
}

// Plain decimals that need no rewriting take a shortcut; appending "E0" forces
// the full conversion, which must give the same text.
TEST(NumberText, ShortcutAgreesWithConversion) {
  // A fixed seed repeats the same texts on each run with a given standard library. The standard
  // does not fix how uniform_int_distribution maps its draws, so another library may produce other
  // texts.
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> digit(0, 9);
  std::uniform_int_distribution<int> length(0, 18);
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    if (digit(random) < 3) text.push_back('-');
    // Gives 1 to 17 digits, so there is an integer digit even when the draw is 0. Draws 17 and 18
    // wrap round to 1 and 2 digits.
    const int int_len = length(random) % 17 + 1;
    const int frac_len = length(random);
    const bool leading_zeros = digit(random) < 5;
    for (int k = 0; k < int_len; ++k) {
      // Only the first digit is forced to zero. With a single integer digit this gives texts like
      // 0.25, with more of them texts like 0731.
      text.push_back(static_cast<char>('0' + (leading_zeros && k == 0 ? 0 : digit(random))));
    }
    if (frac_len > 0) {
      text.push_back('.');
      for (int k = 0; k < frac_len; ++k) {
        // A digit here is zero with a chance of 0.4 + 0.6 * 0.1 = 0.46, so many texts end in zeros
        // that the rewriting has to drop.
        text.push_back(static_cast<char>('0' + (digit(random) < 4 ? 0 : digit(random))));
      }
    }
    SCOPED_TRACE(text);
    // The suffix must be "E0" and not "E-0": a "-" would ask for the shortest round-trip form,
    // which may keep 17 digits where the plain text is rounded to 15.
    ASSERT_EQ(RewriteNumber(text), RewriteNumber(text + "E0"));
  }
}

// The digits of a plain decimal read from its text are the digits the
// conversion of its value gives, whole or cut toward zero; where they could
// differ (more digits, a subnormal value) the text gives none.
TEST(NumberDigits, PlainDigitsAreTheConvertedDigits) {
  struct Case {
    const char* name;
    // Owns its text, unlike the Case above: DigitRun returns a temporary, and a pointer into it
    // would dangle once the table is built.
    std::string text;
    bool plain;  // the text gives its digits
  } fixed[] = {
      {"zero", "0", true},
      {"negative zero", "-0.000", true},
      {"leading and trailing zeros", "000120.0500", true},
      {"below one", "0.0037", true},
      {"point last", "12.", true},
      {"point first", ".5", true},
      {"fifteen digits", "123456789012345", true},
      {"fifteen after zeros", "0.000123456789012345", true},
      {"sixteen digits", "1234567890123456", false},
      {"seventeen with zeros around", "0.30000000000000004", false},
      {"fifteen digits and zeros up to nineteen", "1234567890123450000", true},
      {"sixteen digits and zeros", "1234567890123456000", false},
      {"largest magnitude", DigitRun("1", 308, '0', ""), true},
      {"normal below 1e-300", DigitRun("0.", 299, '0', "25"), true},
      {"subnormal", DigitRun("0.", 320, '0', "1234"), false},
      {"exponent", "1E5", false},
  };
  // The limit is on digits between the outer zeros, not on length: 1234567890123450000 has 19
  // digits but only 15 that count, so it passes, while 1234567890123456000 has 16 and is refused.
  for (const Case& c : fixed) {
    SCOPED_TRACE(c.name);
    const std::optional<DecimalNumber> number = ReadDecimalNumber(c.text);
    // Each row has a value, the refused ones too, so a missing result from PlainDigits is about
    // its digits and not about a malformed text.
    ASSERT_TRUE(number.has_value());
    const std::optional<DecimalDigits> digits = PlainDigits(c.text);
    // Checked in both directions: digits given where the row says none fail as well. It has to be
    // an ASSERT, as the lines below rely on the answer.
    ASSERT_EQ(digits.has_value(), c.plain);
    if (!digits) continue;
    const DecimalDigits converted = DigitsOf(number->value);
    // Compared as strings, so both sides must drop the same outer zeros and write zero alike.
    EXPECT_EQ(digits->digits, converted.digits);
    EXPECT_EQ(digits->point, converted.point);
  }
  std::mt19937 random(4242);
  std::uniform_int_distribution<int> digit(0, 9);
  std::uniform_int_distribution<int> length(0, 12);
  int plain = 0;
  for (int i = 0; i < 50000; ++i) {
    std::string text;
    if (digit(random) < 3) text.push_back('-');
    // The length is drawn once and counted down, giving 1 to 13 integer digits. With up to 12
    // decimals a text can pass 15 digits, so some are refused.
    for (int k = length(random) + 1; k > 0; --k) {
      text.push_back(static_cast<char>('0' + (digit(random) < 3 ? 0 : digit(random))));
    }
    if (digit(random) < 7) {
      text.push_back('.');
      // The draw may be 0, which leaves the point last, as in "12.".
      for (int k = length(random); k > 0; --k) {
        text.push_back(static_cast<char>('0' + (digit(random) < 3 ? 0 : digit(random))));
      }
    }
    SCOPED_TRACE(text);
    const std::optional<DecimalNumber> number = ReadDecimalNumber(text);
    ASSERT_TRUE(number.has_value());
    const std::optional<DecimalDigits> digits = PlainDigits(text);
    if (!digits) continue;
    ++plain;
    const DecimalDigits converted = DigitsOf(number->value);
    ASSERT_EQ(digits->digits, converted.digits);
    ASSERT_EQ(digits->point, converted.point);
    // Cutting the text's digits must equal cutting the double. A text of at most 15 digits is not
    // rounded up to the next whole number on conversion: 99999999999999.9 stays below
    // 100000000000000. For -0.7 the right side takes the digits of a negative zero.
    const DecimalDigits whole = TruncatedDigits(*digits);
    const DecimalDigits converted_whole = DigitsOf(std::trunc(number->value));
    ASSERT_EQ(whole.digits, converted_whole.digits);
    ASSERT_EQ(whole.point, converted_whole.point);
  }
  // Refused texts are skipped above, so a PlainDigits that refused everything would pass without
  // this floor.
  EXPECT_GT(plain, 30000);
}

// A random plain decimal: an optional "-", up to `max_integer` integer digits
// and up to `max_decimals` decimals, nines and zeros more often than others
// so that roundings carry and texts end in zeros.
std::string RandomPlainDecimal(std::mt19937& random, int max_integer, int max_decimals) {
  std::uniform_int_distribution<int> digit(0, 9);
  std::uniform_int_distribution<int> integer_length(0, max_integer);
  std::uniform_int_distribution<int> decimal_length(0, max_decimals);
  // Nines and zeros each come up with a chance of 0.2 + 0.6 * 0.1 = 0.26, the other digits with
  // 0.06. The cast keeps the return types all char, which the deduced return type needs.
  auto next_digit = [&] {
    const int pick = digit(random);
    if (pick < 2) return '9';
    if (pick < 4) return '0';
    return static_cast<char>('0' + digit(random));
  };
  std::string text;
  if (digit(random) < 3) text.push_back('-');
  const int integer = integer_length(random);
  for (int k = 0; k < integer; ++k) text.push_back(next_digit());
  const int decimals = decimal_length(random);
  // Without integer digits the point is always written. With them, about one text in five loses
  // its decimals and stays an integer.
  if (integer == 0 || (decimals > 0 && digit(random) < 8)) {
    text.push_back('.');
    // Puts a digit after what would be a lone "." or "-.", so each text returned is a number and
    // callers may assert that it reads.
    if (integer == 0 && decimals == 0) text.push_back(next_digit());
    for (int k = 0; k < decimals; ++k) text.push_back(next_digit());
  }
  return text;
}

// The digits of a plain decimal of more than 15 digits, rounded from its text
// where that is certain, are those the conversion of its value gives; the
// text gives none where the digits after the 15th are too near a half.
TEST(NumberDigits, TextDigitsAreTheConvertedDigits) {
  struct Case {
    const char* name;
    std::string text;
    bool found;
  } fixed[] = {
      {"fifteen digits", "123456789012345", true},
      {"sixteen digits, low tail", "1234567890123451", true},
      {"sixteen digits, high tail", "1234567890123459", true},
      {"sixteen digits, a half", "1234567890123455", false},
      {"tail just below a half", "1.234567890123444999", false},
      {"tail well below a half", "1.234567890123444400", true},
      {"tail well above a half", "1.234567890123444600", true},
      {"nines carry into a new digit", "9.99999999999999999", true},
      {"binary noise", "0.30000000000000004", true},
      {"time of day", "0.37962962962962965", true},
      {"date and time", "45432.42569444442", true},
      {"date and time near a half", "45432.425694444444", false},
      {"huge but normal", DigitRun("1", 290, '0', ".5"), true},
      {"too large to be certain", DigitRun("1", 310, '0', ""), false},
      {"below 1e-300", DigitRun("0.", 305, '0', "12345678901234567"), false},
      {"zero with many digits", "-0.000000000000000000000", true},
      {"exponent", "1.2345678901234567E3", false},
      {"not a number", "1.2.3", false},
  };
  // How near to a half is too near depends on the number as well as the tail: 44 hundredths of the
  // 15th digit is accepted in 1.234567890123444400 but refused in 45432.425694444444.
  for (const Case& c : fixed) {
    SCOPED_TRACE(c.name);
    const std::optional<DecimalDigits> digits = TextDigits(c.text);
    ASSERT_EQ(digits.has_value(), c.found);
    if (!digits) continue;
    // Read only after the refused rows have been left, as some have no value at all: "1.2.3" is
    // not a number and 1 with 310 zeros overflows a double.
    const std::optional<DecimalNumber> number = ReadDecimalNumber(c.text);
    ASSERT_TRUE(number.has_value());
    const DecimalDigits converted = DigitsOf(number->value);
    EXPECT_EQ(digits->digits, converted.digits);
    EXPECT_EQ(digits->point, converted.point);
  }
  std::mt19937 random(777);
  int found = 0;
  for (int i = 0; i < 100000; ++i) {
    // Up to 40 digits, far more than a double holds, so most long texts need rounding at the 15th.
    const std::string text = RandomPlainDecimal(random, 20, 20);
    SCOPED_TRACE(text);
    const std::optional<DecimalNumber> number = ReadDecimalNumber(text);
    ASSERT_TRUE(number.has_value());
    const std::optional<DecimalDigits> digits = TextDigits(text);
    if (!digits) continue;
    ++found;
    const DecimalDigits converted = DigitsOf(number->value);
    ASSERT_EQ(digits->digits, converted.digits);
    ASSERT_EQ(digits->point, converted.point);
  }
  // Being refused is allowed but must stay the exception; the floor also shows that the
  // comparisons above really ran.
  EXPECT_GT(found, 80000);
}

// Short decimals are read without from_chars; the value must be the very
// double that from_chars gives, sign of zero included.
TEST(NumberDigits, QuickValuesAreTheCorrectlyRoundedOnes) {
  std::mt19937 random(99);
  std::uniform_int_distribution<int> digit(0, 9);
  for (int i = 0; i < 200000; ++i) {
    std::string text = RandomPlainDecimal(random, 12, 24);
    if (digit(random) < 4) {
      text.push_back(digit(random) < 5 ? 'E' : 'e');
      // Draws 0 to 2 give "-", 7 to 9 give "+", and 3 to 6 leave the sign out.
      const int sign = digit(random);
      if (sign < 3) text.push_back('-');
      if (sign > 6) text.push_back('+');
      // Writes one to three exponent digits, so values run up to E999 and past both ends of the
      // double range.
      for (int k = digit(random) % 3; k >= 0; --k)
        text.push_back(static_cast<char>('0' + digit(random)));
    }
    SCOPED_TRACE(text);
    double want = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), want);
    const std::optional<DecimalNumber> number = ReadDecimalNumber(text);
    // Out-of-range values end here, and ReadDecimalNumber must refuse them too instead of giving
    // infinity or zero.
    if (ec != std::errc() || end != text.data() + text.size()) {
      ASSERT_FALSE(number.has_value());
      continue;
    }
    ASSERT_TRUE(number.has_value());
    // Compares bytes because == holds 0.0 and -0.0 equal and would miss a lost sign, as in "-0.0".
    ASSERT_EQ(std::memcmp(&number->value, &want, sizeof want), 0) << number->value << " " << want;
  }
}

// A number format reads its text once: the value and the digits it finds are
// those of the separate readings.
TEST(NumberDigits, OneReadingGivesTheSeparateReadings) {
  std::mt19937 random(2718);
  std::uniform_int_distribution<int> digit(0, 9);
  const std::string odd[] = {"",   "-",  ".",  "-.",    "1e",     "1e+", "1.2.3", "abc",
                             " 1", "1 ", "+1", "1e999", "1e-400", "0x1", "1,5",   "--1"};
  for (int i = 0; i < 100000; ++i) {
    // The 16 here and on the next line is the length of `odd`; the three must change together.
    std::string text = i < 16 ? odd[i] : RandomPlainDecimal(random, 22, 22);
    // Adds texts that have a value but no digits of either kind, since an exponent makes both
    // digit readers decline.
    if (i >= 16 && digit(random) == 0) text += "e-" + std::to_string(digit(random));
    SCOPED_TRACE(text);
    NumberText number;
    const bool read = ReadNumberText(text, number);
    const std::optional<DecimalNumber> separate = ReadDecimalNumber(text);
    ASSERT_EQ(read, separate.has_value());
    // After a failed reading the contents of `number` are not looked at; only the refusal itself
    // has to agree.
    if (!read) continue;
    ASSERT_EQ(std::memcmp(&number.value, &separate->value, sizeof number.value), 0);
    const std::optional<DecimalDigits> plain = PlainDigits(text);
    const std::optional<DecimalDigits> whole = TextDigits(text);
    ASSERT_EQ(number.plain_digits, plain.has_value());
    ASSERT_EQ(number.text_digits, whole.has_value());
    // Both readers can answer for a text of up to 15 digits, and the plain digits then come first.
    // TextDigits alone answers for longer ones that it can round with certainty.
    const std::optional<DecimalDigits>& any = plain ? plain : whole;
    if (!any) continue;
    ASSERT_EQ(std::string(number.digits.view()), any->digits);
    ASSERT_EQ(number.digits.point, any->point);
  }
}

}  // namespace
}  // namespace xlsx
