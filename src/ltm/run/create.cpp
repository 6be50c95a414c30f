#include "base/log.h"
#include "ltm/ltm.h"
#include "ltm/write/create.h"

namespace ltm {

base::Status VirtualServer::Create(device::DeviceClient& client) const {
  base::Status provisioned = Provision(*this, client);
  if (!provisioned.ok()) return provisioned;
  // A closed standard output does not stop the run: the row is committed.
  base::PrintLine("virtualserver name " + Virtual_Name + " create success.");
  return base::Status::Ok();
}

}  // namespace ltm
