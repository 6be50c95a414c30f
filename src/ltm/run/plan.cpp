/*
 * Runs the provisioning code against a transport that keeps each request in memory and answers it
 * at once, then prints what was kept. RunPlan hands each data row to Provision, whose requests
 * pile up in the transport until the row's block is formatted. TakeRequests empties that list, so
 * the next block starts with its own row. A row that fails returns its status before the list is
 * taken and prints no block.
 */
#include "ltm/run/plan.h"

#include <string_view>

#include "base/log.h"
#include "device/client.h"
#include "device/contract.h"
#include "ltm/command/settings.h"
#include "ltm/row/data_rows.h"
#include "ltm/write/create.h"

namespace ltm {
namespace {

constexpr std::string_view kTransIdPlaceholder = "{transId}";

// The path of an absolute address: from the first "/" after "scheme://host".
std::string_view PathOf(std::string_view address) {
  size_t scheme = address.find("://");
  size_t start = scheme == std::string_view::npos ? 0 : scheme + 3;
  size_t slash = address.find('/', start);
  return slash == std::string_view::npos ? std::string_view("/") : address.substr(slash);
}

std::string ShowTransactionId(std::string_view text) {
  std::string id = std::to_string(PlanTransport::kPlanTransactionId);
  std::string shown(text);
  // Only a whole match is replaced, so a "1" inside some other path or value is shown as it was
  // sent.
  if (shown == id) return std::string(kTransIdPlaceholder);
  std::string commit_path = std::string(device::kTransactionCommitPrefix) + id;
  if (shown == commit_path)
    return std::string(device::kTransactionCommitPrefix) + std::string(kTransIdPlaceholder);
  return shown;
}

}  // namespace

base::Result<device::Reply> PlanTransport::Exchange(const device::TransportRequest& request) {
  requests_.push_back(request);
  device::Reply reply;
  reply.status = 200;
  reply.status_text = "200 OK";
  reply.headers.push_back({"Content-Type", "application/json; charset=UTF-8"});
  if (request.method == device::kMethodPost &&
      PathOf(request.address) == device::kTransactionPath) {
    reply.body = "{\"transId\":" + std::to_string(kPlanTransactionId) + ",\"state\":\"STARTED\"}";
  } else {
    reply.body = "{}";
  }
  return reply;
}

std::vector<device::TransportRequest> PlanTransport::TakeRequests() {
  std::vector<device::TransportRequest> taken;
  taken.swap(requests_);
  return taken;
}

std::string FormatPlanBlock(size_t row_number,
                            const std::vector<device::TransportRequest>& requests) {
  std::string block = "# row " + std::to_string(row_number) + "\n";
  for (const device::TransportRequest& request : requests) {
    block += request.method + " " + ShowTransactionId(PathOf(request.address)) + "\n";
    if (auto id = device::FindHeader(request.headers, device::kHeaderCoordinationId)) {
      block += std::string(device::kHeaderCoordinationId) + ": " + ShowTransactionId(*id) + "\n";
    }
    // A request without a body still ends with an empty line, which parts it from the next.
    if (request.body) block += *request.body;
    block += "\n";
  }
  return block;
}

base::Status RunPlan(const Settings& run) {
  auto transport = std::make_shared<PlanTransport>();
  // -a, -u and -p are ignored: the stand-in device lives in this process.
  device::DeviceClient client("device", "", "", transport);
  // One record serves all rows, so values carry over from row to row.
  VirtualServer record;
  return WalkDataRows(run, record, [&](size_t row_number) {
    base::Status planned = Provision(record, client);
    if (!planned.ok()) return planned;
    base::WriteStdout(FormatPlanBlock(row_number, transport->TakeRequests()));
    return base::Status::Ok();
  });
}

}  // namespace ltm
