#include "xlsx/cell_text.h"

#include "xlsx/cell_ref.h"
#include "xlsx/number_format.h"
#include "xlsx/number_text.h"

namespace xlsx {
namespace {

// General (0) and Text (49) show every text as it is.
constexpr int kGeneralFormat = 0;
constexpr int kTextFormat = 49;

void ApplyStyle(long long style, const Styles& styles, std::string& text) {
  std::optional<int> id = styles.NumberFormatOf(style);
  if (!id || *id == kGeneralFormat || *id == kTextFormat) return;
  text = ApplyNumberFormat(text, *id, styles.CustomCode(*id));
}

}  // namespace

CellKind CellKindOf(std::optional<std::string_view> type) {
  if (!type) return CellKind::kOther;
  if (*type == "s") return CellKind::kSharedString;
  if (*type == "inlineStr") return CellKind::kInlineString;
  if (*type == "str") return CellKind::kFormulaText;
  if (*type == "b") return CellKind::kBoolean;
  return CellKind::kOther;
}

void DeriveCellText(const CellInput& cell, const SharedStrings& strings, const Styles& styles,
                    std::string& out) {
  switch (cell.kind) {
    case CellKind::kSharedString: {
      if (cell.stored.empty()) {
        out.clear();
        return;
      }
      long long index = ParseDecimal(cell.stored).value_or(0);
      if (index >= 0 && static_cast<unsigned long long>(index) < strings.size()) {
        out.assign(strings.Item(static_cast<size_t>(index)));
      } else {
        out.assign(cell.stored);
      }
      break;
    }
    case CellKind::kInlineString:
      out.assign(cell.inline_text ? *cell.inline_text : cell.stored);
      break;
    case CellKind::kFormulaText:
      out.assign(cell.stored);
      break;
    case CellKind::kBoolean:
      if (cell.stored == "1") {
        out.assign("TRUE");
        return;
      }
      if (cell.stored == "0") {
        out.assign("FALSE");
        return;
      }
      out.assign(cell.stored);
      break;
    case CellKind::kOther:
      out = RewriteNumber(cell.stored);
      break;
  }
  ApplyStyle(cell.style, styles, out);
}

}  // namespace xlsx
