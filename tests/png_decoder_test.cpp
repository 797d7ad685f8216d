// PNG decoding: which pictures get an alpha plane, how transparency and backgrounds are
// resolved, palettes, interlacing and the failure texts.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>

#include <cstdio>
#include <vector>

#include "picture/cxfile.h"
#include "picture/decoders/registry.h"
#include "picture/kit_messages.h"
#include "picture/ximage.h"
#include "test_pictures.h"
#include "test_support.h"

namespace logoconv {
namespace {

using testpics::PngColor;
using testpics::PngSpec;
using testpics::WritePng;

bool DecodeBytes(const std::vector<uint8_t>& bytes, CxImage& image) {
  CxMemFile file(bytes);
  return image.Decode(file, CXIMAGE_FORMAT_PNG);
}

RGBQUAD Bgra(uint8_t b, uint8_t g, uint8_t r, uint8_t a) {
  return RGBQUAD{b, g, r, a};
}

// Pixel (x, row) with row counted from the top, as the PNG file counts it.
RGBQUAD TopPixel(const CxImage& image, uint32_t x, uint32_t topRow, bool alpha = true) {
  return image.GetPixelColor(static_cast<long>(x),
                             static_cast<long>(image.GetHeight() - 1 - topRow), alpha);
}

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
  CxImage image;
  ASSERT_TRUE(DecodeBytes(WritePng(Gradient(c.colorType, c.bitDepth, 5, 3)), image))
      << image.GetLastError();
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

TEST(PngDecoderTest, Rgba8KeepsColoursAndAlphaUnweighted) {
  PngSpec params;
  params.width = 3;
  params.height = 2;
  params.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
  params.rows = {{200, 100, 50, 128, 255, 0, 0, 0, 0, 255, 0, 255},
                 {1, 2, 3, 4, 10, 20, 30, 254, 255, 255, 255, 1}};
  CxImage image;
  ASSERT_TRUE(DecodeBytes(WritePng(params), image)) << image.GetLastError();
  EXPECT_EQ(image.GetColorType(), 4);
  EXPECT_EQ(TopPixel(image, 0, 0), Bgra(50, 100, 200, 128));
  EXPECT_EQ(TopPixel(image, 1, 0), Bgra(0, 0, 255, 0));
  EXPECT_EQ(TopPixel(image, 2, 0), Bgra(0, 255, 0, 255));
  EXPECT_EQ(TopPixel(image, 0, 1), Bgra(3, 2, 1, 4));
  EXPECT_EQ(TopPixel(image, 1, 1), Bgra(30, 20, 10, 254));
  EXPECT_EQ(TopPixel(image, 2, 1), Bgra(255, 255, 255, 1));
  // With the alpha switch off the colour comes back with rgbReserved 0.
  EXPECT_EQ(TopPixel(image, 0, 0, false), Bgra(50, 100, 200, 0));
  // The alpha plane itself, bottom row first.
  const uint8_t* alpha = image.AlphaGetPointer(0, 0);
  ASSERT_NE(alpha, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(alpha, alpha + 6), (std::vector<uint8_t>{4, 254, 1, 128, 0, 255}));
}

TEST(PngDecoderTest, Rgba8BackgroundChunkBecomesBackgroundColour) {
  PngSpec params;
  params.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
  params.rows = {{9, 8, 7, 0}};
  params.background = PngColor{0, 0x12, 0x34, 0x56, 0};
  CxImage image;
  ASSERT_TRUE(DecodeBytes(WritePng(params), image)) << image.GetLastError();
  // No compositing for 32-bit pixels; bKGD only names the colour outside the picture.
  EXPECT_EQ(TopPixel(image, 0, 0), Bgra(7, 8, 9, 0));
  EXPECT_EQ(image.GetBkgColor(), Bgra(0x56, 0x34, 0x12, 0));
}

TEST(PngDecoderTest, GreyAlpha16KeepsItsAlphaInAllThreeChannels) {
  PngSpec params;
  params.width = 2;
  params.colorType = PNG_COLOR_TYPE_GRAY_ALPHA;
  params.bitDepth = 16;
  params.rows = {{0x40, 0xFF, 0x80, 0x01, 0xC0, 0x00, 0x00, 0x00}};
  CxImage image;
  ASSERT_TRUE(DecodeBytes(WritePng(params), image)) << image.GetLastError();
  EXPECT_EQ(image.GetColorType(), 4);
  EXPECT_EQ(TopPixel(image, 0, 0), Bgra(0x40, 0x40, 0x40, 0x80));
  EXPECT_EQ(TopPixel(image, 1, 0), Bgra(0xC0, 0xC0, 0xC0, 0x00));
}

// 16-bit RGBA goes through background processing: the alpha plane is 255 everywhere and
// the colours are composited (onto bKGD when there is one).
struct Rgba16Case {
  const char* name;
  std::optional<PngColor> background;
  RGBQUAD transparent;  // red pixel at alpha 0
  RGBQUAD half;         // red pixel at alpha 0x8000
  RGBQUAD opaque;       // red pixel at alpha 0xFFFF
};

class PngRgba16Test : public testing::TestWithParam<Rgba16Case> {};

TEST_P(PngRgba16Test, CompositesAndHasOpaqueAlphaPlane) {
  const Rgba16Case& c = GetParam();
  PngSpec params;
  params.width = 3;
  params.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
  params.bitDepth = 16;
  params.rows = {{0xFF, 0xFF, 0, 0, 0, 0, 0,    0,     //
                  0xFF, 0xFF, 0, 0, 0, 0, 0x80, 0x00,  //
                  0xFF, 0xFF, 0, 0, 0, 0, 0xFF, 0xFF}};
  params.background = c.background;
  CxImage image;
  ASSERT_TRUE(DecodeBytes(WritePng(params), image)) << image.GetLastError();
  EXPECT_EQ(image.GetColorType(), 4);
  EXPECT_EQ(TopPixel(image, 0, 0), c.transparent);
  EXPECT_EQ(TopPixel(image, 1, 0), c.half);
  EXPECT_EQ(TopPixel(image, 2, 0), c.opaque);
}

INSTANTIATE_TEST_SUITE_P(
    Backgrounds, PngRgba16Test,
    testing::Values(
        // Without bKGD the background is 192 grey, which libpng 1.6 scales to 16 bits.
        Rgba16Case{"Default", std::nullopt, Bgra(192, 192, 192, 255), Bgra(96, 96, 224, 255),
                   Bgra(0, 0, 255, 255)},
        Rgba16Case{"Blue", PngColor{0, 0, 0, 0xFFFF, 0}, Bgra(255, 0, 0, 255),
                   Bgra(127, 0, 128, 255), Bgra(0, 0, 255, 255)}),
    [](const testing::TestParamInfo<Rgba16Case>& p) { return std::string(p.param.name); });

TEST(PngDecoderTest, TransparentColourWithoutBackgroundBecomes192Grey) {
  PngSpec params;
  params.width = 2;
  params.colorType = PNG_COLOR_TYPE_RGB;
  params.rows = {{10, 20, 30, 10, 20, 31}};
  params.transColor = PngColor{0, 10, 20, 30, 0};
  CxImage image;
  ASSERT_TRUE(DecodeBytes(WritePng(params), image)) << image.GetLastError();
  EXPECT_EQ(image.GetColorType(), 2);
  EXPECT_EQ(TopPixel(image, 0, 0), Bgra(192, 192, 192, 0));
  EXPECT_EQ(TopPixel(image, 1, 0), Bgra(31, 20, 10, 0));
}

// libpng 1.6 scales the default background to 16 bits for a 16-bit file, so the
// transparent colour comes out 192 grey here too.
TEST(PngDecoderTest, SixteenBitTransparentColourBecomes192Grey) {
  PngSpec params;
  params.width = 2;
  params.colorType = PNG_COLOR_TYPE_RGB;
  params.bitDepth = 16;
  params.rows = {{0x10, 0x01, 0x20, 0x02, 0x30, 0x03, 0x10, 0x01, 0x20, 0x02, 0x30, 0x04}};
  params.transColor = PngColor{0, 0x1001, 0x2002, 0x3003, 0};
  CxImage image;
  ASSERT_TRUE(DecodeBytes(WritePng(params), image)) << image.GetLastError();
  EXPECT_EQ(TopPixel(image, 0, 0), Bgra(192, 192, 192, 0));
  EXPECT_EQ(TopPixel(image, 1, 0), Bgra(0x30, 0x20, 0x10, 0));
}

TEST(PngDecoderTest, NotAPngFileDirectly) {
  const std::vector<uint8_t> text = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0};
  CxImage image;
  EXPECT_FALSE(DecodeBytes(text, image));
  EXPECT_STREQ(image.GetLastError(), "Not a PNG file");
}

TEST(PngDecoderTest, TransparentColourWithBackgroundTakesIt) {
  PngSpec params;
  params.width = 2;
  params.colorType = PNG_COLOR_TYPE_RGB;
  params.rows = {{10, 20, 30, 10, 20, 31}};
  params.transColor = PngColor{0, 10, 20, 30, 0};
  params.background = PngColor{0, 1, 2, 3, 0};
  CxImage image;
  ASSERT_TRUE(DecodeBytes(WritePng(params), image)) << image.GetLastError();
  EXPECT_EQ(TopPixel(image, 0, 0), Bgra(3, 2, 1, 0));
  EXPECT_EQ(TopPixel(image, 1, 0), Bgra(31, 20, 10, 0));
}

TEST(PngDecoderTest, TransparentGreyWithoutBackgroundBecomesBlack) {
  PngSpec params;
  params.width = 2;
  params.colorType = PNG_COLOR_TYPE_GRAY;
  params.rows = {{77, 78}};
  params.transColor = PngColor{0, 0, 0, 0, 77};
  CxImage image;
  ASSERT_TRUE(DecodeBytes(WritePng(params), image)) << image.GetLastError();
  EXPECT_EQ(image.GetBpp(), 8u);
  EXPECT_EQ(image.GetPixelIndex(0, 0), 0);
  EXPECT_EQ(image.GetPixelIndex(1, 0), 78);
  // A grey file's tRNS leaves the grey ramp alone.
  EXPECT_EQ(image.GetPaletteColor(77), Bgra(77, 77, 77, 0));
  EXPECT_EQ(image.GetBkgIndex(), -1);
}

TEST(PngDecoderTest, GreyAlpha8WithoutBackgroundCompositesOntoBlack) {
  PngSpec params;
  params.width = 4;
  params.colorType = PNG_COLOR_TYPE_GRAY_ALPHA;
  params.rows = {{200, 0, 200, 255, 200, 128, 255, 51}};
  CxImage image;
  ASSERT_TRUE(DecodeBytes(WritePng(params), image)) << image.GetLastError();
  EXPECT_EQ(image.GetBpp(), 8u);
  EXPECT_EQ(image.GetColorType(), 1);
  EXPECT_FALSE(image.HasAlpha());
  EXPECT_EQ(TopPixel(image, 0, 0), Bgra(0, 0, 0, 0));
  EXPECT_EQ(TopPixel(image, 1, 0), Bgra(200, 200, 200, 0));
  EXPECT_EQ(TopPixel(image, 2, 0), Bgra(100, 100, 100, 0));
  EXPECT_EQ(TopPixel(image, 3, 0), Bgra(51, 51, 51, 0));
}

TEST(PngDecoderTest, GreyAlpha8WithBackgroundCompositesOntoIt) {
  PngSpec params;
  params.width = 2;
  params.colorType = PNG_COLOR_TYPE_GRAY_ALPHA;
  params.rows = {{200, 0, 200, 255}};
  params.background = PngColor{0, 0, 0, 0, 90};
  CxImage image;
  ASSERT_TRUE(DecodeBytes(WritePng(params), image)) << image.GetLastError();
  EXPECT_EQ(TopPixel(image, 0, 0), Bgra(90, 90, 90, 0));
  EXPECT_EQ(TopPixel(image, 1, 0), Bgra(200, 200, 200, 0));
}

// libpng 1.6 composites in linear light once the file states a gamma (gAMA, sRGB, iCCP),
// even though no gamma correction is requested: 200 at alpha 128 over black gives 146,
// not the 100 of plain compositing. Fully opaque and fully transparent pixels are exact.
TEST(PngDecoderTest, GammaChunkMakesCompositingLinear) {
  PngSpec params;
  params.width = 3;
  params.colorType = PNG_COLOR_TYPE_GRAY_ALPHA;
  params.rows = {{200, 128, 200, 255, 200, 0}};
  params.gamma = 1 / 2.2;
  CxImage image;
  ASSERT_TRUE(DecodeBytes(WritePng(params), image)) << image.GetLastError();
  EXPECT_EQ(TopPixel(image, 0, 0), Bgra(146, 146, 146, 0));
  EXPECT_EQ(TopPixel(image, 1, 0), Bgra(200, 200, 200, 0));
  EXPECT_EQ(TopPixel(image, 2, 0), Bgra(0, 0, 0, 0));
}

TEST(PngDecoderTest, PaletteWithTransparencyKeepsPaletteColours) {
  PngSpec params;
  params.width = 4;
  params.colorType = PNG_COLOR_TYPE_PALETTE;
  params.palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 9, 9}};
  params.transAlpha = {0, 128};
  params.rows = {{0, 1, 2, 3}};
  CxImage image;
  ASSERT_TRUE(DecodeBytes(WritePng(params), image)) << image.GetLastError();
  EXPECT_EQ(image.GetBpp(), 8u);
  EXPECT_FALSE(image.HasAlpha());
  EXPECT_EQ(image.GetColorType(), 1);
  EXPECT_EQ(TopPixel(image, 0, 0), Bgra(0, 0, 255, 0));
  EXPECT_EQ(TopPixel(image, 1, 0), Bgra(0, 255, 0, 128));
  EXPECT_EQ(TopPixel(image, 2, 0), Bgra(255, 0, 0, 255));
  EXPECT_EQ(TopPixel(image, 3, 0), Bgra(9, 9, 9, 255));
  EXPECT_EQ(image.GetPaletteColor(255), Bgra(0, 0, 0, 255));
  EXPECT_EQ(image.GetBkgIndex(), -1);
}

