// A forward-only reader over the bounded file, for decoders that take their pixel data a
// byte or a few bytes at a time (run-length packets): it fetches the file in blocks so that
// a byte costs no call through the file, and reports the end of the data instead of reading
// past it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "picture/cxfile.h"

namespace logoconv::decoder {

class ByteStream {
 public:
  explicit ByteStream(CxFile& file) : file_(file) {}
  ByteStream(const ByteStream&) = delete;
  ByteStream& operator=(const ByteStream&) = delete;

  // The next byte, or -1 at the end of the file.
  int Next() {
    if (pos_ == end_ && !Refill()) return -1;
    return block_[pos_++];
  }

  // Copies n bytes into out; on a short read the unread tail is zeroed. True when all n came.
  bool Take(uint8_t* out, size_t n) {
    while (n > 0) {
      if (pos_ == end_ && !Refill()) {
        std::memset(out, 0, n);
        return false;
      }
      size_t part = end_ - pos_;
      if (part > n) part = n;
      std::memcpy(out, block_ + pos_, part);
      pos_ += part;
      out += part;
      n -= part;
    }
    return true;
  }

  // The file position of the next byte this stream hands out.
  int64_t Position() const { return file_.Tell() - static_cast<int64_t>(end_ - pos_); }

  // True when no byte is left to read.
  bool AtEnd() {
    if (pos_ < end_) return false;
    return !Refill();
  }

 private:
  bool Refill() {
    pos_ = 0;
    end_ = file_.Read(block_, 1, sizeof block_);
    return end_ > 0;
  }

  CxFile& file_;
  uint8_t block_[16384];
  size_t pos_ = 0;
  size_t end_ = 0;
};

}  // namespace logoconv::decoder
