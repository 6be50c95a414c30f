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
// anything else (a row that differs, is half there, or repeats an earlier
// row's name) stops it before it sends anything that changes the device. A
// second apply over the same workbook sends nothing but reads.
namespace ltm {

// The apply companion's options beyond the five: -check and -json.
std::span<const ExtraOption> ApplyOptions();

// The companion's whole run over the workbook of `run`. Creates the
// missing rows in worksheet order, each with Create (Provision with -json,
// which prints no success line), and prints the rows and a summary (see
// report.h). With "check" in `options` creates nothing: the device judges
// the missing rows in validate-only transactions, as the check does, each
// with the earlier rows it accepts. Returns the exit status: 0 when every
// row is (or would be) in place, 1 when a row would be refused. Fails, for
// main to end the process with: as the tool for a workbook that cannot be
// opened; as the verify when a look-up fails; with "nothing was created:
// ..." (with -check "apply would create nothing: ...") when a row is
// neither in place nor missing; with a row's failure, as a run stops; and
// with the check's ending (status 3) on a device without validate-only
// transactions.
base::Result<int> RunApply(const Settings& run, const ExtraValues& options,
                           device::DeviceClient& client);

}  // namespace ltm
