#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "base/result.h"
#include "ltm/command/settings.h"
#include "ltm/ltm.h"
#include "ltm/row/object_path.h"

// The data rows of a workbook as the companions that judge them
// see them: each with the record a run sends for it, and whether it repeats
// a name an earlier row creates.
namespace ltm {

// A data row as a run would send it.
struct WorkbookRow {
  size_t row = 0;        // the worksheet row number
  VirtualServer record;  // as the tool fills it for this row
  // The earlier row whose virtual server or pool name this row repeats (by
  // full path; the earliest such row), or 0. A run fails at such a row, and
  // whatever the device holds under the name is that row's.
  size_t duplicate_of = 0;
};

// The objects that rows name, by full path, and how many rows name them:
// every row but the duplicates, whose objects are an earlier row's.
struct NamedObjects {
  FullPaths pools;
  FullPaths virtuals;
  size_t rows = 0;
};

// The objects that the rows from worksheet row `first_row` on name.
NamedObjects ObjectsNamedBy(std::span<const WorkbookRow> rows, size_t first_row = 0);

// Walks the workbook of `run` as the tool does and returns every data row.
// Fails as WalkDataRows does (a workbook that cannot be opened, with its
// ending), with SheetNotInWorkbook for a sheet the workbook lacks, and
// with "row N: virtual server name ... holds \"~\", ..." (or "pool name")
// for a name that cannot be asked for by name.
base::Result<std::vector<WorkbookRow>> ReadWorkbookRows(const Settings& run);

}  // namespace ltm
