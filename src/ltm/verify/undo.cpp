#include "ltm/verify/undo.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/log.h"
#include "device/client.h"
#include "device/contract.h"
#include "device/transaction.h"
#include "ltm/command/row_option.h"
#include "ltm/row/object_path.h"
#include "ltm/verify/report.h"
#include "ltm/verify/verify.h"

namespace ltm {
namespace {

constexpr std::array<ExtraOption, 1> kUndoOptions = {{
    {kRowOption, false, "int",
     "the first worksheet row to remove (2 or more, as the check and the plan show rows); the "
     "rows from it to the last are removed, the last first. (default 2)",
     false, CheckResumeRow},
}};

std::string RowLine(const VirtualServer& vs, std::string_view outcome) {
  return "virtualserver name " + vs.Virtual_Name + " " + std::string(outcome) + ".";
}

// Prints the rows that stop the undo as the verify companion shows them, and
// the failure that ends it.
base::Error Refusal(const std::vector<RowFinding>& differing) {
  VerifyReport table(false);
  for (const RowFinding& finding : differing) {
    table.Fit(finding.row, finding.virtual_name, finding.pool_name);
  }
  table.Begin();
  for (const RowFinding& finding : differing) table.Row(finding);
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

base::Status RemoveRow(const VirtualServer& vs, bool virtual_server, bool pool,
                       device::DeviceClient& client) {
  base::Result<device::DeviceClient> transaction = device::BeginTransaction(client);
  if (!transaction.ok()) return transaction.error();
  // The virtual server first: the device refuses to delete a pool in use.
  if (virtual_server) {
    base::Status removed =
        transaction->Modify(device::kMethodDelete, ItemPath(device::kVirtualPath, vs.Virtual_Name),
                            device::Body::None());
    if (!removed.ok()) return removed;
  }
  if (pool) {
    base::Status removed = transaction->Modify(
        device::kMethodDelete, ItemPath(device::kPoolPath, vs.Pool_Name), device::Body::None());
    if (!removed.ok()) return removed;
  }
  return device::CommitTransaction(*transaction);
}

base::Status RunUndo(const ExtraValues& options, device::DeviceClient& client) {
  const std::uint64_t first_row = WorksheetRowOption(options, kFirstDataRow);
  base::Result<std::vector<WorkbookRow>> rows = ReadWorkbookRows();
  if (!rows.ok()) return rows.error();
  const size_t last_row = rows->empty() ? 0 : rows->back().row;
  // Nothing was sent then: no row was at or after the one asked for.
  if (first_row > last_row) return PastTheLastRow("undo", first_row, last_row);

  // Every row of the range is verified before the first change: a row the
  // device does not hold as the workbook says is not the workbook's to
  // remove, and stopping halfway would leave the range half removed.
  std::vector<std::pair<const WorkbookRow*, RowFinding>> range;
  std::vector<RowFinding> differing;
  for (const WorkbookRow& row : *rows) {
    if (row.row < first_row) continue;  // the rows above only carry values over
    base::Result<RowFinding> finding = VerifyRow(row, client);
    if (!finding.ok()) return finding.error();
    if (finding->kind == RowFinding::Kind::kDiffers) differing.push_back(*finding);
    range.emplace_back(&row, std::move(finding).value());
  }
  if (!differing.empty()) return Refusal(differing);

  for (auto it = range.rbegin(); it != range.rend(); ++it) {
    const VirtualServer& vs = it->first->record;
    const RowFinding& finding = it->second;
    if (finding.kind == RowFinding::Kind::kDuplicate) {
      // Its objects are the earlier row's.
      base::PrintLine(
          RowLine(vs, "skipped: duplicate of row " + std::to_string(finding.duplicate_of)));
      continue;
    }
    if (finding.kind == RowFinding::Kind::kMissing) {
      base::PrintLine(RowLine(vs, "skipped: not on the device"));
      continue;
    }
    base::Status removed = RemoveRow(vs, finding.virtual_exists, finding.pool_exists, client);
    if (!removed.ok()) return removed;
    base::PrintLine(RowLine(vs, "remove success"));
  }
  return base::Status::Ok();
}

}  // namespace ltm
