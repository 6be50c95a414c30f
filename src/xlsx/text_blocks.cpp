#include "xlsx/text_blocks.h"

#include <algorithm>
#include <cstring>

namespace xlsx {
namespace {

// Text blocks grow from small to large, so that a small workbook takes
// little memory and a large one has few blocks.
constexpr size_t kFirstBlock = size_t{64} << 10;
constexpr size_t kLargestBlock = size_t{64} << 20;

}  // namespace

TextBlocks::Position TextBlocks::Add(std::string_view text) {
  if (blocks_.empty() || capacity_ - used_ < text.size()) {
    // Each block doubles the last; a text longer than that gets a block of
    // its own size.
    size_t next = blocks_.empty() ? kFirstBlock : std::min(2 * capacity_, kLargestBlock);
    capacity_ = std::max(next, text.size());
    blocks_.emplace_back(static_cast<char*>(AllocateBlock(capacity_)));
    used_ = 0;
  }
  Position at{static_cast<uint32_t>(blocks_.size() - 1), static_cast<uint32_t>(used_)};
  if (!text.empty()) std::memcpy(blocks_.back().get() + used_, text.data(), text.size());
  used_ += text.size();
  return at;
}

void TextBlocks::Clear() {
  blocks_.clear();
  used_ = 0;
  capacity_ = 0;
}

}  // namespace xlsx
