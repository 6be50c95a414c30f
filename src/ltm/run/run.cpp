// The run driver: every data row of the settings' workbook, in order,
// provisioned by Create.
#include "ltm/ltm.h"
#include "ltm/row/data_rows.h"

namespace ltm {

base::Status VirtualServer::Exec(device::DeviceClient& client) {
  return WalkDataRows(*this, [&](size_t /*row_number*/) { return Create(client); });
}

}  // namespace ltm
