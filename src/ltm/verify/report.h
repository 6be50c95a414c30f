#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "base/json.h"
#include "ltm/row/row_report.h"
#include "ltm/verify/device_object.h"

// What the verify companion prints: one line per data row as it is
// compared, then a summary, as a table (row_report.h's, as the check's) or
// as JSON Lines. The undo companion prints the rows that stop it in the
// same table.
namespace ltm {

// The verify companion's finding for one data row.
struct RowFinding {
  enum class Kind { kInPlace, kMissing, kPoolMissing, kVirtualMissing, kDuplicate, kDiffers };
  size_t row = 0;  // the worksheet row number
  std::string virtual_name;
  std::string pool_name;
  Kind kind = Kind::kInPlace;
  size_t duplicate_of = 0;  // kDuplicate: the earlier row with the same name
  // Whether the device has the row's virtual server and pool (not looked up
  // for a duplicate).
  bool virtual_exists = false;
  bool pool_exists = false;
  // kDiffers: the fields of the objects that exist whose values differ.
  std::vector<FieldDifference> differences;
  std::vector<std::string> other_profiles;
};

// The totals after the last row.
struct VerifySummary {
  size_t rows = 0;
  size_t in_place = 0;
  size_t missing = 0;
  size_t pool_missing = 0;
  size_t virtual_missing = 0;
  size_t differ = 0;
  size_t duplicates = 0;
  size_t first_not_in_place = 0;  // 0: every row is in place
};

// Adds `finding` to the totals; call in worksheet order.
void Count(const RowFinding& finding, VerifySummary& summary);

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
