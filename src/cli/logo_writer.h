// The conversion of one run: the picture decoded and packed, the logo file sealed and
// written, the outcome told in the tool's own words and exit statuses.
#pragma once

#include <cstdint>
#include <string>

#include "cli/run_options.h"
#include "convert/packed_raster.h"

namespace logoconv {

// Converts options.srcFile and writes the logo file to options.dstFile: 0, -4 ("add
// picture error!"), -5 ("cannot open dstfile!") or -6 ("cannot write dstfile!").
int WriteLogoFile(const RunOptions& options);

// The part of WriteLogoFile after packing: completes the header and checksum inside
// raster.file (which packing sized and zeroed, pixels at offset 32) and writes it to
// dstFile. 0, -5 when the destination cannot be opened, -6 when it cannot be written (the
// earlier content then survives) or the raster is not a complete one.
int WritePackedRaster(int32_t x, int32_t y, int32_t format, PackedRaster& raster,
                      const std::string& dstFile);

}  // namespace logoconv
