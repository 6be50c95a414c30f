#pragma once

#include "device/client.h"

namespace ltm {

// The run's device client, built from the settings host, user and password.
// Contacts nothing and cannot fail.
device::DeviceClient NewF5Client();

}  // namespace ltm
