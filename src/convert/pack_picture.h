#pragma once

#include <cstdint>
#include <string>

#include "convert/packed_raster.h"
#include "logofile/logo_file.h"
#include "picture/decode_limits.h"
#include "picture/ximage.h"

namespace logoconv {

// What the caller wants of packing: the output format, whether RGB565 is dithered (the
// default) or truncated, and what decoding the picture may cost: the limits go with the
// picture packing reads and with the dithered mode's second reading.
struct PackOptions {
  LogoFormat format = kXrgb8888;
  bool dither = true;
  DecodeLimits limits;
};

enum class PackMode {
  kPlain,     // every channel truncated (RGB565) or copied
  kAlpha,     // PNG with an alpha plane: RGB565 weighted by alpha, XRGB8888 carries it
  kDithered,  // RGB565 through the BmpToRgb565 encoder
};

PackMode ChoosePackMode(const CxImage& image, const PackOptions& options);

// Decodes srcFile and packs it as the options say. 1 with the raster filled (its
// `file` buffer sized for the whole logo file, pixels at offset 32), 0 when the picture
// cannot be read or its buffers cannot be had; the raster is then untouched. One decoded
// picture is held at a time: in dithered mode the first reading is released before the
// second one that the encoder packs.
int PackPicture(const std::string& srcFile, const PackOptions& options, PackedRaster& raster);

// Packs a picture already held. In dithered mode the encoder's source is a second reading
// of srcFile typed by its extension, made beside the held picture (which stays the
// caller's); with an empty srcFile it is the held picture itself.
int PackLoadedPicture(const CxImage& image, const PackOptions& options, const std::string& srcFile,
                      PackedRaster& raster);

}  // namespace logoconv
