#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "ltm/save/sync_status.h"

namespace device {
class DeviceClient;
}

// What the save companion's check reads instead of saving and syncing:
// whether a config-sync to a device group could run (the device knows the
// group, and the group holds this device), and the group's sync status.
// Nothing here changes the device.
namespace ltm {

// The phrase in front of a group check's failure, for `group`:
// "cannot config-sync to device group GROUP: ".
std::string GroupCheckFailed(std::string_view group);

// Reads the device group `group`, which of the device's devices is this one
// ("selfDevice"), and the group's devices, and returns this device's name.
// Fails with GroupCheckFailed and "the device has no such group", "the group
// does not hold this device (NAME)", "the device names none of its devices
// as itself", or a look-up's error.
base::Result<std::string> CheckSyncGroup(device::DeviceClient& client, std::string_view group);

// GETs /mgmt/tm/cm/sync-status and reads it (DecodeSyncStatus). Fails with
// the exchange's or the decoder's error.
base::Result<SyncStatus> ReadSyncStatus(device::DeviceClient& client);

}  // namespace ltm
