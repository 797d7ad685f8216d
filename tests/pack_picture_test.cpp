#include "convert/pack_picture.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <string>
#include <vector>

#include "convert/bmp_to_rgb565.h"
#include "logofile/logo_file.h"
#include "platform/message_box.h"
#include "platform/zeroed_buffer.h"
#include "test_support.h"

namespace logoconv {
namespace {

struct Px {
  uint8_t r, g, b, a;
};

// A 24-bit picture from rows listed top first; with `alpha` it gets an alpha plane.
void Make(CxImage& img, uint32_t type, const std::vector<std::vector<Px>>& topFirst, bool alpha) {
  uint32_t h = static_cast<uint32_t>(topFirst.size());
  uint32_t w = static_cast<uint32_t>(topFirst[0].size());
  ASSERT_NE(img.Create(w, h, 24, type), nullptr);
  if (alpha) {
    ASSERT_TRUE(img.AlphaCreate());
  }
  for (uint32_t r = 0; r < h; ++r) {
    for (uint32_t x = 0; x < w; ++x) {
      const Px& p = topFirst[r][x];
      img.SetPixelColor(x, h - 1 - r, RGBQUAD{p.b, p.g, p.r, 0});
      if (alpha) *img.AlphaGetPointer(x, h - 1 - r) = p.a;
    }
  }
}

PackOptions Options(int32_t format, int useBmp) {
  return PackOptions{static_cast<LogoFormat>(format), useBmp != 0, DecodeLimits{}};
}

std::vector<uint8_t> Pack(const CxImage& img, int32_t format, int useBmp,
                          const std::string& src = "") {
  PackedRaster raster;
  EXPECT_EQ(PackLoadedPicture(img, Options(format, useBmp), src, raster), 1);
  EXPECT_EQ(raster.byteSize, raster.width * raster.height * format);
  EXPECT_EQ(raster.file.size(), LogoFileLength(static_cast<uint64_t>(raster.byteSize)));
  return std::vector<uint8_t>(raster.pixels, raster.pixels + raster.byteSize);
}

class PackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetMessageBoxHook([](const char*, const char*) {});
  }
  void TearDown() override { platform::SetMessageBoxHook(nullptr); }
};

TEST_F(PackTest, PlainModeEncodings) {
  const struct {
    const char* name;
    Px in;
    int32_t format;
    std::vector<uint8_t> want;
  } cases[] = {
      {"white 565", {255, 255, 255, 255}, kRgb565, {0xFF, 0xFF}},
      {"white 888", {255, 255, 255, 255}, kRgb888, {0xFF, 0xFF, 0xFF}},
      {"white x888", {255, 255, 255, 255}, kXrgb8888, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"red 565", {255, 0, 0, 255}, kRgb565, {0x00, 0xF8}},
      {"red x888", {255, 0, 0, 255}, kXrgb8888, {0x00, 0x00, 0xFF, 0xFF}},
      {"green 565", {0, 255, 0, 255}, kRgb565, {0xE0, 0x07}},
      {"blue 565", {0, 0, 255, 255}, kRgb565, {0x1F, 0x00}},
      {"truncates 7,3,7", {7, 3, 7, 255}, kRgb565, {0x00, 0x00}},
      {"truncates 8,4,8", {8, 4, 8, 255}, kRgb565, {0x21, 0x08}},
      {"888 is B,G,R", {1, 2, 3, 255}, kRgb888, {3, 2, 1}},
  };
  for (const auto& c : cases) {
    CxImage img;
    Make(img, CXIMAGE_FORMAT_BMP, {{c.in}}, false);
    EXPECT_EQ(Pack(img, c.format, 0), c.want) << c.name;
  }
}

