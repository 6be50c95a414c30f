#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "device/transport.h"
#include "ltm/command/settings.h"

// The plan companion: the requests a run would send, made by the same code
// that provisions, against a stand-in device that answers without a network.
namespace ltm {

// A transport that records every request and answers like a device that
// accepts everything: the opening of a transaction gets a transaction with
// id kPlanTransactionId, every other request an empty 200 reply.
class PlanTransport : public device::Transport {
 public:
  static constexpr std::int64_t kPlanTransactionId = 1;

  base::Result<device::Reply> Exchange(const device::TransportRequest& request) override;

  // Takes the requests recorded since the last call.
  std::vector<device::TransportRequest> TakeRequests();

 private:
  std::vector<device::TransportRequest> requests_;
};

// Formats the requests of one data row as a block: "# row N", then per
// request its method and path, the coordination header when present, and
// the body as sent; the transaction id is shown as {transId}.
std::string FormatPlanBlock(size_t row_number,
                            const std::vector<device::TransportRequest>& requests);

// The plan companion's whole run over the workbook of `run`; returns the
// first failure, as Exec does.
base::Status RunPlan(const Settings& run);

}  // namespace ltm
