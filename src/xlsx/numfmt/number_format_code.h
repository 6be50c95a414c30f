#pragma once

// Number format codes ("#,##0.00;[Red](#,##0.00)", "d-mmm-yy", "# ?/?") parsed
// into sections of tokens, which the renderers walk in order. The parser is
// lenient: what it does not know is shown as literal text.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace xlsx {

enum class FormatTokenKind {
  kLiteral,      // `text` as written
  kDigit,        // a digit placeholder `placeholder` ('0', '#', '?') in `part`
  kPoint,        // the decimal point
  kPercent,      // "%": written, and the value is taken times 100
  kExponent,     // "E+" / "E-": `text` is the marker, `placeholder` the sign
  kSlash,        // the fraction bar
  kDenominator,  // a fixed fraction denominator, `text` its digits
  kGeneral,      // "General": the value with up to 15 significant digits
  kYear,         // date and time tokens; `count` is the number of letters
  kMonth,
  kDay,
  kHour,
  kMinute,
  kSecond,
  kSubSecond,      // ".0", ".00", ".000" after seconds
  kElapsedHour,    // [h]
  kElapsedMinute,  // [m]
  kElapsedSecond,  // [s]
  kAmPm,           // `count` 2 for AM/PM, 1 for A/P; `placeholder` 'A' or 'a'
};

// Which part of a number a digit placeholder stands for.
enum class DigitPart { kInteger, kDecimal, kExponent, kNumerator, kDenominator };

struct FormatToken {
  FormatTokenKind kind = FormatTokenKind::kLiteral;
  std::string text;
  char placeholder = 0;
  int count = 0;
  DigitPart part = DigitPart::kInteger;
};

enum class SectionKind { kNumber, kDate, kText };

// A condition such as [>100] or [<=-1] in front of a section.
struct FormatCondition {
  enum class Op { kLess, kLessEqual, kGreater, kGreaterEqual, kEqual, kNotEqual };
  Op op = Op::kEqual;
  double value = 0;

  bool Holds(double x) const;
  // True when no value of zero or above can satisfy it, as with [<0].
  bool OnlyNegatives() const;
};

struct FormatSection {
  SectionKind kind = SectionKind::kNumber;
  std::optional<FormatCondition> condition;
  std::vector<FormatToken> tokens;
  // Number sections.
  bool grouping = false;    // a "," between integer placeholders
  int scale_thousands = 0;  // "," after the last placeholder: divide by 1000
  int percent = 0;          // number of "%"
  bool exponent = false;
  bool fraction = false;
  bool general = false;
  int integer_digits = 0;  // integer placeholders (whole part of a fraction)
  int decimal_digits = 0;
  int exponent_placeholders = 0;
  int numerator_placeholders = 0;
  int denominator_placeholders = 0;
  std::optional<double> fixed_denominator;  // a fraction's written denominator ("?/8")
  // Date sections.
  bool twelve_hour = false;
  int subsecond_digits = 0;
};

struct FormatCode {
  std::vector<FormatSection> sections;
};

// Splits `code` at ";" (outside quotes, escapes and brackets) and parses each
// section. An empty code gives no sections.
FormatCode ParseFormatCode(std::string_view code);

}  // namespace xlsx
