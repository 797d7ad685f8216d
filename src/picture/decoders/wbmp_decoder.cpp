// Wireless bitmaps of the WAP description, type 0: a header of multi-byte integers, then
// rows of one bit a pixel, top row first, a set bit white. Refused: other types, a fixed
// header field other than 0, zero sizes, integers of more than 4 continuation bytes.
// No library: the unit does the coding.
#include <cstdint>

#include "picture/decoders/decoder_support.h"
#include "picture/decoders/registry.h"

namespace logoconv {

namespace {

namespace msg {
inline constexpr char kNotWbmp[] = "Not a WBMP";
inline constexpr char kUnsupportedType[] = "Unsupported WBMP type";
inline constexpr char kCorrupted[] = "Corrupted WBMP";
inline constexpr char kCreateFailed[] = "WBMP Create failed";
}  // namespace msg

// Each byte carries 7 bits, the most significant group first; bit 7 is set in every byte
// but the last. At most 4 continuation bytes are taken, so the value fits in 35 bits.
constexpr int kMaxContinuationBytes = 4;

struct WbmpHeader {
  uint64_t type = 0;
  int fixedHeader = EOF;
  uint64_t width = 0;
  uint64_t height = 0;
};

// The refusal text for a header the decoder will not take, or null: another type or fixed
// header, no size, a size past 32 bits or the memory ceiling. Decided before anything is
// made.
const char* HeaderRefusal(const WbmpHeader& h, const DecodeLimits& limits) {
  if (h.type != 0 || h.fixedHeader != 0) return msg::kUnsupportedType;
  if (h.width == 0 || h.height == 0) return msg::kCorrupted;
  if (h.width > UINT32_MAX || h.height > UINT32_MAX || !limits.Fits(h.width, h.height)) {
    return msg::kCreateFailed;
  }
  return nullptr;
}

bool ReadMultiByte(CxFile& file, uint64_t& value) {
  value = 0;
  for (int i = 0; i <= kMaxContinuationBytes; ++i) {
    const int b = file.GetC();
    if (b == EOF) return false;
    value = (value << 7) | (static_cast<uint32_t>(b) & 0x7F);
    if ((b & 0x80) == 0) return true;
  }
  return false;
}

}  // namespace

bool DecodeWbmp(CxFile& file, CxImage& image) {
  WbmpHeader h;
  h.fixedHeader = ReadMultiByte(file, h.type) ? file.GetC() : EOF;
  if (h.fixedHeader == EOF || !ReadMultiByte(file, h.width) || !ReadMultiByte(file, h.height)) {
    return decoder::Fail(image, msg::kNotWbmp);
  }
  if (const char* refusal = HeaderRefusal(h, image.Limits())) {
    return decoder::Fail(image, refusal);
  }
  const uint64_t width = h.width;
  const uint64_t height = h.height;
  if (image.Create(static_cast<uint32_t>(width), static_cast<uint32_t>(height), 1,
                   CXIMAGE_FORMAT_WBMP) == nullptr) {
    return decoder::Fail(image, msg::kCreateFailed);
  }
  image.SetGrayPalette();  // entry 0 black, entry 1 white

  // Rows the file does not hold stay black; the bits after the last pixel are cleared.
  const size_t rowBytes = static_cast<size_t>((width + 7) / 8);
  const uint32_t tail = static_cast<uint32_t>(width % 8);
  for (uint32_t r = 0; r < height; ++r) {
    uint8_t* row = image.GetBits(static_cast<uint32_t>(height - 1 - r));
    const bool whole = decoder::ReadZeroFilled(file, row, rowBytes);
    if (tail != 0) row[rowBytes - 1] &= static_cast<uint8_t>(0xFF00 >> tail);
    if (!whole) break;
  }
  return true;
}

}  // namespace logoconv
