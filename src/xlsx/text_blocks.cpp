#include "xlsx/text_blocks.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace xlsx {
namespace {

// Text blocks grow from small to large, so that a small workbook takes
// little memory and a large one has few blocks.
constexpr size_t kFirstBlock = size_t{64} << 10;
constexpr size_t kLargestBlock = size_t{64} << 20;

}  // namespace

char* TextBlocks::Append(size_t length, Position& at) {
  // An offset past 4 GiB could follow only a text longer than that, which
  // fills its own block.
  if (blocks_.empty() || capacity_ - used_ < length || used_ > UINT32_MAX) {
    // Each block doubles the last; a text longer than that gets a block of
    // its own size.
    size_t next = blocks_.empty() ? kFirstBlock : std::min(2 * capacity_, kLargestBlock);
    if (!blocks_.empty()) ends_.push_back(used_);
    capacity_ = std::max(next, length);
    blocks_.emplace_back(static_cast<char*>(AllocateBlock(capacity_)));
    used_ = 0;
  }
  at = Position{static_cast<uint32_t>(blocks_.size() - 1), static_cast<uint32_t>(used_)};
  char* start = blocks_.back().get() + used_;
  used_ += length;
  return start;
}

TextBlocks::Position TextBlocks::Add(std::string_view text) {
  Position at;
  char* start = Append(text.size(), at);
  if (!text.empty()) std::memcpy(start, text.data(), text.size());
  return at;
}

void TextBlocks::Clear() {
  blocks_.clear();
  ends_.clear();
  used_ = 0;
  capacity_ = 0;
}

}  // namespace xlsx
