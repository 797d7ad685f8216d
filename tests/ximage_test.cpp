/*
 * These tests pin down the behaviour of CxImage and its in-memory reader, CxMemFile. They build
 * small pictures with Create, write palette entries, indices or raw row bytes, and read them back
 * through the pixel and row accessors, so most expected values can be worked out by hand. Refusals
 * are checked by return value and, in several cases, by the exact message left in GetLastError.
 * Each test makes its own images, so none depends on another having run.
 */
#include "picture/ximage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "picture/kit_messages.h"

namespace logoconv {
namespace {

// Create rounds odd depths up to one it stores: 2 becomes 4, 5 becomes 8, and 16 or 32 become 24.
// Rows are padded to four bytes, so 33 pixels at 1 bit need 5 bytes and take 8.
TEST(CxImageStorage, StrideDepthAndPalette) {
  const struct {
    uint32_t w, h, bppIn, bpp, stride, colors;
  } cases[] = {
      {1, 1, 24, 24, 4, 0}, {3, 2, 24, 24, 12, 0}, {5, 1, 1, 1, 4, 2},   {33, 1, 1, 1, 8, 2},
      {9, 1, 2, 4, 8, 16},  {9, 1, 4, 4, 8, 16},   {5, 1, 8, 8, 8, 256}, {2, 2, 16, 24, 8, 0},
      {2, 2, 32, 24, 8, 0}, {7, 1, 5, 8, 8, 256},
  };
  for (const auto& c : cases) {
    CxImage img;
    ASSERT_NE(img.Create(c.w, c.h, c.bppIn, CXIMAGE_FORMAT_BMP), nullptr);
    EXPECT_EQ(img.GetBpp(), c.bpp);
    EXPECT_EQ(img.GetEffWidth(), c.stride) << c.w << "x" << c.bppIn;
    EXPECT_EQ(img.GetNumColors(), c.colors);
    // The block holds a 40-byte header, four bytes per palette entry, then the rows: 5 x 1 at 1
    // bit gives 40 + 8 + 4 = 52.
    EXPECT_EQ(img.GetDIBSize(), 40 + 4 * c.colors + size_t{c.stride} * c.h);
    EXPECT_EQ(img.GetType(), CXIMAGE_FORMAT_BMP);
    const uint8_t* dib = img.GetDIB();
    EXPECT_EQ(dib[0], 40);
    EXPECT_EQ(dib[14], c.bpp);
    // Storage starts zeroed: palette and rows alike.
    for (size_t i = 40; i < img.GetDIBSize(); ++i) ASSERT_EQ(dib[i], 0);
  }
}

TEST(CxImageStorage, RefusesZeroSizeAndPicturesPastTheCeiling) {
  CxImage img;
  EXPECT_EQ(img.Create(0, 5, 24, 1), nullptr);
  EXPECT_STREQ(img.GetLastError(), kit::msg::kZeroSize);
  EXPECT_EQ(img.Create(5, 0, 24, 1), nullptr);
  EXPECT_EQ(img.Create(100000, 100000, 24, 1), nullptr);
  EXPECT_STREQ(img.GetLastError(), kit::msg::kMaxMemory);
  // In 32 bits the product of these sides wraps to 1, so a pixel count taken at that width would
  // slip under the ceiling.
  EXPECT_EQ(img.Create(0xFFFFFFFF, 0xFFFFFFFF, 1, 1), nullptr);
  EXPECT_STREQ(img.GetLastError(), kit::msg::kMaxMemory);
  EXPECT_FALSE(img.IsValid());
  EXPECT_EQ(img.GetWidth(), 0u);
  // 8192 x 8192 (67,108,864 pixels) is the largest the default ceiling takes; one row
  // more is refused, and so is the same count laid out as one long row plus one.
  EXPECT_EQ(DecodeLimits::kMaxPixels, 67108864u);
  EXPECT_EQ(img.Limits().Ceiling(), DecodeLimits::kMaxPixels * 4);
  EXPECT_TRUE(img.FitsMemoryCeiling(8192, 8192));
  EXPECT_FALSE(img.FitsMemoryCeiling(8192, 8193));
  EXPECT_TRUE(img.FitsMemoryCeiling(67108864, 1));
  EXPECT_FALSE(img.FitsMemoryCeiling(67108865, 1));
  // Twice the limit on each side is four times the pixels, 268,435,456.
  EXPECT_FALSE(img.FitsMemoryCeiling(16384, 16384));
}

TEST(CxImagePixels, PaletteTwentyFourBitAndAlpha) {
  CxImage img;
  ASSERT_NE(img.Create(3, 2, 4, CXIMAGE_FORMAT_PNG), nullptr);
  img.SetPaletteColor(5, RGBQUAD{1, 2, 3, 4});
  img.SetPixelIndex(2, 1, 5);
  EXPECT_EQ(img.GetPixelIndex(2, 1), 5);
  EXPECT_EQ(img.GetBits(1)[1], 0x50);  // 4-bit indices fill each byte from the top
  EXPECT_EQ(img.GetPixelColor(2, 1), (RGBQUAD{1, 2, 3, 4}));
  EXPECT_EQ(img.GetColorType(), 1);

  CxImage rgb;
  ASSERT_NE(rgb.Create(2, 2, 24, CXIMAGE_FORMAT_PNG), nullptr);
  rgb.SetPixelColor(1, 0, RGBQUAD{10, 20, 30, 0});
  EXPECT_EQ(rgb.GetColorType(), 2);
  EXPECT_EQ(rgb.GetPixelColor(1, 0), (RGBQUAD{10, 20, 30, 0}));
  ASSERT_TRUE(rgb.AlphaCreate());
  EXPECT_EQ(rgb.GetColorType(), 4);
  *rgb.AlphaGetPointer(1, 0) = 77;
  EXPECT_EQ(rgb.GetPixelColor(1, 0, true).rgbReserved, 77);
  // This must run before a background colour is set, since that would change the reserved byte of
  // pixels read without alpha.
  EXPECT_EQ(rgb.GetPixelColor(1, 0, false).rgbReserved, 0);
  // AlphaCreate starts the plane opaque: this pixel was never written and reads 255.
  EXPECT_EQ(rgb.GetPixelColor(0, 0, true).rgbReserved, 255);
  // A set background colour lends its reserved byte to 24-bit pixels.
  rgb.SetBkgColor(RGBQUAD{0, 0, 0, 9});
  EXPECT_EQ(rgb.GetPixelColor(1, 1, false).rgbReserved, 9);
}

TEST(CxImagePixels, OutsideThePicture) {
  CxImage img;
  ASSERT_NE(img.Create(2, 2, 8, CXIMAGE_FORMAT_GIF), nullptr);
  img.SetPaletteColor(0, RGBQUAD{1, 1, 1, 0});
  img.SetPaletteColor(3, RGBQUAD{3, 3, 3, 0});
  img.SetPixelIndex(0, 0, 3);
  // With no background chosen, a read outside falls back to a pixel inside the picture.
  EXPECT_EQ(img.GetPixelColor(-1, 0), (RGBQUAD{3, 3, 3, 0}));  // pixel (0, 0)
  // Index 0 counts as a chosen background, distinct from none set, so the outside colour changes
  // from entry 3 to entry 0.
  img.SetBkgIndex(0);
  EXPECT_EQ(img.GetPixelColor(5, 5), (RGBQUAD{1, 1, 1, 0}));

  CxImage empty;
  empty.SetBkgColor(RGBQUAD{4, 5, 6, 7});
  EXPECT_EQ(empty.GetPixelColor(0, 0), (RGBQUAD{4, 5, 6, 7}));
}

// GetRowColors must agree with GetPixelColor at every stored depth. A width of 13 ends partway
// through a byte at 1 and 4 bits, where unpacking a row is easiest to get wrong.
TEST(CxImagePixels, RowColorsMatchPixelColors) {
  for (uint32_t bpp : {1u, 4u, 8u, 24u}) {
    CxImage img;
    ASSERT_NE(img.Create(13, 3, bpp, CXIMAGE_FORMAT_PNG), nullptr);
    for (uint32_t i = 0; i < img.GetNumColors(); ++i) {
      img.SetPaletteColor(i, RGBQUAD{uint8_t(i), uint8_t(i * 3), uint8_t(i * 7), uint8_t(i)});
    }
    // One run from row 0 fills all three rows, padding included, which relies on the rows lying
    // back to back.
    for (size_t i = 0; i < img.GetEffWidth() * 3; ++i) img.GetBits(0)[i] = uint8_t(i * 37 + 11);
    if (bpp == 24) {
      ASSERT_TRUE(img.AlphaCreate());
      *img.AlphaGetPointer(4, 2) = 3;
    }
    std::vector<RGBQUAD> row(13);
    for (bool alpha : {false, true}) {
      for (uint32_t y = 0; y < 3; ++y) {
        img.GetRowColors(y, alpha, row.data());
        for (uint32_t x = 0; x < 13; ++x) {
          ASSERT_EQ(row[x], img.GetPixelColor(x, y, alpha)) << bpp << " " << x << "," << y;
        }
      }
    }
  }
}

TEST(CxImageLoader, UnreadableAndUnknownFiles) {
  std::string empty = ::testing::TempDir() + "/ximage_empty.bin";
  std::fclose(std::fopen(empty.c_str(), "wb"));
  CxImage a;
  EXPECT_FALSE(a.Load(empty.c_str(), 0));
  EXPECT_STREQ(a.GetLastError(), kit::msg::kUnknownFormat);

  // A constructor has no result to return, so a failed load shows only as a picture of zero size.
  CxImage b("/nonexistent/dir/file.png", CXIMAGE_FORMAT_PNG);
  EXPECT_EQ(b.GetWidth(), 0u);
  EXPECT_EQ(b.GetHeight(), 0u);
  // On Linux a directory can be opened for reading and only the reads fail, so a successful open
  // is not enough.
  EXPECT_FALSE(b.Load(::testing::TempDir().c_str(), 0));  // a directory is no picture

  CxImage c;
  CxMemFile none(std::span<const uint8_t>{});
  EXPECT_FALSE(c.Decode(none, 16));
  EXPECT_STREQ(c.GetLastError(), kit::msg::kUnknownFormat);
}

TEST(CxImageLoader, TransferMovesEverything) {
  CxImage from(CXIMAGE_FORMAT_PNG);
  ASSERT_NE(from.Create(2, 1, 24, CXIMAGE_FORMAT_PNG), nullptr);
  from.AlphaCreate();
  from.SetBkgIndex(3);
  CxImage to;
  to.Transfer(from);
  EXPECT_EQ(to.GetWidth(), 2u);
  EXPECT_EQ(to.GetType(), CXIMAGE_FORMAT_PNG);
  EXPECT_TRUE(to.HasAlpha());
  EXPECT_EQ(to.GetBkgIndex(), 3);
  // The source must give up both its pixels and its alpha plane, leaving one owner for each.
  EXPECT_FALSE(from.IsValid());
  EXPECT_FALSE(from.HasAlpha());
}

TEST(CxMemFileReader, ShortReadsAndBoundedSeeks) {
  const uint8_t bytes[] = {1, 2, 3, 4, 5};
  CxMemFile f(bytes);
  uint32_t v = 0;
  ASSERT_TRUE(f.ReadU32LE(v));
  EXPECT_EQ(v, 0x04030201u);
  // One byte is left of five, so a four-byte read has to fail.
  EXPECT_FALSE(f.ReadU32LE(v));
  EXPECT_FALSE(f.Seek(6, SEEK_SET));
  EXPECT_FALSE(f.Seek(-1, SEEK_SET));
  // Seeking from the end sets a known position whatever the failed calls above did: offset 4, the
  // last byte.
  EXPECT_TRUE(f.Seek(-1, SEEK_END));
  EXPECT_EQ(f.GetC(), 5);
  EXPECT_EQ(f.GetC(), EOF);
  EXPECT_FALSE(f.Skip(1));
}

}  // namespace
}  // namespace logoconv
