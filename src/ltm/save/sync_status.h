#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

// A device group's sync status as the device reports it at
// /mgmt/tm/cm/sync-status, and what it means for a config-sync that was
// started to the group.
namespace ltm {

struct SyncStatus {
  // "In Sync", "Changes Pending", "Syncing", "Disconnected", ...
  std::string status;
  // The details lines in the device's order ("Recommended action: ...").
  std::vector<std::string> details;
};

// Reads a sync-status reply: its stats entry's "status" description and the
// "details" descriptions of its details entry, if any. Fails with the
// decoder's cause, or with "the reply holds no sync status".
base::Result<SyncStatus> DecodeSyncStatus(std::string_view body);

enum class SyncProgress {
  kInSync,   // the group is in sync: the config-sync is done
  kWaiting,  // still on its way (or not yet seen by the device)
  kFailed,   // it will not get there without someone's action
};

// What `status`, read while a config-sync to the group runs, says of it.
// "Changes Pending" and "Syncing" are read for a moment after the sync
// starts, so they mean waiting, whatever their details recommend;
// "Disconnected", "Sync Failure" and any other status whose details carry a
// recommended action mean failure.
SyncProgress JudgeSyncStatus(const SyncStatus& status);

// The status and its details for a message: "Sync Failure: DETAIL; DETAIL",
// or the status alone when it has no details.
std::string DescribeSyncStatus(const SyncStatus& status);

}  // namespace ltm
