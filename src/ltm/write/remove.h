#pragma once

#include "base/result.h"
#include "ltm/ltm.h"

namespace device {
class DeviceClient;
}

namespace ltm {

// Removes a row's virtual server (when `virtual_server`) and then its pool
// (when `pool`) in one transaction: DELETE of each through the transaction
// client, then the commit a run sends. Returns the first failure, as
// Provision does; nothing further is sent after it.
base::Status RemoveRow(const VirtualServer& vs, bool virtual_server, bool pool,
                       device::DeviceClient& client);

}  // namespace ltm
