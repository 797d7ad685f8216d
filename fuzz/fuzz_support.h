// What the picture fuzz entries share: a small picture ceiling, no message box, and the
// packing of a decoded picture in every output mode.
#pragma once

#include <cstddef>
#include <cstdint>

#include "convert/pack_picture.h"
#include "picture/ximage.h"
#include "platform/message_box.h"

namespace logoconv::fuzz {

// About 1 MiB of packed pixels (262,144 pixels): a header that claims a large picture is
// refused at once instead of being decoded and packed four times, which keeps the entries
// fast; every decoder path is as reachable with small pictures as with large ones.
inline constexpr uint64_t kFuzzMemoryCeiling = uint64_t{1} << 20;

inline void NoBox(const char*, const char*) {}

inline bool Setup() {
  CxImage::SetMemoryCeiling(kFuzzMemoryCeiling);
  platform::SetMessageBoxHook(&NoBox);
  return true;
}

// Reads every byte of the logo file buffer, so that the sanitizers see any byte the packing
// left unwritten or wrote out of bounds.
inline uint32_t Touch(const PackedRaster& raster) {
  uint32_t sum = 0;
  for (size_t i = 0; i < raster.file.size(); ++i) sum += raster.file.data()[i];
  return sum;
}

inline void PackOneMode(const CxImage& image, PackOptions options) {
  volatile uint32_t sink = 0;
  PackedRaster raster;
  if (PackLoadedPicture(image, options, "", raster) == 1) sink = sink + Touch(raster);
}

inline void PackEveryMode(const CxImage& image) {
  for (LogoFormat format : {kRgb565, kRgb888, kXrgb8888}) {
    for (bool dither : {false, true}) {
      if (format != kRgb565 && dither) continue;  // the same as plain
      PackOneMode(image, PackOptions{format, dither});
    }
  }
}

// The family entries test a decoder: one packing, in the default mode (dithered RGB565),
// reads every pixel of what it made. Packing in every mode costs four times the pixel loops
// (most of a family entry's time with the library instrumented) and tests the packing
// rather than the decoder; the loader entry keeps it.
inline void PackDefaultMode(const CxImage& image) {
  PackOneMode(image, PackOptions{kRgb565, true});
}

}  // namespace logoconv::fuzz
