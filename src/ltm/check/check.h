#pragma once

#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "ltm/command/flags.h"

namespace device {
class DeviceClient;
}

// The check companion: for every data row, whether a run would create it,
// judged by the device itself as a run meets the row (with the earlier rows
// it found ok in place), in validate-only transactions that are never
// committed, so that nothing on the device changes.
namespace ltm {

// The check's exit status when a run would stop at some row.
inline constexpr int kCheckWouldStop = 1;

// The check companion's options beyond the five: -json.
std::span<const ExtraOption> CheckOptions();

// The check's whole run over the workbook of `run`: which objects exist
// (lookup.h), then the rows to create judged together (judge.h). Prints a
// line per data row and a summary (see report.h) and returns
// the exit status: 0 when a run would create every row, 1 when it would stop
// at some row. Fails, for main to end the process with, when the workbook
// cannot be opened (as the tool), when the check cannot go on (the fatal log
// line, status 1), and when the device offers no validate-only transactions
// (a log line, status 3; no command is sent then). `program_path` is the check's argv[0],
// from which the resume hint names its companion.
base::Result<int> RunCheck(const Settings& run, const ExtraValues& options,
                           std::string_view program_path, device::DeviceClient& client);

}  // namespace ltm
