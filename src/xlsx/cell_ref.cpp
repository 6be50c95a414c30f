#include "xlsx/cell_ref.h"

namespace xlsx {

std::optional<int> ColumnOfCellRef(std::string_view ref) {
  const auto* at = reinterpret_cast<const unsigned char*>(ref.data());
  const auto* const end = at + ref.size();
  int column = 0;  // above 0 once a letter is read
  for (;; ++at) {
    if (at == end) return std::nullopt;
    // Either case: setting the 0x20 bit lowers an upper-case letter.
    const unsigned letter = (*at | 0x20u) - unsigned{'a'};
    if (letter < 26) {
      column = column * 26 + static_cast<int>(letter) + 1;
      if (column > kMaxColumns) return std::nullopt;
    } else if (*at != '$') {
      break;
    }
  }
  if (column == 0) return std::nullopt;
  // Seven digits cannot overflow; only more, with leading zeros, need a
  // check at each digit.
  const bool short_row = end - at <= 7;
  int row = 0;
  for (; at < end; ++at) {
    const unsigned digit = *at - unsigned{'0'};
    if (digit > 9) return std::nullopt;
    row = row * 10 + static_cast<int>(digit);
    if (!short_row && row > kMaxRows) return std::nullopt;
  }
  if (row < 1 || row > kMaxRows) return std::nullopt;
  return column;
}

}  // namespace xlsx
