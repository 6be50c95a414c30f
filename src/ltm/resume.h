#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "ltm/flags.h"

namespace device {
class DeviceClient;
}

// The resume companion: a run that reads and maps the whole worksheet as the
// tool does but provisions only the rows from a given worksheet row on.
namespace ltm {

// The worksheet row of the first data row: row 1 is the header.
inline constexpr size_t kFirstDataRow = 2;

// The cause for "-r" when `text` is not a worksheet row number of 2 or more
// ("parse error", "value out of range", "the first data row is 2"), or
// nothing.
std::optional<std::string> CheckResumeRow(std::string_view text);

// The worksheet row that a "-r" value, checked by CheckResumeRow, names;
// `fallback` when it is not given.
uint64_t WorksheetRowOption(const ExtraValues& options, uint64_t fallback);

// The failure of a companion that was to start at worksheet row `row` when
// the last data row is `last_row` (0: none): "cannot VERB from row N: the
// last data row is row M", or "...: the worksheet has no data rows".
base::Error PastTheLastRow(std::string_view verb, uint64_t row, size_t last_row);

// The resume companion's options beyond the five: -r ROW, required.
std::span<const ExtraOption> ResumeOptions();

// Walks every data row as Exec does, filling one record, so that values
// carry over from the rows above, and provisions with Create only the rows
// from the one in `options` ("r", as ParseCommandLine with ResumeOptions
// gives it) on. Returns the first failure as Exec does; and, with nothing
// sent, a fatal failure when that row is past the last data row.
base::Status RunResume(const ExtraValues& options, device::DeviceClient& client);

}  // namespace ltm
