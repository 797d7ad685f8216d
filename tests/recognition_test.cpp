// Recognition by content over the format manifest: one small file of each format, under no
// telling name, must be read by its own row's decoder and by none that comes before it.
// Formats without a firm signature come late in the order, so the fault to expect is an
// earlier, weaker test taking a file that is not its own. Every manifest row needs a sample
// here; a test fails when one has none.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "dib_test_support.h"
#include "jpeg2000_test_support.h"
#include "metafile_test_support.h"
#include "picture/cxfile.h"
#include "picture/decoders/format_manifest.h"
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

// A 2 x 1 GIF with a global table of two colours.
std::vector<uint8_t> SmallGif() {
  Bytes b;
  b.Raw({'G', 'I', 'F', '8', '9', 'a'}).U16(2).U16(1).U8(0x80).U8(0).U8(0);
  b.Raw({255, 0, 0, 0, 0, 255});
  b.U8(',').U16(0).U16(0).U16(2).U16(1).U8(0);
  // Minimum code size 2; clear, 1, 0, end in 3-bit codes; the closing block; the trailer.
  b.U8(2).U8(2).U8(0x0C).U8(0x0A).U8(0).U8(';');
  return b.vec();
}

std::vector<uint8_t> SmallPng() {
  testpics::PngSpec params;
  params.width = 2;
  params.height = 2;
  params.colorType = 2;
  params.rows = {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}};
  return testpics::WritePng(params);
}

std::vector<uint8_t> SmallJpeg() {
  testpics::JpegSpec params;
  params.width = 8;
  params.height = 8;
  params.pixels.assign(8 * 8 * 3, 0x80);
  return testpics::WriteJpeg(params);
}

// A 2 x 1 uncompressed 8-bit grey TIFF, little-endian, written byte by byte.
std::vector<uint8_t> SmallTiff() {
  Bytes b;
  b.Raw({'I', 'I'}).U16(42).U32(8);
  const uint32_t entries = 9;
  const uint32_t pixelOffset = 8 + 2 + 12 * entries + 4;
  auto entry = [&b](uint32_t tag, uint32_t type, uint32_t value) {
    b.U16(tag).U16(type).U32(1);
    if (type == 3) {
      b.U16(value).U16(0);
    } else {
      b.U32(value);
    }
  };
  b.U16(entries);
  entry(256, 3, 2);            // width
  entry(257, 3, 1);            // length
  entry(258, 3, 8);            // bits per sample
  entry(259, 3, 1);            // no compression
  entry(262, 3, 1);            // black is zero
  entry(273, 4, pixelOffset);  // strip offset
  entry(277, 3, 1);            // samples per pixel
  entry(278, 3, 1);            // rows per strip
  entry(279, 4, 2);            // strip byte count
  b.U32(0);
  b.U8(0x40).U8(0xC0);
  return b.vec();
}

// The JPEG 2000 family: the last decoder tried, and its pictures found by content have
// type 0.
std::vector<uint8_t> SmallPpm() {
  return j2ktest::Concat({j2ktest::Text("P6 1 1 255\n"), {1, 2, 3}});
}

std::vector<uint8_t> SmallPgx() {
  return j2ktest::Concat({j2ktest::Text("PG ML + 8 2 1\n"), {1, 2}});
}

std::vector<uint8_t> SmallRas() {
  j2ktest::Boxes b;
  b.U32(0x59A66A95).U32(1).U32(1).U32(24).U32(4).U32(1).U32(0).U32(0).U8(1).U8(2).U8(3).U8(0);
  return b.vec();
}

j2ktest::CodeStreamSpec SmallCodeStreamSpec() {
  j2ktest::CodeStreamSpec s;
  s.components = {j2ktest::Plane(2, 2, 8, {1, 2, 3, 4})};
  return s;
}

std::vector<uint8_t> SmallJ2k() {
  return j2ktest::EncodeCodeStream(SmallCodeStreamSpec());
}

