// Pictures made from a logo file: the raster as a PNG, the raster drawn on a screen as a
// bootloader draws it, and the difference from the source picture it was made from.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "logoinspect/logo_check.h"
#include "picture/cxfile.h"
#include "picture/ximage.h"

namespace logoconv {

enum class PictureResult { kOk, kReadFailed, kWriteFailed };

// Fills one PNG row (0 = top) of width * channels bytes; false stops the writing.
using PngRowFill = std::function<bool(uint32_t row, uint8_t* pixels)>;

// Writes an 8-bit RGB (3 channels) or RGBA (4 channels) PNG one row at a time, so that no
// picture-sized buffer is needed. The file is replaced as logoconv replaces logo files: the
// PNG goes to a new file beside it and is renamed over it once complete, so a failure
// leaves an existing file (or a link's target) as it was; a device is written as it is and
// never removed. On kWriteFailed, *failure (when given) tells why in a few words.
PictureResult WritePngRows(const std::string& path, uint32_t width, uint32_t height,
                           uint32_t channels, const PngRowFill& fill,
                           std::string* failure = nullptr);

// Writes the logo's picture as a PNG; with a screen, the picture is drawn at its x and y on
// a black screen of that size, clipped at the edges. alpha takes XRGB8888's fourth byte as
// the opacity of the picture's pixels (the screen stays opaque); other formats ignore it.
PictureResult WriteLogoPng(CxFile& file, const LogoInspection& logo, bool alpha,
                           const ScreenSize* screen, const std::string& path,
                           std::string* failure = nullptr);

// How far the logo's colours are from the source picture's: red, green, blue.
struct LogoDiff {
  std::array<double, 3> meanError{};
  std::array<uint32_t, 3> maxError{};
  // Over the three channels together; +infinity when the pictures are identical.
  double psnr = 0;
};

// Compares the logo with source, which must have the logo's size (kit rows count from the
// bottom, so logo row r is kit row height - 1 - r).
PictureResult DiffLogo(CxFile& file, const LogoInspection& logo, const CxImage& source,
                       LogoDiff& diff);

// The pictures of a comparison that --png can write.
enum class DiffPicture {
  kHeatMap,     // the heat map with its legend strip below (heat_map.h)
  kSideBySide,  // source | logo as the bootloader shows it | heat map, the legend under the last
  kRaw,         // per pixel and channel the absolute difference of the two 8-bit values
};

// Between the pictures of a side-by-side PNG, in units of the legend's dots.
inline constexpr uint32_t kSideBySideGap = 2;

// Writes one of the pictures of a comparison DiffLogo made. scale is the error at the top
// of the heat map's ramp; 0 takes the largest error of diff.
PictureResult WriteDiffPng(CxFile& file, const LogoInspection& logo, const CxImage& source,
                           const LogoDiff& diff, DiffPicture kind, uint32_t scale,
                           const std::string& path, std::string* failure = nullptr);

}  // namespace logoconv
