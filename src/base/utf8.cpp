/*
 * Decodes one UTF-8 sequence at a time and encodes one code point. Every decoding failure gives
 * the same one-byte result, so a caller that advances by the returned size moves past bad input
 * and still reaches the end of the text.
 */
#include "base/utf8.h"

namespace base {

namespace {

constexpr Rune kInvalid{-1, 1};

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

Rune DecodeRune(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  const std::size_t left = text.size() - pos;
  const unsigned char c0 = byte(0);
  if (c0 < 0x80) return {c0, 1};
  // The lead byte fixes the length and the allowed range of the second byte;
  // the narrowed ranges reject overlong forms, surrogates and values past
  // U+10FFFF.
  std::size_t size = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  int rune = 0;
  // C0 and C1 are left out: they could only start two-byte forms of values below 0x80.
  if (c0 >= 0xC2 && c0 <= 0xDF) {
    size = 2;
    rune = c0 & 0x1F;
  } else if (c0 >= 0xE0 && c0 <= 0xEF) {
    size = 3;
    rune = c0 & 0x0F;
    if (c0 == 0xE0) low = 0xA0;
    if (c0 == 0xED) high = 0x9F;
  } else if (c0 >= 0xF0 && c0 <= 0xF4) {
    size = 4;
    rune = c0 & 0x07;
    if (c0 == 0xF0) low = 0x90;
    if (c0 == 0xF4) high = 0x8F;
  } else {
    return kInvalid;
  }
  // Must come before the later bytes are read, which could lie past the end of the text.
  if (left < size) return kInvalid;
  const unsigned char c1 = byte(1);
  if (c1 < low || c1 > high) return kInvalid;
  // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
  rune = (rune << 6) | (c1 & 0x3F);
  for (std::size_t i = 2; i < size; ++i) {
    if (!IsContinuation(byte(i))) return kInvalid;
    rune = (rune << 6) | (byte(i) & 0x3F);
  }
  return {rune, size};
}

void AppendUtf8(char32_t code_point, std::string& out) {
  const auto put = [&](char32_t bits) { out += static_cast<char>(bits); };
  if (code_point < 0x80) {
    put(code_point);
  } else if (code_point < 0x800) {
    // U+00E9 becomes C3 A9: its top bits, 3, go into the lead byte and its low six, 0x29, into the
    // second.
    put(0xC0 | code_point >> 6);
    put(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    put(0xE0 | code_point >> 12);
    put(0x80 | (code_point >> 6 & 0x3F));
    put(0x80 | (code_point & 0x3F));
  } else {
    put(0xF0 | code_point >> 18);
    put(0x80 | (code_point >> 12 & 0x3F));
    put(0x80 | (code_point >> 6 & 0x3F));
    put(0x80 | (code_point & 0x3F));
  }
}

}  // namespace base
