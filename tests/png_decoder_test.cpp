// PNG decoding: which pictures get an alpha plane, how transparency and backgrounds are
// resolved, palettes, interlacing and the failure texts.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>

#include <cstdio>
#include <functional>
#include <utility>
#include <vector>

#include "decoder_harness.h"
#include "picture/kit_messages.h"
#include "picture/ximage.h"
#include "test_pictures.h"
#include "test_support.h"

namespace logoconv {
namespace {

using harness::Bgra;
using harness::Decode;
using harness::Decoded;
using harness::DecoderRefusal;
using harness::TopPixel;
using testpics::PngColor;
using testpics::PngSpec;
using testpics::WritePng;

// A picture of every colour type and depth whose samples run through the whole range.
PngSpec Gradient(int colorType, int bitDepth, uint32_t width, uint32_t height) {
  PngSpec params;
  params.width = width;
  params.height = height;
  params.colorType = colorType;
  params.bitDepth = bitDepth;
  int channels = colorType == 0 || colorType == 3 ? 1 : colorType == 4 ? 2 : colorType == 2 ? 3 : 4;
  size_t bits = size_t{width} * static_cast<size_t>(channels * bitDepth);
  size_t rowBytes = (bits + 7) / 8;
  for (uint32_t y = 0; y < height; ++y) {
    std::vector<uint8_t> row(rowBytes);
    for (size_t i = 0; i < rowBytes; ++i) row[i] = static_cast<uint8_t>(i * 37 + y * 91 + 5);
    params.rows.push_back(row);
  }
  if (colorType == 3) {
    for (int i = 0; i < (1 << bitDepth); ++i) {
      params.palette.push_back({static_cast<uint8_t>(i * 3), static_cast<uint8_t>(255 - i),
                                static_cast<uint8_t>(i * 7)});
    }
  }
  return params;
}

struct AlphaCase {
  int colorType;
  int bitDepth;
  uint32_t wantBpp;
  uint8_t wantColorType;
};

class PngAlphaPlaneTest : public testing::TestWithParam<AlphaCase> {};

// Only 8-bit RGBA and 16-bit grey+alpha and RGBA pictures carry an alpha plane.
TEST_P(PngAlphaPlaneTest, StoredDepthAndColorType) {
  const AlphaCase& c = GetParam();
  Decoded d = Decode(CXIMAGE_FORMAT_PNG, WritePng(Gradient(c.colorType, c.bitDepth, 5, 3)));
  ASSERT_TRUE(d.ok) << d.error;
  const CxImage& image = *d.image;
  EXPECT_EQ(image.GetType(), CXIMAGE_FORMAT_PNG);
  EXPECT_EQ(image.GetWidth(), 5u);
  EXPECT_EQ(image.GetHeight(), 3u);
  EXPECT_EQ(image.GetBpp(), c.wantBpp);
  EXPECT_EQ(image.GetColorType(), c.wantColorType);
  EXPECT_EQ(image.HasAlpha(), c.wantColorType == 4);
}

INSTANTIATE_TEST_SUITE_P(
    AllTypes, PngAlphaPlaneTest,
    testing::Values(AlphaCase{0, 1, 1, 1}, AlphaCase{0, 2, 4, 1}, AlphaCase{0, 4, 4, 1},
                    AlphaCase{0, 8, 8, 1}, AlphaCase{0, 16, 8, 1}, AlphaCase{2, 8, 24, 2},
                    AlphaCase{2, 16, 24, 2}, AlphaCase{3, 1, 1, 1}, AlphaCase{3, 2, 4, 1},
                    AlphaCase{3, 4, 4, 1}, AlphaCase{3, 8, 8, 1}, AlphaCase{4, 8, 8, 1},
                    AlphaCase{4, 16, 24, 4}, AlphaCase{6, 8, 24, 4}, AlphaCase{6, 16, 24, 4}));

// One picture a test writes and what its decode must give: the stored depth, the colour type,
// every pixel with the alpha switch on (top row first, as the file counts rows), the palette
// entries named, the background index and colour, and anything more a row checks.
struct PngCase {
  const char* name;
  PngSpec spec;
  uint32_t bpp;
  uint8_t colorType;
  std::vector<RGBQUAD> topFirst;
  std::vector<std::pair<uint32_t, RGBQUAD>> palette = {};
  int32_t bkgIndex = -1;
  RGBQUAD bkgColor = {};
  std::function<void(const CxImage&)> more = nullptr;
};

PngSpec Spec(int colorType, int bitDepth, uint32_t width, std::vector<std::vector<uint8_t>> rows) {
  PngSpec params;
  params.width = width;
  params.height = static_cast<uint32_t>(rows.size());
  params.colorType = colorType;
  params.bitDepth = bitDepth;
  params.rows = std::move(rows);
  return params;
}

PngSpec With(PngSpec params, void (*change)(PngSpec&)) {
  change(params);
  return params;
}

// Red pixels at alpha 0, 0x8000 and 0xFFFF.
PngSpec RedRgba16() {
  return Spec(PNG_COLOR_TYPE_RGB_ALPHA, 16, 3, {{0xFF, 0xFF, 0, 0, 0, 0, 0,    0,     //
                                                 0xFF, 0xFF, 0, 0, 0, 0, 0x80, 0x00,  //
                                                 0xFF, 0xFF, 0, 0, 0, 0, 0xFF, 0xFF}});
}

const std::vector<PngCase>& Cases() {
  static const std::vector<PngCase> cases = {
      // 8-bit RGBA keeps colours and alpha unweighted; with the alpha switch off the colour
      // comes back with rgbReserved 0, and the plane itself is stored bottom row first.
      {"Rgba8KeepsColoursAndAlphaUnweighted",
       Spec(PNG_COLOR_TYPE_RGB_ALPHA, 8, 3,
            {{200, 100, 50, 128, 255, 0, 0, 0, 0, 255, 0, 255},
             {1, 2, 3, 4, 10, 20, 30, 254, 255, 255, 255, 1}}),
       24,
       4,
       {Bgra(50, 100, 200, 128), Bgra(0, 0, 255, 0), Bgra(0, 255, 0, 255), Bgra(3, 2, 1, 4),
        Bgra(30, 20, 10, 254), Bgra(255, 255, 255, 1)},
       {},
       -1,
       {},
       [](const CxImage& image) {
         EXPECT_EQ(TopPixel(image, 0, 0, false), Bgra(50, 100, 200, 0));
         const uint8_t* alpha = image.AlphaGetPointer(0, 0);
         ASSERT_NE(alpha, nullptr);
         EXPECT_EQ(std::vector<uint8_t>(alpha, alpha + 6),
                   (std::vector<uint8_t>{4, 254, 1, 128, 0, 255}));
       }},
      // No compositing for 32-bit pixels; bKGD only names the colour outside the picture.
      {"Rgba8BackgroundChunkBecomesBackgroundColour",
       With(Spec(PNG_COLOR_TYPE_RGB_ALPHA, 8, 1, {{9, 8, 7, 0}}),
            [](PngSpec& p) {
              p.background = PngColor{0, 0x12, 0x34, 0x56, 0};
            }),
       24,
       4,
       {Bgra(7, 8, 9, 0)},
       {},
       -1,
       Bgra(0x56, 0x34, 0x12, 0)},
      {"GreyAlpha16KeepsItsAlphaInAllThreeChannels",
       Spec(PNG_COLOR_TYPE_GRAY_ALPHA, 16, 2, {{0x40, 0xFF, 0x80, 0x01, 0xC0, 0x00, 0x00, 0x00}}),
       24,
       4,
       {Bgra(0x40, 0x40, 0x40, 0x80), Bgra(0xC0, 0xC0, 0xC0, 0x00)}},
      // 16-bit RGBA goes through background processing: the alpha plane is 255 everywhere
      // and the colours are composited, onto bKGD when there is one. Without bKGD the
      // background is 192 grey, which libpng 1.6 scales to 16 bits.
      {"Rgba16CompositesOntoDefaultBackground",
       RedRgba16(),
       24,
       4,
       {Bgra(192, 192, 192, 255), Bgra(96, 96, 224, 255), Bgra(0, 0, 255, 255)}},
      {"Rgba16CompositesOntoBlueBackground",
       With(RedRgba16(),
            [](PngSpec& p) {
              p.background = PngColor{0, 0, 0, 0xFFFF, 0};
            }),
       24,
       4,
       {Bgra(255, 0, 0, 255), Bgra(127, 0, 128, 255), Bgra(0, 0, 255, 255)}},
      {"TransparentColourWithoutBackgroundBecomes192Grey",
       With(Spec(PNG_COLOR_TYPE_RGB, 8, 2, {{10, 20, 30, 10, 20, 31}}),
            [](PngSpec& p) {
              p.transColor = PngColor{0, 10, 20, 30, 0};
            }),
       24,
       2,
       {Bgra(192, 192, 192, 0), Bgra(31, 20, 10, 0)}},
      // libpng 1.6 scales the default background to 16 bits for a 16-bit file, so the
      // transparent colour comes out 192 grey here too.
      {"SixteenBitTransparentColourBecomes192Grey",
       With(Spec(PNG_COLOR_TYPE_RGB, 16, 2,
                 {{0x10, 0x01, 0x20, 0x02, 0x30, 0x03, 0x10, 0x01, 0x20, 0x02, 0x30, 0x04}}),
            [](PngSpec& p) {
              p.transColor = PngColor{0, 0x1001, 0x2002, 0x3003, 0};
            }),
       24,
       2,
       {Bgra(192, 192, 192, 0), Bgra(0x30, 0x20, 0x10, 0)}},
      {"TransparentColourWithBackgroundTakesIt",
       With(Spec(PNG_COLOR_TYPE_RGB, 8, 2, {{10, 20, 30, 10, 20, 31}}),
            [](PngSpec& p) {
              p.transColor = PngColor{0, 10, 20, 30, 0};
              p.background = PngColor{0, 1, 2, 3, 0};
            }),
       24,
       2,
       {Bgra(3, 2, 1, 0), Bgra(31, 20, 10, 0)}},
      // The transparent grey becomes index 0; a grey file's tRNS leaves the grey ramp alone.
      {"TransparentGreyWithoutBackgroundBecomesBlack",
       With(Spec(PNG_COLOR_TYPE_GRAY, 8, 2, {{77, 78}}),
            [](PngSpec& p) {
              p.transColor = PngColor{0, 0, 0, 0, 77};
            }),
       8,
       1,
       {Bgra(0, 0, 0, 0), Bgra(78, 78, 78, 0)},
       {{77, Bgra(77, 77, 77, 0)}}},
      {"GreyAlpha8WithoutBackgroundCompositesOntoBlack",
       Spec(PNG_COLOR_TYPE_GRAY_ALPHA, 8, 4, {{200, 0, 200, 255, 200, 128, 255, 51}}),
       8,
       1,
       {Bgra(0, 0, 0, 0), Bgra(200, 200, 200, 0), Bgra(100, 100, 100, 0), Bgra(51, 51, 51, 0)}},
      {"GreyAlpha8WithBackgroundCompositesOntoIt",
       With(Spec(PNG_COLOR_TYPE_GRAY_ALPHA, 8, 2, {{200, 0, 200, 255}}),
            [](PngSpec& p) {
              p.background = PngColor{0, 0, 0, 0, 90};
            }),
       8,
       1,
       {Bgra(90, 90, 90, 0), Bgra(200, 200, 200, 0)}},
      // libpng 1.6 composites in linear light once the file states a gamma (gAMA, sRGB,
      // iCCP), even though no gamma correction is requested: 200 at alpha 128 over black
      // gives 146, not the 100 of plain compositing. Fully opaque and fully transparent
      // pixels are exact.
      {"GammaChunkMakesCompositingLinear",
       With(Spec(PNG_COLOR_TYPE_GRAY_ALPHA, 8, 3, {{200, 128, 200, 255, 200, 0}}),
            [](PngSpec& p) { p.gamma = 1 / 2.2; }),
       8,
       1,
       {Bgra(146, 146, 146, 0), Bgra(200, 200, 200, 0), Bgra(0, 0, 0, 0)}},
      // The palette keeps its colours and takes tRNS as each entry's rgbReserved, 255 for the
      // entries tRNS does not reach.
      {"PaletteWithTransparencyKeepsPaletteColours",
       With(Spec(PNG_COLOR_TYPE_PALETTE, 8, 4, {{0, 1, 2, 3}}),
            [](PngSpec& p) {
              p.palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 9, 9}};
              p.transAlpha = {0, 128};
            }),
       8,
       1,
       {Bgra(0, 0, 255, 0), Bgra(0, 255, 0, 128), Bgra(255, 0, 0, 255), Bgra(9, 9, 9, 255)},
       {{255, Bgra(0, 0, 0, 255)}}},
      // The further entry keeps rgbReserved 0 in this case; outside the picture the
      // background index answers.
      {"SingleTransparentEntryMakesIndexZeroTheBackground",
       With(Spec(PNG_COLOR_TYPE_PALETTE, 1, 2, {{0x40}}),
            [](PngSpec& p) {
              p.palette = {{1, 2, 3}, {4, 5, 6}};
              p.transAlpha = {0};
            }),
       1,
       1,
       {Bgra(3, 2, 1, 0), Bgra(6, 5, 4, 0)},
       {{0, Bgra(3, 2, 1, 0)}, {1, Bgra(6, 5, 4, 0)}},
       0,
       {},
       [](const CxImage& image) { EXPECT_EQ(image.GetPixelColor(-1, 0), Bgra(3, 2, 1, 0)); }},
      // Pixels 0 1 2 3 | 3, held at 4 bits with the same indices, among 16 entries.
      {"TwoBitGreyIsHeldAtFourBitsWithFourGreys",
       Spec(PNG_COLOR_TYPE_GRAY, 2, 5, {{0x1B, 0xC0}}),
       4,
       1,
       {Bgra(0, 0, 0, 0), Bgra(85, 85, 85, 0), Bgra(170, 170, 170, 0), Bgra(255, 255, 255, 0),
        Bgra(255, 255, 255, 0)},
       {{4, Bgra(0, 0, 0, 0)}},
       -1,
       {},
       [](const CxImage& image) {
         EXPECT_EQ(image.GetNumColors(), 16u);
         EXPECT_EQ(image.GetBits(0)[0], 0x01);
         EXPECT_EQ(image.GetBits(0)[1], 0x23);
         EXPECT_EQ(image.GetBits(0)[2], 0x30);
       }},
      // Pixels 3 2 1 0.
      {"TwoBitPaletteIsHeldAtFourBitsWithItsColours",
       With(Spec(PNG_COLOR_TYPE_PALETTE, 2, 4, {{0xE4}}),
            [](PngSpec& p) {
              p.palette = {{10, 0, 0}, {0, 20, 0}, {0, 0, 30}, {40, 40, 40}};
            }),
       4,
       1,
       {Bgra(40, 40, 40, 0), Bgra(30, 0, 0, 0), Bgra(0, 20, 0, 0), Bgra(0, 0, 10, 0)}},
      // The grey ramps of 1 and 4 bits, and the high bytes of 16-bit grey.
      {"OneBitGreyRamp",
       Gradient(PNG_COLOR_TYPE_GRAY, 1, 3, 1),
       1,
       1,
       {Bgra(0, 0, 0, 0), Bgra(0, 0, 0, 0), Bgra(0, 0, 0, 0)},
       {{1, Bgra(255, 255, 255, 0)}}},
      {"FourBitGreyRamp",
       Gradient(PNG_COLOR_TYPE_GRAY, 4, 3, 1),
       4,
       1,
       {Bgra(0, 0, 0, 0), Bgra(85, 85, 85, 0), Bgra(34, 34, 34, 0)},
       {{15, Bgra(255, 255, 255, 0)}, {3, Bgra(51, 51, 51, 0)}}},
      {"SixteenBitGreyKeepsTheHighBytes",
       Spec(PNG_COLOR_TYPE_GRAY, 16, 2, {{0x12, 0xFF, 0xAB, 0x01}}),
       8,
       1,
       {Bgra(0x12, 0x12, 0x12, 0), Bgra(0xAB, 0xAB, 0xAB, 0)}},
      {"TopRowOfTheFileIsTheLastStoredRow",
       Spec(PNG_COLOR_TYPE_RGB, 8, 2,
            {{255, 255, 255, 255, 255, 255}, {9, 9, 9, 9, 9, 9}, {0, 0, 0, 0, 0, 0}}),
       24,
       2,
       {Bgra(255, 255, 255, 0), Bgra(255, 255, 255, 0), Bgra(9, 9, 9, 0), Bgra(9, 9, 9, 0),
        Bgra(0, 0, 0, 0), Bgra(0, 0, 0, 0)},
       {},
       -1,
       {},
       [](const CxImage& image) {
         EXPECT_EQ(image.GetPixelColor(0, 0), Bgra(0, 0, 0, 0));
         EXPECT_EQ(image.GetPixelColor(0, 2), Bgra(255, 255, 255, 0));
         EXPECT_EQ(image.GetEffWidth(), 8u);
       }},
  };
  return cases;
}

