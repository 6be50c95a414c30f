#include "xlsx/numfmt/number_format.h"

#include <array>
#include <cmath>

#include "xlsx/numfmt/number_decimal.h"
#include "xlsx/numfmt/number_digits.h"
#include "xlsx/numfmt/number_format_code.h"
#include "xlsx/numfmt/number_format_render.h"

namespace xlsx {
namespace {

// The built-in codes that are written as a spreadsheet shows them. Ids 1 to
// 4 have their own rules (see ApplyNumberFormat). 41 to 44 are the accounting
// formats of the en-US locale. 47 is "mm:ss.0" as spreadsheets show it (a
// printed list of the built-in codes drops the colon).
std::string_view BuiltInCode(int id) {
  switch (id) {
    case 9:
      return "0%";
    case 10:
      return "0.00%";
    case 11:
      return "0.00E+00";
    case 12:
      return "# ?/?";
    case 13:
      return "# ?\?/?\?";
    case 14:
      return "mm-dd-yy";
    case 15:
      return "d-mmm-yy";
    case 16:
      return "d-mmm";
    case 17:
      return "mmm-yy";
    case 18:
      return "h:mm AM/PM";
    case 19:
      return "h:mm:ss AM/PM";
    case 20:
      return "h:mm";
    case 21:
      return "h:mm:ss";
    case 22:
      return "m/d/yy h:mm";
    case 37:
      return "#,##0 ;(#,##0)";
    case 38:
      return "#,##0 ;[Red](#,##0)";
    case 39:
      return "#,##0.00;(#,##0.00)";
    case 40:
      return "#,##0.00;[Red](#,##0.00)";
    case 41:
      return R"(_(* #,##0_);_(* \(#,##0\);_(* "-"_);_(@_))";
    case 42:
      return R"(_("$"* #,##0_);_("$"* \(#,##0\);_("$"* "-"_);_(@_))";
    case 43:
      return R"(_(* #,##0.00_);_(* \(#,##0.00\);_(* "-"??_);_(@_))";
    case 44:
      return R"(_("$"* #,##0.00_);_("$"* \(#,##0.00\);_("$"* "-"??_);_(@_))";
    case 45:
      return "mm:ss";
    case 46:
      return "[h]:mm:ss";
    case 47:
      return "mm:ss.0";
    case 48:
      return "##0.0E+0";
    default:
      return {};
  }
}

struct Choice {
  const FormatSection* section = nullptr;
  bool minus = false;  // the section does not show the sign itself
};

// Without conditions: one section serves all numbers (negatives get a "-"),
// two split at zero (negatives in the second, written without sign), three
// add one for zero. With conditions the first section whose condition holds,
// or the first without a condition, serves; it writes a "-" for a negative
// number unless its condition admits only negative numbers. Text sections
// ("@") never serve a number.
Choice ChooseSection(const FormatCode& code, double value) {
  std::array<const FormatSection*, 3> numeric{};
  size_t count = 0;
  bool conditional = false;
  for (const FormatSection& section : code.sections) {
    if (section.kind == SectionKind::kText) continue;
    if (count == numeric.size()) break;
    numeric[count++] = &section;
    conditional = conditional || section.condition.has_value();
  }
  if (count == 0) return {};
  if (conditional) {
    for (size_t i = 0; i < count; ++i) {
      const FormatSection* section = numeric[i];
      if (!section->condition) return {section, value < 0};
      if (section->condition->Holds(value)) {
        return {section, value < 0 && !section->condition->OnlyNegatives()};
      }
    }
    return {};
  }
  switch (count) {
    case 1:
      return {numeric[0], value < 0};
    case 2:
      return {numeric[value < 0 ? 1 : 0], false};
    default:
      return {numeric[value > 0 ? 0 : value < 0 ? 1 : 2], false};
  }
}

// Appends `value` by the section that serves it. False, appending nothing,
// when no section serves the value, when the code shows no number (text
// only), or for a date that cannot be shown. `digits` are DigitsOf(value)
// when the caller knows them, or null.
bool FormatValue(const FormatCode& code, double value, const DigitBuffer* digits,
                 DateSystem date_system, std::string& out) {
  const Choice choice = ChooseSection(code, value);
  if (!choice.section) return false;
  if (choice.section->kind == SectionKind::kDate) {
    return RenderDateSection(*choice.section, value, date_system, out);
  }
  if (choice.minus) out.push_back('-');
  RenderNumberSection(*choice.section, std::fabs(value), digits, out);
  return true;
}

}  // namespace

NumberFormat::NumberFormat(int number_format_id, std::optional<std::string_view> custom_code,
                           DateSystem date_system)
    : date_system_(date_system) {
  std::string_view code;
  switch (number_format_id) {
    case 0:
    case 49:
      return;
    case 1:
    case 3:
      // The whole-number part, cut toward zero; never grouped.
      whole_number_ = true;
      code = "0";
      break;
    case 2:
    case 4:
      // Never grouped.
      code = "0.00";
      break;
    default:
      code = BuiltInCode(number_format_id);
      if (code.empty()) {
        // Any other id (5 to 8, 23 to 36, 50 and up) is the workbook's own.
        if (!custom_code) return;
        code = *custom_code;
      }
  }
  code_ = ParseFormatCode(code);
  unchanged_ = code_.sections.empty();
}

std::string NumberFormat::Apply(std::string_view text) const {
  std::string out;
  return std::string(Apply(text, out));
}

std::string_view NumberFormat::Apply(std::string_view text, std::string& out) const {
  if (unchanged_) return text;
  NumberText number;
  if (!ReadNumberText(text, number)) return text;
  const double value = whole_number_ ? std::trunc(number.value) : number.value;
  // Most texts are plain decimals, whose digits need no conversion. Those of
  // a whole number are cut from the text's own only when these are all of
  // its digits: the conversion rounds a longer text, which may carry into
  // the whole part.
  const DigitBuffer* digits = nullptr;
  if (whole_number_) {
    if (number.plain_digits) {
      TruncateDigits(number.digits);
      digits = &number.digits;
    }
  } else if (number.text_digits) {
    digits = &number.digits;
  }
  out.clear();
  if (!FormatValue(code_, value, digits, date_system_, out)) return text;
  return out;
}

std::string ApplyNumberFormat(std::string_view text, int number_format_id,
                              std::optional<std::string_view> custom_code, DateSystem date_system) {
  if (number_format_id == 0 || number_format_id == 49) return std::string(text);
  if (!ReadDecimalNumber(text)) return std::string(text);
  return NumberFormat(number_format_id, custom_code, date_system).Apply(text);
}

}  // namespace xlsx
