// The run driver: every data row of the settings' workbook, in order,
// provisioned by Create.
#include "ltm/command/settings.h"
#include "ltm/ltm.h"
#include "ltm/row/data_rows.h"

namespace ltm {

base::Status VirtualServer::Exec(device::DeviceClient& client) {
  // The run's fixed entry reads the settings the command line filled.
  return WalkDataRows(settings(), *this, [&](size_t /*row_number*/) { return Create(client); });
}

}  // namespace ltm
