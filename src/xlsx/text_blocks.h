#pragma once

#include "xlsx/package/large_memory.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <type_traits>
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

  // Takes `length` bytes in one block, for the caller to fill at once, and
  // says where they start.
  char* Append(size_t length, Position& at);

  // The bytes stored from `at` on; `length` of them make a view.
  const char* Data(Position at) const { return blocks_[at.block].get() + at.offset; }
  std::string_view View(Position at, size_t length) const {
    return std::string_view(Data(at), length);
  }

  // Where the texts added to block `block` end.
  size_t End(uint32_t block) const { return block + 1 == blocks_.size() ? used_ : ends_[block]; }

  void Clear();

 private:
  std::vector<std::unique_ptr<char[], ReleaseBlock>> blocks_;
  std::vector<size_t> ends_;  // the bytes taken in each block before the last
  size_t used_ = 0;           // bytes taken in the last block
  size_t capacity_ = 0;       // size of the last block
};

// An array that grows by chunks, each twice the size of the one before, so
// growing never copies what it holds and never needs twice its size at once,
// a small array stays small and a large one has few, large chunks.
template <typename T>
class ChunkedArray {
  static_assert(std::is_trivially_copyable_v<T>, "chunks are raw memory");

 public:
  size_t size() const { return size_; }
  T& operator[](size_t i) {
    auto [chunk, offset] = Locate(i);
    return chunks_[chunk].get()[offset];
  }
  const T& operator[](size_t i) const {
    auto [chunk, offset] = Locate(i);
    return chunks_[chunk].get()[offset];
  }

  void PushBack(const T& value) {
    if (size_ == chunk_end_) EnterChunk(size_);
    chunks_[chunk_].get()[size_ - chunk_start_] = value;
    ++size_;
  }
  // Drops the elements from `size` on; the memory stays for reuse.
  void Truncate(size_t size) {
    if (size >= size_) return;
    size_ = size;
    EnterChunk(size);
  }
  void Clear() {
    chunks_.clear();
    size_ = chunk_ = chunk_start_ = chunk_end_ = 0;
  }

 private:
  static constexpr size_t kFirst = 1024;  // elements of the first chunk

  // Chunk k holds kFirst << k elements, from kFirst * (2^k - 1) on.
  struct Place {
    size_t chunk;
    size_t offset;
  };
  static Place Locate(size_t i) {
    const size_t chunk = static_cast<size_t>(std::bit_width(i / kFirst + 1)) - 1;
    // i / kFirst + 1 is at least 1, so `chunk` never wraps below 0 and the
    // shift stays within the width (the analyzer cannot see that).
    return {chunk, i - kFirst * ((size_t{1} << chunk) - 1)};  // NOLINT(clang-analyzer-core.*)
  }

  // Makes the chunk holding element `i` the one PushBack writes to.
  void EnterChunk(size_t i) {
    chunk_ = Locate(i).chunk;
    if (chunk_ == chunks_.size()) {
      chunks_.emplace_back(static_cast<T*>(AllocateBlock(sizeof(T) * (kFirst << chunk_))));
    }
    chunk_start_ = kFirst * ((size_t{1} << chunk_) - 1);
    chunk_end_ = chunk_start_ + (kFirst << chunk_);
  }

  std::vector<std::unique_ptr<T[], ReleaseBlock>> chunks_;
  size_t size_ = 0;
  size_t chunk_ = 0;        // the chunk PushBack writes to
  size_t chunk_start_ = 0;  // its first element's index
  size_t chunk_end_ = 0;    // one past its last element's index
};

}  // namespace xlsx
