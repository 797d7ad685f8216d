// TIFF decoding: which pages go through libtiff's RGBA reader and which are stored strip by
// strip, palettes and grey ramps, 16-bit samples, L*a*b*, alpha planes, the eight
// orientations on both paths, tiles, compressions and the failure texts. The pictures are
// written with libtiff inside the tests; the named hostile files live in
// tests/fixtures/tiff.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "decoder_harness.h"
#include "picture/ximage.h"
#include "test_support.h"

namespace logoconv {
namespace {

using harness::Decode;
using harness::Greys;
using harness::Pixels;

// One page as the test writes it.
struct TiffSpec {
  uint32_t width = 1;
  uint32_t height = 1;
  uint16_t samples = 1;
  uint16_t bits = 8;
  uint16_t photometric = PHOTOMETRIC_MINISBLACK;
  uint16_t orientation = 0;  // 0: no tag
  uint16_t compression = COMPRESSION_NONE;
  uint16_t planar = PLANARCONFIG_CONTIG;
  uint32_t rowsPerStrip = 0;  // 0: all rows in one strip
  uint32_t tileWidth = 0;     // tiled when both are given; byte-sized pixels only
  uint32_t tileLength = 0;
  std::vector<uint16_t> extraSamples;
  std::vector<uint16_t> colormap;  // red, then green, then blue, 2^bits values each
  uint16_t inkSet = 0;
  // Rows top first as the file stores them (16-bit samples in the machine's order);
  // separate planes one after the other.
  std::vector<uint8_t> data;
  bool raw = false;  // strips and tiles written as given, without coding
};

// Messages of the writing side are not printed either.
int QuietWriter(TIFF*, void*, const char*, const char*, va_list) {
  return 1;
}

// The file, written by libtiff; empty when libtiff refused something. bigEndian gives a
// Motorola-order file.
std::vector<uint8_t> WriteTiff(const std::vector<TiffSpec>& pages, bool bigEndian = false) {
  const std::string path = testing_support::UniqueTempPath("page.tif");
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(options, QuietWriter, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options, QuietWriter, nullptr);
  TIFF* tif = TIFFOpenExt(path.c_str(), bigEndian ? "wb" : "wl", options);
  TIFFOpenOptionsFree(options);
  if (tif == nullptr) return {};
  bool ok = true;
  for (const TiffSpec& p : pages) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, p.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, p.height);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, p.samples);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, p.bits);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, p.photometric);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, p.planar);
    ok = ok && TIFFSetField(tif, TIFFTAG_COMPRESSION, p.compression) == 1;
    if (p.orientation != 0) TIFFSetField(tif, TIFFTAG_ORIENTATION, p.orientation);
    if (p.inkSet != 0) TIFFSetField(tif, TIFFTAG_INKSET, p.inkSet);
    if (!p.extraSamples.empty()) {
      TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, static_cast<uint16_t>(p.extraSamples.size()),
                   p.extraSamples.data());
    }
    if (!p.colormap.empty()) {
      const size_t n = size_t{1} << p.bits;
      std::vector<uint16_t> map = p.colormap;
      map.resize(3 * n, 0);
      TIFFSetField(tif, TIFFTAG_COLORMAP, map.data(), map.data() + n, map.data() + 2 * n);
    }
    const bool separate = p.planar == PLANARCONFIG_SEPARATE;
    const uint32_t planes = separate ? p.samples : 1;
    const size_t line = (size_t{p.width} * (separate ? 1 : p.samples) * p.bits + 7) / 8;
    const size_t planeBytes = line * p.height;
    if (p.tileWidth != 0) {
      TIFFSetField(tif, TIFFTAG_TILEWIDTH, p.tileWidth);
      TIFFSetField(tif, TIFFTAG_TILELENGTH, p.tileLength);
      const size_t pixel = size_t{p.samples} * p.bits / 8;
      for (uint32_t top = 0; top < p.height; top += p.tileLength) {
        for (uint32_t left = 0; left < p.width; left += p.tileWidth) {
          std::vector<uint8_t> tile(size_t{p.tileWidth} * p.tileLength * pixel, 0);
          for (uint32_t r = 0; r < p.tileLength && top + r < p.height; ++r) {
            for (uint32_t c = 0; c < p.tileWidth && left + c < p.width; ++c) {
              for (size_t b = 0; b < pixel; ++b) {
                tile[(size_t{r} * p.tileWidth + c) * pixel + b] =
                    p.data[(size_t{top + r} * p.width + left + c) * pixel + b];
              }
            }
          }
          const uint32_t index = TIFFComputeTile(tif, left, top, 0, 0);
          const tmsize_t n = static_cast<tmsize_t>(tile.size());
          ok = ok && (p.raw ? TIFFWriteRawTile(tif, index, tile.data(), n)
                            : TIFFWriteEncodedTile(tif, index, tile.data(), n)) == n;
        }
      }
    } else {
      const uint32_t rows = p.rowsPerStrip == 0 ? p.height : p.rowsPerStrip;
      TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rows);
      const uint32_t strips = (p.height + rows - 1) / rows;
      for (uint32_t plane = 0; plane < planes; ++plane) {
        for (uint32_t s = 0; s < strips; ++s) {
          const uint32_t first = s * rows;
          const size_t bytes = line * std::min(rows, p.height - first);
          std::vector<uint8_t> strip(
              p.data.begin() + static_cast<long>(plane * planeBytes + first * line),
              p.data.begin() + static_cast<long>(plane * planeBytes + first * line + bytes));
          const uint32_t index = plane * strips + s;
          const tmsize_t n = static_cast<tmsize_t>(bytes);
          ok = ok && (p.raw ? TIFFWriteRawStrip(tif, index, strip.data(), n)
                            : TIFFWriteEncodedStrip(tif, index, strip.data(), n)) == n;
        }
      }
    }
    ok = ok && TIFFWriteDirectory(tif) == 1;
  }
  TIFFClose(tif);
  std::vector<uint8_t> bytes = testing_support::ReadFile(path);
  std::error_code ec;
  std::filesystem::remove(path, ec);
  return ok ? bytes : std::vector<uint8_t>{};
}

