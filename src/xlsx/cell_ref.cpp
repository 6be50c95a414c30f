#include "xlsx/cell_ref.h"

#include <charconv>

namespace xlsx {

std::optional<int> ColumnOfCellRef(std::string_view ref) {
  const char* at = ref.data();
  const char* const end = at + ref.size();
  int column = 0;
  bool letters = false;
  for (; at < end; ++at) {
    const unsigned c = static_cast<unsigned char>(*at);
    // Either case: setting the 0x20 bit lowers an upper-case letter.
    const unsigned letter = (c | 0x20u) - unsigned{'a'};
    if (letter < 26) {
      letters = true;
      column = column * 26 + static_cast<int>(letter) + 1;
      if (column > kMaxColumns) return std::nullopt;
    } else if (c != '$') {
      break;
    }
  }
  if (!letters || at == end) return std::nullopt;
  int row = 0;
  for (; at < end; ++at) {
    const unsigned digit = static_cast<unsigned char>(*at) - unsigned{'0'};
    if (digit > 9) return std::nullopt;
    row = row * 10 + static_cast<int>(digit);
    if (row > kMaxRows) return std::nullopt;
  }
  if (row < 1) return std::nullopt;
  return column;
}

std::optional<long long> ParseDecimal(std::string_view text) {
  if (!text.empty() && text[0] == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text[0] == '-') return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  long long value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace xlsx
