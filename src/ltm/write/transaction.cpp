/*
 * Runs a caller's requests between the opening and the commit of a device transaction, reaching
 * the commit only when they all succeeded.
 */
#include "ltm/write/transaction.h"

#include "device/client.h"
#include "device/transaction.h"

namespace ltm {

base::Status InTransaction(device::DeviceClient& client, const QueuedRequests& queue) {
  base::Result<device::DeviceClient> transaction = device::BeginTransaction(client);
  if (!transaction.ok()) return transaction.error();
  base::Status queued = queue(*transaction);
  if (!queued.ok()) return queued;
  return device::CommitTransaction(*transaction);
}

}  // namespace ltm
