#pragma once

#include <cstddef>
#include <functional>

#include "base/result.h"
#include "ltm/ltm.h"

namespace ltm {

// Opens the settings' workbook, reads the settings' sheet, and for every row
// after the header fills `record` in place and calls `handle` with the
// worksheet row number; the first error `handle` returns ends the walk and
// is returned. Prints the failure of a missing sheet on standard output and
// goes on with no rows. Fails with a workbook that cannot be opened (an
// ending: its text on standard output, status 1) and with a mapping error.
// The workbook is closed after the last row.
base::Status WalkDataRows(VirtualServer& record,
                          const std::function<base::Status(size_t row_number)>& handle);

}  // namespace ltm
