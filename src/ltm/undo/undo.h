#pragma once

#include <span>

#include "base/result.h"
#include "ltm/command/flags.h"
#include "ltm/ltm.h"

namespace device {
class DeviceClient;
}

// The undo companion: backs out the rows of a workbook, from a given
// worksheet row to the last, the last first, removing only what the
// workbook describes.
namespace ltm {

// The undo companion's options beyond the five: -r ROW (2 when not given),
// -check and -json.
std::span<const ExtraOption> UndoOptions();

// Verifies every data row from the one in `options` ("r") to the last as
// the verify companion does; when any of them differs from the workbook,
// prints those rows as the verify companion does and fails with nothing
// sent that changes the device. Otherwise removes the rows from the last to
// that one, each with RemoveRow, printing a line for every row (removed, or
// skipped as a duplicate of an earlier row or as absent); with "check" in
// `options` removes nothing and prints the rows that would be removed. With
// "json", the lines are JSON Lines, and a summary follows them. Fails, for
// main to end the process with, as the verify companion does, when no data
// row is at or after the row (nothing sent), and with the first failure of
// a removal.
base::Status RunUndo(const Settings& run, const ExtraValues& options,
                     device::DeviceClient& client);

}  // namespace ltm