TEST(PngDecoderTest, SingleTransparentEntryMakesIndexZeroTheBackground) {
  PngSpec params;
  params.width = 2;
  params.colorType = PNG_COLOR_TYPE_PALETTE;
  params.bitDepth = 1;
  params.palette = {{1, 2, 3}, {4, 5, 6}};
  params.transAlpha = {0};
  params.rows = {{0x40}};
  CxImage image;
  ASSERT_TRUE(DecodeBytes(WritePng(params), image)) << image.GetLastError();
  EXPECT_EQ(image.GetBpp(), 1u);
  EXPECT_EQ(image.GetBkgIndex(), 0);
  EXPECT_EQ(image.GetPaletteColor(0), Bgra(3, 2, 1, 0));
  // The further entry keeps rgbReserved 0 in this case.
  EXPECT_EQ(image.GetPaletteColor(1), Bgra(6, 5, 4, 0));
  EXPECT_EQ(TopPixel(image, 1, 0), Bgra(6, 5, 4, 0));
  // Outside the picture the background index answers.
  EXPECT_EQ(image.GetPixelColor(-1, 0), Bgra(3, 2, 1, 0));
}

TEST(PngDecoderTest, TwoBitGreyIsHeldAtFourBitsWithFourGreys) {
  PngSpec params;
  params.width = 5;
  params.colorType = PNG_COLOR_TYPE_GRAY;
  params.bitDepth = 2;
  params.rows = {{0x1B, 0xC0}};  // 0 1 2 3 | 3
  CxImage image;
  ASSERT_TRUE(DecodeBytes(WritePng(params), image)) << image.GetLastError();
  EXPECT_EQ(image.GetBpp(), 4u);
  EXPECT_EQ(image.GetNumColors(), 16u);
  const uint8_t greys[] = {0, 85, 170, 255, 255};
  for (uint32_t x = 0; x < 5; ++x) {
    EXPECT_EQ(TopPixel(image, x, 0), Bgra(greys[x], greys[x], greys[x], 0)) << x;
  }
  EXPECT_EQ(image.GetBits(0)[0], 0x01);
  EXPECT_EQ(image.GetBits(0)[1], 0x23);
  EXPECT_EQ(image.GetBits(0)[2], 0x30);
  EXPECT_EQ(image.GetPaletteColor(4), Bgra(0, 0, 0, 0));
}

