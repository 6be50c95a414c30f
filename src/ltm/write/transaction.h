#pragma once

#include <functional>

#include "base/result.h"
#include "ltm/row/workbook_rows.h"

namespace device {
class DeviceClient;
}

// Every request that changes a row goes through a transaction of the row's
// own, opened and committed as a run's: the row's objects change together
// or not at all.
namespace ltm {

// A row's requests, sent through `transaction`, a transaction client,
// between the opening and the commit; returns the first failure.
using QueuedRequests = std::function<base::Status(device::DeviceClient& transaction)>;

// The write of one data row as its requests through a transaction client:
// a creation (QueueCreation) or a change in place. The check's judge has
// the device validate such writes; a companion commits them.
using RowWrite =
    std::function<base::Status(const WorkbookRow& row, device::DeviceClient& transaction)>;

// Opens a transaction on `client`, sends `queue`'s requests through its
// transaction client and commits it; returns the first failure, after
// which nothing further is sent (the transaction is left as it is).
base::Status InTransaction(device::DeviceClient& client, const QueuedRequests& queue);

}  // namespace ltm
