#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "ltm/row/row_report.h"
#include "ltm/row/workbook_rows.h"
#include "ltm/verify/report.h"

// What the apply companion prints once it is done: one line per data row
// (in place, created, or what stopped it) and a summary, as a table (the
// verify's columns) or as JSON Lines.
namespace ltm {

// The apply companion's outcome for one data row.
struct AppliedRow {
  enum class Kind {
    kFound,           // as the verify found it: in place, or what blocks the apply
    kCreated,         // created now
    kWouldBeCreated,  // -check: the device accepts it
    kRefused,         // -check: the device refuses it (`message`)
    kFailed,          // its creation failed (`message`); the apply stopped there
    kNotCreated,      // missing, after the row that stopped the apply
  };
  const WorkbookRow* row = nullptr;
  RowFinding finding;  // what the verify found before anything was sent
  Kind kind = Kind::kFound;
  std::string message;
};

// The totals after the last row.
struct ApplySummary {
  size_t rows = 0;
  // The rows left as the verify found them: in place, or what blocked the
  // apply (their `rows` counts only them).
  VerifySummary found;
  size_t created = 0;
  size_t would_be_created = 0;
  size_t refused = 0;
  size_t failed = 0;
  size_t not_created = 0;
  size_t stop_row = 0;  // the first row that stops the apply, or would; 0: none
};

// Adds `applied` to the totals; call in worksheet order.
void Count(const AppliedRow& applied, ApplySummary& summary);

// The table's result text of a row: the verify's for kFound ("in place",
// "differs: ..."), else "created", "would be created", "refused: MESSAGE",
// "failed: MESSAGE" or "not created".
std::string AppliedText(const AppliedRow& applied);

// Writes the apply companion's lines on standard output.
class ApplyReport {
 public:
  // `json`: JSON Lines instead of the table. `check`: the summary speaks of
  // what apply would do.
  ApplyReport(bool json, bool check);

  // As RowTable::Fit: call for every row before Begin.
  void Fit(size_t row, std::string_view virtual_name, std::string_view pool_name);
  void Begin();
  void Row(const AppliedRow& applied);
  void End(const ApplySummary& summary);

 private:
  RowTable table_;
  bool check_;
};

}  // namespace ltm
