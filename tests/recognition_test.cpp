// Recognition by content: one small file of each format, under no telling name, must be
// read by its own decoder and no other. Formats without a firm signature come late in the
// order, so the fault to expect is an earlier, weaker test taking a file that is not its
// own; each new format adds its row here.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "dib_test_support.h"
#include "picture/cxfile.h"
#include "picture/decoders/registry.h"
#include "picture/ximage.h"
#include "test_pictures.h"

namespace logoconv {
namespace {

using dibtest::Bytes;

// A 2 x 1 24-bit bitmap with its file header.
std::vector<uint8_t> SmallBmp() {
  Bytes b;
  b.Raw({'B', 'M'}).U32(14 + 40 + 8).U32(0).U32(14 + 40);
  b.U32(40).I32(2).I32(1).U16(1).U16(24).U32(0).U32(8).U32(0).U32(0).U32(0).U32(0);
  b.Bgr(0xFF0000).Bgr(0x00FF00).Fill(2, 0);
  return b.vec();
}

// A 1 x 1 icon of 24 bits with its mask.
std::vector<uint8_t> SmallIco() {
  Bytes b;
  b.U16(0).U16(1).U16(1);
  b.U8(1).U8(1).U8(0).U8(0).U16(1).U16(24).U32(40 + 4 + 4).U32(6 + 16);
  b.U32(40).I32(1).I32(2).U16(1).U16(24).U32(0).U32(0).U32(0).U32(0).U32(0).U32(0);
  b.Bgr(0x123456).U8(0).U32(0);
  return b.vec();
}

std::vector<uint8_t> SmallPng() {
  testpics::PngSpec spec;
  spec.width = 2;
  spec.height = 2;
  spec.colorType = 2;
  spec.rows = {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}};
  return testpics::WritePng(spec);
}

std::vector<uint8_t> SmallJpeg() {
  testpics::JpegSpec spec;
  spec.width = 8;
  spec.height = 8;
  spec.pixels.assign(8 * 8 * 3, 0x80);
  return testpics::WriteJpeg(spec);
}

// A 2 x 1 true-colour TGA, rows bottom first.
std::vector<uint8_t> SmallTga() {
  Bytes b;
  b.U8(0).U8(0).U8(2).U16(0).U16(0).U8(0).U16(0).U16(0).U16(2).U16(1).U8(24).U8(0);
  b.Bgr(0xFF0000).Bgr(0x0000FF);
  return b.vec();
}

// A 2 x 1 PCX of 3 planes of 8 bits.
std::vector<uint8_t> SmallPcx() {
  Bytes b;
  b.U8(10).U8(5).U8(1).U8(8).U16(0).U16(0).U16(1).U16(0).U16(72).U16(72).Fill(48, 0);
  b.U8(0).U8(3).U16(2).U16(1).Fill(58, 0);
  b.Raw({0x10, 0x20, 0x30, 0x40, 0x50, 0x60});
  return b.vec();
}

// An 8 x 2 WBMP.
std::vector<uint8_t> SmallWbmp() {
  return {0, 0, 8, 2, 0xF0, 0x0F};
}

// The header and an empty 1 x 1 image of a GIF89a file: no decoder here may take it for its
// own (TGA sees image type 'F', PCX a manufacturer 'G', WBMP a type 'G').
std::vector<uint8_t> SmallGif() {
  Bytes b;
  b.Raw({'G', 'I', 'F', '8', '9', 'a'}).U16(1).U16(1).U8(0x80).U8(0).U8(0);
  b.Bgr(0).Bgr(0xFFFFFF);
  b.U8(0x2C).U16(0).U16(0).U16(1).U16(1).U8(0);
  b.Raw({0x02, 0x02, 0x44, 0x01, 0x00, 0x3B});
  return b.vec();
}

struct RecognitionCase {
  const char* name;
  std::vector<uint8_t> (*make)();
  uint32_t type;  // the type the loaded picture must have
};

const RecognitionCase kCases[] = {
    {"bmp", SmallBmp, CXIMAGE_FORMAT_BMP},    {"jpeg", SmallJpeg, CXIMAGE_FORMAT_JPG},
    {"ico", SmallIco, CXIMAGE_FORMAT_ICO},    {"png", SmallPng, CXIMAGE_FORMAT_PNG},
    {"tga", SmallTga, CXIMAGE_FORMAT_TGA},    {"pcx", SmallPcx, CXIMAGE_FORMAT_PCX},
    {"wbmp", SmallWbmp, CXIMAGE_FORMAT_WBMP},
};

class Recognition : public ::testing::TestWithParam<RecognitionCase> {};

TEST_P(Recognition, EachFormatIsReadByItsOwnDecoder) {
  const std::vector<uint8_t> bytes = GetParam().make();
  ASSERT_FALSE(bytes.empty());
  CxMemFile file(bytes);
  CxImage image;
  ASSERT_TRUE(image.Decode(file, CXIMAGE_FORMAT_UNKNOWN)) << image.GetLastError();
  EXPECT_EQ(image.GetType(), GetParam().type);
}

INSTANTIATE_TEST_SUITE_P(ByContent, Recognition, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.name); });

