// The indexed pages of a TIFF file: bilevel, grey, palette and CIE L*a*b* pages read strip
// by strip or tile by tile, stored as the picture keeps them, then turned upright as their
// Orientation tag says.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "base/checked_size.h"
#include "picture/decoders/decoder_support.h"
#include "picture/decoders/tiff/tiff_parts.h"
#include "platform/zeroed_buffer.h"

namespace logoconv::tiff {

namespace {

// ---- indexed path: palette -------------------------------------------------------------------

void FillPalette(TIFF* tif, const TiffPage& page, CxImage& image) {
  const uint32_t entries = image.GetNumColors();
  if (entries == 0) return;
  // The page's own number of values, within the picture's palette.
  const uint32_t n = page.bits >= 8 ? entries : std::min(entries, 1u << page.bits);
  const bool grey =
      page.photometric == PHOTOMETRIC_MINISBLACK || page.photometric == PHOTOMETRIC_MINISWHITE;
  if (grey) {
    // One bit: 0 black and 1 white for black-is-zero, the other way round for white-is-zero;
    // the grey ramp i x (255 div (n - 1)) does just that, as it does for deeper pages.
    const uint32_t step = 255 / std::max(n - 1, 1u);
    for (uint32_t i = 0; i < n; ++i) {
      uint8_t v = static_cast<uint8_t>(i * step);
      if (page.photometric == PHOTOMETRIC_MINISWHITE) v = static_cast<uint8_t>(255 - v);
      image.SetPaletteColor(i, RGBQUAD{v, v, v, 0});
    }
    return;
  }
  uint16_t* red = nullptr;
  uint16_t* green = nullptr;
  uint16_t* blue = nullptr;
  if (page.photometric != PHOTOMETRIC_PALETTE ||
      TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue) == 0 || red == nullptr ||
      green == nullptr || blue == nullptr) {
    return;  // every entry stays black
  }
  // libtiff holds 2^bits entries of each; maps of 16-bit values are scaled, maps that
  // never pass 255 are taken as they are.
  const uint32_t mapEntries = 1u << std::min<uint16_t>(page.bits, 16);
  bool wide = false;
  for (uint32_t i = 0; i < mapEntries && !wide; ++i) {
    wide = red[i] > 255 || green[i] > 255 || blue[i] > 255;
  }
  auto scale = [wide](uint16_t v) {
    return static_cast<uint8_t>(wide ? uint32_t{v} * 255 / 65535 : v & 0xFF);
  };
  for (uint32_t i = 0; i < std::min(n, mapEntries); ++i) {
    image.SetPaletteColor(i, RGBQUAD{scale(blue[i]), scale(green[i]), scale(red[i]), 0});
  }
}

// ---- indexed path: pixels ----------------------------------------------------------------------

// Sample k of a row, as 8 bits: samples of up to 8 bits keep their value, wider ones give
// their top byte. libtiff hands 16-, 24-, 32- and 64-bit samples over in the machine's
// byte order; other widths are a bit stream, first sample in the top bits.
uint8_t SampleAt(const uint8_t* row, uint64_t k, uint32_t bits) {
  constexpr bool kLittle = std::endian::native == std::endian::little;
  switch (bits) {
    case 8:
      return row[k];
    case 16:
      return row[2 * k + (kLittle ? 1 : 0)];
    case 24:
      return row[3 * k + (kLittle ? 2 : 0)];
    case 32:
      return row[4 * k + (kLittle ? 3 : 0)];
    case 64:
      return row[8 * k + (kLittle ? 7 : 0)];
    default: {
      const uint64_t bit = k * bits;
      const uint32_t take = std::min(bits, 8u);
      const uint32_t shift = static_cast<uint32_t>(bit & 7);
      uint32_t window = uint32_t{row[bit >> 3]} << 8;
      if (shift + take > 8) window |= row[(bit >> 3) + 1];
      return static_cast<uint8_t>((window >> (16 - shift - take)) & ((1u << take) - 1));
    }
  }
}

uint8_t LabChannel(double v) {
  v = v > 0.00304 ? 1.055 * std::pow(v, 0.41667) - 0.055 : 12.92 * v;
  const double scaled = v * 255;
  if (!(scaled > 0)) return 0;
  if (scaled >= 255) return 255;
  return static_cast<uint8_t>(scaled);  // toward zero
}

// CIE L*a*b* (L unsigned, a and b signed) to red, green and blue, stored blue first.
void LabToBgr(uint8_t l, uint8_t a, uint8_t b, uint8_t* bgr) {
  const double lStar = l * 100.0 / 255.0;
  const double fy = (lStar + 16) / 116;
  const double fx = fy + static_cast<int8_t>(a) / 500.0;
  const double fz = fy - static_cast<int8_t>(b) / 200.0;
  const double x = 0.95047 * fx * fx * fx;
  const double y = fy * fy * fy;
  const double z = 1.0883 * fz * fz * fz;
  bgr[2] = LabChannel(3.240479 * x - 1.53715 * y - 0.498535 * z);
  bgr[1] = LabChannel(-0.969256 * x + 1.875992 * y + 0.041556 * z);
  bgr[0] = LabChannel(0.055648 * x - 0.204043 * y + 1.057311 * z);
}

// How the samples of one stored row lie: one buffer holding every sample (contiguous), or
// one buffer per sample (separate planes).
struct RowSamples {
  const uint8_t* planes[4] = {};
  bool separate = false;
  uint32_t samples = 1;
  uint32_t bits = 8;

