#include "ltm/row/data_rows.h"

#include <string_view>
#include <vector>

#include "base/log.h"
#include "base/quote.h"
#include "ltm/command/ending.h"
#include "ltm/command/settings.h"
#include "ltm/row/mapping.h"
#include "sheet/sheet.h"

namespace ltm {

base::Error SheetNotInWorkbook(std::string_view name, const std::vector<std::string>& sheets) {
  std::string text = "sheet " + base::Quote(name) + " is not in the workbook; ";
  if (sheets.empty()) {
    text += "it has no sheets";
  } else {
    text += "its sheets: ";
    for (size_t i = 0; i < sheets.size(); ++i) {
      if (i > 0) text += ", ";
      text += base::Quote(sheets[i]);
    }
  }
  return base::Error(std::move(text));
}

base::Status WalkDataRows(const Settings& run, VirtualServer& record,
                          const std::function<base::Status(size_t row_number)>& handle,
                          MissingSheet missing) {
  base::Result<std::unique_ptr<sheet::Workbook>> opened = sheet::Workbook::Open(run.file);
  if (!opened.ok()) {
    // A run that could not read its input did not succeed: the failure is
    // printed, nothing is provisioned, and the exit status says so.
    return EndingError(opened.error().message(), {Ending::Report::kStdoutLine, 1});
  }
  sheet::Workbook& workbook = **opened;

  sheet::Rows rows;
  base::Status read = workbook.ReadRows(run.sheet, rows);
  if (!read.ok()) {
    if (missing == MissingSheet::kFails) return SheetNotInWorkbook(run.sheet, workbook.SheetNames());
    base::PrintLine(read.error().message());
  }

  // Position 0 is the header, passed over unread; every later row is
  // handled, empty ones too (they repeat the row above).
  for (size_t k = 1; k < rows.size(); ++k) {
    std::vector<std::string_view> row = rows.Row(k);
    base::Status mapped = SliceToStruct(row, &record);
    if (!mapped.ok()) return mapped;
    base::Status handled = handle(k + 1);
    if (!handled.ok()) return handled;
  }

  (void)workbook.Close();  // its result does not change the run's outcome
  return base::Status::Ok();
}

}  // namespace ltm