class PngTable : public testing::TestWithParam<PngCase> {};

TEST_P(PngTable, DecodesAsWorkedOut) {
  const PngCase& c = GetParam();
  Decoded d = Decode(CXIMAGE_FORMAT_PNG, WritePng(c.spec));
  ASSERT_TRUE(d.ok) << d.error;
  const CxImage& image = *d.image;
  EXPECT_EQ(image.GetType(), CXIMAGE_FORMAT_PNG);
  ASSERT_EQ(image.GetWidth(), c.spec.width);
  ASSERT_EQ(image.GetHeight(), c.spec.height);
  EXPECT_EQ(image.GetBpp(), c.bpp);
  EXPECT_EQ(image.GetColorType(), c.colorType);
  EXPECT_EQ(image.HasAlpha(), c.colorType == 4);
  std::vector<RGBQUAD> topFirst;
  for (uint32_t y = 0; y < c.spec.height; ++y) {
    for (uint32_t x = 0; x < c.spec.width; ++x) topFirst.push_back(TopPixel(image, x, y));
  }
  EXPECT_EQ(topFirst, c.topFirst);
  for (const auto& [index, colour] : c.palette) {
    EXPECT_EQ(image.GetPaletteColor(index), colour) << index;
  }
  EXPECT_EQ(image.GetBkgIndex(), c.bkgIndex);
  EXPECT_EQ(image.GetBkgColor(), c.bkgColor);
  if (c.more) c.more(image);
}