std::vector<uint8_t> Words(std::initializer_list<uint16_t> values) {
  std::vector<uint8_t> out(values.size() * 2);
  size_t i = 0;
  for (uint16_t v : values) {
    std::memcpy(out.data() + i, &v, 2);
    i += 2;
  }
  return out;
}

// ---- the case table ------------------------------------------------------------------------

struct TiffCase {
  std::string name;
  std::vector<TiffSpec> pages;
  bool bigEndian = false;
  // Success: the picture's size, depth, pixels (0xRRGGBB, top row first) and alpha plane
  // (top row first; empty when the picture has none). Failure: the text.
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t bpp = 0;
  std::vector<uint32_t> pixels;
  std::vector<uint8_t> alpha;
  const char* error = nullptr;
};

TiffSpec Grey(uint32_t width, uint32_t height, std::vector<uint8_t> data) {
  TiffSpec s;
  s.width = width;
  s.height = height;
  s.data = std::move(data);
  return s;
}

TiffSpec Rgb(uint32_t width, uint32_t height, const std::vector<uint32_t>& colours) {
  TiffSpec s;
  s.width = width;
  s.height = height;
  s.samples = 3;
  s.photometric = PHOTOMETRIC_RGB;
  for (uint32_t c : colours) {
    s.data.push_back(static_cast<uint8_t>(c >> 16));
    s.data.push_back(static_cast<uint8_t>(c >> 8));
    s.data.push_back(static_cast<uint8_t>(c));
  }
  return s;
}

// Six grey values a..f stored as two rows of three: a b c over d e f.
constexpr uint8_t kA = 10, kB = 20, kC = 30, kD = 40, kE = 50, kF = 60;
// Six colours stored the same way.
constexpr uint32_t kRa = 0xFF0000, kRb = 0x00FF00, kRc = 0x0000FF, kRd = 0xFFFF00, kRe = 0x00FFFF,
                   kRf = 0xFF00FF;

// A gradient for the larger pictures: grey value of column x, row y.
uint8_t Ramp(uint32_t x, uint32_t y) {
  return static_cast<uint8_t>(x * 7 + y * 13);
}

