#pragma once

#include "base/result.h"
#include "ltm/ltm.h"

namespace device {
class DeviceClient;
}

namespace ltm {

// Sends the four requests of one row in order (open a transaction, post the
// pool and the virtual server through the transaction client, commit) and
// returns the first failure; nothing further is sent after it. Prints
// nothing: Create does the reporting.
base::Status Provision(const VirtualServer& vs, device::DeviceClient& client);

}  // namespace ltm
