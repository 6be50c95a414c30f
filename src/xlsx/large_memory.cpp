/*
 * Allocates blocks and asks the kernel to back large ones with huge pages, a hint whose refusal is
 * ignored.
 */
#include "xlsx/large_memory.h"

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
  if (bytes > SIZE_MAX - kHugePage) throw std::bad_alloc();
  // aligned_alloc wants a multiple of the alignment: 5 MiB becomes 6 MiB.
  const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  void* block = std::aligned_alloc(kHugePage, rounded);
  if (block == nullptr) throw std::bad_alloc();
  (void)::madvise(block, rounded, MADV_HUGEPAGE);
  return block;
}

void ReleaseBlock::operator()(void* block) const { std::free(block); }

void AdviseHugePages(void* data, size_t bytes) {
  const uintptr_t begin = reinterpret_cast<uintptr_t>(data);
  if (bytes < kHugePage || begin > UINTPTR_MAX - bytes) return;
  // Rounds inwards, so that memory outside the range is never advised: 4 MiB starting at address 3
  // MiB leaves only 4 to 6 MiB.
  const uintptr_t first = (begin + kHugePage - 1) / kHugePage * kHugePage;
  const uintptr_t end = (begin + bytes) / kHugePage * kHugePage;
  if (first >= end) return;
  (void)::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

}  // namespace xlsx
