#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "ltm/command/settings.h"
#include "ltm/ltm.h"

namespace ltm {

// What a walk does with a sheet the workbook does not have: what a run does
// (its failure on standard output, then no rows, so that the run ends with
// status 0), or fail before the first row, so that a companion never reports
// on, nor changes, a workbook it did not read.
enum class MissingSheet { kRunsOn, kFails };

// The failure of MissingSheet::kFails: "sheet \"NAME\" is not in the
// workbook; its sheets: \"A\", \"B\"" (or "...; it has no sheets").
base::Error SheetNotInWorkbook(std::string_view name, const std::vector<std::string>& sheets);

// Opens the workbook `run.file`, reads the sheet `run.sheet`, and for every row
// after the header fills `record` in place and calls `handle` with the
// worksheet row number; the first error `handle` returns ends the walk and
// is returned. A missing sheet is handled as `missing` says. Fails with a
// workbook that cannot be opened (an ending: its text on standard output,
// status 1) and with a mapping error. The workbook is closed after the last
// row.
base::Status WalkDataRows(const Settings& run, VirtualServer& record,
                          const std::function<base::Status(size_t row_number)>& handle,
                          MissingSheet missing = MissingSheet::kRunsOn);

}  // namespace ltm
