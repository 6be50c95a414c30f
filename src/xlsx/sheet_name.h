#pragma once

#include <string>
#include <string_view>

namespace xlsx {

// The name under which a requested sheet is looked up: a name holding one of
// : \ / ? * [ ] or longer than 31 characters loses those characters and is cut
// after its 31st character (Unicode code point); any other name is unchanged.
std::string NormalizeSheetName(std::string_view name);

}  // namespace xlsx
