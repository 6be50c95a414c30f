#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "base/json.h"
#include "ltm/row/row_report.h"
#include "ltm/verify/device_object.h"
#include "ltm/verify/findings.h"

// What the verify companion prints of its findings (findings.h): one line
// per data row as it is compared, then a summary, as a table (row_report.h's, as the check's) or
// as JSON Lines. The undo companion prints the rows that stop it in the
// same table.
namespace ltm {

// Which of the row's objects is missing beside the other ("pool",
// "virtual"), or nothing when both exist or neither does.
std::string_view MissingObject(const RowFinding& finding);

// The differences as the table shows them, joined by "; ":
// "monitor: device \"/Common/https \", workbook \"http\"".
std::string DifferencesText(const std::vector<FieldDifference>& differences);

// A difference as JSON: "field", "device" (null when absent or not listed),
// "unlisted" (only when not listed) and "workbook"; lists as arrays.
base::JsonValue DifferenceObject(const FieldDifference& difference);

// "; other profiles: /Common/tcp ..." for a row whose virtual server holds
// profiles the row does not name, or nothing.
std::string OtherProfilesText(const RowFinding& finding);

// The table's result text of a row: "in place", "pool missing",
// "duplicate of row 2", "differs: monitor: device \"/Common/https \",
// workbook \"http\"", each followed by "; other profiles: /Common/tcp" when
// the virtual server has profiles the row does not name.
std::string FindingText(const RowFinding& finding);

// A row's JSON object as the verify companion writes it: "type", "row",
// "virtual", "pool", "result" ("in place", "missing", ..., "differs"), and
// "duplicateOf", "missing", "differences" and "otherProfiles" where they
// apply.
base::JsonValue FindingObject(const RowFinding& finding);

// Writes the verify companion's lines on standard output, each the moment
// it is ready.
class VerifyReport {
 public:
  // `json`: JSON Lines instead of the table.
  explicit VerifyReport(bool json);

  // As RowTable::Fit: call for every row before Begin.
  void Fit(size_t row, std::string_view virtual_name, std::string_view pool_name);
  void Begin();
  void Row(const RowFinding& finding);
  void End(const VerifySummary& summary);

 private:
  RowTable table_;
};

}  // namespace ltm
