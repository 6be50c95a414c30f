#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace xlsx {

// Applies a cell's number format to its text. `number_format_id` is the id of
// the cell format's entry; `custom_code` is the workbook's own format code for
// that id, when the styles part defines one. A text that does not read as a
// number, and a format that does not apply, leave the text unchanged.
std::string ApplyNumberFormat(std::string_view text, int number_format_id,
                              std::optional<std::string_view> custom_code);

}  // namespace xlsx
