#pragma once

#include <cstddef>
#include <string_view>

#include "base/result.h"
#include "xlsx/package/zip.h"
#include "xlsx/text_blocks.h"

namespace xlsx {

// The workbook's shared-string table: item texts by index, counted from 0.
// The texts lie one after another in large blocks, so an item costs its
// bytes and the eight of where it starts; it ends where the next one starts.
class SharedStrings {
 public:
  size_t size() const { return starts_.size(); }
  // The text of item `index` (index < size()).
  std::string_view Item(size_t index) const {
    const TextBlocks::Position at = starts_[index];
    size_t end = 0;
    if (index + 1 < starts_.size() && starts_[index + 1].block == at.block) {
      end = starts_[index + 1].offset;
    } else {
      end = texts_.End(at.block);
    }
    return texts_.View(at, end - at.offset);
  }
  void Add(std::string_view text) { starts_.PushBack(texts_.Add(text)); }

 private:
  TextBlocks texts_;
  ChunkedArray<TextBlocks::Position> starts_;
};

// Parses a shared-string part into `table`. On a fault the items completed
// before it stay in the table, and the fault's description is returned.
base::Status ParseSharedStrings(EntryReader& reader, SharedStrings& table);

}  // namespace xlsx
