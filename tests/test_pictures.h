// Small PNG and JPEG pictures made inside the tests with libpng and libjpeg, and their
// reference decodes. Any test may use them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace logoconv {
class CxImage;
}

namespace logoconv::testpics {

// One 16-bit colour as PNG's bKGD and tRNS chunks carry it; which fields count depends on
// the colour type (index for palette files, gray for grey ones, red/green/blue otherwise).
struct PngColor {
  uint8_t index = 0;
  uint16_t red = 0;
  uint16_t green = 0;
  uint16_t blue = 0;
  uint16_t gray = 0;
};

struct PngRgb {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
};

struct PngSpec {
  uint32_t width = 1;
  uint32_t height = 1;
  int colorType = 0;  // PNG_COLOR_TYPE_*: 0 grey, 2 RGB, 3 palette, 4 grey+alpha, 6 RGBA
  int bitDepth = 8;
  // Rows top first, each exactly as PNG stores it: samples packed from the top bit for
  // depths below 8, 16-bit samples big-endian. Shorter rows are padded with zeros.
  std::vector<std::vector<uint8_t>> rows;
  std::vector<PngRgb> palette;         // PLTE
  std::vector<uint8_t> transAlpha;     // tRNS of a palette file
  std::optional<PngColor> transColor;  // tRNS of a grey or RGB file
  std::optional<PngColor> background;  // bKGD
  std::optional<double> gamma;         // gAMA
  bool interlace = false;              // Adam7
};

// The complete file; empty when libpng refused the params.
std::vector<uint8_t> WritePng(const PngSpec& params);

struct JpegSpec {
  uint32_t width = 1;
  uint32_t height = 1;
  // 1 grey, 3 RGB (stored as YCbCr), 4 CMYK with an Adobe marker (bytes written as given);
  // any other count is written as that many components of unknown colour space.
  int components = 3;
  std::vector<uint8_t> pixels;  // top row first, components bytes per pixel
  int quality = 100;
  bool fullChroma = true;  // 4:4:4; false gives libjpeg's default 2x2 subsampling
  bool progressive = false;
  // Progressive with one scan per AC coefficient and bit: 631 scans per component.
  bool manyScans = false;
};

// The complete file; empty when libjpeg refused the params.
std::vector<uint8_t> WriteJpeg(const JpegSpec& params);

// libjpeg's own decode of the bytes with default settings: output samples top row first,
// components bytes per pixel (RGB order for colour files). Empty on failure. Warnings
// are not printed.
struct JpegReference {
  uint32_t width = 0;
  uint32_t height = 0;
  int components = 0;
  std::vector<uint8_t> samples;
};
JpegReference DecodeJpegReference(std::span<const uint8_t> bytes);

// libpng's plain decode of the bytes: every pixel expanded to 8-bit red, green, blue and
// alpha (16-bit samples cut to their high byte, greys copied to all three channels,
// palettes looked up, tRNS turned into alpha, 255 where there is no alpha), with no
// background, gamma or other processing; top row first. Empty on failure.
struct PngReference {
  uint32_t width = 0;
  uint32_t height = 0;
  int colorType = 0;
  int bitDepth = 0;
  bool hasTrns = false;
  bool hasBkgd = false;
  std::vector<uint8_t> rgba;
};
PngReference DecodePngReference(std::span<const uint8_t> bytes);

// One PNG chunk: length, type, data and CRC, to be spliced into a file by a test. The
// length field can be overridden to claim more data than follows.
std::vector<uint8_t> PngChunk(const char (&type)[5], std::span<const uint8_t> data,
                              std::optional<uint32_t> claimedLength = std::nullopt);
// Inserts a chunk right after IHDR (which always ends at byte 33).
void InsertAfterIhdr(std::vector<uint8_t>& png, std::span<const uint8_t> chunk);

// Rewrites a PNG chunk's CRC after a test patched its data; offset is where the chunk's
// length field starts.
void FixPngChunkCrc(std::vector<uint8_t>& png, size_t chunkOffset);

}  // namespace logoconv::testpics
