#include "ltm/verify/undo.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/log.h"
#include "device/client.h"
#include "device/object_names.h"
#include "device/contract.h"
#include "base/json.h"
#include "ltm/command/row_option.h"
#include "ltm/row/object_path.h"
#include "ltm/row/row_report.h"
#include "ltm/verify/report.h"
#include "ltm/verify/verify.h"
#include "ltm/write/remove.h"

namespace ltm {
namespace {

constexpr std::string_view kCheckOption = "check";

constexpr std::array<ExtraOption, 3> kUndoOptions = {{
    {kCheckOption, true, "",
     "change nothing: verify the rows and show the ones that would be removed.", false, nullptr},
    {kJsonLinesOption.name, true, "",
     "write one JSON object per row and a summary object (JSON Lines) instead of the lines.", false,
     nullptr},
    {kRowOption, false, "int",
     "the first worksheet row to remove (2 or more, as the check and the plan show rows); the "
     "rows from it to the last are removed, the last first. (default 2)",
     false, CheckResumeRow},
}};

// What the undo did, or would do, with one row.
enum class Outcome { kRemoved, kWouldBeRemoved, kAbsent, kDuplicate };

struct UndoSummary {
  size_t removed = 0;
  size_t would_be_removed = 0;
  size_t absent = 0;
  size_t duplicates = 0;
  size_t differ = 0;
};

std::int64_t Number(size_t count) { return static_cast<std::int64_t>(count); }

// Writes a line for every row as it is removed or skipped: the tool's style
// of line, or JSON Lines.
class UndoReport {
 public:
  explicit UndoReport(bool json) : json_(json) {}

  void Row(const RowFinding& finding, Outcome outcome) {
    switch (outcome) {
      case Outcome::kRemoved:
        ++summary_.removed;
        break;
      case Outcome::kWouldBeRemoved:
        ++summary_.would_be_removed;
        break;
      case Outcome::kAbsent:
        ++summary_.absent;
        break;
      case Outcome::kDuplicate:
        ++summary_.duplicates;
        break;
    }
    if (json_) {
      WriteJson(finding, outcome);
      return;
    }
    std::string line = "virtualserver name " + finding.virtual_name + " ";
    switch (outcome) {
      case Outcome::kRemoved:
        line += "remove success.";
        break;
      case Outcome::kWouldBeRemoved:
        line += "would be removed.";
        break;
      case Outcome::kAbsent:
        line += "skipped: not on the device.";
        break;
      case Outcome::kDuplicate:
        line += "skipped: duplicate of row " + std::to_string(finding.duplicate_of) + ".";
        break;
    }
    base::PrintLine(line);
  }

  // The rows that stop the undo, as the verify companion shows them.
  void Refusal(const std::vector<RowFinding>& differing) {
    summary_.differ = differing.size();
    VerifyReport table(json_);
    for (const RowFinding& finding : differing) {
      table.Fit(finding.row, finding.virtual_name, finding.pool_name);
    }
    table.Begin();
    for (const RowFinding& finding : differing) table.Row(finding);
  }

  // The summary object of JSON Lines (the lines need none); `rows`: the
  // rows of the range.
  void End(size_t rows) const {
    if (!json_) return;
    base::JsonValue object = base::JsonValue::Object();
    object.Add("type", "summary");
    object.Add("rows", Number(rows));
    object.Add("removed", Number(summary_.removed));
    object.Add("wouldBeRemoved", Number(summary_.would_be_removed));
    object.Add("absent", Number(summary_.absent));
    object.Add("duplicates", Number(summary_.duplicates));
    object.Add("differ", Number(summary_.differ));
    object.Add("changed", summary_.removed > 0);
    RowTable::WriteJson(object);
  }

 private:
  static void WriteJson(const RowFinding& finding, Outcome outcome) {
    base::JsonValue object =
        RowTable::RowObject(finding.row, finding.virtual_name, finding.pool_name);
    switch (outcome) {
      case Outcome::kRemoved:
      case Outcome::kWouldBeRemoved: {
        object.Add("result", outcome == Outcome::kRemoved ? "removed" : "would be removed");
        base::JsonValue removes = base::JsonValue::Array();
        if (finding.virtual_exists) removes.Append("virtual");
        if (finding.pool_exists) removes.Append("pool");
        object.Add("removes", std::move(removes));
        break;
      }
      case Outcome::kAbsent:
        object.Add("result", "absent");
        break;
      case Outcome::kDuplicate:
        object.Add("result", "duplicate");
        object.Add("duplicateOf", Number(finding.duplicate_of));
        break;
    }
    RowTable::WriteJson(object);
  }

  bool json_;
  UndoSummary summary_;
};

base::Error NothingRemoved(const std::vector<RowFinding>& differing) {
  std::string text = "nothing was removed: ";
  text += differing.size() == 1
              ? "row " + std::to_string(differing.front().row) + " differs from the workbook"
              : std::to_string(differing.size()) +
                    " rows differ from the workbook, the first is row " +
                    std::to_string(differing.front().row);
  return base::Error(std::move(text));
}

}  // namespace

std::span<const ExtraOption> UndoOptions() { return kUndoOptions; }

base::Status RunUndo(const Settings& run, const ExtraValues& options,
                     device::DeviceClient& client) {
  const std::uint64_t first_row = WorksheetRowOption(options, kFirstDataRow);
  const bool check_only = SwitchIsOn(options, kCheckOption);
  UndoReport report(WantsJsonLines(options));
  base::Result<std::vector<WorkbookRow>> rows = ReadWorkbookRows(run);
  if (!rows.ok()) return rows.error();
  const size_t last_row = rows->empty() ? 0 : rows->back().row;
  // Nothing was sent then: no row was at or after the one asked for.
  if (first_row > last_row) return PastTheLastRow("undo", first_row, last_row);

  // Every row of the range is verified before the first change: a row the
  // device does not hold as the workbook says is not the workbook's to
  // remove, and stopping halfway would leave the range half removed.
  // An object is skipped as absent, or a row removed only in half, on the
  // device's answer about that object alone, never on a listing's silence.
  base::Result<std::vector<RowFinding>> range =
      VerifyRows(*rows, first_row, client, HeldObjects::Absence::kConfirmed);
  if (!range.ok()) return range.error();
  std::vector<RowFinding> differing;
  for (const RowFinding& finding : *range) {
    if (finding.kind == RowFinding::Kind::kDiffers) differing.push_back(finding);
  }
  if (!differing.empty()) {
    report.Refusal(differing);
    report.End(range->size());
    return NothingRemoved(differing);
  }

  // The rows of the range, in worksheet order as the findings are.
  std::vector<const WorkbookRow*> records;
  for (const WorkbookRow& row : *rows) {
    if (row.row >= first_row) records.push_back(&row);
  }
  for (size_t i = range->size(); i-- > 0;) {
    const RowFinding& finding = (*range)[i];
    if (finding.kind == RowFinding::Kind::kDuplicate) {
      // Its objects are the earlier row's.
      report.Row(finding, Outcome::kDuplicate);
      continue;
    }
    if (finding.kind == RowFinding::Kind::kMissing) {
      report.Row(finding, Outcome::kAbsent);
      continue;
    }
    if (check_only) {
      report.Row(finding, Outcome::kWouldBeRemoved);
      continue;
    }
    base::Status removed =
        RemoveRow(records[i]->record, finding.virtual_exists, finding.pool_exists, client);
    if (!removed.ok()) return removed;
    report.Row(finding, Outcome::kRemoved);
  }
  report.End(range->size());
  return base::Status::Ok();
}

}  // namespace ltm
