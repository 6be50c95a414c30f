#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// UTF-8, both ways: decoding one sequence with the strict rules of RFC 3629,
// and appending a code point.
namespace base {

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

// Appends the UTF-8 form of `code_point` (below 0x110000; surrogates are
// written as their three bytes, as the XML escapes that carry them expect).
void AppendUtf8(char32_t code_point, std::string& out);

}  // namespace base
