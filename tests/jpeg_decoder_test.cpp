// JPEG decoding: the pixel layouts of grey, RGB and CMYK files, damaged and hostile input,
// and the loader cases that involve JPEG and PNG files.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <string>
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
using testing_support::TempFile;

using testpics::JpegSpec;
using testpics::WriteJpeg;

// Builds interleaved samples, row by row from the top, where each one is x * 13 + y * 29 + c * 71
// cut to eight bits. Pixel (10, 6) of a grey picture is 130 + 174 = 304, stored as 48. Neighbours
// differ along x, y and channel, so a swapped axis or a shifted channel shows up as a wrong value.
JpegSpec Gradient(int components, uint32_t width, uint32_t height) {
  JpegSpec params;
  params.width = width;
  params.height = height;
  params.components = components;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      for (int c = 0; c < components; ++c) {
        params.pixels.push_back(
            static_cast<uint8_t>(x * 13 + y * 29 + static_cast<uint32_t>(c) * 71));
      }
    }
  }
  return params;
}

// Blocks of 8x8 pixels, each of one colour, so that quality 100 reproduces them exactly.
JpegSpec FlatBlocks(int components, const std::vector<std::vector<uint8_t>>& colours) {
  JpegSpec params;
  params.width = static_cast<uint32_t>(8 * colours.size());
  params.height = 8;
  params.components = components;
  // Writes the same row eight times, with each colour repeated for eight pixels, so colour i fills
  // columns 8 * i to 8 * i + 7 of a picture one block high. Each inner vector must hold exactly
  // one byte per component, or the pixels after it shift.
  for (uint32_t y = 0; y < 8; ++y) {
    for (const auto& colour : colours) {
      for (int i = 0; i < 8; ++i)
        params.pixels.insert(params.pixels.end(), colour.begin(), colour.end());
    }
  }
  return params;
}

// The offset of the first SOFn marker's length field.
size_t FindFrameHeader(const std::vector<uint8_t>& bytes) {
  // The scan starts behind the two bytes of the SOI marker. The bound leaves seven bytes from the
  // returned offset on, which is what SetFrameSize needs to reach its last byte, offset + 6.
  for (size_t i = 2; i + 9 < bytes.size(); ++i) {
    // 0xC0 is a baseline frame and 0xC2 a progressive one; other frame types are not looked for.
    if (bytes[i] == 0xFF && (bytes[i + 1] == 0xC0 || bytes[i + 1] == 0xC2)) return i + 2;
  }
  // A hit is at least 4, so 0 can stand for "not found".
  return 0;
}

// Overwrites the size a JPEG claims and leaves its compressed data alone. Behind the two length
// bytes and the precision byte come height and then width, both big-endian: a width of 60000 is
// written as 0xEA, 0x60.
void SetFrameSize(std::vector<uint8_t>& bytes, uint16_t width, uint16_t height) {
  size_t sof = FindFrameHeader(bytes);
  // ASSERT returns from this helper alone, so the caller goes on with the bytes unchanged.
  ASSERT_NE(sof, 0u);
  bytes[sof + 3] = static_cast<uint8_t>(height >> 8);
  bytes[sof + 4] = static_cast<uint8_t>(height);
  bytes[sof + 5] = static_cast<uint8_t>(width >> 8);
  bytes[sof + 6] = static_cast<uint8_t>(width);
}

// The size of 11 x 7 is no multiple of 8 in either direction, so the padding samples of a partial
// block must be dropped. The pixels are compared with libjpeg's decode and not with the gradient,
// because the compression loses detail.
TEST(JpegDecoderTest, GreyIsEightBitsWithGreyPalette) {
  std::vector<uint8_t> bytes = WriteJpeg(Gradient(1, 11, 7));
  testpics::JpegReference ref = testpics::DecodeJpegReference(bytes);
  ASSERT_EQ(ref.components, 1);
  Decoded d = Decode(CXIMAGE_FORMAT_JPG, bytes);
  ASSERT_TRUE(d.ok) << d.error;
  const CxImage& image = *d.image;
  EXPECT_EQ(image.GetType(), CXIMAGE_FORMAT_JPG);
  EXPECT_EQ(image.GetBpp(), 8u);
  EXPECT_EQ(image.GetColorType(), 1);
  EXPECT_EQ(image.GetPaletteColor(0), Bgra(0, 0, 0, 0));
  EXPECT_EQ(image.GetPaletteColor(137), Bgra(137, 137, 137, 0));
  EXPECT_EQ(image.GetPaletteColor(255), Bgra(255, 255, 255, 0));
  for (uint32_t y = 0; y < 7; ++y) {
    for (uint32_t x = 0; x < 11; ++x) {
      // The reference has one byte per grey pixel and no padding between rows, so the stride is
      // the plain width of 11.
      uint8_t v = ref.samples[y * 11 + x];
      ASSERT_EQ(TopPixel(image, x, y), Bgra(v, v, v, 0)) << x << "," << y;
    }
  }
}