  uint8_t Get(uint32_t pixel, uint32_t sample) const {
    if (separate) return SampleAt(planes[sample], pixel, bits);
    return SampleAt(planes[0], uint64_t{pixel} * samples + sample, bits);
  }
};

// Stores `count` pixels of file row `fileRow`, starting at column firstX; the row's first
// pixel is pixel 0 of `row`. The first stored row goes on top.
void StoreRow(const RowSamples& row, uint32_t fileRow, uint32_t firstX, uint32_t count,
              CxImage& image) {
  const uint32_t y = image.GetHeight() - 1 - fileRow;
  uint8_t* dst = image.GetBits(y);
  uint8_t* alpha = image.HasAlpha() ? image.AlphaGetPointer(0, y) : nullptr;
  if (row.samples >= 3) {
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t x = firstX + i;
      LabToBgr(row.Get(i, 0), row.Get(i, 1), row.Get(i, 2), dst + 3 * size_t{x});
      if (alpha != nullptr && row.samples == 4) alpha[x] = row.Get(i, 3);
    }
    return;
  }
  const uint32_t bpp = image.GetBpp();
  // One sample a pixel of the depth the picture keeps: the row's bytes as they are.
  if (row.samples == 1 && row.bits == bpp && (uint64_t{firstX} * bpp) % 8 == 0) {
    const size_t bytes = (size_t{count} * bpp + 7) / 8;
    std::memcpy(dst + size_t{firstX} * bpp / 8, row.planes[0], bytes);
    return;
  }
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t x = firstX + i;
    image.SetPixelIndex(x, y, row.Get(i, 0));
    if (alpha != nullptr && row.samples == 2) alpha[x] = row.Get(i, 1);
  }
}

// One buffer per plane, each `bytes` long, within the ceiling.
struct PlaneBuffers {
  ZeroedBuffer planes[4];
  uint32_t count = 1;

  bool Allocate(uint32_t planeCount, uint64_t bytes, uint64_t ceiling) {
    count = planeCount;
    const CheckedSize total = CheckedSize(bytes).Mul(planeCount);
    if (!total.ok() || total.value() > ceiling || bytes > SIZE_MAX) {
      return false;
    }
    for (uint32_t p = 0; p < count; ++p) {
      if (!planes[p].Allocate(static_cast<size_t>(bytes))) return false;
    }
    return true;
  }
};

struct Layout {
  bool separate = false;
  uint32_t planes = 1;
  uint32_t samplesInPlane = 1;
};

Layout LayoutOf(const TiffPage& page) {
  Layout layout;
  // Separate planes of more than four samples would not give every sample a buffer;
  // libtiff holds them as one plane each, so the first four are all that is read.
  layout.separate = page.planar == PLANARCONFIG_SEPARATE && page.samples > 1;
  layout.planes = layout.separate ? std::min<uint32_t>(page.samples, 4) : 1;
  layout.samplesInPlane = layout.separate ? 1 : page.samples;
  return layout;
}