TEST(PngDecoderTest, TwoBitPaletteIsHeldAtFourBitsWithItsColours) {
  PngSpec params;
  params.width = 4;
  params.colorType = PNG_COLOR_TYPE_PALETTE;
  params.bitDepth = 2;
  params.palette = {{10, 0, 0}, {0, 20, 0}, {0, 0, 30}, {40, 40, 40}};
  params.rows = {{0xE4}};  // 3 2 1 0
  CxImage image;
  ASSERT_TRUE(DecodeBytes(WritePng(params), image)) << image.GetLastError();
  EXPECT_EQ(image.GetBpp(), 4u);
  EXPECT_EQ(image.GetColorType(), 1);
  EXPECT_EQ(TopPixel(image, 0, 0), Bgra(40, 40, 40, 0));
  EXPECT_EQ(TopPixel(image, 1, 0), Bgra(30, 0, 0, 0));
  EXPECT_EQ(TopPixel(image, 2, 0), Bgra(0, 20, 0, 0));
  EXPECT_EQ(TopPixel(image, 3, 0), Bgra(0, 0, 10, 0));
}

TEST(PngDecoderTest, GreyRampsAndSixteenBitHighBytes) {
  CxImage one;
  PngSpec params = Gradient(PNG_COLOR_TYPE_GRAY, 1, 3, 1);
  ASSERT_TRUE(DecodeBytes(WritePng(params), one));
  EXPECT_EQ(one.GetPaletteColor(1), Bgra(255, 255, 255, 0));
  CxImage four;
  ASSERT_TRUE(DecodeBytes(WritePng(Gradient(PNG_COLOR_TYPE_GRAY, 4, 3, 1)), four));
  EXPECT_EQ(four.GetPaletteColor(15), Bgra(255, 255, 255, 0));
  EXPECT_EQ(four.GetPaletteColor(3), Bgra(51, 51, 51, 0));

  PngSpec deep;
  deep.width = 2;
  deep.bitDepth = 16;
  deep.rows = {{0x12, 0xFF, 0xAB, 0x01}};
  CxImage sixteen;
  ASSERT_TRUE(DecodeBytes(WritePng(deep), sixteen));
  EXPECT_EQ(sixteen.GetBpp(), 8u);
  EXPECT_EQ(TopPixel(sixteen, 0, 0), Bgra(0x12, 0x12, 0x12, 0));
  EXPECT_EQ(TopPixel(sixteen, 1, 0), Bgra(0xAB, 0xAB, 0xAB, 0));
}