TEST(JpegDecoderTest, FlatGreyAndColourBlocksComeBackExactly) {
  // Columns 3, 11 and 19 below lie inside blocks 0, 1 and 2.
  Decoded dg = Decode(CXIMAGE_FORMAT_JPG, WriteJpeg(FlatBlocks(1, {{0}, {100}, {255}})));
  ASSERT_TRUE(dg.ok) << dg.error;
  const CxImage& grey = *dg.image;
  EXPECT_EQ(TopPixel(grey, 3, 3), Bgra(0, 0, 0, 0));
  EXPECT_EQ(TopPixel(grey, 11, 3), Bgra(100, 100, 100, 0));
  EXPECT_EQ(TopPixel(grey, 19, 3), Bgra(255, 255, 255, 0));

  Decoded dc =
      Decode(CXIMAGE_FORMAT_JPG,
             WriteJpeg(FlatBlocks(3, {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {200, 100, 50}})));
  ASSERT_TRUE(dc.ok) << dc.error;
  const CxImage& rgb = *dc.image;
  EXPECT_EQ(rgb.GetBpp(), 24u);
  EXPECT_EQ(rgb.GetColorType(), 2);
  // Red, green and blue land in the picture as blue, green, red.
  EXPECT_EQ(TopPixel(rgb, 4, 4), Bgra(0, 0, 254, 0));
  // The 1 in blue is rounding in the trip through YCbCr. Pure green becomes Y 150, Cb 44, Cr 21,
  // and back again blue is 150 + 1.772 * (44 - 128), about 1.15. Red and blue come back as 254 for
  // the same reason.
  EXPECT_EQ(TopPixel(rgb, 12, 4), Bgra(1, 255, 0, 0));
  EXPECT_EQ(TopPixel(rgb, 20, 4), Bgra(254, 0, 0, 0));
  EXPECT_EQ(TopPixel(rgb, 28, 4), Bgra(50, 100, 200, 0));
}

struct RgbCase {
  const char* name;
  bool fullChroma;
  bool progressive;
  uint32_t width;
  uint32_t height;
};

// Empty on purpose: it ties the RgbCase parameter to the suite, so that TEST_P and
// INSTANTIATE_TEST_SUITE_P can refer to it.
class JpegRgbTest : public testing::TestWithParam<RgbCase> {};

// Every pixel equals libjpeg's own default decode of the same bytes, with red and blue
// swapped into the picture's order.
TEST_P(JpegRgbTest, MatchesLibjpegsOwnDecode) {
  const RgbCase& c = GetParam();
  JpegSpec params = Gradient(3, c.width, c.height);
  params.quality = 90;
  params.fullChroma = c.fullChroma;
  params.progressive = c.progressive;
  std::vector<uint8_t> bytes = WriteJpeg(params);
  testpics::JpegReference ref = testpics::DecodeJpegReference(bytes);
  // The loops below index the reference with c.width as its stride, so the width has to agree
  // first.
  ASSERT_EQ(ref.width, c.width);
  Decoded d = Decode(CXIMAGE_FORMAT_JPG, bytes);
  ASSERT_TRUE(d.ok) << d.error;
  const CxImage& image = *d.image;
  // Size before pixels: a picture of another size would be read outside its bounds in the loop.
  ASSERT_EQ(image.GetWidth(), c.width);
  ASSERT_EQ(image.GetHeight(), c.height);
  for (uint32_t y = 0; y < c.height; ++y) {
    for (uint32_t x = 0; x < c.width; ++x) {
      const uint8_t* s = &ref.samples[(size_t{y} * c.width + x) * 3];
      ASSERT_EQ(TopPixel(image, x, y), Bgra(s[2], s[1], s[0], 0)) << x << "," << y;
    }
  }
}

// A width of 17 is one past the 16-pixel unit of subsampled chroma, and 33 x 18 spills over in
// both directions, so partly filled units at the edges are covered. 1 x 1 is the smallest picture
// there is.
INSTANTIATE_TEST_SUITE_P(Layouts, JpegRgbTest,
                         testing::Values(RgbCase{"Full444", true, false, 17, 9},
                                         RgbCase{"Sub420", false, false, 17, 9},
                                         RgbCase{"Progressive", false, true, 33, 18},
                                         RgbCase{"OnePixel", true, false, 1, 1}),
                         [](const testing::TestParamInfo<RgbCase>& p) {
                           // GoogleTest puts this name into the test's own, so it must be unique
                           // within the suite and made of letters, digits and underscores.
                           return std::string(p.param.name);
                         });

