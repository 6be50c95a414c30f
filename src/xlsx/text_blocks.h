#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace xlsx {

// Append-only storage for many short texts: they are copied into large
// blocks, so a text costs its bytes and the caller keeps only a small
// (block, offset) position. Stored texts never move.
class TextBlocks {
 public:
  struct Position {
    uint32_t block = 0;
    uint32_t offset = 0;
  };

  // Copies `text` into one block and returns where it starts.
  Position Add(std::string_view text);

  // The `length` bytes stored at `at`.
  std::string_view View(Position at, size_t length) const {
    return std::string_view(blocks_[at.block].get() + at.offset, length);
  }

  void Clear();

 private:
  std::vector<std::unique_ptr<char[]>> blocks_;
  size_t used_ = 0;      // bytes taken in the last block
  size_t capacity_ = 0;  // size of the last block
};

// An array that grows in fixed chunks, so growing never copies what it holds
// and never needs twice its size at once.
template <typename T>
class ChunkedArray {
 public:
  static constexpr size_t kShift = 16;
  static constexpr size_t kChunk = size_t{1} << kShift;

  size_t size() const { return size_; }
  T& operator[](size_t i) { return chunks_[i >> kShift][i & (kChunk - 1)]; }
  const T& operator[](size_t i) const { return chunks_[i >> kShift][i & (kChunk - 1)]; }

  void PushBack(const T& value) {
    if ((size_ & (kChunk - 1)) == 0 && (size_ >> kShift) == chunks_.size()) {
      chunks_.push_back(std::make_unique_for_overwrite<T[]>(kChunk));
    }
    (*this)[size_++] = value;
  }
  // Drops the elements from `size` on; the memory stays for reuse.
  void Truncate(size_t size) {
    if (size < size_) size_ = size;
  }
  void Clear() {
    chunks_.clear();
    size_ = 0;
  }

 private:
  std::vector<std::unique_ptr<T[]>> chunks_;
  size_t size_ = 0;
};

}  // namespace xlsx
