// One place where sizes taken from picture files are multiplied and added. Every stride,
// palette, row buffer and block size goes through it before anything is allocated, so a
// hostile header can never wrap a product round to a small number.
#pragma once

#include <cstdint>
#include <limits>

namespace logoconv {

class CheckedSize {
 public:
  constexpr CheckedSize() = default;
  constexpr explicit CheckedSize(uint64_t v) : value_(v) {}

  constexpr CheckedSize& Mul(uint64_t factor) {
    if (ok_ && factor != 0 && value_ > std::numeric_limits<uint64_t>::max() / factor) ok_ = false;
    value_ = ok_ ? value_ * factor : 0;
    return *this;
  }
  constexpr CheckedSize& Add(uint64_t term) {
    if (ok_ && value_ > std::numeric_limits<uint64_t>::max() - term) ok_ = false;
    value_ = ok_ ? value_ + term : 0;
    return *this;
  }
  // Fails the size when it exceeds limit; chains like Mul and Add.
  constexpr CheckedSize& AtMost(uint64_t limit) {
    if (ok_ && value_ > limit) ok_ = false;
    return *this;
  }
  constexpr bool ok() const { return ok_; }
  constexpr uint64_t value() const { return value_; }

 private:
  uint64_t value_ = 0;
  bool ok_ = true;
};

// Bytes in one row of width pixels of bpp bits, padded to a multiple of 4 bytes.
constexpr CheckedSize PaddedStride(uint64_t width, uint64_t bpp) {
  CheckedSize bits = CheckedSize(width).Mul(bpp).Add(31);
  if (!bits.ok()) return bits;
  return CheckedSize(bits.value() / 32).Mul(4);
}

}  // namespace logoconv