struct CmykCase {
  uint8_t c, m, y, k;
  RGBQUAD want;
};

TEST(JpegDecoderTest, AdobeCmykIsMultipliedByK) {
  // Row three by hand: red is 200 * 128 / 255 = 100.4, green 100 * 128 / 255 = 50.2 and blue 50 *
  // 128 / 255 = 25.1, which gives 100, 50 and 25 whether the result is rounded or cut. In the last
  // row K is 255, so C, M and Y pass through unchanged.
  const std::vector<CmykCase> cases = {
      {255, 255, 255, 255, Bgra(255, 255, 255, 0)},  // Adobe's inverted white
      {255, 255, 255, 0, Bgra(0, 0, 0, 0)},          // K 0 is black
      {200, 100, 50, 128, Bgra(25, 50, 100, 0)},     // blue = Y*K/255, red = C*K/255
      {0, 255, 10, 255, Bgra(10, 255, 0, 0)},
  };
  std::vector<std::vector<uint8_t>> colours;
  for (const CmykCase& c : cases) colours.push_back({c.c, c.m, c.y, c.k});
  std::vector<uint8_t> bytes = WriteJpeg(FlatBlocks(4, colours));
  testpics::JpegReference ref = testpics::DecodeJpegReference(bytes);
  ASSERT_EQ(ref.components, 4);
  Decoded d = Decode(CXIMAGE_FORMAT_JPG, bytes);
  ASSERT_TRUE(d.ok) << d.error;
  const CxImage& image = *d.image;
  EXPECT_EQ(image.GetBpp(), 24u);
  EXPECT_EQ(image.GetColorType(), 2);
  for (size_t i = 0; i < cases.size(); ++i) {
    // Quality 100 keeps flat blocks exact, so the expected colours are reached from the
    // written bytes.
    const uint8_t* s = &ref.samples[(8 * i + 4) * 4];
    // Checked first, so that a mismatch on the next assertion points at the CMYK conversion and
    // not at loss in the compression.
    ASSERT_EQ(std::vector<uint8_t>(s, s + 4),
              (std::vector<uint8_t>{cases[i].c, cases[i].m, cases[i].y, cases[i].k}));
    EXPECT_EQ(TopPixel(image, static_cast<uint32_t>(8 * i + 4), 5), cases[i].want) << i;
  }
}

TEST(JpegDecoderTest, TruncatedFileLoadsAtFullSizeWithOneWarning) {
  JpegSpec params = Gradient(3, 64, 64);
  std::vector<uint8_t> bytes = WriteJpeg(params);
  // Half the bytes still hold the headers, so the size is known while the later rows have no data.
  bytes.resize(bytes.size() / 2);
  testing::internal::CaptureStderr();
  Decoded d = Decode(CXIMAGE_FORMAT_JPG, bytes);
  // Fetching the text also ends the capture. It has to come before the ASSERT, whose early return
  // would otherwise leave stderr captured for the tests that follow.
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(d.ok) << d.error;
  const CxImage& image = *d.image;
  EXPECT_EQ(image.GetWidth(), 64u);
  EXPECT_EQ(image.GetHeight(), 64u);
  // Comparing the whole text also proves that the warning was printed once and nothing else with
  // it.
  EXPECT_EQ(err, "Premature end of JPEG file\n");
  // The top rows were in the file; libjpeg's own decode agrees on them.
  testpics::JpegReference ref = testpics::DecodeJpegReference(WriteJpeg(params));
  const uint8_t* s = ref.samples.data();
  EXPECT_EQ(TopPixel(image, 0, 0), Bgra(s[2], s[1], s[0], 0));
}

TEST(JpegDecoderTest, DecodesAtFullSizeNotDoubled) {
  Decoded d = Decode(CXIMAGE_FORMAT_JPG, WriteJpeg(Gradient(3, 16, 8)));
  ASSERT_TRUE(d.ok) << d.error;
  const CxImage& image = *d.image;
  EXPECT_EQ(image.GetWidth(), 16u);
  EXPECT_EQ(image.GetHeight(), 8u);
  // The row length in bytes: 16 pixels of 3 bytes are 48, already a multiple of 4, so no padding
  // is added. Doubled, the row would be 96.
  EXPECT_EQ(image.GetEffWidth(), 48u);
}

