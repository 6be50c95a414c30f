#pragma once

#include <cstddef>
#include <functional>

#include "ltm/ltm.h"

namespace ltm {

// Opens the settings' workbook, reads the settings' sheet, and for every row
// after the header fills `record` in place and calls `handle` with the
// worksheet row number. Prints the failure of a missing sheet on standard
// output and goes on with no rows; prints the failure of an open on standard
// output and ends the process with status 1. Ends the process with the fatal
// log line on a mapping error. The workbook is closed after the last row.
void WalkDataRows(VirtualServer& record, const std::function<void(size_t row_number)>& handle);

}  // namespace ltm