// Bytes of `pixels` pixels of one plane: ceil(samples x bits x pixels / 8).
CheckedSize LineBytes(const Layout& layout, const TiffPage& page, uint32_t pixels) {
  const CheckedSize bits = CheckedSize(pixels).Mul(layout.samplesInPlane).Mul(page.bits).Add(7);
  if (!bits.ok()) return bits;
  return CheckedSize(bits.value() / 8);
}

RowSamples SamplesOf(const TiffPage& page, const Layout& layout) {
  RowSamples row;
  row.separate = layout.separate;
  row.samples = layout.separate ? std::min<uint32_t>(page.samples, 4) : page.samples;
  row.bits = page.bits;
  return row;
}

bool ReadStrips(TIFF* tif, const TiffPage& page, CxImage& image) {
  const Layout layout = LayoutOf(page);
  const CheckedSize line = LineBytes(layout, page, page.width);
  const uint32_t bandRows = page.rowsPerStrip;
  CheckedSize band = CheckedSize(line.value()).Mul(bandRows);
  PlaneBuffers buffers;
  if (!line.ok() || !band.ok() ||
      !buffers.Allocate(layout.planes, band.value(), image.Limits().Ceiling())) {
    return decoder::Fail(image, msg::kBand);
  }
  if (!ClassicCompression(page.compression)) return decoder::Fail(image, msg::kCorrupted);
  RowSamples row = SamplesOf(page, layout);
  for (uint32_t top = 0, rows = 0; top < page.height; top += rows) {
    rows = std::min(bandRows, page.height - top);
    const tmsize_t want = static_cast<tmsize_t>(line.value() * rows);
    for (uint32_t p = 0; p < layout.planes; ++p) {
      uint8_t* data = buffers.planes[p].data();
      const tmsize_t got = TIFFReadEncodedStrip(
          tif, TIFFComputeStrip(tif, top, static_cast<uint16_t>(p)), data, want);
      if (got < 0) return decoder::Fail(image, msg::kCorrupted);
      // A strip that gives fewer bytes than its rows need leaves them black.
      if (got < want) std::memset(data + got, 0, static_cast<size_t>(want - got));
    }
    for (uint32_t r = 0; r < rows; ++r) {
      for (uint32_t p = 0; p < layout.planes; ++p) {
        row.planes[p] = buffers.planes[p].data() + size_t{r} * line.value();
      }
      StoreRow(row, top + r, 0, page.width, image);
    }
  }
  return true;
}

bool ReadTiles(TIFF* tif, const TiffPage& page, CxImage& image) {
  uint32_t tileWidth = 0;
  uint32_t tileLength = 0;
  TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth);
  TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileLength);
  if (tileWidth == 0 || tileLength == 0) return decoder::Fail(image, msg::kCorruptedTiled);
  const Layout layout = LayoutOf(page);
  const CheckedSize line = LineBytes(layout, page, tileWidth);
  const CheckedSize tile = CheckedSize(line.value()).Mul(tileLength);
  PlaneBuffers buffers;
  // One tile of each plane; libtiff decodes a whole tile, so the buffer is never smaller
  // than its own idea of a tile.
  const uint64_t tileBytes = std::max<uint64_t>(
      tile.value(), static_cast<uint64_t>(std::max<tmsize_t>(TIFFTileSize(tif), 0)));
  if (!line.ok() || !tile.ok() ||
      !buffers.Allocate(layout.planes, tileBytes, image.Limits().Ceiling())) {
    return decoder::Fail(image, msg::kBand);
  }
  if (!ClassicCompression(page.compression)) {
    return decoder::Fail(image, msg::kCorruptedTiled);
  }
  RowSamples row = SamplesOf(page, layout);
  for (uint32_t top = 0, rows = 0; top < page.height; top += rows) {
    rows = std::min(tileLength, page.height - top);
    for (uint32_t left = 0, columns = 0; left < page.width; left += columns) {
      columns = std::min(tileWidth, page.width - left);
      for (uint32_t p = 0; p < layout.planes; ++p) {
        uint8_t* data = buffers.planes[p].data();
        std::memset(data, 0, static_cast<size_t>(tileBytes));
        if (TIFFReadTile(tif, data, left, top, 0, static_cast<uint16_t>(p)) < 0) {
          return decoder::Fail(image, msg::kCorruptedTiled);
        }
      }
      for (uint32_t r = 0; r < rows; ++r) {
        for (uint32_t p = 0; p < layout.planes; ++p) {
          row.planes[p] = buffers.planes[p].data() + size_t{r} * line.value();
        }
        StoreRow(row, top + r, left, columns, image);
      }
    }
  }
  return true;
}

