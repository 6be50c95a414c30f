#pragma once

#include "base/result.h"
#include "ltm/ltm.h"
#include "ltm/row/workbook_rows.h"

namespace device {
class DeviceClient;
}

namespace ltm {

// Posts the row's pool and then its virtual server through `transaction`, a
// transaction client, and returns the first failure; the virtual server is
// not sent after a failed pool. The bodies are those of a run.
base::Status PostRow(const VirtualServer& vs, device::DeviceClient& transaction);

// PostRow of the row's record: a creation as a RowWrite.
base::Status QueueCreation(const WorkbookRow& row, device::DeviceClient& transaction);

// Sends the four requests of one row in order (open a transaction, post the
// pool and the virtual server through the transaction client, commit) and
// returns the first failure; nothing further is sent after it. Prints
// nothing: Create does the reporting.
base::Status Provision(const VirtualServer& vs, device::DeviceClient& client);

}  // namespace ltm
