#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "base/result.h"
#include "ltm/flags.h"
#include "ltm/ltm.h"
#include "ltm/verify_report.h"

namespace device {
class DeviceClient;
}

// The verify companion: whether the device holds every data row's pool and
// virtual server as a run would have created them. It only reads: one GET
// for each object of a row.
namespace ltm {

// The verify companion's options beyond the five: -json.
std::span<const ExtraOption> VerifyOptions();

// A data row as a run would send it.
struct WorkbookRow {
  size_t row = 0;        // the worksheet row number
  VirtualServer record;  // as the tool fills it for this row
  // The earlier row whose virtual server or pool name this row repeats (by
  // full path), or 0: such a row's objects are that row's.
  size_t duplicate_of = 0;
};

// Walks the settings' workbook as the tool does and returns every data row.
// Fails as WalkDataRows does (a workbook that cannot be opened, with its
// ending).
base::Result<std::vector<WorkbookRow>> ReadWorkbookRows();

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
