/*
 * Returns a copy of the text unchanged, whatever the format id or code.
 */
#include "xlsx/number_format.h"

namespace xlsx {

std::string ApplyNumberFormat(std::string_view text, int /*number_format_id*/,
                              std::optional<std::string_view> /*custom_code*/) {
  return std::string(text);
}

}  // namespace xlsx