TEST_F(PackTest, AlphaModeWeighsRgb565AndCarriesAlphaInXrgb) {
  const struct {
    Px in;
    int32_t format;
    std::vector<uint8_t> want;
  } cases[] = {
      {{200, 100, 50, 128}, kRgb565, {0x83, 0x61}},
      {{200, 100, 50, 128}, kRgb888, {0x32, 0x64, 0xC8}},
      {{200, 100, 50, 128}, kXrgb8888, {0x32, 0x64, 0xC8, 0x80}},
      {{255, 255, 255, 128}, kRgb565, {0x10, 0x84}},
      {{255, 200, 100, 0}, kRgb565, {0x00, 0x00}},
      {{255, 200, 100, 0}, kRgb888, {100, 200, 255}},
      {{255, 200, 100, 0}, kXrgb8888, {100, 200, 255, 0}},
      {{200, 100, 50, 255}, kRgb565, {0x26, 0xCB}},  // opaque packs as in plain mode
  };
  for (const auto& c : cases) {
    for (int useBmp : {0, 1}) {
      CxImage img;
      Make(img, CXIMAGE_FORMAT_PNG, {{c.in}}, true);
      EXPECT_EQ(Pack(img, c.format, useBmp), c.want) << int(c.in.a) << " fmt " << c.format;
    }
  }
}

TEST_F(PackTest, ModeChoice) {
  CxImage pngAlpha, pngPlain, bmpAlpha;
  Make(pngAlpha, CXIMAGE_FORMAT_PNG, {{{1, 1, 1, 1}}}, true);
  Make(pngPlain, CXIMAGE_FORMAT_PNG, {{{1, 1, 1, 1}}}, false);
  Make(bmpAlpha, CXIMAGE_FORMAT_BMP, {{{1, 1, 1, 1}}}, true);
  const struct {
    const CxImage* img;
    int32_t format;
    int useBmp;
    PackMode want;
  } cases[] = {
      {&pngAlpha, kRgb565, 1, PackMode::kAlpha},    {&pngAlpha, kRgb565, 0, PackMode::kAlpha},
      {&pngAlpha, kRgb888, 1, PackMode::kAlpha},    {&pngPlain, kRgb565, 1, PackMode::kDithered},
      {&pngPlain, kRgb565, 0, PackMode::kPlain},    {&pngPlain, kXrgb8888, 1, PackMode::kPlain},
      {&bmpAlpha, kRgb565, 1, PackMode::kDithered}, {&bmpAlpha, kXrgb8888, 0, PackMode::kPlain},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ChoosePackMode(*c.img, Options(c.format, c.useBmp)), c.want);
  }
  // Transparency of a picture outside alpha mode never reaches the colours or the X byte.
  CxImage bmp;
  Make(bmp, CXIMAGE_FORMAT_BMP, {{{10, 20, 30, 0}}}, true);
  EXPECT_EQ(Pack(bmp, kXrgb8888, 1), (std::vector<uint8_t>{30, 20, 10, 0xFF}));
}

TEST_F(PackTest, RowsTopFirstWithoutPadding) {
  CxImage img;
  Make(img, CXIMAGE_FORMAT_BMP,
       {{{255, 255, 255, 255}, {255, 255, 255, 255}, {255, 255, 255, 255}},
        {{0, 0, 0, 255}, {0, 0, 0, 255}, {0, 0, 0, 255}}},
       false);
  std::vector<uint8_t> rgb888 = Pack(img, kRgb888, 1);
  ASSERT_EQ(rgb888.size(), 18u);  // rows of 9 bytes, no padding to 12
  EXPECT_EQ(std::vector<uint8_t>(rgb888.begin(), rgb888.begin() + 9),
            std::vector<uint8_t>(9, 0xFF));
  EXPECT_EQ(std::vector<uint8_t>(rgb888.begin() + 9, rgb888.end()), std::vector<uint8_t>(9, 0));
  EXPECT_EQ(Pack(img, kRgb565, 0).size(), 12u);
  for (int32_t format : {kRgb565, kRgb888, kXrgb8888}) {
    CxImage one;
    Make(one, CXIMAGE_FORMAT_BMP, {{{1, 2, 3, 4}}}, false);
    EXPECT_EQ(Pack(one, format, 1).size(), static_cast<size_t>(format));
  }
}

TEST_F(PackTest, DitheredModeMatchesTheEncoder) {
  CxImage img;
  Make(img, CXIMAGE_FORMAT_BMP,
       {{{60, 100, 10, 0}, {62, 101, 50, 0}}, {{61, 102, 10, 0}, {63, 103, 50, 0}}}, false);
  EXPECT_EQ(Pack(img, kRgb565, 1),
            (std::vector<uint8_t>{0x21, 0x43, 0x46, 0x3B, 0x21, 0x3B, 0x26, 0x43}));
  EXPECT_EQ(Pack(img, kRgb565, 0),
            (std::vector<uint8_t>{0x21, 0x3B, 0x26, 0x3B, 0x21, 0x3B, 0x26, 0x3B}));
}

