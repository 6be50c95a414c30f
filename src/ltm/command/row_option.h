#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "ltm/command/flags.h"

// The option -r ROW of the companions that start at a worksheet row (the
// resume and the undo): its check, its value, and the failure of a start
// past the last data row.
namespace ltm {

// The worksheet row of the first data row: row 1 is the header.
inline constexpr size_t kFirstDataRow = 2;

// The option's name.
inline constexpr std::string_view kRowOption = "r";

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

}  // namespace ltm
