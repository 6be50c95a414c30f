#include "base/quote.h"

#include "base/text.h"
#include "base/utf8.h"

namespace base {

namespace {

void AppendHex(std::string& out, unsigned value, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
    out += base::kLowerHexDigits[(value >> shift) & 0xF];
  }
}

// Whether a code point at or above U+0080 prints as itself. Letters, marks,
// numbers, punctuation and symbols do; the ranges below are the code points
// that do not: C1 controls, spaces other than U+0020, format characters, line
// and paragraph separators, private use and noncharacters. Unassigned code
// points are taken as printable.
bool IsPrintableNonAscii(int r) {
  struct Range {
    int first;
    int last;
  };
  static constexpr Range kNotPrintable[] = {
      {0x0080, 0x00A0},   {0x00AD, 0x00AD},    {0x0600, 0x0605},   {0x061C, 0x061C},
      {0x06DD, 0x06DD},   {0x070F, 0x070F},    {0x1680, 0x1680},   {0x180E, 0x180E},
      {0x2000, 0x200F},   {0x2028, 0x202F},    {0x205F, 0x2064},   {0x2066, 0x206F},
      {0x3000, 0x3000},   {0xD800, 0xF8FF},    {0xFDD0, 0xFDEF},   {0xFEFF, 0xFEFF},
      {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},  {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
      {0xE0020, 0xE007F}, {0xF0000, 0x10FFFF},
  };
  if ((r & 0xFFFE) == 0xFFFE) return false;  // U+xxFFFE and U+xxFFFF
  for (const Range& range : kNotPrintable) {
    if (r >= range.first && r <= range.last) return false;
  }
  return true;
}

}  // namespace

std::string Quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (std::size_t pos = 0; pos < text.size();) {
    const base::Rune r = base::DecodeRune(text, pos);
    if (r.rune < 0) {
      out += "\\x";
      AppendHex(out, static_cast<unsigned char>(text[pos]), 2);
      pos += 1;
      continue;
    }
    const int c = r.rune;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\a':
        out += "\\a";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\v':
        out += "\\v";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\x";
          AppendHex(out, static_cast<unsigned>(c), 2);
        } else if (c < 0x80 || IsPrintableNonAscii(c)) {
          out.append(text.substr(pos, r.size));
        } else if (c < 0x10000) {
          out += "\\u";
          AppendHex(out, static_cast<unsigned>(c), 4);
        } else {
          out += "\\U";
          AppendHex(out, static_cast<unsigned>(c), 8);
        }
    }
    pos += r.size;
  }
  out += '"';
  return out;
}

}  // namespace base
