#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ltm {

// Replaces tabs by blanks, then every run of two or more whitespace
// characters (blank, tab, line feed, form feed, carriage return; nothing
// else) by the run's first character.
std::string DeleteExtraSpace(std::string_view s);

// Splits a list cell into its items: line feeds become blanks, runs collapse
// as above, and the text is split at every blank. Always at least one item;
// items may be empty.
std::vector<std::string> StringToSlice(std::string_view src);

}  // namespace ltm
