#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// A syntax check of a body's first JSON value (RFC 8259) that keeps one bit
// per level of nesting and nothing else, so that a malformed or endless
// reply is refused before the decoder spends memory on it.
namespace device {

struct JsonExtent {
  // One past the first value's last byte, when `error` is empty.
  std::size_t end = 0;
  // Why the first value is not well formed: "unexpected EOF" when the text
  // ends inside it, else "malformed JSON at byte N: " and what is wrong.
  std::optional<std::string> error;
};

// Checks the first JSON value of `text`, after an optional UTF-8 byte order
// mark and blanks; what follows the value is not looked at. Bytes inside
// texts are not checked as UTF-8 (the decoder replaces those that are not).
// `text` must hold more than blanks.
JsonExtent CheckFirstJsonValue(std::string_view text);

}  // namespace device
