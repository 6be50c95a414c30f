#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "base/result.h"
#include "ltm/command/flags.h"
#include "ltm/ltm.h"
#include "ltm/row/workbook_rows.h"
#include "ltm/verify/report.h"

namespace device {
class DeviceClient;
}

// The verify companion: whether the device holds every data row's pool and
// virtual server as a run would have created them. It only reads: one GET
// for each object of a row.
namespace ltm {

// The verify companion's options beyond the five: -json.
std::span<const ExtraOption> VerifyOptions();

// Looks the row's virtual server and pool up on the device (GET of each by
// name, subcollections expanded) and compares them with the objects a run
// sends. A row with a duplicate_of is not looked up. Fails with
// "cannot look up virtual server: " or "cannot look up pool: " and the cause
// for any reply but the object or 404.
base::Result<RowFinding> VerifyRow(const WorkbookRow& row, device::DeviceClient& client);

// The verify companion's whole run over the settings' workbook: prints a
// line per data row and a summary (see verify_report.h) and returns the exit
// status: 0 when every row is in place, 1 otherwise. Fails, for main to end
// the process with, when the workbook cannot be opened (as the tool) and
// when a look-up fails (the fatal log line, status 1).
base::Result<int> RunVerify(const ExtraValues& options, device::DeviceClient& client);

}  // namespace ltm
