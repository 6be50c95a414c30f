#pragma once

#include <string>
#include <string_view>

namespace base {

// Returns `text` in double quotes with backslash escapes, as the "%q" of the
// tool's messages shows a text: \" and \\; \a \b \f \n \r \t \v; other control
// characters and DEL as \xHH; other characters that cannot be printed (C1
// controls, spaces other than U+0020, format characters, line and paragraph
// separators, private use, noncharacters) as \uHHHH or \UHHHHHHHH; each byte
// that is not part of valid UTF-8 as \xHH. Hex digits are lower case.
std::string Quote(std::string_view text);

}  // namespace base
