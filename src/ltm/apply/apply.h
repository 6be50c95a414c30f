#pragma once

#include <span>

#include "base/result.h"
#include "ltm/command/flags.h"

namespace device {
class DeviceClient;
}

// The apply companion: brings the device to the workbook. It reads what the
// device holds of every row and judges each as the verify does; rows in
// place are left alone, missing rows are created as a run creates them, and
// a row that differs, or is half there, is changed in place where it differs
// (converge.h). A row that repeats an earlier row's name stops it before it
// sends anything that changes the device. A second apply over the same
// workbook sends nothing but reads.
namespace ltm {

// The apply companion's options beyond the five: -check and -json.
std::span<const ExtraOption> ApplyOptions();

// The companion's whole run over the workbook of `run`. In worksheet order,
// creates each missing row with Create (Provision with -json, which prints
// no success line) and changes each row that differs with ChangeRow,
// printing "virtualserver name NAME modify success." (not with -json), each
// in a transaction of its own; then prints the rows and a summary (see
// report.h). With "check" in `options` writes nothing: the device judges the
// same writes in validate-only transactions, as the check judges creations,
// each with the earlier rows it accepts. Returns the exit status: 0 when
// every row is (or would be) in place, 1 when a row would be refused. Fails,
// for main to end the process with: as the tool for a workbook that cannot
// be opened; as the verify when a look-up fails; with "nothing was changed:
// row N ..." (with -check "apply would change nothing: ...") for a row it
// cannot bring to the workbook (it repeats an earlier row's name, or the
// device did not list what differs); with a row's failure, as a run stops;
// and with the check's ending (status 3) on a device without validate-only
// transactions.
base::Result<int> RunApply(const Settings& run, const ExtraValues& options,
                           device::DeviceClient& client);

}  // namespace ltm
