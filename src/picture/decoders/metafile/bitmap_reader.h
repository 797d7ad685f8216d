// Bitmaps found inside a metafile (the DIB records, pattern brushes), read by the same
// hardened row reader as BMP files and handed to the player as plain pixels.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace logoconv::metafile {

// Top row first, 0xRRGGBB a pixel.
struct MetafileBitmap {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint32_t> pixels;
};

// Reads a device-independent bitmap: `info` is its BITMAPINFO (header and colours), `bits`
// its pixel data, both cut to what the record holds. `maxPixels` bounds what it may make.
// False when the bitmap cannot be read.
bool ReadMetafileBitmap(std::span<const uint8_t> info, std::span<const uint8_t> bits,
                        uint64_t maxPixels, MetafileBitmap& out);
// The reader as the player is handed it: the core's, whether the player is linked in or
// loaded as a module of its own.
using ReadBitmapFn = bool (*)(std::span<const uint8_t> info, std::span<const uint8_t> bits,
                              uint64_t maxPixels, MetafileBitmap& out);

}  // namespace logoconv::metafile
