// A picture-sized byte buffer that starts out zeroed. Large buffers come straight from the
// system as fresh zero pages, asked for as huge pages where the system offers them: first
// touching fresh memory is what a conversion spends much of its time on.
#pragma once

#include <cstddef>
#include <cstdint>

namespace logoconv {

class ZeroedBuffer {
 public:
  ZeroedBuffer() = default;
  ~ZeroedBuffer() { Reset(); }
  ZeroedBuffer(ZeroedBuffer&& other) noexcept;
  ZeroedBuffer& operator=(ZeroedBuffer&& other) noexcept;
  ZeroedBuffer(const ZeroedBuffer&) = delete;
  ZeroedBuffer& operator=(const ZeroedBuffer&) = delete;

  // Releases what is held and allocates size zeroed bytes; false (and empty) when the
  // memory cannot be had. A size of 0 gives an empty buffer and true.
  bool Allocate(size_t size);
  void Reset();

  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

  // Bytes held by all buffers now, and the most they held at once since ResetPeak: what a
  // conversion keeps in pictures, planes and output, which tests pin without timing.
  static size_t LiveBytes();
  static size_t PeakBytes();
  static void ResetPeak();

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  bool mapped_ = false;
};

// Before a second decode in one process: hands the C library's free heap pages back to the
// system and puts its threshold for mapping large blocks back to where a fresh process has
// it. Once a mapped block is freed the allocator raises that threshold, so the second
// decode's large working blocks would stay on the heap and its peak would exceed the first
// one's.
void PrepareHeapForAnotherDecode();

}  // namespace logoconv
