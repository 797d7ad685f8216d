#pragma once

#include <string>

#include "convert/packed_raster.h"

namespace logoconv {

// Decodes srcFile and packs it in ProgramOptions().format. 1 with the raster filled (its
// `file` buffer sized for the whole logo file), 0 when the picture cannot be read or its
// buffers cannot be had; the raster is then untouched.
int PackPicture(const std::string& srcFile, PackedRaster& raster);

}  // namespace logoconv
