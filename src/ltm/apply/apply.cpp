#include "ltm/apply/apply.h"

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/log.h"
#include "ltm/apply/converge.h"
#include "ltm/apply/report.h"
#include "ltm/check/judge.h"
#include "ltm/ltm.h"
#include "ltm/row/row_report.h"
#include "ltm/row/workbook_rows.h"
#include "ltm/verify/verify.h"
#include "ltm/write/change.h"
#include "ltm/write/create.h"

namespace ltm {
namespace {

constexpr std::string_view kCheckOption = "check";

constexpr std::array<ExtraOption, 2> kApplyOptions = {{
    {kCheckOption, true, "",
     "change nothing: show what apply would do, the device judging the rows to create or change "
     "in validate-only transactions that are deleted.",
     false, nullptr},
    kJsonLinesOption,
}};

// A row and what apply does with it.
struct Step {
  AppliedRow* applied;
  const RowPlan* plan;
};

// Why nothing is sent: the first row that cannot be brought to the workbook.
base::Error Blocked(const AppliedRow& first, bool check) {
  std::string text = check ? "apply would change nothing: " : "nothing was changed: ";
  text += "row " + std::to_string(first.finding.row) + " " + first.message;
  return base::Error(std::move(text));
}

// Has the device judge the rows to create or change, in worksheet order and
// in batches of at most a transaction's rows, each as the check judges a
// creation: with the earlier rows it accepts in front of it.
base::Status JudgeWrites(const std::vector<Step>& steps, device::DeviceClient& client) {
  std::map<size_t, const RowPlan*> plans;  // by worksheet row
  for (const Step& step : steps) plans.emplace(step.applied->finding.row, step.plan);
  Judge judge(client, [&](const WorkbookRow& row, device::DeviceClient& transaction) {
    const RowPlan& plan = *plans.at(row.row);
    if (plan.kind == RowPlan::Kind::kCreate) return QueueCreation(row, transaction);
    return QueueChange(row.record, plan.change, transaction);
  });
  for (size_t start = 0; start < steps.size(); start += kRowsPerTransaction) {
    const size_t end = std::min(steps.size(), start + kRowsPerTransaction);
    std::vector<const WorkbookRow*> batch;
    batch.reserve(end - start);
    for (size_t i = start; i < end; ++i) batch.push_back(steps[i].applied->row);
    base::Result<std::vector<Judgement>> judgements = judge.JudgeBatch(batch);
    if (!judgements.ok()) return judgements.error();
    for (size_t i = start; i < end; ++i) {
      Judgement& judgement = (*judgements)[i - start];
      AppliedRow& applied = *steps[i].applied;
      if (!judgement.ok) {
        applied.kind = AppliedRow::Kind::kRefused;
        applied.message = std::move(judgement.message);
      } else {
        applied.kind =
            applied.creates ? AppliedRow::Kind::kWouldBeCreated : AppliedRow::Kind::kWouldBeModified;
      }
    }
  }
  return base::Status::Ok();
}

// Creates or changes the rows in worksheet order, each in a transaction of
// its own, as a run creates them; the first failure stops it, and the rows
// after it are not written.
base::Status WriteRows(const std::vector<Step>& steps, bool json, device::DeviceClient& client) {
  for (size_t i = 0; i < steps.size(); ++i) {
    AppliedRow& applied = *steps[i].applied;
    const VirtualServer& vs = applied.row->record;
    base::Status written = base::Status::Ok();
    if (applied.creates) {
      // JSON Lines hold no success line; the requests are the same.
      written = json ? Provision(vs, client) : vs.Create(client);
    } else {
      written = ChangeRow(vs, steps[i].plan->change, client);
      if (written.ok() && !json) {
        // A closed standard output does not stop the apply: the row is committed.
        base::PrintLine("virtualserver name " + vs.Virtual_Name + " modify success.");
      }
    }
    if (written.ok()) {
      applied.kind = applied.creates ? AppliedRow::Kind::kCreated : AppliedRow::Kind::kModified;
      continue;
    }
    applied.kind = AppliedRow::Kind::kFailed;
    applied.message = written.error().message();
    for (size_t k = i + 1; k < steps.size(); ++k) {
      steps[k].applied->kind =
          steps[k].applied->creates ? AppliedRow::Kind::kNotCreated : AppliedRow::Kind::kNotModified;
    }
    return written;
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
  std::vector<RowPlan> plans(rows->size());
  std::vector<Step> steps;  // the rows to write, in worksheet order
  const AppliedRow* blocking = nullptr;
  for (size_t i = 0; i < applied.size(); ++i) {
    applied[i].row = &(*rows)[i];
    applied[i].finding = std::move((*findings)[i]);
    plans[i] = PlanRow(*applied[i].row, applied[i].finding);
    switch (plans[i].kind) {
      case RowPlan::Kind::kNothing:
        break;
      case RowPlan::Kind::kBlocked:
        applied[i].blocks = true;
        applied[i].message = plans[i].why;
        if (blocking == nullptr) blocking = &applied[i];
        break;
      case RowPlan::Kind::kCreate:
      case RowPlan::Kind::kChange:
        applied[i].creates = plans[i].kind == RowPlan::Kind::kCreate;
        steps.push_back({&applied[i], &plans[i]});
        break;
    }
  }

  // A row that cannot be brought to the workbook stops everything before
  // anything is sent: the rows are shown as the verify found them.
  base::Status done = base::Status::Ok();
  if (blocking == nullptr) {
    if (check) {
      base::Status judged = JudgeWrites(steps, client);
      if (!judged.ok()) return judged.error();
    } else {
      done = WriteRows(steps, json, client);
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
  if (blocking != nullptr) return Blocked(*blocking, check);
  if (!done.ok()) return done.error();
  return summary.refused == 0 ? 0 : 1;
}

}  // namespace ltm
