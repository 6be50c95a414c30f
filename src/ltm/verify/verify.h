#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <vector>

#include "base/result.h"
#include "ltm/command/flags.h"
#include "ltm/ltm.h"
#include "ltm/row/workbook_rows.h"
#include "ltm/verify/held_objects.h"
#include "ltm/verify/report.h"

namespace device {
class DeviceClient;
}

// The verify companion: whether the device holds every data row's pool and
// virtual server as a run would have created them. It only reads: the two
// collections' listings, or one GET for each object of a handful of rows
// (see held_objects.h).
namespace ltm {

// The verify companion's options beyond the five: -json.
std::span<const ExtraOption> VerifyOptions();

// Compares the row's virtual server and pool as the device holds them
// (`held`) with the objects a run sends. A row with a duplicate_of is not
// looked up. Fails as HeldObjects's look-ups do.
base::Result<RowFinding> VerifyRow(const WorkbookRow& row, const HeldObjects& held,
                                   device::DeviceClient& client);

// Reads what the device holds of the rows from worksheet row `first_row` on
// and verifies each of them, in worksheet order, handing each finding to
// `handle` as soon as it is made; `absence` says whether an object that a
// listing lacks is asked for by name before it is found missing. Fails with
// the first look-up that fails.
base::Status VerifyEachRow(std::span<const WorkbookRow> rows, size_t first_row,
                          device::DeviceClient& client, HeldObjects::Absence absence,
                          const std::function<void(RowFinding finding)>& handle);

// VerifyEachRow's findings, all of them.
base::Result<std::vector<RowFinding>> VerifyRows(std::span<const WorkbookRow> rows,
                                                 size_t first_row, device::DeviceClient& client,
                                                 HeldObjects::Absence absence);

// The verify companion's whole run over the workbook of `run`: prints a
// line per data row and a summary (see report.h) and returns the exit
// status: 0 when every row is in place, 1 otherwise. Fails, for main to end
// the process with, when the workbook cannot be opened (as the tool) and
// when a look-up fails (the fatal log line, status 1).
base::Result<int> RunVerify(const Settings& run, const ExtraValues& options,
                            device::DeviceClient& client);

}  // namespace ltm
