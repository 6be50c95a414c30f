/*
 * Compares workbook rows with the device and sorts each into one kind of finding. VerifyEachRow
 * reads the held objects once, then passes the finding of VerifyRow for each row from first_row on
 * to a callback. VerifyRows uses that callback to collect the findings, RunVerify to print and
 * count them as they come. The first failure ends the run and is returned.
 */
#include "ltm/verify/verify.h"

#include <array>
#include <functional>
#include <optional>
#include <utility>

#include "ltm/row/records.h"
#include "ltm/row/row_report.h"
#include "ltm/verify/device_object.h"

namespace ltm {
namespace {

constexpr std::array<ExtraOption, 1> kVerifyOptions = {kJsonLinesOption};

}  // namespace

// The span refers to a constant that lives as long as the program, so callers may keep it.
std::span<const ExtraOption> VerifyOptions() { return kVerifyOptions; }

base::Result<RowFinding> VerifyRow(const WorkbookRow& row, const HeldObjects& held,
                                   device::DeviceClient& client) {
  const VirtualServer& vs = row.record;
  RowFinding finding;
  finding.row = row.row;
  finding.virtual_name = vs.Virtual_Name;
  finding.pool_name = vs.Pool_Name;
  // Zero means no earlier row has the name. A duplicate returns before any look-up, so its
  // existence flags stay false without saying anything about the device.
  if (row.duplicate_of != 0) {
    finding.kind = RowFinding::Kind::kDuplicate;
    finding.duplicate_of = row.duplicate_of;
    return finding;
  }

  base::Result<std::optional<base::JsonValue>> virtual_server =
      held.VirtualServer(client, vs.Virtual_Name);
  if (!virtual_server.ok()) return virtual_server.error();
  base::Result<std::optional<base::JsonValue>> pool = held.Pool(client, vs.Pool_Name);
  if (!pool.ok()) return pool.error();

  Comparison comparison;
  // Only an object that exists is compared, so a missing one adds no differences and shows in the
  // existence flags alone. Both comparisons fill the same Comparison.
  if (virtual_server->has_value()) {
    CompareVirtualServer(**virtual_server, MakeVirtualServerRecord(vs), comparison);
  }
  if (pool->has_value()) ComparePool(**pool, MakePoolRecord(vs), comparison);
  finding.virtual_exists = virtual_server->has_value();
  finding.pool_exists = pool->has_value();
  finding.differences = std::move(comparison.differences);
  finding.other_profiles = std::move(comparison.other_profiles);
  finding.members_to_add = std::move(comparison.members_to_add);
  finding.members_to_remove = std::move(comparison.members_to_remove);
  // Differences outrank a missing object: a virtual server that differs and has no pool gives
  // kDiffers, not kPoolMissing, and the existence flags keep the rest. Other profiles have no say
  // in the kind, so a row with nothing else to tell stays in place.
  if (!finding.differences.empty()) {
    finding.kind = RowFinding::Kind::kDiffers;
  } else if (finding.virtual_exists && finding.pool_exists) {
    finding.kind = RowFinding::Kind::kInPlace;
  } else if (finding.virtual_exists) {
    finding.kind = RowFinding::Kind::kPoolMissing;
  } else if (finding.pool_exists) {
    finding.kind = RowFinding::Kind::kVirtualMissing;
  } else {
    finding.kind = RowFinding::Kind::kMissing;
  }
  return finding;
}

base::Status VerifyEachRow(std::span<const WorkbookRow> rows, size_t first_row,
                          device::DeviceClient& client, HeldObjects::Absence absence,
                          const std::function<void(RowFinding finding)>& handle) {
  base::Result<HeldObjects> held =
      HeldObjects::Read(client, ObjectsNamedBy(rows, first_row), absence);
  // A failed read returns before handle is called for any row; a failure further down comes after
  // the earlier rows were handled.
  if (!held.ok()) return held.error();
  for (const WorkbookRow& row : rows) {
    if (row.row < first_row) continue;  // the rows above only carry values over
    base::Result<RowFinding> finding = VerifyRow(row, *held, client);
    if (!finding.ok()) return finding.error();
    handle(std::move(finding).value());
  }
  return base::Status::Ok();
}

// Gives one finding for each row from first_row on, in the order of `rows`; RunUndo pairs findings
// with records by index and relies on this. On failure the findings gathered so far are dropped.
base::Result<std::vector<RowFinding>> VerifyRows(std::span<const WorkbookRow> rows,
                                                 size_t first_row, device::DeviceClient& client,
                                                 HeldObjects::Absence absence) {
  std::vector<RowFinding> findings;
  base::Status verified =
      VerifyEachRow(rows, first_row, client, absence,
                    [&](RowFinding finding) { findings.push_back(std::move(finding)); });
  if (!verified.ok()) return verified.error();
  return findings;
}

base::Result<int> RunVerify(const Settings& run, const ExtraValues& options,
                            device::DeviceClient& client) {
  VerifyReport report(WantsJsonLines(options));

  // Every row is read first, so that the table's columns fit all names.
  base::Result<std::vector<WorkbookRow>> rows = ReadWorkbookRows(run);
  if (!rows.ok()) return rows.error();
  for (const WorkbookRow& row : *rows) {
    report.Fit(row.row, row.record.Virtual_Name, row.record.Pool_Name);
  }

  report.Begin();
  VerifySummary summary;
  // Each row is printed as soon as it is compared; a row is called missing
  // only on the device's answer about its own objects.
  base::Status verified = VerifyEachRow(*rows, 0, client, HeldObjects::Absence::kConfirmed,
                                        [&](RowFinding finding) {
    report.Row(finding);
    Count(finding, summary);
  });
  // The rows printed before the failure stay on the output, but no summary follows them.
  if (!verified.ok()) return verified.error();
  report.End(summary);
  // One row that is not in place, a duplicate included, is enough for 1. A workbook without data
  // rows compares 0 with 0 and gives 0.
  return summary.in_place == summary.rows ? 0 : 1;
}

}  // namespace ltm