void WriteRgbPng(const std::string& path, uint32_t w, uint32_t h, uint8_t value) {
  std::FILE* fp = std::fopen(path.c_str(), "wb");
  ASSERT_NE(fp, nullptr);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, fp);
  png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<uint8_t> row(w * 3, value);
  for (uint32_t y = 0; y < h; ++y) png_write_row(png, row.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(fp);
}

TEST_F(PackTest, SecondReadingOfAnotherSizeFallsBackToPlain) {
  // The held picture claims to be a JPEG, while the file's extension leads the second
  // reading to a 3x3 PNG: mixing the two would read past the buffers, so it packs plainly.
  std::string other = ::testing::TempDir() + "/pack_other_size.png";
  WriteRgbPng(other, 3, 3, 200);
  CxImage img;
  Make(img, CXIMAGE_FORMAT_JPG, {{{6, 3, 6, 0}, {6, 3, 6, 0}}, {{6, 3, 6, 0}, {6, 3, 6, 0}}},
       false);
  EXPECT_EQ(Pack(img, kRgb565, 1, other), std::vector<uint8_t>(8, 0));

  // Same size: the encoder works on the second reading's pixels, as designed.
  std::string same = ::testing::TempDir() + "/pack_same_size.png";
  WriteRgbPng(same, 2, 2, 200);
  EXPECT_EQ(Pack(img, kRgb565, 1, same),
            (std::vector<uint8_t>{0x59, 0xCE, 0x59, 0xCE, 0x59, 0xCE, 0x59, 0xCE}));
}

// The limits in the options go with both readings: the picture packing loads, and the
// dithered mode's second reading, which falls back to plain packing when it is refused.
TEST_F(PackTest, LimitsTravelToBothReadings) {
  std::string path = ::testing::TempDir() + "/pack_limits.png";
  WriteRgbPng(path, 2, 2, 200);  // 2 x 2 pixels: 16 bytes at 4 a pixel
  const struct {
    uint64_t ceiling;
    int packs;
    std::vector<uint8_t> second;  // the dithered packing of a held 2 x 2 picture
  } cases[] = {
      {15, 0, std::vector<uint8_t>(8, 0)},
      {16, 1, {0x59, 0xCE, 0x59, 0xCE, 0x59, 0xCE, 0x59, 0xCE}},
  };
  for (const auto& c : cases) {
    PackOptions options = Options(kRgb565, 1);
    options.limits.memoryCeiling = c.ceiling;
    PackedRaster raster;
    EXPECT_EQ(PackPicture(path, options, raster), c.packs) << c.ceiling;

    CxImage img;
    Make(img, CXIMAGE_FORMAT_JPG, {{{6, 3, 6, 0}, {6, 3, 6, 0}}, {{6, 3, 6, 0}, {6, 3, 6, 0}}},
         false);
    PackedRaster held;
    ASSERT_EQ(PackLoadedPicture(img, options, path, held), 1);
    EXPECT_EQ(std::vector<uint8_t>(held.pixels, held.pixels + held.byteSize), c.second)
        << c.ceiling;
  }
}

// Little-endian bytes of what the reference encoder makes of `source`'s pixels in rows of
// width, height.
std::vector<uint8_t> ReferenceBytes(const CxImage& source, int32_t width, int32_t height) {
  ZeroedBuffer triplets;
  ExtractBgrTriplets(source, triplets);
  std::vector<uint16_t> words(static_cast<size_t>(width * height));
  EXPECT_EQ(BmpToRgb565(triplets.data(), width, height, words.data()), 1);
  std::vector<uint8_t> bytes;
  for (uint16_t w : words) {
    bytes.push_back(static_cast<uint8_t>(w));
    bytes.push_back(static_cast<uint8_t>(w >> 8));
  }
  return bytes;
}

