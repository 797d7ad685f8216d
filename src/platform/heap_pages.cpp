#include "platform/heap_pages.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace logoconv {

namespace {
[[maybe_unused]] constexpr size_t kHugePage = size_t{2} << 20;
}  // namespace

HeapOnHugePages::HeapOnHugePages(size_t bytes) {
#if defined(__GLIBC__) && defined(MADV_HUGEPAGE)
  // Below a few huge pages there is nothing to gain.
  if (bytes < 4 * kHugePage) return;
  // Blocks up to the largest threshold the allocator takes come from the heap, and freeing
  // them does not shrink it while the decode runs.
  if (mallopt(M_MMAP_THRESHOLD, 32 << 20) == 0) return;
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(std::min<size_t>(bytes, size_t{1} << 30)));
  active_ = true;
  // The heap grown by the blocks to come and given back to its free top, untouched; the
  // whole huge pages inside the growth are asked for as such.
  // (In pieces below the threshold, which the heap serves; freed, they are its top again.)
  const auto start = reinterpret_cast<uintptr_t>(sbrk(0));
  constexpr size_t kPiece = size_t{16} << 20;
  std::vector<void*> pieces;
  for (size_t grown = 0; grown < bytes; grown += kPiece) {
    void* piece = std::malloc(kPiece);
    if (piece == nullptr) break;
    pieces.push_back(piece);
  }
  const auto end = reinterpret_cast<uintptr_t>(sbrk(0));
  for (void* piece : pieces) std::free(piece);
  const uintptr_t from = (start + kHugePage - 1) / kHugePage * kHugePage;
  const uintptr_t to = end / kHugePage * kHugePage;
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
  (void)bytes;
#endif
}

HeapOnHugePages::~HeapOnHugePages() {
#if defined(__GLIBC__) && defined(MADV_HUGEPAGE)
  if (!active_) return;
  // The thresholds a fresh process has; what the decode's blocks leave free at the top of
  // the heap goes back to the system as they are freed.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  mallopt(M_TRIM_THRESHOLD, 128 * 1024);
  malloc_trim(0);
#endif
}

}  // namespace logoconv
