#pragma once

#include <cstddef>
#include <string_view>

#include "base/result.h"
#include "xlsx/text_blocks.h"
#include "xlsx/zip.h"

namespace xlsx {

// The workbook's shared-string table: item texts by index, counted from 0.
class SharedStrings {
 public:
  size_t size() const { return items_.size(); }
  // The text of item `index` (index < size()).
  std::string_view Item(size_t index) const {
    const Item_& item = items_[index];
    return item.length == 0 ? std::string_view() : texts_.View(item.at, item.length);
  }
  void Add(std::string_view text);

 private:
  struct Item_ {
    TextBlocks::Position at;
    uint32_t length = 0;
  };
  TextBlocks texts_;
  ChunkedArray<Item_> items_;
};

// Parses a shared-string part into `table`. On a fault the items completed
// before it stay in the table, and the fault's description is returned.
base::Status ParseSharedStrings(EntryReader& reader, SharedStrings& table);

}  // namespace xlsx
