#include "ltm/verify/verify.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "device/client.h"
#include "device/contract.h"
#include "device/json_decode.h"
#include "ltm/row/object_path.h"
#include "ltm/row/records.h"
#include "ltm/row/row_report.h"
#include "ltm/verify/device_object.h"

namespace ltm {
namespace {

constexpr std::string_view kBodyCut = "the reply's body is larger than 16 MiB";
constexpr std::string_view kNoObject = "the reply is no JSON object";

// Without it a device names the subcollections (profiles, members) only by
// a link, and nothing about them could be proven.
constexpr std::string_view kExpandQuery = "?expandSubcollections=true";

constexpr std::array<ExtraOption, 1> kVerifyOptions = {kJsonLinesOption};

// The object named `name` in the collection as the device shows it, or
// nothing when the device has none (see GetObject).
base::Result<std::optional<device::JsonValue>> Fetch(device::DeviceClient& client,
                                                     std::string_view collection_path,
                                                     std::string_view name,
                                                     std::string_view failure_prefix) {
  base::Result<std::optional<device::Reply>> reply = GetObject(
      client, collection_path, name, kExpandQuery, device::ReplyBody::kRead, failure_prefix);
  if (!reply.ok()) return reply.error();
  if (!reply->has_value()) return std::optional<device::JsonValue>();
  const base::Result<std::string_view> body = (*reply)->ReadBody();
  if (!body.ok()) return base::WithContext(failure_prefix, body.error());
  if ((*reply)->body_cut) return base::Error(std::string(failure_prefix) + std::string(kBodyCut));
  base::Result<device::JsonValue> object = device::DecodeJsonDocument(*body);
  if (!object.ok()) return base::WithContext(failure_prefix, object.error());
  if (!object->IsObject()) return base::Error(std::string(failure_prefix) + std::string(kNoObject));
  return std::optional<device::JsonValue>(std::move(object).value());
}

}  // namespace

std::span<const ExtraOption> VerifyOptions() { return kVerifyOptions; }

base::Result<RowFinding> VerifyRow(const WorkbookRow& row, device::DeviceClient& client) {
  const VirtualServer& vs = row.record;
  RowFinding finding;
  finding.row = row.row;
  finding.virtual_name = vs.Virtual_Name;
  finding.pool_name = vs.Pool_Name;
  if (row.duplicate_of != 0) {
    finding.kind = RowFinding::Kind::kDuplicate;
    finding.duplicate_of = row.duplicate_of;
    return finding;
  }

  base::Result<std::optional<device::JsonValue>> virtual_server =
      Fetch(client, device::kVirtualPath, vs.Virtual_Name, kVirtualLookupFailed);
  if (!virtual_server.ok()) return virtual_server.error();
  base::Result<std::optional<device::JsonValue>> pool =
      Fetch(client, device::kPoolPath, vs.Pool_Name, kPoolLookupFailed);
  if (!pool.ok()) return pool.error();

  Comparison comparison;
  if (virtual_server->has_value()) {
    CompareVirtualServer(**virtual_server, MakeVirtualServerRecord(vs), comparison);
  }
  if (pool->has_value()) ComparePool(**pool, MakePoolRecord(vs), comparison);
  finding.virtual_exists = virtual_server->has_value();
  finding.pool_exists = pool->has_value();
  finding.differences = std::move(comparison.differences);
  finding.other_profiles = std::move(comparison.other_profiles);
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

base::Result<int> RunVerify(const ExtraValues& options, device::DeviceClient& client) {
  VerifyReport report(WantsJsonLines(options));

  // Every row is read first, so that the table's columns fit all names.
  base::Result<std::vector<WorkbookRow>> rows = ReadWorkbookRows();
  if (!rows.ok()) return rows.error();
  for (const WorkbookRow& row : *rows) {
    report.Fit(row.row, row.record.Virtual_Name, row.record.Pool_Name);
  }

  report.Begin();
  VerifySummary summary;
  for (const WorkbookRow& row : *rows) {
    base::Result<RowFinding> finding = VerifyRow(row, client);
    if (!finding.ok()) return finding.error();
    report.Row(*finding);
    Count(*finding, summary);
  }
  report.End(summary);
  return summary.in_place == summary.rows ? 0 : 1;
}

}  // namespace ltm
