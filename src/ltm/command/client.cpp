/*
 * Builds the device client from the global settings as they stand, so parse the command line
 * first.
 */
#include "ltm/command/client.h"

#include "ltm/command/settings.h"

namespace ltm {

device::DeviceClient NewF5Client() {
  const Settings& run = settings();
  return device::NewF5Client(run.host, run.user, run.password);
}

}  // namespace ltm
