/*
 * Deletes a row's virtual server, its pool or both in one transaction, finding each by its name in
 * the row.
 */
#include "ltm/write/remove.h"

#include "device/client.h"
#include "device/contract.h"
#include "device/object_names.h"
#include "ltm/write/transaction.h"

namespace ltm {

base::Status RemoveRow(const VirtualServer& vs, bool virtual_server, bool pool,
                       device::DeviceClient& client) {
  return InTransaction(client, [&](device::DeviceClient& transaction) {
    // The virtual server first: the device refuses to delete a pool in use.
    if (virtual_server) {
      base::Status removed = transaction.Modify(
          device::kMethodDelete, device::ItemPath(device::kVirtualPath, vs.Virtual_Name),
          device::Body::None());
      // Returning here keeps the pool's DELETE from being sent and the transaction from being
      // committed.
      if (!removed.ok()) return removed;
    }
    // With both flags false nothing is queued, yet the transaction is still opened and committed.
    if (!pool) return base::Status::Ok();
    return transaction.Modify(device::kMethodDelete,
                              device::ItemPath(device::kPoolPath, vs.Pool_Name),
                              device::Body::None());
  });
}

}  // namespace ltm