TEST(PngDecoderTest, TopRowOfTheFileIsTheLastStoredRow) {
  PngSpec params;
  params.width = 2;
  params.height = 3;
  params.colorType = PNG_COLOR_TYPE_RGB;
  params.rows = {{255, 255, 255, 255, 255, 255}, {9, 9, 9, 9, 9, 9}, {0, 0, 0, 0, 0, 0}};
  CxImage image;
  ASSERT_TRUE(DecodeBytes(WritePng(params), image));
  EXPECT_EQ(image.GetPixelColor(0, 0), Bgra(0, 0, 0, 0));
  EXPECT_EQ(image.GetPixelColor(0, 2), Bgra(255, 255, 255, 0));
  EXPECT_EQ(image.GetEffWidth(), 8u);
}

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
  CxImage a;
  CxImage b;
  ASSERT_TRUE(DecodeBytes(WritePng(plain), a)) << a.GetLastError();
  ASSERT_TRUE(DecodeBytes(WritePng(interlaced), b)) << b.GetLastError();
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

TEST(PngDecoderTest, CutBeforeIendIsRefusedWithReadError) {
  std::vector<uint8_t> bytes = SmallRgb();
  bytes.resize(bytes.size() - 12);
  CxImage image;
  EXPECT_FALSE(DecodeBytes(bytes, image));
  EXPECT_STREQ(image.GetLastError(), "Read Error");
  EXPECT_FALSE(image.IsValid());
}