// TGA, PCX and WBMP have no signature that proves them; files with one are never theirs.
// Each of the three refuses them outright, and a load by content never ends with one of
// their types.
TEST(RecognitionWeakSignatures, SignedFormatsAreNeverReadAsTgaPcxOrWbmp) {
  struct Weak {
    DecodeFn decode;
    uint32_t type;
  };
  const Weak weak[] = {{DecodeTga, CXIMAGE_FORMAT_TGA},
                       {DecodePcx, CXIMAGE_FORMAT_PCX},
                       {DecodeWbmp, CXIMAGE_FORMAT_WBMP}};
  for (auto make : {SmallPng, SmallJpeg, SmallGif, SmallBmp, SmallIco}) {
    const std::vector<uint8_t> bytes = make();
    for (const Weak& w : weak) {
      CxMemFile file(bytes);
      CxImage image(w.type);
      EXPECT_FALSE(w.decode(file, image)) << w.type;
      EXPECT_FALSE(image.IsValid());
    }
    CxMemFile file(bytes);
    CxImage image;
    image.Decode(file, CXIMAGE_FORMAT_UNKNOWN);
    EXPECT_NE(image.GetType(), uint32_t{CXIMAGE_FORMAT_TGA});
    EXPECT_NE(image.GetType(), uint32_t{CXIMAGE_FORMAT_PCX});
    EXPECT_NE(image.GetType(), uint32_t{CXIMAGE_FORMAT_WBMP});
  }
}

// A file of random bytes is read by no decoder and fails with the loader's text.
TEST(RecognitionWeakSignatures, RandomBytesFailCleanly) {
  std::mt19937 random(20240611);
  for (size_t size : {1u, 17u, 18u, 128u, 4096u}) {
    std::vector<uint8_t> bytes(size);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    CxMemFile file(bytes);
    CxImage image;
    EXPECT_FALSE(image.Decode(file, CXIMAGE_FORMAT_UNKNOWN)) << size;
    EXPECT_STREQ(image.GetLastError(), "Decode: Unknown or wrong format");
    EXPECT_FALSE(image.IsValid());
  }
}

// Every code from 1 to 15 that has a decoder is served by exactly one table entry, and a
// typed attempt reaches it.
TEST(RecognitionTable, EveryCodeHasAtMostOneEntry) {
  for (uint32_t code = 1; code < CMAX_IMAGE_FORMATS; ++code) {
    int serving = 0;
    for (const DecoderEntry& entry : RecognitionOrder()) serving += entry.Serves(code) ? 1 : 0;
    EXPECT_LE(serving, 1) << code;
    EXPECT_EQ(serving == 1, DecoderForCode(code) != nullptr) << code;
  }
  EXPECT_EQ(DecoderForCode(CXIMAGE_FORMAT_UNKNOWN), nullptr);
  EXPECT_EQ(DecoderForCode(CMAX_IMAGE_FORMATS), nullptr);
}

}  // namespace
}  // namespace logoconv
