/*
 * Takes zeroed memory from mmap at 1 MiB and above and from calloc below that or on Windows, while
 * two process-wide atomic counters follow the bytes held and their peak. Allocate releases the old
 * block first and counts the requested size only once the memory is had; Reset takes the same size
 * off again and goes by mapped_ to choose munmap or free.
 */
#include "platform/zeroed_buffer.h"

#include <atomic>
#include <cstdlib>
#include <utility>

#if !defined(_WIN32)
#include <sys/mman.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace logoconv {

namespace {
#if !defined(_WIN32)
// Below this, the C library's allocator serves better than a mapping of our own.
constexpr size_t kMapThreshold = size_t{1} << 20;
constexpr size_t kHugePage = size_t{2} << 20;
#endif

std::atomic<size_t> gLiveBytes{0};
std::atomic<size_t> gPeakBytes{0};

void Account(size_t size) {
  const size_t live = gLiveBytes.fetch_add(size) + size;
  size_t peak = gPeakBytes.load();
  // A failed exchange reloads peak, so the loop also ends when another thread has stored a higher
  // one.
  while (live > peak && !gPeakBytes.compare_exchange_weak(peak, live)) {
  }
}
}  // namespace

size_t ZeroedBuffer::LiveBytes() {
  return gLiveBytes.load();
}

size_t ZeroedBuffer::PeakBytes() {
  return gPeakBytes.load();
}

void ZeroedBuffer::ResetPeak() {
  gPeakBytes.store(gLiveBytes.load());
}

// The source is left empty, so its destructor neither frees the block nor takes its bytes off the
// count.
ZeroedBuffer::ZeroedBuffer(ZeroedBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, false)) {}

ZeroedBuffer& ZeroedBuffer::operator=(ZeroedBuffer&& other) noexcept {
  if (this != &other) {
    Reset();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    mapped_ = std::exchange(other.mapped_, false);
  }
  return *this;
}

bool ZeroedBuffer::Allocate(size_t size) {
  Reset();
  if (size == 0) return true;
#if !defined(_WIN32)
  if (size >= kMapThreshold) {
    // Fresh anonymous pages read as zero without being touched; huge pages cut the cost of
    // touching them later by a large factor on the machines we run on.
    size_t mapped = (size + kHugePage - 1) / kHugePage * kHugePage;
    void* p = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return false;
#if defined(MADV_HUGEPAGE)
    madvise(p, mapped, MADV_HUGEPAGE);
#endif
    data_ = static_cast<uint8_t*>(p);
    size_ = size;
    mapped_ = true;
    Account(size);
    return true;
  }
#endif
  data_ = static_cast<uint8_t*>(std::calloc(size, 1));
  if (data_ == nullptr) return false;
  size_ = size;
  Account(size);
  return true;
}

void ZeroedBuffer::Reset() {
  if (data_ == nullptr) return;
  gLiveBytes.fetch_sub(size_);
#if !defined(_WIN32)
  if (mapped_) {
    // munmap needs the length that was mapped, not size_: a buffer of 3 MiB was mapped as 4 MiB.
    munmap(data_, (size_ + kHugePage - 1) / kHugePage * kHugePage);
  } else {
    std::free(data_);
  }
#else
  std::free(data_);
#endif
  data_ = nullptr;
  size_ = 0;
  mapped_ = false;
}

void PrepareHeapForAnotherDecode() {
#if defined(__GLIBC__)
  malloc_trim(0);
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}

}  // namespace logoconv
