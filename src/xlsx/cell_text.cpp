#include "xlsx/cell_text.h"

#include "base/text.h"
#include "xlsx/numfmt/number_text.h"

namespace xlsx {
namespace {

// True for a sign or none, then digits only: a decimal integer of any size.
bool IsDecimalInteger(std::string_view text) {
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The shared-string index of a cell's stored value: a value that is not a
// decimal integer counts as 0. One too large for 64 bits is outside every
// table; -1 stands for it, so that it never shows item 0.
long long SharedIndex(std::string_view stored) {
  if (std::optional<long long> index = base::ParseDecimal(stored)) return *index;
  return IsDecimalInteger(stored) ? -1 : 0;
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

std::optional<size_t> UnchangedSharedItem(const CellInput& cell, const SharedStrings& strings,
                                          const Styles& styles) {
  if (cell.kind != CellKind::kSharedString || cell.stored.empty()) return std::nullopt;
  long long index = SharedIndex(cell.stored);
  if (index < 0 || static_cast<unsigned long long>(index) >= strings.size()) return std::nullopt;
  if (styles.FormatOf(cell.style) != nullptr) return std::nullopt;
  return static_cast<size_t>(index);
}

std::string_view CellText(const CellInput& cell, const SharedStrings& strings, const Styles& styles,
                          CellScratch& scratch) {
  std::string_view text;
  switch (cell.kind) {
    case CellKind::kSharedString: {
      if (cell.stored.empty()) return {};
      long long index = SharedIndex(cell.stored);
      if (index >= 0 && static_cast<unsigned long long>(index) < strings.size()) {
        text = strings.Item(static_cast<size_t>(index));
      } else {
        text = cell.stored;
      }
      break;
    }
    case CellKind::kInlineString:
      text = cell.inline_text ? *cell.inline_text : cell.stored;
      break;
    case CellKind::kFormulaText:
      text = cell.stored;
      break;
    case CellKind::kBoolean:
      if (cell.stored == "1") return "TRUE";
      if (cell.stored == "0") return "FALSE";
      text = cell.stored;
      break;
    case CellKind::kOther:
      text = RewriteNumber(cell.stored, scratch.rewritten);
      break;
  }
  if (const NumberFormat* format = styles.FormatOf(cell.style)) {
    return format->Apply(text, scratch.formatted);
  }
  return text;
}

}  // namespace xlsx