// ---- indexed path: orientation -------------------------------------------------------------

// Where the pixel at column x, row y (top first) of the upright picture lies in the stored
// picture of width w and height h, as TIFF 6.0 defines the Orientation values.
struct StoredAt {
  uint32_t column;
  uint32_t row;
};

StoredAt StoredPixelFor(uint16_t orientation, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  switch (orientation) {
    case ORIENTATION_TOPRIGHT:  // mirrored left to right
      return {w - 1 - x, y};
    case ORIENTATION_BOTRIGHT:  // turned half round
      return {w - 1 - x, h - 1 - y};
    case ORIENTATION_BOTLEFT:  // flipped top to bottom
      return {x, h - 1 - y};
    case ORIENTATION_LEFTTOP:  // transposed
      return {y, x};
    case ORIENTATION_RIGHTTOP:  // a quarter clockwise
      return {y, h - 1 - x};
    case ORIENTATION_RIGHTBOT:  // transposed across the other diagonal
      return {w - 1 - y, h - 1 - x};
    case ORIENTATION_LEFTBOT:  // a quarter counter-clockwise
      return {w - 1 - y, x};
    default:
      return {x, y};
  }
}

bool TurnUpright(uint16_t orientation, CxImage& image) {
  if (orientation <= ORIENTATION_TOPLEFT || orientation > ORIENTATION_LEFTBOT) return true;
  if (orientation == ORIENTATION_BOTLEFT) {
    decoder::FlipRows(image);
    return true;
  }
  const uint32_t w = image.GetWidth();
  const uint32_t h = image.GetHeight();
  const bool swapped = orientation >= ORIENTATION_LEFTTOP;
  const uint32_t outW = swapped ? h : w;
  const uint32_t outH = swapped ? w : h;
  CxImage upright(CXIMAGE_FORMAT_TIF);
  upright.SetSettings(image.Settings());
  if (upright.Create(outW, outH, image.GetBpp(), CXIMAGE_FORMAT_TIF) == nullptr ||
      (image.HasAlpha() && !upright.AlphaCreate())) {
    return decoder::Fail(image, msg::kCreate);
  }
  for (uint32_t i = 0; i < image.GetNumColors(); ++i) {
    upright.SetPaletteColor(i, image.GetPaletteColor(i));
  }
  const bool colour = image.GetBpp() == 24;
  for (uint32_t y = 0; y < outH; ++y) {
    const uint32_t outRow = outH - 1 - y;
    uint8_t* dst = upright.GetBits(outRow);
    uint8_t* dstAlpha = upright.HasAlpha() ? upright.AlphaGetPointer(0, outRow) : nullptr;
    for (uint32_t x = 0; x < outW; ++x) {
      const StoredAt at = StoredPixelFor(orientation, x, y, w, h);
      const uint32_t inRow = h - 1 - at.row;
      if (colour) {
        std::memcpy(dst + 3 * size_t{x}, image.GetBits(inRow) + 3 * size_t{at.column}, 3);
      } else {
        upright.SetPixelIndex(x, outRow, image.GetPixelIndex(at.column, inRow));
      }
      if (dstAlpha != nullptr) dstAlpha[x] = *image.AlphaGetPointer(at.column, inRow);
    }
  }
  image.Transfer(upright);
  return true;
}

}  // namespace

bool ReadIndexedPage(TIFF* tif, const TiffPage& page, CxImage& image) {
  FillPalette(tif, page, image);
  const bool read =
      TIFFIsTiled(tif) != 0 ? ReadTiles(tif, page, image) : ReadStrips(tif, page, image);
  return read && TurnUpright(page.orientation, image);
}

}  // namespace logoconv::tiff
