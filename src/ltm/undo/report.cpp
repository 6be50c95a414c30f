/*
 * Prints what the undo does with each row, as a text line or a JSON object, and keeps the totals
 * in summary_. RunUndo calls Refusal once when rows differ, otherwise Row for the findings from
 * the last to the first. End comes last, because it writes the summary from those totals.
 */
#include "ltm/undo/report.h"

#include <cstdint>
#include <string>
#include <utility>

#include "base/json.h"
#include "base/log.h"
#include "ltm/verify/report.h"

namespace ltm {
namespace {

std::int64_t Number(size_t count) { return static_cast<std::int64_t>(count); }

void WriteJson(const RowFinding& finding, UndoOutcome outcome) {
  base::JsonValue object =
      RowTable::RowObject(finding.row, finding.virtual_name, finding.pool_name);
  switch (outcome) {
    case UndoOutcome::kRemoved:
    case UndoOutcome::kWouldBeRemoved: {
      object.Add("result", outcome == UndoOutcome::kRemoved ? "removed" : "would be removed");
      // Names only the objects found on the device: a row whose virtual server is gone but whose
      // pool remains gives ["pool"].
      base::JsonValue removes = base::JsonValue::Array();
      if (finding.virtual_exists) removes.Append("virtual");
      if (finding.pool_exists) removes.Append("pool");
      object.Add("removes", std::move(removes));
      break;
    }
    case UndoOutcome::kAbsent:
      object.Add("result", "absent");
      break;
    case UndoOutcome::kDuplicate:
      object.Add("result", "duplicate");
      object.Add("duplicateOf", Number(finding.duplicate_of));
      break;
  }
  RowTable::WriteJson(object);
}

}  // namespace

void UndoReport::Row(const RowFinding& finding, UndoOutcome outcome) {
  Count(outcome, summary_);
  if (json_) {
    WriteJson(finding, outcome);
    return;
  }
  std::string line = "virtualserver name " + finding.virtual_name + " ";
  switch (outcome) {
    case UndoOutcome::kRemoved:
      line += "remove success.";
      break;
    case UndoOutcome::kWouldBeRemoved:
      line += "would be removed.";
      break;
    case UndoOutcome::kAbsent:
      line += "skipped: not on the device.";
      break;
    case UndoOutcome::kDuplicate:
      line += "skipped: duplicate of row " + std::to_string(finding.duplicate_of) + ".";
      break;
  }
  base::PrintLine(line);
}

void UndoReport::Refusal(const std::vector<RowFinding>& differing) {
  // Refused rows do not pass through Row, so their count is set here: 3 differing rows give differ
  // 3.
  summary_.differ = differing.size();
  VerifyReport table(json_);
  // Two passes, because Fit must see every row before Begin and the first printed row.
  for (const RowFinding& finding : differing) {
    table.Fit(finding.row, finding.virtual_name, finding.pool_name);
  }
  table.Begin();
  for (const RowFinding& finding : differing) table.Row(finding);
}

void UndoReport::End(size_t rows) const {
  if (!json_) return;
  base::JsonValue object = base::JsonValue::Object();
  object.Add("type", "summary");
  object.Add("rows", Number(rows));
  AddTallies(object, summary_.Tallies());
  // A check run counts under would_be_removed, so changed stays false even when there are rows to
  // remove.
  object.Add("changed", summary_.removed > 0);
  RowTable::WriteJson(object);
}

}  // namespace ltm
