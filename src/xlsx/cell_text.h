#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "xlsx/shared_strings.h"
#include "xlsx/styles.h"

namespace xlsx {

// The kind of a cell, from its "t" attribute.
enum class CellKind { kSharedString, kInlineString, kFormulaText, kBoolean, kOther };

CellKind CellKindOf(std::optional<std::string_view> type);

// What a cell holds, as the worksheet writes it.
struct CellInput {
  CellKind kind = CellKind::kOther;
  std::string_view stored;                     // the "v" child's text
  std::optional<std::string_view> inline_text;  // text of the "is" child, if any
  long long style = 0;                          // the "s" attribute
};

// The index of the shared-string item that is exactly the text of `cell`: a
// shared-string cell with a valid index whose number format cannot change
// it. Nothing for any other cell.
std::optional<size_t> UnchangedSharedItem(const CellInput& cell, const SharedStrings& strings,
                                          const Styles& styles);

// Room for the texts a cell's number and format write, kept from cell to cell.
struct CellScratch {
  std::string rewritten;
  std::string formatted;
};

// The text of `cell`: by its kind (a shared string looked up, a boolean as
// TRUE or FALSE, a number rewritten), then its number format. The view is
// into the cell's input, the table or `scratch`, and valid while they are.
std::string_view CellText(const CellInput& cell, const SharedStrings& strings, const Styles& styles,
                          CellScratch& scratch);

}  // namespace xlsx
