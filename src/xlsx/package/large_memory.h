#pragma once

#include <cstddef>

namespace xlsx {

// Large memory filled once: the file's bytes, the blocks of Rows and of the
// shared-string table. Regions of 2 MiB or more are aligned to the huge page
// size and the system is asked to back them with huge pages: filling hundreds
// of megabytes then costs a page fault per 2 MiB rather than one per 4 KiB,
// which weighs as much as the parsing that fills them. Where huge pages are
// off, the advice is ignored.

// Memory for `bytes`, released with ReleaseBlock. Throws std::bad_alloc as
// new does.
void* AllocateBlock(size_t bytes);
struct ReleaseBlock {
  void operator()(void* block) const;
};

// Asks for huge pages for the whole huge pages within `bytes` at `data`,
// memory not yet touched.
void AdviseHugePages(void* data, size_t bytes);

}  // namespace xlsx
