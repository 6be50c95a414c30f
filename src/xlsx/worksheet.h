#pragma once

#include <memory>

#include "xlsx/package/zip.h"
#include "xlsx/rows.h"
#include "xlsx/shared_strings.h"
#include "xlsx/styles.h"

namespace xlsx {

// Builds the Rows of a worksheet part, streamed from `reader`, into `rows`
// (which it clears first), up to the end of the part's "sheetData". A fault in
// the part ends the building early and is not a failure: malformed XML keeps
// the Rows before it and the current Row's cells so far; a "row" number that
// is not an integer, or lies outside 1 to 1,048,576, and a cell reference
// that is not one, lose the Row being built and everything after it.
// The Rows refer to `strings` rather than copy them, and keep them alive.
void ReadWorksheet(EntryReader& reader, const std::shared_ptr<const SharedStrings>& strings,
                   const Styles& styles, Rows& rows);

}  // namespace xlsx
