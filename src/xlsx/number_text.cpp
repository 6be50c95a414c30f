/*
 * Returns the stored text as an owned copy, unchanged.
 */
#include "xlsx/number_text.h"

namespace xlsx {

std::string RewriteNumber(std::string_view stored) { return std::string(stored); }

}  // namespace xlsx
