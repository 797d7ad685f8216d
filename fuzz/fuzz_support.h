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

inline void PackEveryMode(const CxImage& image) {
  volatile uint32_t sink = 0;
  for (LogoFormat format : {kRgb565, kRgb888, kXrgb8888}) {
    for (bool dither : {false, true}) {
      if (format != kRgb565 && dither) continue;  // the same as plain
      PackedRaster raster;
      if (PackLoadedPicture(image, PackOptions{format, dither}, "", raster) == 1) {
        sink = sink + Touch(raster);
      }
    }
  }
}

}  // namespace logoconv::fuzz