std::vector<TiffCase> Cases() {
  std::vector<TiffCase> cases;
  auto ok = [&](std::string name, std::vector<TiffSpec> pages, uint32_t w, uint32_t h, uint32_t bpp,
                std::vector<uint32_t> pixels, std::vector<uint8_t> alpha = {}) {
    TiffCase c;
    c.name = std::move(name);
    c.pages = std::move(pages);
    c.width = w;
    c.height = h;
    c.bpp = bpp;
    c.pixels = std::move(pixels);
    c.alpha = std::move(alpha);
    cases.push_back(std::move(c));
  };
  auto fails = [&](std::string name, std::vector<TiffSpec> pages, const char* error) {
    TiffCase c;
    c.name = std::move(name);
    c.pages = std::move(pages);
    c.error = error;
    cases.push_back(std::move(c));
  };

  // Several pages: the first is the picture.
  ok("first_of_three_pages", {Grey(2, 1, {10, 20}), Rgb(1, 1, {0xFF0000}), Grey(1, 1, {99})}, 2, 1,
     8, Greys({10, 20}));

  // Bilevel: bits 0, 1, 0.
  TiffSpec bilevel = Grey(3, 1, {0x40});
  bilevel.bits = 1;
  ok("bilevel_black_is_zero", {bilevel}, 3, 1, 1, {0x000000, 0xFFFFFF, 0x000000});
  bilevel.photometric = PHOTOMETRIC_MINISWHITE;
  ok("bilevel_white_is_zero", {bilevel}, 3, 1, 1, {0xFFFFFF, 0x000000, 0xFFFFFF});

  // Grey of 2, 4, 8 and 16 bits; the ramp is i x (255 div (n - 1)).
  TiffSpec grey2 = Grey(4, 1, {0x1B});
  grey2.bits = 2;
  ok("grey_2bit_held_at_4", {grey2}, 4, 1, 4, Greys({0, 85, 170, 255}));
  TiffSpec grey4 = Grey(3, 1, {0x0F, 0x80});
  grey4.bits = 4;
  ok("grey_4bit", {grey4}, 3, 1, 4, Greys({0, 255, 136}));
  grey4.photometric = PHOTOMETRIC_MINISWHITE;
  ok("grey_4bit_white_is_zero", {grey4}, 3, 1, 4, Greys({255, 0, 119}));
  TiffSpec white8 = Grey(3, 1, {0, 1, 255});
  white8.photometric = PHOTOMETRIC_MINISWHITE;
  ok("grey_8bit_white_is_zero", {white8}, 3, 1, 8, Greys({255, 254, 0}));
  TiffSpec grey16 = Grey(3, 1, Words({0x1234, 0xFFEE, 0x00FF}));
  grey16.bits = 16;
  ok("grey_16bit_high_byte", {grey16}, 3, 1, 8, Greys({0x12, 0xFF, 0x00}));
  cases.push_back(cases.back());
  cases.back().name = "grey_16bit_high_byte_motorola_order";
  cases.back().bigEndian = true;

  // Palettes: a map that reaches 65535 is scaled, one that stays at 255 is taken as it is.
  TiffSpec palette = Grey(3, 1, {0, 1, 2});
  palette.photometric = PHOTOMETRIC_PALETTE;
  palette.colormap.assign(3 * 256, 0);
  auto entry = [](TiffSpec& s, size_t i, uint16_t r, uint16_t g, uint16_t b) {
    const size_t n = size_t{1} << s.bits;
    s.colormap[i] = r;
    s.colormap[n + i] = g;
    s.colormap[2 * n + i] = b;
  };
  entry(palette, 0, 65535, 0, 256);
  entry(palette, 1, 32768, 65535, 0);
  entry(palette, 2, 0, 257, 65535);
  ok("palette_map_to_65535_scaled", {palette}, 3, 1, 8, {0xFF0000, 0x7FFF00, 0x0001FF});
  entry(palette, 0, 255, 0, 16);
  entry(palette, 1, 1, 200, 0);
  entry(palette, 2, 0, 255, 255);
  ok("palette_map_within_255_unchanged", {palette}, 3, 1, 8, {0xFF0010, 0x01C800, 0x00FFFF});
  // A value above 255 in the last entry scales the whole map.
  TiffSpec palette4 = Grey(2, 1, {0x01});
  palette4.bits = 4;
  palette4.photometric = PHOTOMETRIC_PALETTE;
  palette4.colormap.assign(3 * 16, 0);
  entry(palette4, 1, 255, 128, 0);
  entry(palette4, 15, 0, 0, 256);
  ok("palette_4bit_one_wide_value_scales_all", {palette4}, 2, 1, 4, {0x000000, 0x000000});
  TiffSpec palette1 = Grey(2, 1, {0x40});
  palette1.bits = 1;
  palette1.photometric = PHOTOMETRIC_PALETTE;
  palette1.colormap.assign(3 * 2, 0);
  entry(palette1, 0, 0, 0, 200);
  entry(palette1, 1, 200, 0, 0);
  ok("palette_1bit", {palette1}, 2, 1, 1, {0x0000C8, 0xC80000});

  // The eight orientations on the indexed path, worked out by hand from a b c over d e f.
  const std::vector<uint32_t> indexed[9] = {
      {},
      Greys({kA, kB, kC, kD, kE, kF}),  // as stored
      Greys({kC, kB, kA, kF, kE, kD}),  // mirrored
      Greys({kF, kE, kD, kC, kB, kA}),  // half round
      Greys({kD, kE, kF, kA, kB, kC}),  // top to bottom
      Greys({kA, kD, kB, kE, kC, kF}),  // transposed, 2 wide
      Greys({kD, kA, kE, kB, kF, kC}),  // quarter clockwise
      Greys({kF, kC, kE, kB, kD, kA}),  // other diagonal
      Greys({kC, kF, kB, kE, kA, kD}),  // quarter counter-clockwise
  };
  // The RGBA reader only chooses where the first stored row goes: top for 1, 2, 5, 6.
  const std::vector<uint32_t> asStored = {kRa, kRb, kRc, kRd, kRe, kRf};
  const std::vector<uint32_t> upsideDown = {kRd, kRe, kRf, kRa, kRb, kRc};
  for (uint16_t o = 1; o <= 8; ++o) {
    TiffSpec grey = Grey(3, 2, {kA, kB, kC, kD, kE, kF});
    grey.orientation = o;
    const bool turned = o >= 5;
    ok("grey_orientation_" + std::to_string(o), {grey}, turned ? 2 : 3, turned ? 3 : 2, 8,
       indexed[o]);
    TiffSpec rgb = Rgb(3, 2, asStored);
    rgb.orientation = o;
    const bool bottom = o == 3 || o == 4 || o == 7 || o == 8;
    ok("rgb_orientation_" + std::to_string(o), {rgb}, 3, 2, 24, bottom ? upsideDown : asStored);
  }
  // The alpha plane goes with its pixels: grey and alpha turned a quarter clockwise, and
  // RGB with associated alpha mirrored by nothing.
  TiffSpec greyAlpha = Grey(3, 2, {kA, 1, kB, 2, kC, 3, kD, 4, kE, 5, kF, 6});
  greyAlpha.samples = 2;
  greyAlpha.extraSamples = {EXTRASAMPLE_UNASSALPHA};
  greyAlpha.orientation = ORIENTATION_RIGHTTOP;
  ok("grey_alpha_orientation_6", {greyAlpha}, 2, 3, 8, indexed[6], {4, 1, 5, 2, 6, 3});
  TiffSpec rgba;
  rgba.width = 3;
  rgba.samples = 4;
  rgba.photometric = PHOTOMETRIC_RGB;
  rgba.extraSamples = {EXTRASAMPLE_ASSOCALPHA};
  rgba.orientation = ORIENTATION_TOPRIGHT;
  rgba.data = {10, 20, 30, 255, 40, 50, 60, 128, 0, 0, 0, 0};
  ok("rgba_orientation_2", {rgba}, 3, 1, 24, {0x0A141E, 0x28323C, 0x000000}, {255, 128, 0});

  // Grey with an alpha sample: the second sample is the alpha.
  TiffSpec ga = Grey(2, 1, {10, 200, 250, 0});
  ga.samples = 2;
  ga.extraSamples = {EXTRASAMPLE_UNASSALPHA};
  ok("grey_alpha_sample", {ga}, 2, 1, 8, Greys({10, 250}), {200, 0});
  ga.planar = PLANARCONFIG_SEPARATE;
  ga.data = {10, 250, 200, 0};
  ok("grey_alpha_separate_planes", {ga}, 2, 1, 8, Greys({10, 250}), {200, 0});

  // CMYK: four samples, so an alpha plane, 255 throughout.
  TiffSpec cmyk = Grey(4, 1, {0, 0, 0, 0, 255, 0, 0, 0, 0, 0, 0, 255, 0, 255, 0, 128});
  cmyk.samples = 4;
  cmyk.photometric = PHOTOMETRIC_SEPARATED;
  cmyk.inkSet = INKSET_CMYK;
  ok("cmyk_alpha_plane_opaque", {cmyk}, 4, 1, 24, {0xFFFFFF, 0x00FFFF, 0x000000, 0x7F007F},
     {255, 255, 255, 255});

  // CIE L*a*b*: L unsigned, a and b signed; with a fourth sample, the alpha.
  TiffSpec lab = Grey(5, 1, {255, 0, 0, 0, 0, 0, 128, 80, 0xB0, 200, 0x90, 60, 100, 0, 0});
  lab.samples = 3;
  lab.photometric = PHOTOMETRIC_CIELAB;
  ok("cielab", {lab}, 5, 1, 24, {0xFFFEFE, 0x080808, 0xAD30FF, 0x00EA43, 0x5C5C5C});
  TiffSpec labAlpha = Grey(2, 1, {255, 0, 0, 7, 100, 0, 0, 250});
  labAlpha.samples = 4;
  labAlpha.photometric = PHOTOMETRIC_CIELAB;
  labAlpha.extraSamples = {EXTRASAMPLE_UNASSALPHA};
  ok("cielab_alpha", {labAlpha}, 2, 1, 24, {0xFFFEFE, 0x5C5C5C}, {7, 250});
  labAlpha.orientation = ORIENTATION_LEFTBOT;
  ok("cielab_alpha_orientation_8", {labAlpha}, 1, 2, 24, {0x5C5C5C, 0xFFFEFE}, {250, 7});

  // Strips of a few rows, and tiles that overhang the picture on both sides.
  std::vector<uint8_t> ramp;
  std::vector<uint32_t> rampPixels;
  std::vector<uint32_t> rampColours;
  for (uint32_t y = 0; y < 18; ++y) {
    for (uint32_t x = 0; x < 20; ++x) {
      ramp.push_back(Ramp(x, y));
      rampPixels.push_back(Ramp(x, y) * 0x010101u);
      rampColours.push_back(uint32_t{Ramp(x, y)} << 16 | uint32_t{Ramp(y, x)} << 8 | 0x80);
    }
  }
  TiffSpec strips = Grey(20, 18, ramp);
  strips.rowsPerStrip = 4;
  ok("grey_strips_of_four_rows", {strips}, 20, 18, 8, rampPixels);
  TiffSpec tiled = Grey(20, 18, ramp);
  tiled.tileWidth = 16;
  tiled.tileLength = 16;
  ok("grey_tiled", {tiled}, 20, 18, 8, rampPixels);
  tiled.compression = COMPRESSION_LZW;
  ok("grey_tiled_lzw", {tiled}, 20, 18, 8, rampPixels);
  TiffSpec rgbTiled = Rgb(20, 18, rampColours);
  rgbTiled.tileWidth = 16;
  rgbTiled.tileLength = 16;
  ok("rgb_tiled", {rgbTiled}, 20, 18, 24, rampColours);

  // Compressions libtiff codes both ways give the same pixels.
  for (uint16_t scheme :
       {COMPRESSION_LZW, COMPRESSION_PACKBITS, COMPRESSION_DEFLATE, COMPRESSION_ADOBE_DEFLATE}) {
    TiffSpec g = strips;
    g.compression = scheme;
    ok("grey_compression_" + std::to_string(scheme), {g}, 20, 18, 8, rampPixels);
    TiffSpec c = Rgb(20, 18, rampColours);
    c.compression = scheme;
    c.rowsPerStrip = 5;
    ok("rgb_compression_" + std::to_string(scheme), {c}, 20, 18, 24, rampColours);
  }
  std::vector<uint8_t> bits(3 * 16, 0);
  std::vector<uint32_t> bitPixels;
  for (uint32_t y = 0; y < 16; ++y) {
    for (uint32_t x = 0; x < 24; ++x) {
      const bool set = (x / 3 + y / 2) % 2 == 1;
      if (set) bits[y * 3 + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      bitPixels.push_back(set ? 0x000000 : 0xFFFFFF);
    }
  }
  for (uint16_t scheme :
       {COMPRESSION_CCITTRLE, COMPRESSION_CCITTFAX3, COMPRESSION_CCITTFAX4, COMPRESSION_PACKBITS}) {
    TiffSpec fax = Grey(24, 16, bits);
    fax.bits = 1;
    fax.photometric = PHOTOMETRIC_MINISWHITE;
    fax.compression = scheme;
    ok("bilevel_compression_" + std::to_string(scheme), {fax}, 24, 16, 1, bitPixels);
  }

  // A compression this libtiff lacks, and one outside the classic set that it has.
  TiffSpec unknown = Grey(2, 1, {1, 2});
  unknown.compression = 34712;
  unknown.raw = true;
  fails("grey_compression_libtiff_lacks", {unknown}, "Corrupted TIFF file!");
  TiffSpec unknownRgb = Rgb(1, 1, {0x123456});
  unknownRgb.compression = 34712;
  unknownRgb.raw = true;
  fails("rgb_compression_libtiff_lacks", {unknownRgb}, "Corrupted TIFF file!");
  TiffSpec unknownTiled = tiled;
  unknownTiled.compression = 34712;
  unknownTiled.raw = true;
  fails("tiled_compression_libtiff_lacks", {unknownTiled}, "Corrupted tiled TIFF file!");
  if (TIFFIsCODECConfigured(COMPRESSION_ZSTD) != 0) {
    TiffSpec zstd = Rgb(1, 1, {0x123456});
    zstd.compression = COMPRESSION_ZSTD;
    fails("rgb_compression_outside_classic_set", {zstd}, "Corrupted TIFF file!");
  }
  return cases;
}

class TiffTable : public testing::TestWithParam<TiffCase> {};

TEST_P(TiffTable, DecodesAsWorkedOut) {
  const TiffCase& c = GetParam();
  const std::vector<uint8_t> bytes = WriteTiff(c.pages, c.bigEndian);
  ASSERT_FALSE(bytes.empty()) << "libtiff did not write the page";
  harness::Decoded d = Decode(CXIMAGE_FORMAT_TIF, bytes);
  if (c.error != nullptr) {
    harness::ExpectRefused(d, c.error);
    return;
  }
  ASSERT_NO_FATAL_FAILURE(
      harness::ExpectPicture(d, CXIMAGE_FORMAT_TIF, c.width, c.height, c.bpp, c.pixels));
  const CxImage& image = *d.image;
  ASSERT_EQ(image.HasAlpha(), !c.alpha.empty());
  std::vector<uint8_t> alpha;
  for (long y = static_cast<long>(image.GetHeight()) - 1; y >= 0 && image.HasAlpha(); --y) {
    for (long x = 0; x < static_cast<long>(image.GetWidth()); ++x) {
      alpha.push_back(image.GetPixelColor(x, y, true).rgbReserved);
    }
  }
  EXPECT_EQ(alpha, c.alpha);
}

INSTANTIATE_TEST_SUITE_P(Tiff, TiffTable, testing::ValuesIn(Cases()), harness::RowName());

// Through the loader: a TIFF is found by content whatever code the caller gives, and a
// file that is no TIFF fails the typed attempt with the opening text.
TEST(TiffDecoder, LoaderFindsTiffByContentAndKeepsTheTypedText) {
  const std::vector<uint8_t> tiff = WriteTiff({Grey(2, 1, {10, 20})});
  testing_support::TempFile file("tiff_loader", tiff);
  for (uint32_t code : {CXIMAGE_FORMAT_UNKNOWN, CXIMAGE_FORMAT_TIF, CXIMAGE_FORMAT_PNG}) {
    CxImage image;
    ASSERT_TRUE(image.Load(file.path(), code)) << code;
    EXPECT_EQ(image.GetType(), CXIMAGE_FORMAT_TIF);
    EXPECT_EQ(Pixels(image), Greys({10, 20}));
  }
  const std::vector<uint8_t> text = {'n', 'o', ' ', 't', 'i', 'f', 'f'};
  testing_support::TempFile other("not_tiff", text);
  CxImage image;
  EXPECT_FALSE(image.Load(other.path(), CXIMAGE_FORMAT_TIF));
  EXPECT_STREQ(image.GetLastError(), "Error encountered while opening TIFF file");
}

}  // namespace
}  // namespace logoconv