INSTANTIATE_TEST_SUITE_P(Png, PngTable, testing::ValuesIn(Cases()), harness::RowName());

struct InterlaceCase {
  int colorType;
  int bitDepth;
};

class PngInterlaceTest : public testing::TestWithParam<InterlaceCase> {};

TEST_P(PngInterlaceTest, SamePixelsAsWithoutInterlace) {
  const InterlaceCase& c = GetParam();
  // Odd sizes leave some Adam7 passes empty in places and exercise partial bytes.
  PngSpec plain = Gradient(c.colorType, c.bitDepth, 13, 11);
  if (c.colorType == PNG_COLOR_TYPE_RGB) plain.transColor = PngColor{0, 5, 42, 79, 0};
  PngSpec interlaced = plain;
  interlaced.interlace = true;
  Decoded da = Decode(CXIMAGE_FORMAT_PNG, WritePng(plain));
  Decoded db = Decode(CXIMAGE_FORMAT_PNG, WritePng(interlaced));
  ASSERT_TRUE(da.ok) << da.error;
  ASSERT_TRUE(db.ok) << db.error;
  const CxImage& a = *da.image;
  const CxImage& b = *db.image;
  EXPECT_EQ(a.GetBpp(), b.GetBpp());
  EXPECT_EQ(a.HasAlpha(), b.HasAlpha());
  EXPECT_EQ(testing_support::PixelChecksum(a), testing_support::PixelChecksum(b));
  for (uint32_t y = 0; y < 11; ++y) {
    for (uint32_t x = 0; x < 13; ++x) {
      ASSERT_EQ(a.GetPixelColor(x, y), b.GetPixelColor(x, y)) << x << "," << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Types, PngInterlaceTest,
                         testing::Values(InterlaceCase{0, 1}, InterlaceCase{0, 2},
                                         InterlaceCase{0, 4}, InterlaceCase{0, 8},
                                         InterlaceCase{0, 16}, InterlaceCase{2, 8},
                                         InterlaceCase{3, 2}, InterlaceCase{3, 8},
                                         InterlaceCase{4, 8}, InterlaceCase{4, 16},
                                         InterlaceCase{6, 8}, InterlaceCase{6, 16}));

// A small RGB picture whose IEND chunk (the last 12 bytes) can be cut off.
std::vector<uint8_t> SmallRgb() {
  PngSpec params = Gradient(PNG_COLOR_TYPE_RGB, 8, 4, 4);
  return WritePng(params);
}

// SmallRgb() without its last n bytes.
std::vector<uint8_t> Cut(std::ptrdiff_t n) {
  const std::vector<uint8_t> bytes = SmallRgb();
  return std::vector<uint8_t>(bytes.begin(), bytes.end() - n);
}

// SmallRgb() with one change.
std::vector<uint8_t> Changed(void (*change)(std::vector<uint8_t>&)) {
  std::vector<uint8_t> bytes = SmallRgb();
  change(bytes);
  return bytes;
}

std::vector<harness::Refusal> Refusals() {
  return harness::Refusals(
      CXIMAGE_FORMAT_PNG,
      {
          {"NotAPngFile", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0}, "Not a PNG file"},
          {"CutBeforeIend", Cut(12), "Read Error"},
          {"CutInsideImageData", Cut(20), "Read Error"},
          // A byte of IHDR's data changed: its CRC no longer matches.
          {"DamagedCriticalChunkGivesLibpngsMessage",
           Changed([](auto& b) { b[8 + 8 + 5] ^= 0x01; }), "IHDR: CRC error"},
          // IHDR width and height become 100000 x 100000: refused before the storage is made.
          {"HeaderAboveMemoryCeiling", Changed([](auto& b) {
             const uint8_t size[8] = {0, 1, 0x86, 0xA0, 0, 1, 0x86, 0xA0};
             std::copy(size, size + 8, b.begin() + 16);
             testpics::FixPngChunkCrc(b, 8);
           }),
           kit::msg::kMaxMemory},
          {"ZeroWidthIsLibpngsError", Changed([](auto& b) {
             std::fill(b.begin() + 16, b.begin() + 20, 0);
             testpics::FixPngChunkCrc(b, 8);
           }),
           "Invalid IHDR data"},
      });
}

INSTANTIATE_TEST_SUITE_P(Png, DecoderRefusal, testing::ValuesIn(Refusals()), harness::RowName());

TEST(PngDecoderTest, InformationalChunksLeaveThePixelsAlone) {
  PngSpec params = Gradient(PNG_COLOR_TYPE_RGB, 8, 4, 4);
  std::vector<uint8_t> plain = WritePng(params);
  std::vector<uint8_t> chatty = plain;
  const uint8_t text[] = "Comment\0made by a test";
  const uint8_t phys[9] = {0, 0, 0x0B, 0x13, 0, 0, 0x0B, 0x13, 1};
  testpics::InsertAfterIhdr(chatty, testpics::PngChunk("tEXt", text));
  testpics::InsertAfterIhdr(chatty, testpics::PngChunk("pHYs", phys));
  Decoded a = Decode(CXIMAGE_FORMAT_PNG, plain);
  Decoded b = Decode(CXIMAGE_FORMAT_PNG, chatty);
  ASSERT_TRUE(a.ok);
  ASSERT_TRUE(b.ok) << b.error;
  EXPECT_EQ(testing_support::PixelChecksum(*a.image), testing_support::PixelChecksum(*b.image));
}

long PeakResidentKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// A text chunk that claims a gigabyte in a file of a few dozen bytes is skipped unread:
// the decode stops at the short read without the memory ever being taken.
TEST(PngDecoderTest, HugeTextChunkIsNotBuffered) {
  std::vector<uint8_t> bytes = WritePng(Gradient(PNG_COLOR_TYPE_GRAY, 8, 1, 1));
  const uint8_t some[4] = {'a', 'b', 'c', 0};
  std::vector<uint8_t> chunk = testpics::PngChunk("tEXt", some, 0x3FFFFFFF);
  bytes.resize(33);
  bytes.insert(bytes.end(), chunk.begin(), chunk.end());
  long before = PeakResidentKb();
  harness::ExpectRefused(Decode(CXIMAGE_FORMAT_PNG, bytes), "Read Error");
  EXPECT_LT(PeakResidentKb() - before, 256 * 1024);
}

TEST(PngDecoderTest, NotAPngFileThroughTypedLoad) {
  const uint8_t text[] = "This is plainly not a picture file at all.";
  std::string path = testing_support::UniqueTempPath("not_png.png");
  ASSERT_TRUE(testing_support::WriteFileBytes(path, text));
  CxImage image;
  EXPECT_FALSE(image.Load(path.c_str(), CXIMAGE_FORMAT_PNG));
  EXPECT_STREQ(image.GetLastError(), "Not a PNG file");
  std::remove(path.c_str());
}

}  // namespace
}  // namespace logoconv
