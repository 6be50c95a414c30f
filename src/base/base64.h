#pragma once

#include <optional>
#include <string>
#include <string_view>

// Base64 with the standard alphabet and padding (RFC 4648, section 4).
namespace base {

// The encoding of `bytes`, padded with "=" to a multiple of four characters.
std::string EncodeBase64(std::string_view bytes);

// The bytes of `text`. Blanks, tabs and line breaks anywhere are passed
// over, as XML attribute values may wrap them; up to two "=" may end it.
// Nothing for another character, or for data after the padding.
std::optional<std::string> DecodeBase64(std::string_view text);

}  // namespace base
