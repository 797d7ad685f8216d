// TIFF pictures through libtiff: the first page only. True-colour pages (RGB of 8 bits or
// more, CMYK, YCbCr, LogL and LogLuv) go through libtiff's RGBA interface, which does the
// colour conversion; bilevel, grey, palette and CIE L*a*b* pages are read strip by strip
// or tile by tile and stored here, then turned upright as their Orientation tag says.
//
// libtiff reads the open file through client functions (no second open by name; its
// mapping is a copy of the file's bytes) and prints nothing. Only the compressions of the classic
// codec set are read (none, CCITT RLE, Group 3, Group 4, LZW, JPEG, old-style JPEG, Deflate, NeXT,
// PackBits, ThunderScan and SGILog): a page in any other fails as a read that libtiff cannot do, so
// that every build reads the same files whatever codecs its libtiff carries.
//
// Refused: pages libtiff cannot open or read, pictures past the memory ceiling, and the
// RGBA interface's own refusals (such as floating-point samples).
#include <tiffio.h>

#include <cstdint>

#include "base/byte_order.h"
#include "base/checked_size.h"
#include "picture/decoders/decoder_support.h"
#include "picture/decoders/registry.h"
#include "picture/decoders/tiff/tiff_parts.h"
#include "platform/zeroed_buffer.h"

namespace logoconv {

namespace tiff {
namespace {

bool UsesRgbaReader(const TiffPage& page) {
  switch (page.photometric) {
    case PHOTOMETRIC_RGB:
      return page.bits >= 8;
    case PHOTOMETRIC_SEPARATED:
    case PHOTOMETRIC_YCBCR:
    case PHOTOMETRIC_LOGL:
    case PHOTOMETRIC_LOGLUV:
      return true;
    default:
      return false;
  }
}

// The depth the picture is held at. Indexed pages of one or two samples keep one index a
// pixel: 1 bit, up to 4 bits, or 8 bits for everything wider (wider samples give their
// top byte); three samples or more are L*a*b* colours.
uint32_t StoredBits(const TiffPage& page, bool rgba) {
  if (rgba || page.samples >= 3) return 24;
  if (page.bits <= 1) return 1;
  if (page.bits <= 4) return 4;
  return 8;
}

// ---- RGBA reader path ----------------------------------------------------------------------

// libtiff 4 mirrors the rows of pages whose Orientation puts the first column on the right
// (2, 3, 6, 7) when it hands the picture over bottom row first; the picture is kept as
// stored left to right instead, so the mirror is undone here.
bool RgbaReaderMirrors(uint16_t orientation) {
  return orientation == ORIENTATION_TOPRIGHT || orientation == ORIENTATION_BOTRIGHT ||
         orientation == ORIENTATION_RIGHTTOP || orientation == ORIENTATION_RIGHTBOT;
}

bool ReadThroughRgba(TIFF* tif, const TiffPage& page, CxImage& image) {
  const uint32_t width = page.width;
  const uint32_t height = page.height;
  const CheckedSize bytes = CheckedSize(width).Mul(height).Mul(sizeof(uint32_t));
  ZeroedBuffer raster;
  if (!bytes.ok() || bytes.value() > SIZE_MAX ||
      !raster.Allocate(static_cast<size_t>(bytes.value()))) {
    return decoder::Fail(image, msg::kRaster);
  }
  auto* values = reinterpret_cast<uint32_t*>(raster.data());
  if (!ClassicCompression(page.compression) ||
      TIFFReadRGBAImage(tif, width, height, values, 1) == 0) {
    return decoder::Fail(image, msg::kCorrupted);
  }
  // Result row y (bottom first, as libtiff places the origin) becomes picture row y.
  const bool mirrored = RgbaReaderMirrors(page.orientation);
  const bool alpha = page.samples == 4 && image.HasAlpha();
  for (uint32_t y = 0; y < height; ++y) {
    const uint32_t* src = values + size_t{y} * width;
    uint8_t* dst = image.GetBits(y);
    uint8_t* a = alpha ? image.AlphaGetPointer(0, y) : nullptr;
    for (uint32_t x = 0; x < width; ++x, dst += 3) {
      const uint32_t v = src[mirrored ? width - 1 - x : x];
      dst[0] = static_cast<uint8_t>(TIFFGetB(v));
      dst[1] = static_cast<uint8_t>(TIFFGetG(v));
      dst[2] = static_cast<uint8_t>(TIFFGetR(v));
      if (a != nullptr) a[x] = static_cast<uint8_t>(TIFFGetA(v));
    }
  }
  return true;
}

bool ReadPicture(TIFF* tif, CxImage& image) {
  const tdir_t pages = TIFFNumberOfDirectories(tif);
  if (pages == 0 || TIFFSetDirectory(tif, 0) == 0) return decoder::Fail(image, msg::kPage);

  const TiffPage page = ReadPage(tif);
  const bool rgba = UsesRgbaReader(page);
  if (image.Create(page.width, page.height, StoredBits(page, rgba), CXIMAGE_FORMAT_TIF) ==
      nullptr) {
    return decoder::Fail(image, msg::kCreate);
  }
  const bool alpha = page.samples == 4 || (page.samples == 2 && page.bits == 8);
  if (alpha && !image.AlphaCreate()) return decoder::Fail(image, msg::kCreate);

  if (rgba) return ReadThroughRgba(tif, page, image);

  return ReadIndexedPage(tif, page, image);
}

}  // namespace
}  // namespace tiff

bool DecodeTiff(CxFile& file, CxImage& image) {
  tiff::SilenceLibtiff();
  tiff::TiffSource source;
  source.file = &file;
  source.base = file.Tell();
  source.ceiling = image.Limits().Ceiling();
  tiff::TiffHandle tif = tiff::OpenClient(source);
  if (tif == nullptr) return decoder::Fail(image, tiff::msg::kOpen);
  return tiff::ReadPicture(tif.get(), image);
}

// libtiff's first test of a file: the byte order "II" or "MM" and the version 42 (classic
// TIFF) or 43 (BigTIFF) in that order.
bool ProbeTiff(CxFile& file) {
  uint8_t head[4];
  if (decoder::Peek(file, head, sizeof head) != sizeof head) return false;
  uint16_t version = 0;
  if (head[0] == 'I' && head[1] == 'I') {
    version = Le16(head + 2);
  } else if (head[0] == 'M' && head[1] == 'M') {
    version = Be16(head + 2);
  }
  return version == 42 || version == 43;
}

}  // namespace logoconv
