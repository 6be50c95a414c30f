#pragma once

#include <span>

#include "base/result.h"
#include "ltm/command/flags.h"

namespace device {
class DeviceClient;
}

// The resume companion: a run that reads and maps the whole worksheet as the
// tool does but provisions only the rows from a given worksheet row on.
namespace ltm {

// The resume companion's options beyond the five: -r ROW, required.
std::span<const ExtraOption> ResumeOptions();

// Walks every data row as Exec does, filling one record, so that values
// carry over from the rows above, and provisions with Create only the rows
// from the one in `options` ("r", as ParseCommandLine with ResumeOptions
// gives it) on. Returns the first failure as Exec does; and, with nothing
// sent, a fatal failure when that row is past the last data row.
base::Status RunResume(const Settings& run, const ExtraValues& options,
                       device::DeviceClient& client);

}  // namespace ltm