TEST_F(PackTest, SecondReadingOfAnotherShapeWithAsManyPixels) {
  // The held picture is 2 wide and 8 high; the extension leads the second reading to a
  // 4x4 PNG. Its pixels run on in rows of 2, as the encoder reads them.
  std::string other = ::testing::TempDir() + "/pack_other_shape.png";
  {
    std::FILE* fp = std::fopen(other.c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, fp);
    png_set_IHDR(png, info, 4, 4, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (uint8_t y = 0; y < 4; ++y) {
      uint8_t row[12];
      for (uint8_t i = 0; i < 12; ++i) row[i] = static_cast<uint8_t>(3 + 5 * i + 60 * y);
      png_write_row(png, row);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(fp);
  }
  CxImage img;
  Make(img, CXIMAGE_FORMAT_JPG, std::vector<std::vector<Px>>(8, std::vector<Px>(2)), false);
  CxImage second(other.c_str(), CXIMAGE_FORMAT_PNG);
  ASSERT_EQ(second.GetWidth(), 4u);
  EXPECT_EQ(Pack(img, kRgb565, 1, other), ReferenceBytes(second, 2, 8));
}

TEST_F(PackTest, DitheredModeShowsTheBoxOncePerConversion) {
  static int shown;
  static std::string box;
  shown = 0;
  // Palette and 24-bit pictures alike, packed bytes equal to the reference encoder's.
  CxImage grey, rgb;
  ASSERT_NE(grey.Create(5, 3, 8, CXIMAGE_FORMAT_BMP), nullptr);
  grey.SetGrayPalette();
  for (long y = 0; y < 3; ++y) {
    for (long x = 0; x < 5; ++x) grey.SetPixelIndex(x, y, static_cast<uint8_t>(7 * x + 3 * y));
  }
  Make(rgb, CXIMAGE_FORMAT_BMP,
       {{{60, 100, 10, 0}, {62, 101, 50, 0}, {1, 2, 3, 0}},
        {{61, 102, 10, 0}, {63, 103, 50, 0}, {4, 5, 6, 0}}},
       false);
  platform::SetMessageBoxHook([](const char*, const char*) {});
  std::vector<uint8_t> greyWant = ReferenceBytes(grey, 5, 3);
  std::vector<uint8_t> rgbWant = ReferenceBytes(rgb, 3, 2);
  platform::SetMessageBoxHook([](const char* text, const char* title) {
    ++shown;
    box = std::string(title) + ": " + text;
  });
  EXPECT_EQ(Pack(grey, kRgb565, 1), greyWant);
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(box, "BmpToRgb565: include: BmpToRgb565");
  EXPECT_EQ(Pack(rgb, kRgb565, 1), rgbWant);
  EXPECT_EQ(shown, 2);
  Pack(rgb, kRgb565, 0);
  Pack(rgb, kRgb888, 1);
  EXPECT_EQ(shown, 2);
}

// A dithered conversion holds one decoded picture at a time. The family reads these files
// by content with format code 0, so a name the extension table knows (.ppm, .pgm) brings a
// second reading; the first picture is released before it, and the conversion peaks no
// higher than under a name that brings none (.bin). 8-bit samples go straight into the
// picture, so the peak is the picture and the logo file, nothing more.
TEST_F(PackTest, DitheredModeHoldsOnePictureAtATime) {
  testing_support::TempDir dir;
  const struct {
    const char* magic;
    uint32_t channels;
    uint32_t bpp;
    const char* extension;
  } cases[] = {{"P6", 3, 24, "ppm"}, {"P5", 1, 8, "pgm"}};
  for (const auto& c : cases) {
    const uint32_t w = 40;
    const uint32_t h = 30;
    std::string file = std::string(c.magic) + "\n40 30\n255\n";
    for (uint32_t i = 0; i < w * h * c.channels; ++i) file += static_cast<char>((i * 7) % 251);
    const std::string named = dir / (std::string("pic.") + c.extension);
    const std::string unnamed = dir / "pic.bin";
    ASSERT_TRUE(testing_support::WriteFile(named, file));
    ASSERT_TRUE(testing_support::WriteFile(unnamed, file));

    std::vector<uint8_t> pixels[2];
    size_t peaks[2];
    size_t fileLength = 0;
    for (int k = 0; k < 2; ++k) {
      PackedRaster raster;
      ZeroedBuffer::ResetPeak();
      const size_t before = ZeroedBuffer::LiveBytes();
      ASSERT_EQ(PackPicture(k == 0 ? named : unnamed, Options(kRgb565, 1), raster), 1);
      peaks[k] = ZeroedBuffer::PeakBytes() - before;
      fileLength = raster.file.size();
      pixels[k].assign(raster.pixels, raster.pixels + raster.byteSize);
    }
    EXPECT_EQ(pixels[0], pixels[1]) << c.magic;
    const size_t stride = (w * c.bpp / 8 + 3) / 4 * 4;
    const size_t palette = c.bpp == 8 ? 256 * 4 : 0;
    EXPECT_EQ(peaks[0], peaks[1]) << c.magic;
    EXPECT_EQ(peaks[0], fileLength + CxImage::kInfoHeaderSize + palette + stride * h) << c.magic;
  }
}

// A 2x2 TGA whose first bytes also make a WBMP header (type 0, width 2, height 1): read by
// content it is the TGA, while the name .wbmp types the second reading as a 2x1 WBMP. The
// first picture is gone by then, so packing reads the file again by content and packs the
// TGA plainly; under the name .tga the same bytes are dithered (flat red 6, green 3).
TEST_F(PackTest, SecondReadingOfAnotherSizeReadsTheFileAgain) {
  testing_support::TempDir dir;
  std::string tga = {0, 0, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 24, 0};
  for (int i = 0; i < 4; ++i) tga += std::string{0, 3, 6};
  const std::string asWbmp = dir / "flat.wbmp";
  const std::string asTga = dir / "flat.tga";
  ASSERT_TRUE(testing_support::WriteFile(asWbmp, tga));
  ASSERT_TRUE(testing_support::WriteFile(asTga, tga));
  CxImage typed(CXIMAGE_FORMAT_WBMP);
  ASSERT_TRUE(typed.Load(asWbmp.c_str(), CXIMAGE_FORMAT_WBMP));
  ASSERT_EQ(typed.GetType(), CXIMAGE_FORMAT_WBMP);
  ASSERT_EQ(typed.GetWidth() * 10 + typed.GetHeight(), 21u);

  const struct {
    const std::string& path;
    std::vector<uint8_t> pixels;
  } cases[] = {
      {asWbmp, std::vector<uint8_t>(8, 0)},
      {asTga, {0x20, 0x08, 0x00, 0x00, 0x20, 0x08, 0x20, 0x08}},
  };
  for (const auto& c : cases) {
    PackedRaster raster;
    ASSERT_EQ(PackPicture(c.path, Options(kRgb565, 1), raster), 1) << c.path;
    EXPECT_EQ(std::vector<uint8_t>(raster.pixels, raster.pixels + raster.byteSize), c.pixels)
        << c.path;
  }
}

// Rows are read in segments of 4096 pixels; a row of 4099, with an alpha plane, packs every
// pixel as the pixel-by-pixel rules say, across the segment's edge.
TEST_F(PackTest, LongRowsPackAcrossSegments) {
  const uint32_t w = 4099;
  std::vector<Px> row(w);
  for (uint32_t x = 0; x < w; ++x) {
    row[x] = Px{static_cast<uint8_t>(x), static_cast<uint8_t>(x >> 4), static_cast<uint8_t>(x * 7),
                static_cast<uint8_t>(x * 3)};
  }
  CxImage img;
  Make(img, CXIMAGE_FORMAT_PNG, {row, row}, true);
  std::vector<uint8_t> want565, want8888;
  for (int r = 0; r < 2; ++r) {
    for (const Px& p : row) {
      const uint32_t a = p.a;
      const uint16_t v = static_cast<uint16_t>(((p.r * a / 255) >> 3) << 11 |
                                               ((p.g * a / 255) >> 2) << 5 | (p.b * a / 255) >> 3);
      want565.insert(want565.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
      want8888.insert(want8888.end(), {p.b, p.g, p.r, p.a});
    }
  }
  EXPECT_EQ(Pack(img, kRgb565, 1), want565);
  EXPECT_EQ(Pack(img, kXrgb8888, 1), want8888);
}

}  // namespace
}  // namespace logoconv