std::vector<uint8_t> SmallJp2() {
  j2ktest::Jp2Spec params;
  params.codeStream = SmallJ2k();
  params.components = 1;
  params.enumerated = 17;
  return j2ktest::MakeJp2(params, 2, 2);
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

// A placeable Windows Metafile of 4 x 2 pixels, and an enhanced one of 2 x 1.
std::vector<uint8_t> SmallWmf() {
  return mftest::Wmf().Placeable(0, 0, 4, 2, 96);
}

std::vector<uint8_t> SmallEmf() {
  return mftest::Emf().Build(0, 0, 2, 1);
}

// A small file of one format; `row` names the manifest row whose decoder must read it.
struct Sample {
  const char* name;
  const char* row;
  std::vector<uint8_t> (*make)();
};

const Sample kSamples[] = {
    {"bmp", "bmp", SmallBmp}, {"jpeg", "jpeg", SmallJpeg}, {"ico", "ico", SmallIco},
    {"gif", "gif", SmallGif}, {"png", "png", SmallPng},    {"tiff", "tiff", SmallTiff},
    {"tga", "tga", SmallTga}, {"pcx", "pcx", SmallPcx},    {"wbmp", "wbmp", SmallWbmp},
    {"wmf", "wmf", SmallWmf}, {"emf", "wmf", SmallEmf},    {"ppm", "jp2", SmallPpm},
    {"pgx", "jp2", SmallPgx}, {"ras", "jp2", SmallRas},    {"j2k", "jp2", SmallJ2k},
    {"jp2", "jp2", SmallJp2},
};

const FormatRow* RowNamed(const std::string& name) {
  for (const FormatRow& row : FormatManifest()) {
    if (name == row.name) return &row;
  }
  return nullptr;
}

// Whether the row's decoder reads the bytes, on a fresh picture as recognition hands it.
bool Reads(const FormatRow& row, const std::vector<uint8_t>& bytes) {
  CxMemFile file(bytes);
  CxImage image(row.recognitionType);
  return row.decode(file, image) && image.IsValid();
}

class Recognition : public ::testing::TestWithParam<Sample> {};

TEST_P(Recognition, EachFormatIsReadByItsOwnRowAndNoEarlierOne) {
  const FormatRow* own = RowNamed(GetParam().row);
  ASSERT_NE(own, nullptr) << GetParam().row;
  const std::vector<uint8_t> bytes = GetParam().make();
  ASSERT_FALSE(bytes.empty());
  const FormatRow* first = nullptr;
  for (const FormatRow& row : FormatManifest()) {
    if (Reads(row, bytes)) {
      first = &row;
      break;
    }
  }
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first->name, own->name);

  CxMemFile file(bytes);
  CxImage image;
  ASSERT_TRUE(image.Decode(file, CXIMAGE_FORMAT_UNKNOWN)) << image.GetLastError();
  // The JPEG 2000 family takes the code it is called with: type 0 by content.
  EXPECT_EQ(image.GetType(), own->recognitionType);
}

INSTANTIATE_TEST_SUITE_P(ByContent, Recognition, ::testing::ValuesIn(kSamples),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(RecognitionSamples, EveryManifestRowHasOne) {
  std::set<std::string> covered;
  for (const Sample& sample : kSamples) covered.insert(sample.row);
  for (const FormatRow& row : FormatManifest()) EXPECT_TRUE(covered.count(row.name)) << row.name;
}

// The rows without a probe (TGA, PCX and WBMP) have no signature that proves them; files of
// the formats that have one are never theirs. Each of them refuses those files outright,
// and a load by content never ends with one of their types.
TEST(RecognitionWeakSignatures, SignedFormatsAreNeverReadByRowsWithoutAProbe) {
  std::vector<const FormatRow*> weak;
  for (const FormatRow& row : FormatManifest()) {
    if (row.probe == nullptr) weak.push_back(&row);
  }
  EXPECT_EQ(weak.size(), 3u);
  for (const Sample& sample : kSamples) {
    const FormatRow* own = RowNamed(sample.row);
    ASSERT_NE(own, nullptr);
    if (own->probe == nullptr) continue;
    const std::vector<uint8_t> bytes = sample.make();
    for (const FormatRow* w : weak) {
      CxMemFile file(bytes);
      CxImage image(w->recognitionType);
      EXPECT_FALSE(w->decode(file, image)) << sample.name << " read as " << w->name;
      EXPECT_FALSE(image.IsValid());
    }
    CxMemFile file(bytes);
    CxImage image;
    image.Decode(file, CXIMAGE_FORMAT_UNKNOWN);
    for (const FormatRow* w : weak) EXPECT_NE(image.GetType(), w->recognitionType) << sample.name;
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

}  // namespace
}  // namespace logoconv
