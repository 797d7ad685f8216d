// The C library heap during a decode that a library does with large blocks of its own.
#pragma once

#include <cstddef>

namespace logoconv {

// While a library decodes into large blocks of its own (OpenJPEG keeps every sample in 32
// bits: 33 MB a component for a 3840 x 2160 picture), lets blocks of up to 32 MiB come from
// the heap, grown beforehand by `bytes` and asked for as huge pages, as the picture's own
// buffers are: touching fresh memory in 4 KiB pages, and the TLB misses on it, were a tenth
// of such a decode's processor time. Nothing is touched here. The allocator's settings are
// put back, and its free pages given back, when it goes; where there is no such allocator it
// does nothing.
class HeapOnHugePages {
 public:
  explicit HeapOnHugePages(size_t bytes);
  ~HeapOnHugePages();
  HeapOnHugePages(const HeapOnHugePages&) = delete;
  HeapOnHugePages& operator=(const HeapOnHugePages&) = delete;

 private:
  bool active_ = false;
};

}  // namespace logoconv
