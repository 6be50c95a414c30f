#include "ltm/apply/apply.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "ltm/apply/report.h"
#include "ltm/check/judge.h"
#include "ltm/ltm.h"
#include "ltm/row/row_report.h"
#include "ltm/row/workbook_rows.h"
#include "ltm/write/create.h"
#include "ltm/verify/verify.h"

namespace ltm {
namespace {

constexpr std::string_view kCheckOption = "check";

constexpr std::array<ExtraOption, 2> kApplyOptions = {{
    {kCheckOption, true, "",
     "change nothing: show what apply would do, the device judging the rows to create in "
     "validate-only transactions that are deleted.",
     false, nullptr},
    kJsonLinesOption,
}};

// Why nothing is sent: the rows that are neither in place nor missing, as
// `summary` counts them.
base::Error Blocked(const ApplySummary& summary, bool check) {
  const VerifySummary& found = summary.found;
  const size_t count = found.pool_missing + found.virtual_missing + found.differ + found.duplicates;
  const std::string first = std::to_string(summary.stop_row);
  std::string text = check ? "apply would create nothing: " : "nothing was created: ";
  text += count == 1 ? "row " + first + " is not as the workbook says"
                     : std::to_string(count) +
                           " rows are not as the workbook says, the first is row " + first;
  return base::Error(std::move(text));
}

// The device judges the missing rows as the check does, in worksheet order
// and in batches of at most a transaction's rows.
base::Status JudgeMissing(std::vector<AppliedRow>& applied, device::DeviceClient& client) {
  std::vector<AppliedRow*> missing;
  for (AppliedRow& row : applied) {
    if (row.finding.kind == RowFinding::Kind::kMissing) missing.push_back(&row);
  }
  Judge judge(client);
  for (size_t start = 0; start < missing.size(); start += kRowsPerTransaction) {
    const size_t end = std::min(missing.size(), start + kRowsPerTransaction);
    std::vector<const WorkbookRow*> batch;
    batch.reserve(end - start);
    for (size_t i = start; i < end; ++i) batch.push_back(missing[i]->row);
    base::Result<std::vector<Judgement>> judgements = judge.JudgeBatch(batch);
    if (!judgements.ok()) return judgements.error();
    for (size_t i = start; i < end; ++i) {
      Judgement& judgement = (*judgements)[i - start];
      missing[i]->kind =
          judgement.ok ? AppliedRow::Kind::kWouldBeCreated : AppliedRow::Kind::kRefused;
      missing[i]->message = std::move(judgement.message);
    }
  }
  return base::Status::Ok();
}

// Creates the missing rows in worksheet order, as a run does; the first
// failure stops it, and the rows after it are not created.
base::Status CreateMissing(std::vector<AppliedRow>& applied, bool json,
                           device::DeviceClient& client) {
  for (size_t i = 0; i < applied.size(); ++i) {
    AppliedRow& row = applied[i];
    if (row.finding.kind != RowFinding::Kind::kMissing) continue;
    const VirtualServer& vs = row.row->record;
    // JSON Lines hold no success line; the requests are the same.
    base::Status created = json ? Provision(vs, client) : vs.Create(client);
    if (created.ok()) {
      row.kind = AppliedRow::Kind::kCreated;
      continue;
    }
    row.kind = AppliedRow::Kind::kFailed;
    row.message = created.error().message();
    for (size_t k = i + 1; k < applied.size(); ++k) {
      if (applied[k].finding.kind == RowFinding::Kind::kMissing) {
        applied[k].kind = AppliedRow::Kind::kNotCreated;
      }
    }
    return created;
  }
  return base::Status::Ok();
}

}  // namespace

std::span<const ExtraOption> ApplyOptions() { return kApplyOptions; }

base::Result<int> RunApply(const Settings& run, const ExtraValues& options,
                           device::DeviceClient& client) {
  const bool check = SwitchIsOn(options, kCheckOption);
  const bool json = WantsJsonLines(options);
  base::Result<std::vector<WorkbookRow>> rows = ReadWorkbookRows(run);
  if (!rows.ok()) return rows.error();
  // An object a whole listing lacks is believed absent: should the device
  // hold it after all, it refuses to create it, and the row's transaction
  // makes nothing.
  base::Result<std::vector<RowFinding>> findings =
      VerifyRows(*rows, 0, client, HeldObjects::Absence::kBelieved);
  if (!findings.ok()) return findings.error();

  std::vector<AppliedRow> applied(rows->size());
  bool blocked = false;
  for (size_t i = 0; i < applied.size(); ++i) {
    applied[i].row = &(*rows)[i];
    applied[i].finding = std::move((*findings)[i]);
    const RowFinding::Kind kind = applied[i].finding.kind;
    blocked = blocked || (kind != RowFinding::Kind::kInPlace && kind != RowFinding::Kind::kMissing);
  }

  base::Status done = base::Status::Ok();
  if (!blocked) {
    if (check) {
      base::Status judged = JudgeMissing(applied, client);
      if (!judged.ok()) return judged.error();
    } else {
      done = CreateMissing(applied, json, client);
    }
  }

  ApplyReport report(json, check);
  for (const AppliedRow& row : applied) {
    report.Fit(row.finding.row, row.finding.virtual_name, row.finding.pool_name);
  }
  report.Begin();
  ApplySummary summary;
  for (const AppliedRow& row : applied) {
    report.Row(row);
    Count(row, summary);
  }
  report.End(summary);
  if (blocked) return Blocked(summary, check);
  if (!done.ok()) return done.error();
  return summary.refused == 0 ? 0 : 1;
}

}  // namespace ltm
