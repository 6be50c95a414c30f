#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "xlsx/text_blocks.h"

namespace xlsx {

// One Row while it is built: texts at ascending positions, the positions in
// between empty.
class RowDraft {
 public:
  // Puts `text` at `position`, which must not be below size(). Returns false,
  // placing nothing, when the Row's texts would exceed 4 GiB.
  bool Place(size_t position, std::string_view text);
  // The Row's length: one past its last placed text.
  size_t size() const { return cells_.empty() ? 0 : cells_.back().position + 1; }
  bool empty() const { return cells_.empty(); }
  void Clear();

 private:
  friend class Rows;
  struct Placed {
    uint32_t position;
    uint32_t end;  // end of the text in text_
  };
  std::string text_;
  std::vector<Placed> cells_;
};

// The Rows of a worksheet: position k holds worksheet row k + 1, and each Row
// holds the texts of its cells by column (position 0 is column A). Texts live
// in large blocks; a Row costs a few bytes per cell beyond its texts, and a
// Row with a few far-apart cells costs no more than its placed cells.
class Rows {
 public:
  size_t size() const { return rows_.size(); }
  // The number of texts in Row `k` (k < size()).
  size_t RowSize(size_t k) const { return rows_[k].size; }
  // Text `i` of Row `k` (k < size(), i < RowSize(k)); valid while the Rows live.
  std::string_view Cell(size_t k, size_t i) const;
  // All texts of Row `k`; the views are valid while the Rows live.
  std::vector<std::string_view> Row(size_t k) const;

  // Building, in worksheet order.
  void AppendEmpty(size_t count);
  void Append(const RowDraft& row);
  // Drops the Rows after the last one that is not empty.
  void TrimTrailingEmpty();
  void Clear();

 private:
  // A Row is dense (slots hold the end of every position's text) or sparse
  // (slots hold a position and an end for each placed text only).
  struct Entry {
    uint64_t slot = 0;
    TextBlocks::Position text;
    uint32_t size = 0;
    uint32_t placed = 0;  // 0 for a dense Row
  };

  ChunkedArray<Entry> rows_;
  ChunkedArray<uint32_t> slots_;
  TextBlocks texts_;
};

}  // namespace xlsx
