/*
 * Turns a RowChange into the requests of one transaction. ChangeRow opens that transaction and
 * runs QueueChange inside it, which deals with the pool and then the virtual server, each
 * according to its own Step. Keeping an object sends nothing, creating one posts the full record
 * built from the row, and changing one sends the differences held in its ObjectChange. A failed
 * request ends the queue, and its status travels back to InTransaction, which then does not
 * commit.
 */
#include "ltm/write/change.h"

#include "device/client.h"
#include "device/contract.h"
#include "device/object_names.h"
#include "ltm/row/records.h"
#include "ltm/write/transaction.h"

namespace ltm {
namespace {

constexpr std::string_view kMembers = "/members";

base::Status Patch(device::DeviceClient& transaction, const std::string& path,
                   const base::JsonValue& fields) {
  // A pool whose members alone differ has no fields to patch; returning Ok here lets QueuePool go
  // on to its member requests.
  if (fields.members().empty()) return base::Status::Ok();
  return transaction.Modify(device::kMethodPatch, path, fields);
}

base::Status QueuePool(const VirtualServer& vs, const RowChange& change,
                       device::DeviceClient& transaction) {
  switch (change.pool) {
    case RowChange::Step::kKeep:
      return base::Status::Ok();
    case RowChange::Step::kCreate:
      return transaction.Modify(device::kMethodPost, device::kPoolPath,
                                ToJson(MakePoolRecord(vs)));
    case RowChange::Step::kChange:
      break;
  }
  const ObjectChange& pool = change.pool_change;
  const std::string path = device::ItemPath(device::kPoolPath, vs.Pool_Name);
  if (base::Status patched = Patch(transaction, path, pool.fields); !patched.ok()) return patched;
  // A POST to this collection adds a member named in the body, while a DELETE names the member in
  // the path below it.
  const std::string members = path + std::string(kMembers);
  for (const std::string& member : pool.members_added) {
    base::Status added = transaction.Modify(device::kMethodPost, members,
                                            base::JsonValue::Object().Add("name", member));
    if (!added.ok()) return added;
  }
  for (const std::string& member : pool.members_removed) {
    base::Status removed = transaction.Modify(
        device::kMethodDelete, device::ItemPath(members, member), device::Body::None());
    if (!removed.ok()) return removed;
  }
  return base::Status::Ok();
}

base::Status QueueVirtualServer(const VirtualServer& vs, const RowChange& change,
                                device::DeviceClient& transaction) {
  switch (change.virtual_server) {
    case RowChange::Step::kKeep:
      return base::Status::Ok();
    case RowChange::Step::kCreate:
      return transaction.Modify(device::kMethodPost, device::kVirtualPath,
                                ToJson(MakeVirtualServerRecord(vs)));
    case RowChange::Step::kChange:
      break;
  }
  // Only the fields of virtual_change are sent; its member lists are not read, since they concern
  // pools.
  return Patch(transaction, device::ItemPath(device::kVirtualPath, vs.Virtual_Name),
               change.virtual_change.fields);
}

}  // namespace

base::Status QueueChange(const VirtualServer& vs, const RowChange& change,
                         device::DeviceClient& transaction) {
  // The pool first: the virtual server may name it.
  if (base::Status pool = QueuePool(vs, change, transaction); !pool.ok()) return pool;
  return QueueVirtualServer(vs, change, transaction);
}

base::Status ChangeRow(const VirtualServer& vs, const RowChange& change,
                       device::DeviceClient& client) {
  // Capturing by reference is enough, because InTransaction runs the queue before it returns.
  return InTransaction(client, [&](device::DeviceClient& transaction) {
    return QueueChange(vs, change, transaction);
  });
}

}  // namespace ltm
