#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/json.h"
#include "ltm/apply/findings.h"
#include "ltm/row/row_report.h"

// What the apply companion prints of its findings (findings.h) once it is
// done: one line per data row (in place, created, modified, or what stopped
// it) and a summary, as a table (the verify's columns) or as JSON Lines.
namespace ltm {

// The table's result text of a row: the verify's for kFound ("in place",
// "differs: ..."); "created"; "modified: " and the differences it changed
// ("monitor: device \"/Common/https \", workbook \"http\"", after
// "pool created; " for a pool it created beside); "would be created",
// "would be modified: ..."; "refused: MESSAGE", "failed: MESSAGE";
// "not created", "not modified".
std::string AppliedText(const AppliedRow& applied);

// A row's JSON object: the verify's for kFound, else "type", "row",
// "virtual", "pool", "result", and "message" for a refusal or failure; a row
// to change in place has its "changes" ({field, device, workbook}) and the
// object it creates beside as "missing"; a row that creates, or is missing,
// has "objects", the bodies a run sends. Every row but one in place or a
// duplicate has "columns", the row as the workbook says it.
base::JsonValue AppliedObject(const AppliedRow& applied);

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
