#include "ltm/undo/undo.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "ltm/command/row_option.h"
#include "ltm/row/row_report.h"
#include "ltm/undo/report.h"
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
      report.Row(finding, UndoOutcome::kDuplicate);
      continue;
    }
    if (finding.kind == RowFinding::Kind::kMissing) {
      report.Row(finding, UndoOutcome::kAbsent);
      continue;
    }
    if (check_only) {
      report.Row(finding, UndoOutcome::kWouldBeRemoved);
      continue;
    }
    base::Status removed =
        RemoveRow(records[i]->record, finding.virtual_exists, finding.pool_exists, client);
    if (!removed.ok()) return removed;
    report.Row(finding, UndoOutcome::kRemoved);
  }
  report.End(range->size());
  return base::Status::Ok();
}

}  // namespace ltm
