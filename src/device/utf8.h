#pragma once

#include <cstddef>
#include <string_view>

namespace device {

// One step of UTF-8 decoding: the code point and the bytes it took. A byte
// that does not start a valid, shortest-form sequence (a stray continuation
// byte, a truncated sequence, an overlong form, a surrogate, a value past
// U+10FFFF) decodes alone: rune -1, size 1.
struct Rune {
  int rune;
  std::size_t size;
};

// Decodes the sequence that starts at `pos` (< text.size()).
Rune DecodeRune(std::string_view text, std::size_t pos);

}  // namespace device
