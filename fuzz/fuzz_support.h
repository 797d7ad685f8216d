// What the picture fuzz entries share: small limits for every picture, no message box, and the
// packing of a decoded picture.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

#include "convert/pack_picture.h"
#include "picture/ximage.h"
#include "platform/message_box.h"

namespace logoconv::fuzz {

// About 1 MiB of packed pixels (262,144 pixels): a header that claims a large picture is
// refused at once instead of being made, zeroed, decoded and packed.
inline constexpr uint64_t kFuzzMemoryCeiling = uint64_t{1} << 20;
// 64 KiB (16,384 pixels, 128 x 128), for the family entries whose committed corpus reaches as
// much of the decoder with it as with 1 MiB. A few bytes can claim the largest picture the
// ceiling lets through, and the zeroing and pixel loops of such a bomb, not the decoding,
// were most of those entries' time.
inline constexpr uint64_t kSmallMemoryCeiling = uint64_t{1} << 16;

inline void NoBox(const char*, const char*) {}

inline bool Setup() {
  platform::SetMessageBoxHook(&NoBox);
  return true;
}

// What every picture the entries decode into may cost. The metafile player's drawing budget
// is a pixel's worth per pixel and 10,000 besides: what the program allows (64 a pixel and 16
// million) lets an input of a few hundred bytes fill figures row by row for a tenth of a
// second in the instrumented build, which was most of the metafile entry's time; the small
// budget reaches as much of the player over the committed corpus (libFuzzer's coverage: 2,073
// edges against 2,079), and the budget's own refusals all the sooner.
inline DecodeLimits Limits(uint64_t ceiling = kFuzzMemoryCeiling) {
  DecodeLimits limits;
  limits.memoryCeiling = ceiling;
  limits.metafileBudgetPerPixel = 1.0;
  limits.metafileBudgetBase = 1.0e4;
  // One decode at a time on the calling thread: a run stays deterministic, and no thread is
  // started and ended for each input (with threads alive, every page the sanitizer's
  // allocator hands back costs a flush on each core).
  limits.jpeg2000Threads = 1;
  return limits;
}

// Reads every byte of the logo file buffer, so that the sanitizers see any byte the packing
// left unwritten or wrote out of bounds.
inline uint32_t Touch(const PackedRaster& raster) {
  uint32_t sum = 0;
  for (size_t i = 0; i < raster.file.size(); ++i) sum += raster.file.data()[i];
  return sum;
}

inline void PackOneMode(const CxImage& image, const PackOptions& options) {
  volatile uint32_t sink = 0;
  PackedRaster raster;
  if (PackLoadedPicture(image, options, "", raster) == 1) sink = sink + Touch(raster);
}

// The loader entry packs each input in one output mode, chosen by the input (its size), so
// that a run reaches all four at a quarter of the cost of packing every input four times.
inline void PackOneOfEveryMode(const CxImage& image, size_t choice) {
  static const PackOptions kModes[] = {{kRgb565, true, Limits()},
                                       {kRgb565, false, Limits()},
                                       {kRgb888, false, Limits()},
                                       {kXrgb8888, false, Limits()}};
  PackOneMode(image, kModes[choice % std::size(kModes)]);
}

// The family entries test a decoder: one packing, in the default mode (dithered RGB565),
// reads every pixel of what it made. Packing in every mode costs four times the pixel loops
// (most of a family entry's time with the library instrumented) and tests the packing
// rather than the decoder; the loader entry reaches the other modes.
inline void PackDefaultMode(const CxImage& image, const DecodeLimits& limits) {
  PackOneMode(image, PackOptions{kRgb565, true, limits});
}

// libpng refuses a chunk whose CRC does not match, so nearly every mutation of a PNG would
// stop at the chunk it changed. The PNG entries mend the CRCs first, so that mutations reach
// the decoding behind them (the loader entry still sees the CRC failures).
inline std::vector<uint8_t> WithPngCrcsMended(const uint8_t* data, size_t size) {
  auto be32 = [](const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
  };
  std::vector<uint8_t> bytes(data, data + size);
  for (size_t at = 8; at + 12 <= bytes.size();) {
    const uint32_t length = be32(&bytes[at]);
    if (length > bytes.size() - at - 12) break;
    const uLong crc = crc32(0, &bytes[at + 4], static_cast<uInt>(length) + 4);
    for (size_t i = 0; i < 4; ++i) {
      bytes[at + 8 + length + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
    }
    at += size_t{length} + 12;
  }
  return bytes;
}

}  // namespace logoconv::fuzz
