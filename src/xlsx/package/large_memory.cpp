/*
 * Allocates large blocks on 2 MiB boundaries and advises the system to back them with huge pages,
 * while smaller requests go to plain malloc; std::free releases both.
 */
#include "xlsx/package/large_memory.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <new>

namespace xlsx {
namespace {

constexpr size_t kHugePage = size_t{2} << 20;

}  // namespace

void* AllocateBlock(size_t bytes) {
  if (bytes < kHugePage) {
    void* block = std::malloc(bytes);
    if (block == nullptr) throw std::bad_alloc();
    return block;
  }
  // Keeps the rounding up from wrapping; aligned_alloc gets a multiple of its alignment.
  if (bytes > SIZE_MAX - kHugePage) throw std::bad_alloc();
  const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  void* block = std::aligned_alloc(kHugePage, rounded);
  if (block == nullptr) throw std::bad_alloc();
  (void)::madvise(block, rounded, MADV_HUGEPAGE);
  return block;
}

void ReleaseBlock::operator()(void* block) const { std::free(block); }

void AdviseHugePages(void* data, size_t bytes) {
  // The whole huge pages inside the block, found by pointer arithmetic
  // within it.
  const uintptr_t misalignment = reinterpret_cast<uintptr_t>(data) % kHugePage;
  const size_t skip = misalignment == 0 ? 0 : kHugePage - misalignment;
  // A block starting 1 MiB past a boundary has a skip of 1 MiB and needs 3 MiB to hold one whole
  // page.
  if (bytes < skip + kHugePage) return;
  const size_t length = (bytes - skip) / kHugePage * kHugePage;
  (void)::madvise(static_cast<char*>(data) + skip, length, MADV_HUGEPAGE);
}

}  // namespace xlsx
