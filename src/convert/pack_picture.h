#pragma once

#include <cstdint>
#include <string>

#include "convert/packed_raster.h"
#include "picture/ximage.h"

namespace logoconv {

enum class PackMode {
  kPlain,     // every channel truncated (RGB565) or copied
  kAlpha,     // PNG with an alpha plane: RGB565 weighted by alpha, XRGB8888 carries it
  kDithered,  // RGB565 through the BmpToRgb565 encoder
};

PackMode ChoosePackMode(const CxImage& image, int32_t format, int useBmpToRgb565);

// Decodes srcFile and packs it in ProgramOptions().format. 1 with the raster filled (its
// `file` buffer sized for the whole logo file, pixels at offset 32), 0 when the picture
// cannot be read or its buffers cannot be had; the raster is then untouched.
int PackPicture(const std::string& srcFile, PackedRaster& raster);

// Packs a picture already held. In dithered mode the encoder's source is a second reading
// of srcFile typed by its extension; with an empty srcFile it is the held picture itself.
int PackLoadedPicture(const CxImage& image, int32_t format, int useBmpToRgb565,
                      const std::string& srcFile, PackedRaster& raster);

}  // namespace logoconv
