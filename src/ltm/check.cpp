#include "ltm/check.h"

#include <algorithm>
#include <array>
#include <map>
#include <utility>
#include <vector>

#include "device/client.h"
#include "device/contract.h"
#include "device/device_error.h"
#include "device/transaction.h"
#include "device/url.h"
#include "ltm/check_report.h"
#include "ltm/create.h"
#include "ltm/ending.h"
#include "ltm/object_path.h"
#include "ltm/run.h"
#include "ltm/settings.h"

namespace ltm {
namespace {

constexpr std::string_view kJsonOption = "json";
constexpr std::string_view kResumeCommand = "ltm-provision-resume";

constexpr std::string_view kPoolLookupFailed = "cannot look up pool: ";
constexpr std::string_view kVirtualLookupFailed = "cannot look up virtual server: ";
constexpr std::string_view kNoValidateOnly =
    "the device offers no validate-only transactions (its transaction has no \"validateOnly\" "
    "member): ";

constexpr std::array<ExtraOption, 1> kCheckOptions = {{
    {kJsonOption, true, "",
     "write one JSON object per row and a summary object (JSON Lines) instead of the table.", false,
     nullptr},
}};

// One data row as the check judges it: its worksheet row and the record as
// the tool fills it for that row.
struct DataRow {
  size_t row;
  VirtualServer record;
};

// Whether the object at `path` exists: 200 yes, 404 no, anything else is a
// failure of the check.
base::Result<bool> Exists(device::DeviceClient& client, std::string_view collection_path,
                          std::string_view name, std::string_view failure_prefix) {
  // An empty name names no object; the validation judges it.
  if (name.empty()) return false;
  base::Result<device::Reply> reply =
      client.Send(device::kMethodGet, ItemPath(collection_path, name), device::Body::None(),
                  device::ReplyBody::kUnread);  // only the status counts
  if (reply.ok()) return true;
  if (device::ReplyStatusOf(reply.error()) == 404) return false;
  return base::WithContext(failure_prefix, reply.error());
}

// Validates the row's two objects in a transaction of its own that is
// deleted afterwards; fills `verdict` with ok or refused. `first` says
// whether any row was validated before, for the text of a device without
// validate-only transactions.
base::Status Validate(const DataRow& data, device::DeviceClient& client, bool first,
                      RowVerdict& verdict) {
  device::TransactionRecord opened;
  base::Result<device::DeviceClient> transaction = device::BeginTransaction(client, &opened);
  if (!transaction.ok()) return transaction.error();
  if (!opened.validate_only.has_value()) {
    // Such a device would commit a validation request: stop before any
    // command is sent, and leave no transaction behind.
    (void)device::DeleteTransaction(*transaction);
    std::string text(kNoValidateOnly);
    text += first ? "nothing was validated"
                  : "rows from row " + std::to_string(data.row) + " on were not validated";
    return EndingError(std::move(text), {Ending::Report::kLogLine, kCheckNoValidateOnly});
  }
  base::Status judged = PostRow(data.record, *transaction);
  if (judged.ok()) judged = device::ValidateTransaction(*transaction);
  if (!judged.ok()) {
    // Only the device's judgement is a refusal; any other failure ends the
    // check.
    const device::DeviceError* refusal = device::DeviceErrorOf(judged.error());
    if (refusal == nullptr) {
      (void)device::DeleteTransaction(*transaction);
      return judged;
    }
    verdict.kind = RowVerdict::Kind::kRefused;
    verdict.message = refusal->message;
  }
  return device::DeleteTransaction(*transaction);
}

// Looks the row's pool and virtual server up and, when neither exists, has
// the device validate the row; fills `verdict`. `validated` tells whether a
// row was validated before, and is set once one is.
base::Status AskDevice(const DataRow& data, device::DeviceClient& client, bool& validated,
                       RowVerdict& verdict) {
  const VirtualServer& vs = data.record;
  base::Result<bool> pool = Exists(client, device::kPoolPath, vs.Pool_Name, kPoolLookupFailed);
  if (!pool.ok()) return pool.error();
  base::Result<bool> virtual_server =
      Exists(client, device::kVirtualPath, vs.Virtual_Name, kVirtualLookupFailed);
  if (!virtual_server.ok()) return virtual_server.error();
  if (*pool && *virtual_server) {
    verdict.kind = RowVerdict::Kind::kExists;
  } else if (*pool) {
    verdict.kind = RowVerdict::Kind::kPoolExists;
  } else if (*virtual_server) {
    verdict.kind = RowVerdict::Kind::kVirtualExists;
  } else {
    base::Status judged = Validate(data, client, !validated, verdict);
    if (!judged.ok()) return judged;
    validated = true;
  }
  return base::Status::Ok();
}

std::string ResumeCommand(std::string_view program_path) {
  std::string program(kResumeCommand);
  if (size_t slash = program_path.rfind('/'); slash != std::string_view::npos) {
    program.insert(0, program_path.substr(0, slash + 1));
  }
  const Settings& run = settings();
  std::string command = ShellQuote(program);
  command += " -a " + ShellQuote(run.host) + " -u " + ShellQuote(run.user);
  // Never the password itself: the hint may be shown, logged or pasted.
  if (!run.password.empty()) command += " -p \"$PASS\"";
  command += " -f " + ShellQuote(run.file) + " -s " + ShellQuote(run.sheet);
  return command;
}

}  // namespace

std::span<const ExtraOption> CheckOptions() { return kCheckOptions; }

base::Result<int> RunCheck(const ExtraValues& options, std::string_view program_path,
                           device::DeviceClient& client) {
  auto json = options.find(kJsonOption);
  CheckReport report(json != options.end() && json->second == "true", ResumeCommand(program_path));

  // Every row is mapped first, so that the table's columns fit all names.
  std::vector<DataRow> rows;
  VirtualServer record;
  base::Status walked = WalkDataRows(record, [&](size_t row_number) {
    rows.push_back({row_number, record});
    report.Fit(row_number, record.Virtual_Name, record.Pool_Name);
    return base::Status::Ok();
  });
  if (!walked.ok()) return walked.error();

  report.Begin();
  std::map<std::string, size_t, std::less<>> first_virtual;  // full path -> row
  std::map<std::string, size_t, std::less<>> first_pool;
  CheckSummary summary;
  bool validated = false;
  for (const DataRow& data : rows) {
    const VirtualServer& vs = data.record;
    RowVerdict verdict;
    verdict.row = data.row;
    verdict.virtual_name = vs.Virtual_Name;
    verdict.pool_name = vs.Pool_Name;

    // A run would fail at a name that an earlier row creates.
    for (auto [seen, name] :
         {std::pair{&first_virtual, &vs.Virtual_Name}, std::pair{&first_pool, &vs.Pool_Name}}) {
      if (name->empty()) continue;
      auto [earlier, added] = seen->try_emplace(FullPath(*name), data.row);
      if (added) continue;
      if (verdict.kind != RowVerdict::Kind::kDuplicate || earlier->second < verdict.duplicate_of) {
        verdict.kind = RowVerdict::Kind::kDuplicate;
        verdict.duplicate_of = earlier->second;
      }
    }

    if (verdict.kind != RowVerdict::Kind::kDuplicate) {
      base::Status judged = AskDevice(data, client, validated, verdict);
      if (!judged.ok()) return judged.error();
    }
    report.Row(verdict);
    Count(verdict, summary);
  }
  report.End(summary);
  return summary.stop_row == 0 ? 0 : kCheckWouldStop;
}

}  // namespace ltm
