#include "xlsx/text_blocks.h"

#include <algorithm>
#include <cstring>

namespace xlsx {
namespace {

constexpr size_t kBlockSize = size_t{1} << 20;

}  // namespace

TextBlocks::Position TextBlocks::Add(std::string_view text) {
  if (blocks_.empty() || capacity_ - used_ < text.size()) {
    // A text longer than a block gets a block of its own size.
    capacity_ = std::max(kBlockSize, text.size());
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(capacity_));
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
