#include "xlsx/cell_ref.h"

#include <charconv>

namespace xlsx {

std::optional<int> ColumnOfCellRef(std::string_view ref) {
  size_t at = 0;
  int column = 0;
  bool letters = false;
  for (; at < ref.size(); ++at) {
    char c = ref[at];
    if (c == '$') continue;
    int digit;
    if (c >= 'A' && c <= 'Z') {
      digit = c - 'A' + 1;
    } else if (c >= 'a' && c <= 'z') {
      digit = c - 'a' + 1;
    } else {
      break;
    }
    letters = true;
    column = column * 26 + digit;
    if (column > kMaxColumns) return std::nullopt;
  }
  if (!letters || at == ref.size()) return std::nullopt;
  int row = 0;
  for (; at < ref.size(); ++at) {
    char c = ref[at];
    if (c < '0' || c > '9') return std::nullopt;
    row = row * 10 + (c - '0');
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
