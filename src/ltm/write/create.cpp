/*
 * Builds a row's pool and virtual server records and posts them through a transaction client;
 * Provision wraps this in a transaction of its own, while QueueCreation leaves opening and
 * committing to its caller.
 */
#include "ltm/write/create.h"

#include "device/client.h"
#include "device/contract.h"
#include "ltm/row/records.h"
#include "ltm/write/transaction.h"

namespace ltm {

base::Status PostRow(const VirtualServer& vs, device::DeviceClient& transaction) {
  // The pool goes first because the virtual server may name it.
  PoolRecord pool = MakePoolRecord(vs);
  base::Status sent = transaction.Modify(device::kMethodPost, device::kPoolPath, ToJson(pool));
  if (!sent.ok()) return sent;

  VirtualServerRecord virtual_server = MakeVirtualServerRecord(vs);
  return transaction.Modify(device::kMethodPost, device::kVirtualPath, ToJson(virtual_server));
}

base::Status QueueCreation(const WorkbookRow& row, device::DeviceClient& transaction) {
  return PostRow(row.record, transaction);
}

base::Status Provision(const VirtualServer& vs, device::DeviceClient& client) {
  return InTransaction(client,
                       [&](device::DeviceClient& transaction) { return PostRow(vs, transaction); });
}

}  // namespace ltm
