#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "xlsx/shared_strings.h"
#include "xlsx/text_blocks.h"

namespace xlsx {

// One Row while it is built: texts at ascending positions, the positions in
// between empty. A text is either copied in or names an item of the
// shared-string table, which is then not copied.
class RowDraft {
 public:
  // Marks a placed value that is a shared-string index, not a text's end.
  static constexpr uint32_t kShared = uint32_t{1} << 31;

  // Puts `text` at `position`, which must not be below size(). Returns false,
  // placing nothing, when the Row's own texts would exceed 2 GiB. Every
  // placed cell comes through here or PlaceShared, so both are inline.
  bool Place(size_t position, std::string_view text) {
    assert(position >= size());
    if (text.size() >= kShared - text_.size()) return false;
    text_.append(text);
    cells_.push_back({static_cast<uint32_t>(position), static_cast<uint32_t>(text_.size())});
    return true;
  }
  // Puts shared-string item `index` at `position`; false, placing nothing,
  // when the index is too large to be kept as a reference.
  bool PlaceShared(size_t position, size_t index) {
    assert(position >= size());
    if (index >= kShared) return false;
    cells_.push_back({static_cast<uint32_t>(position), kShared | static_cast<uint32_t>(index)});
    return true;
  }
  // The Row's length: one past its last placed text.
  size_t size() const { return cells_.empty() ? 0 : cells_.back().position + 1; }
  bool empty() const { return cells_.empty(); }
  void Clear();

 private:
  friend class Rows;
  struct Placed {
    uint32_t position;
    uint32_t value;  // end of the text in text_, or kShared | item index
  };
  std::string text_;
  std::vector<Placed> cells_;
};

// The Rows of a worksheet: position k holds worksheet row k + 1, and each Row
// holds the texts of its cells by column (position 0 is column A). A Row is
// one record in large blocks, its slots and then its own texts; shared
// strings stay in their table, which the Rows keep alive. A slot takes one to
// four bytes, as few as the Row's largest value needs, so a Row costs sixteen
// bytes, a slot per position (a pair per placed text when its texts are far
// apart) and its own texts.
class Rows {
 public:
  size_t size() const { return rows_.size(); }
  // The number of texts in Row `k` (k < size()).
  size_t RowSize(size_t k) const { return rows_[k].size; }
  // Text `i` of Row `k` (k < size(), i < RowSize(k)); valid while the Rows live.
  std::string_view Cell(size_t k, size_t i) const;
  // All texts of Row `k`; the views are valid while the Rows live.
  std::vector<std::string_view> Row(size_t k) const;

  // Building, in worksheet order. Rows that refer to shared strings hold
  // `strings`, given before the first such Row is appended.
  void UseSharedStrings(std::shared_ptr<const SharedStrings> strings);
  void AppendEmpty(size_t count);
  void Append(const RowDraft& row);
  // Drops the Rows after the last one that is not empty.
  void TrimTrailingEmpty();
  void Clear();

 private:
  // A Row is dense (a slot per position) or sparse (a position slot and a
  // value slot per placed text). A value is the end of the text within the
  // Row's own texts, or, with the slot's highest bit set, a shared-string
  // index.
  struct Entry {
    uint32_t block : 24 = 0;  // the record's block (blocks are never fewer than 64 KiB)
    uint32_t width : 8 = 0;   // bytes per slot
    uint32_t offset = 0;      // where in its block the record starts
    uint32_t size = 0;
    uint32_t placed = 0;  // texts placed in a sparse Row; 0 for a dense one
  };
  // What reading one Row's record needs.
  struct Record {
    const unsigned char* slots;
    const char* texts;
    uint32_t width;
  };

  Record RecordOf(const Entry& row) const;
  std::string_view Value(const Record& record, uint32_t value, uint32_t begin) const;

  ChunkedArray<Entry> rows_;
  TextBlocks records_;
  std::shared_ptr<const SharedStrings> strings_;
};

}  // namespace xlsx
