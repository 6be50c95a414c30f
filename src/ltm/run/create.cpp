#include "ltm/run/create.h"

#include "base/log.h"
#include "device/client.h"
#include "device/contract.h"
#include "device/transaction.h"
#include "ltm/row/records.h"

namespace ltm {

base::Status PostRow(const VirtualServer& vs, device::DeviceClient& transaction) {
  PoolRecord pool = MakePoolRecord(vs);
  base::Status sent = transaction.Modify(device::kMethodPost, device::kPoolPath, ToJson(pool));
  if (!sent.ok()) return sent;

  VirtualServerRecord virtual_server = MakeVirtualServerRecord(vs);
  return transaction.Modify(device::kMethodPost, device::kVirtualPath, ToJson(virtual_server));
}

base::Status Provision(const VirtualServer& vs, device::DeviceClient& client) {
  base::Result<device::DeviceClient> transaction = device::BeginTransaction(client);
  if (!transaction.ok()) return transaction.error();
  base::Status posted = PostRow(vs, *transaction);
  if (!posted.ok()) return posted;
  return device::CommitTransaction(*transaction);
}

base::Status VirtualServer::Create(device::DeviceClient& client) const {
  base::Status provisioned = Provision(*this, client);
  if (!provisioned.ok()) return provisioned;
  // A closed standard output does not stop the run: the row is committed.
  base::PrintLine("virtualserver name " + Virtual_Name + " create success.");
  return base::Status::Ok();
}

}  // namespace ltm