TEST(PngDecoderTest, CutInsideImageDataIsRefusedWithReadError) {
  std::vector<uint8_t> bytes = SmallRgb();
  bytes.resize(bytes.size() - 20);
  CxImage image;
  EXPECT_FALSE(DecodeBytes(bytes, image));
  EXPECT_STREQ(image.GetLastError(), "Read Error");
}

TEST(PngDecoderTest, DamagedCriticalChunkGivesLibpngsMessage) {
  std::vector<uint8_t> bytes = SmallRgb();
  bytes[8 + 8 + 5] ^= 0x01;  // a byte of IHDR's data: its CRC no longer matches
  CxImage image;
  EXPECT_FALSE(DecodeBytes(bytes, image));
  EXPECT_STREQ(image.GetLastError(), "IHDR: CRC error");
}

TEST(PngDecoderTest, InformationalChunksLeaveThePixelsAlone) {
  PngSpec params = Gradient(PNG_COLOR_TYPE_RGB, 8, 4, 4);
  std::vector<uint8_t> plain = WritePng(params);
  std::vector<uint8_t> chatty = plain;
  const uint8_t text[] = "Comment\0made by a test";
  const uint8_t phys[9] = {0, 0, 0x0B, 0x13, 0, 0, 0x0B, 0x13, 1};
  testpics::InsertAfterIhdr(chatty, testpics::PngChunk("tEXt", text));
  testpics::InsertAfterIhdr(chatty, testpics::PngChunk("pHYs", phys));
  CxImage a;
  CxImage b;
  ASSERT_TRUE(DecodeBytes(plain, a));
  ASSERT_TRUE(DecodeBytes(chatty, b)) << b.GetLastError();
  EXPECT_EQ(testing_support::PixelChecksum(a), testing_support::PixelChecksum(b));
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
  CxImage image;
  EXPECT_FALSE(DecodeBytes(bytes, image));
  EXPECT_STREQ(image.GetLastError(), "Read Error");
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

TEST(PngDecoderTest, HeaderAboveMemoryCeilingIsRefusedBeforeStorage) {
  PngSpec params = Gradient(PNG_COLOR_TYPE_RGB, 8, 1, 1);
  std::vector<uint8_t> bytes = WritePng(params);
  // IHDR width and height become 100000 x 100000.
  const uint8_t size[8] = {0, 1, 0x86, 0xA0, 0, 1, 0x86, 0xA0};
  std::copy(size, size + 8, bytes.begin() + 16);
  testpics::FixPngChunkCrc(bytes, 8);
  CxImage image;
  EXPECT_FALSE(DecodeBytes(bytes, image));
  EXPECT_STREQ(image.GetLastError(), kit::msg::kMaxMemory);
}

TEST(PngDecoderTest, ZeroWidthIsLibpngsError) {
  std::vector<uint8_t> bytes = SmallRgb();
  const uint8_t zero[4] = {0, 0, 0, 0};
  std::copy(zero, zero + 4, bytes.begin() + 16);
  testpics::FixPngChunkCrc(bytes, 8);
  CxImage image;
  EXPECT_FALSE(DecodeBytes(bytes, image));
  EXPECT_STREQ(image.GetLastError(), "Invalid IHDR data");
}

}  // namespace
}  // namespace logoconv
