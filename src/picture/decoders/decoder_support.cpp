/*
 * Gives decoders shared handling of failure, short input and pixel layout. The peeks put the file
 * position back, while ReadZeroFilled moves it on past what it read. The row and index helpers
 * work on whole rows and leave sizes to the caller.
 */
#include "picture/decoders/decoder_support.h"

#include <algorithm>
#include <cstring>

namespace logoconv::decoder {

bool Fail(CxImage& image, const char* text) {
  image.Destroy();
  if (text != nullptr) image.SetLastError(text);
  return false;
}

size_t Peek(CxFile& file, uint8_t* buffer, size_t n) {
  return PeekAt(file, file.Tell(), buffer, n);
}

size_t PeekAt(CxFile& file, int64_t at, uint8_t* buffer, size_t n) {
  const int64_t position = file.Tell();
  const size_t got = file.Seek(at, SEEK_SET) ? file.Read(buffer, 1, n) : 0;
  // Runs after a refused seek or a short read too, so the caller's position does not depend on the
  // outcome.
  file.Seek(position, SEEK_SET);
  return got;
}

bool ReadZeroFilled(CxFile& file, uint8_t* buffer, size_t n) {
  if (n == 0) return true;
  const size_t got = file.Read(buffer, 1, n);
  if (got >= n) return true;
  std::memset(buffer + got, 0, n - got);
  return false;
}

void FlipRows(CxImage& image) {
  const uint32_t height = image.GetHeight();
  if (height < 2) return;
  const size_t stride = image.GetEffWidth();
  // The two indices meet in the middle: of 5 rows, 0 swaps with 4 and 1 with 3, and row 2 stays.
  for (uint32_t top = height - 1, bottom = 0; bottom < top; ++bottom, --top) {
    std::swap_ranges(image.GetBits(bottom), image.GetBits(bottom) + stride, image.GetBits(top));
  }
  // Alpha rows are swapped by width, one byte a pixel, not by the pixel rows' stride.
  if (image.HasAlpha()) {
    const uint32_t width = image.GetWidth();
    for (uint32_t top = height - 1, bottom = 0; bottom < top; ++bottom, --top) {
      std::swap_ranges(image.AlphaGetPointer(0, bottom), image.AlphaGetPointer(0, bottom) + width,
                       image.AlphaGetPointer(0, top));
    }
  }
}

void WidenTwoBitRow(const uint8_t* src, uint8_t* dst, uint32_t width) {
  for (uint32_t x = 0; x < width; ++x) {
    // Pixel 5 is in byte 1, shifted right by 4.
    const uint8_t index = static_cast<uint8_t>((src[x >> 2] >> (6 - 2 * (x & 3))) & 0x03);
    uint8_t& out = dst[x >> 1];
    // An even pixel overwrites the whole byte, clearing old contents before the odd one is merged
    // in; an odd width leaves the last low half 0.
    out = (x & 1) == 0 ? static_cast<uint8_t>(index << 4) : static_cast<uint8_t>(out | index);
  }
}

}  // namespace logoconv::decoder