TEST(JpegDecoderTest, ExifOrientationIsNotApplied) {
  JpegSpec params = Gradient(3, 16, 8);
  std::vector<uint8_t> plain = WriteJpeg(params);
  // APP1 "Exif" with one IFD entry: orientation 6, a quarter turn clockwise.
  const std::vector<uint8_t> app1 = {
      0xFF, 0xE1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0, 0,        // marker, length, id
      'I',  'I',  42,   0,    8,   0,   0,   0,                // TIFF header
      1,    0,                                                 // one entry
      0x12, 0x01, 3,    0,    1,   0,   0,   0,   6, 0, 0, 0,  // orientation = 6
      0,    0,    0,    0};                                    // no next IFD
  // The SOI marker must stay first, so the APP1 segment goes in right behind its two bytes. The
  // segment's length field 0x22 is 34: itself 2, the id 6, the TIFF header 8, the count 2, the
  // entry 12 and the end mark 4.
  std::vector<uint8_t> rotated(plain.begin(), plain.begin() + 2);
  rotated.insert(rotated.end(), app1.begin(), app1.end());
  rotated.insert(rotated.end(), plain.begin() + 2, plain.end());
  Decoded a = Decode(CXIMAGE_FORMAT_JPG, plain);
  Decoded b = Decode(CXIMAGE_FORMAT_JPG, rotated);
  ASSERT_TRUE(a.ok);
  ASSERT_TRUE(b.ok) << b.error;
  EXPECT_EQ(b.image->GetWidth(), 16u);
  EXPECT_EQ(b.image->GetHeight(), 8u);
  // A quarter turn would already show as 8 x 16; the checksum adds that the pixels are the same as
  // without the segment.
  EXPECT_EQ(testing_support::PixelChecksum(*a.image), testing_support::PixelChecksum(*b.image));
}

// Takes the bytes by value and returns the changed copy, so it can be used inside the table of
// Refusals().
std::vector<uint8_t> WithFrameSize(std::vector<uint8_t> bytes, uint16_t width, uint16_t height) {
  SetFrameSize(bytes, width, height);
  return bytes;
}

// A progressive file with one scan per AC coefficient and bit: past the scan limit.
std::vector<uint8_t> ManyScans() {
  JpegSpec params = Gradient(1, 8, 8);
  params.manyScans = true;
  return WriteJpeg(params);
}

// The file of endless scans the decoder cuts off is a valid file all the same.
TEST(JpegDecoderTest, EndlessScanListIsReadByLibjpegItself) {
  EXPECT_EQ(testpics::DecodeJpegReference(ManyScans()).width, 8u);
}

std::vector<harness::Refusal> Refusals() {
  // Shared by the rows for two and five components, on either side of the accepted counts 1, 3 and
  // 4.
  constexpr char kComponents[] = "JPEG: unsupported number of colour components";
  return harness::Refusals(
      CXIMAGE_FORMAT_JPG,
      {
          {"EmptyInputFile", {}, "Empty input file"},
          {"NotAJpegFileNamesItsFirstBytes", testpics::WritePng(testpics::PngSpec{}),
           "Not a JPEG file: starts with 0x89 0x50"},
          {"HeaderAboveMemoryCeiling", WithFrameSize(WriteJpeg(Gradient(3, 16, 16)), 60000, 60000),
           kit::msg::kMaxMemory},
          {"TwoComponents", WriteJpeg(Gradient(2, 8, 8)), kComponents},
          {"FiveComponents", WriteJpeg(Gradient(5, 8, 8)), kComponents},
          {"EndlessScanListIsCutOff", ManyScans(),
           "Progressive JPEG image has more than 500 scans"},
      });
}

// Runs the shared DecoderRefusal suite once per row of Refusals(), with the row's name in the
// test's name.
INSTANTIATE_TEST_SUITE_P(Jpeg, DecoderRefusal, testing::ValuesIn(Refusals()), harness::RowName());

// 5.5 KB claiming 16384 x 16384 in 490 progressive scans: refused at its header, before
// any scan is read.
TEST(JpegDecoderTest, ProgressiveBombIsRefusedAtItsHeader) {
  const std::vector<uint8_t> bytes =
      testing_support::ReadFile(LOGOCONV_FIXTURE_DIR "/e2e/bomb_jpeg_progressive_490_scans.jpg");
  // Pins the fixture, so that a replaced or unreadable file fails here and not as a puzzling
  // decoder message.
  ASSERT_EQ(bytes.size(), 5516u);
  harness::ExpectRefused(Decode(CXIMAGE_FORMAT_JPG, bytes), kit::msg::kMaxMemory);
}

