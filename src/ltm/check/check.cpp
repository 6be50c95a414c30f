#include "ltm/check/check.h"

#include <array>
#include <utility>
#include <vector>

#include "device/contract.h"
#include "ltm/check/judge.h"
#include "ltm/check/lookup.h"
#include "ltm/check/report.h"
#include "ltm/command/ending.h"
#include "ltm/command/settings.h"
#include "ltm/row/object_path.h"
#include "ltm/row/row_report.h"
#include "ltm/row/workbook_rows.h"

namespace ltm {
namespace {

constexpr std::string_view kResumeCommand = "ltm-provision-resume";

constexpr std::array<ExtraOption, 1> kCheckOptions = {kJsonLinesOption};

std::string ResumeCommand(const Settings& run, std::string_view program_path) {
  std::string program(kResumeCommand);
  if (size_t slash = program_path.rfind('/'); slash != std::string_view::npos) {
    program.insert(0, program_path.substr(0, slash + 1));
  }
  std::string command = ShellQuote(program);
  command += " -a " + ShellQuote(run.host) + " -u " + ShellQuote(run.user);
  // Never the password itself: the hint may be shown, logged or pasted. A
  // password the check took from the environment reaches the resume the
  // same way, and stays off its command line.
  if (!run.password.empty() && !PasswordFromEnvironment(run)) command += " -p \"$PASS\"";
  command += " -f " + ShellQuote(run.file) + " -s " + ShellQuote(run.sheet);
  return command;
}

}  // namespace

std::span<const ExtraOption> CheckOptions() { return kCheckOptions; }

base::Result<int> RunCheck(const Settings& run, const ExtraValues& options,
                           std::string_view program_path, device::DeviceClient& client) {
  CheckReport report(WantsJsonLines(options), ResumeCommand(run, program_path));

  // Every row is mapped first, so that the table's columns fit all names.
  base::Result<std::vector<WorkbookRow>> read = ReadWorkbookRows(run);
  if (!read.ok()) return read.error();
  const std::vector<WorkbookRow>& rows = *read;
  for (const WorkbookRow& row : rows) {
    report.Fit(row.row, row.record.Virtual_Name, row.record.Pool_Name);
  }

  report.Begin();
  // A run would fail at a name that an earlier row creates: such a row is
  // not asked about.
  std::vector<RowVerdict> verdicts(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    RowVerdict& verdict = verdicts[i];
    verdict.row = rows[i].row;
    verdict.virtual_name = rows[i].record.Virtual_Name;
    verdict.pool_name = rows[i].record.Pool_Name;
    if (rows[i].duplicate_of != 0) {
      verdict.kind = RowVerdict::Kind::kDuplicate;
      verdict.duplicate_of = rows[i].duplicate_of;
    }
  }
  const NamedObjects named = ObjectsNamedBy(rows);
  const bool read_listings = named.rows > kRowsAskedByName;
  base::Result<ExistingObjects> pools =
      ExistingObjects::Prepare(client, device::kPoolPath, kPoolLookupFailed, named.pools);
  if (!pools.ok()) return pools.error();
  base::Result<ExistingObjects> virtuals = ExistingObjects::Prepare(
      client, device::kVirtualPath, kVirtualLookupFailed, named.virtuals);
  if (!virtuals.ok()) return virtuals.error();

  // Rows are judged in batches and printed once their batch is judged; a
  // handful of rows one at a time, each as soon as it is looked up, as a run
  // meets them. A row the device need not judge is printed as soon as every
  // row above it is.
  const size_t batch_rows = read_listings ? kRowsPerTransaction : 1;
  Judge judge(client);
  CheckSummary summary;
  std::vector<size_t> batch;  // indexes of the rows the device judges
  size_t printed = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    RowVerdict& verdict = verdicts[i];
    if (verdict.kind != RowVerdict::Kind::kDuplicate) {
      const VirtualServer& vs = rows[i].record;
      base::Result<bool> pool = pools->Has(client, vs.Pool_Name);
      if (!pool.ok()) return pool.error();
      base::Result<bool> virtual_server = virtuals->Has(client, vs.Virtual_Name);
      if (!virtual_server.ok()) return virtual_server.error();
      if (*pool && *virtual_server) {
        verdict.kind = RowVerdict::Kind::kExists;
      } else if (*pool) {
        verdict.kind = RowVerdict::Kind::kPoolExists;
      } else if (*virtual_server) {
        verdict.kind = RowVerdict::Kind::kVirtualExists;
      } else {
        batch.push_back(i);
      }
    }
    if (!batch.empty()) {
      if (batch.size() < batch_rows && i + 1 < rows.size()) continue;
      std::vector<const WorkbookRow*> judged;
      judged.reserve(batch.size());
      for (size_t k : batch) judged.push_back(&rows[k]);
      base::Result<std::vector<Judgement>> judgements = judge.JudgeBatch(judged);
      if (!judgements.ok()) return judgements.error();
      for (size_t k = 0; k < batch.size(); ++k) {
        if ((*judgements)[k].ok) continue;
        verdicts[batch[k]].kind = RowVerdict::Kind::kRefused;
        verdicts[batch[k]].message = std::move((*judgements)[k].message);
      }
      batch.clear();
    }
    // Every row up to this one is judged now.
    for (; printed <= i; ++printed) {
      report.Row(verdicts[printed]);
      Count(verdicts[printed], summary);
    }
  }
  report.End(summary);
  return summary.stop_row == 0 ? 0 : kCheckWouldStop;
}

}  // namespace ltm