TEST(JpegDecoderTest, ProgressiveFileAboveLoweredCeilingIsRefused) {
  JpegSpec params = Gradient(3, 64, 64);
  params.progressive = true;
  std::vector<uint8_t> bytes = WriteJpeg(params);
  DecodeLimits limits;
  // The limit is inclusive and counts four bytes a pixel for this picture, not the three of its
  // samples: 64 * 64 * 4 = 16384 passes and 16383 is refused.
  limits.memoryCeiling = 64 * 64 * 4 - 1;
  harness::ExpectRefused(Decode(CXIMAGE_FORMAT_JPG, bytes, limits), kit::msg::kMaxMemory);
  limits.memoryCeiling = 64 * 64 * 4;
  Decoded d = Decode(CXIMAGE_FORMAT_JPG, bytes, limits);
  EXPECT_TRUE(d.ok) << d.error;
}

// --- the loader with JPEG and PNG files ------------------------------------------------

TEST(PngJpegLoaderTest, PngNamedJpgIsFoundByContent) {
  testpics::PngSpec params;
  params.width = 3;
  params.height = 2;
  TempFile file("picture.jpg", testpics::WritePng(params));
  ASSERT_TRUE(file.ok());
  CxImage image;
  // The type handed to Load is wrong on purpose, as is the file's extension; the type reported
  // afterwards comes from the content.
  EXPECT_TRUE(image.Load(file.path(), CXIMAGE_FORMAT_JPG)) << image.GetLastError();
  EXPECT_EQ(image.GetType(), CXIMAGE_FORMAT_PNG);
  EXPECT_EQ(image.GetWidth(), 3u);
}

TEST(PngJpegLoaderTest, EmptyFileIsUnknownByContentAndKeepsTheTypedReason) {
  TempFile file("empty.jpg", {});
  ASSERT_TRUE(file.ok());
  // Two separate objects, so the second error text cannot be left over from the first load. With
  // an unknown type there is no content to recognise, while a named type reaches the JPEG decoder
  // and its own message.
  CxImage byContent;
  EXPECT_FALSE(byContent.Load(file.path(), CXIMAGE_FORMAT_UNKNOWN));
  EXPECT_STREQ(byContent.GetLastError(), kit::msg::kUnknownFormat);
  CxImage typed;
  EXPECT_FALSE(typed.Load(file.path(), CXIMAGE_FORMAT_JPG));
  EXPECT_STREQ(typed.GetLastError(), "Empty input file");
}

TEST(PngJpegLoaderTest, MissingFileLeavesTheObjectEmpty) {
  std::string path = testing_support::UniqueTempPath("missing.png");
  // A constructor has no status to return, so the failure must be readable from the object: zero
  // size and not valid.
  CxImage image(path.c_str(), CXIMAGE_FORMAT_PNG);
  EXPECT_EQ(image.GetWidth(), 0u);
  EXPECT_EQ(image.GetHeight(), 0u);
  EXPECT_FALSE(image.IsValid());
}

TEST(PngJpegLoaderTest, TopWhiteRowIsTheLastRowForBothFormats) {
  // One white block of 8 x 8. Raising the height to 16 and appending 64 zeros adds a black block
  // below it, and as the border falls between two blocks both stay flat.
  JpegSpec jpeg = FlatBlocks(1, {{255}});
  jpeg.height = 16;
  jpeg.pixels.resize(8 * 16, 0);  // top eight rows white, bottom eight black
  testpics::PngSpec png;
  png.width = 2;
  png.height = 2;
  png.rows = {{255, 255}, {0, 0}};
  TempFile jpegFile("rows.jpg", WriteJpeg(jpeg));
  TempFile pngFile("rows.png", testpics::WritePng(png));
  // Goes through pointers because a braced list of the objects themselves would copy them.
  for (const TempFile* f : {&jpegFile, &pngFile}) {
    CxImage image;
    ASSERT_TRUE(image.Load(f->path(), CXIMAGE_FORMAT_UNKNOWN)) << image.GetLastError();
    // Row 0 is the bottom of the picture, so the top row is 15 for the JPEG and 1 for the PNG.
    long top = static_cast<long>(image.GetHeight()) - 1;
    EXPECT_EQ(image.GetPixelColor(0, 0), Bgra(0, 0, 0, 0)) << f->path();
    EXPECT_EQ(image.GetPixelColor(0, top), Bgra(255, 255, 255, 0)) << f->path();
  }
}

}  // namespace
}  // namespace logoconv
