// The public bitmap and icon pictures: bmpsuite's good files decode to pinned pixels, the
// files that show the same picture in another encoding decode to the same pixels, and every
// good file loads unless it is listed as refused. Skipped when the folder is absent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "dib_test_support.h"
#include "picture/ximage.h"

namespace logoconv {
namespace {

namespace fs = std::filesystem;

const fs::path kCorpus = testing_support::CorpusFolder();

// PixelChecksum: FNV-1a of width, height and every pixel's colour, top row first, then the
// alpha plane where there is one.
// The uncompressed ones were checked against a separate reading of the files; RLE, OS/2,
// top-down and other variants must equal the uncompressed file they encode.
constexpr uint64_t kPal8 = 0xa5a0213acc6e16f5;
constexpr uint64_t kRgb24 = 0x29f6ce08eebb74aa;
constexpr uint64_t kPal1 = 0x2fc4ad832dee8ce4;
constexpr uint64_t kPal4 = 0xa2c4909efcdc21a8;
constexpr uint64_t kRgb16 = 0x3a53683a7158b79c;     // 5-5-5: v x 8
constexpr uint64_t kRgb16565 = 0x6fa26d5bccf81470;  // 5-6-5: v x 8, v x 4, v x 8

struct Pinned {
  const char* path;  // below the corpus folder
  uint32_t width;
  uint32_t height;
  uint64_t checksum;
};

const std::vector<Pinned>& PinnedBitmaps() {
  static const std::vector<Pinned> files = {
      {"bmp/bmpsuite/g/pal1.bmp", 127, 64, kPal1},
      {"bmp/bmpsuite/g/pal1wb.bmp", 127, 64, kPal1},
      {"bmp/bmpsuite/g/pal1bg.bmp", 127, 64, 0x77d9766cfb2fcafc},
      {"bmp/bmpsuite/g/pal4.bmp", 127, 64, kPal4},
      {"bmp/bmpsuite/g/pal4rle.bmp", 127, 64, kPal4},
      {"bmp/bmpsuite/g/pal4gs.bmp", 127, 64, 0x8260dccccec1fc59},
      {"bmp/bmpsuite/g/pal8.bmp", 127, 64, kPal8},
      {"bmp/bmpsuite/g/pal8-0.bmp", 127, 64, kPal8},
      {"bmp/bmpsuite/g/pal8os2.bmp", 127, 64, kPal8},
      {"bmp/bmpsuite/g/pal8rle.bmp", 127, 64, kPal8},
      {"bmp/bmpsuite/g/pal8topdown.bmp", 127, 64, kPal8},
      {"bmp/bmpsuite/g/pal8gs.bmp", 127, 64, 0x79a3eb3599c68e7a},
      {"bmp/bmpsuite/g/pal8nonsquare.bmp", 127, 32, 0x1164010608a92741},
      {"bmp/bmpsuite/g/pal8w124.bmp", 124, 61, 0x1f1b031e9180ad76},
      {"bmp/bmpsuite/g/pal8w125.bmp", 125, 62, 0xf775f9d907fae572},
      {"bmp/bmpsuite/g/pal8w126.bmp", 126, 63, 0x010a0693777ef0b2},
      {"bmp/bmpsuite/g/rgb16.bmp", 127, 64, kRgb16},
      {"bmp/bmpsuite/g/rgb16bfdef.bmp", 127, 64, kRgb16},
      {"bmp/bmpsuite/g/rgb16-565.bmp", 127, 64, kRgb16565},
      {"bmp/bmpsuite/g/rgb16-565pal.bmp", 127, 64, kRgb16565},
      {"bmp/bmpsuite/g/rgb24.bmp", 127, 64, kRgb24},
      {"bmp/bmpsuite/g/rgb24pal.bmp", 127, 64, kRgb24},
      {"bmp/bmpsuite/g/rgb32.bmp", 127, 64, kRgb24},
      {"bmp/bmpsuite/g/rgb32bfdef.bmp", 127, 64, kRgb24},
      // 32-bit masks are never used: these unusual masks give the bytes' own colours.
      {"bmp/bmpsuite/g/rgb32bf.bmp", 127, 64, 0x71610e4fb4ff31ec},
      // The same pictures with unusual but accepted headers, offsets and palettes.
      {"bmp/bmpsuite/q/pal8offs.bmp", 127, 64, kPal8},
      {"bmp/bmpsuite/q/pal8oversizepal.bmp", 127, 64, kPal8},
      {"bmp/bmpsuite/q/pal8os2-hs.bmp", 127, 64, kPal8},
      {"bmp/bmpsuite/q/pal8os2-sz.bmp", 127, 64, kPal8},
      {"bmp/bmpsuite/q/pal8os2sp.bmp", 127, 64, kPal8},
      {"bmp/bmpsuite/q/pal8os2v2.bmp", 127, 64, kPal8},
      {"bmp/bmpsuite/q/pal8os2v2-sz.bmp", 127, 64, kPal8},
      {"bmp/bmpsuite/q/pal8os2v2-40sz.bmp", 127, 64, kPal8},
      {"bmp/bmpsuite/q/rgb24largepal.bmp", 127, 64, kRgb24},
      {"bmp/bmpsuite/q/rgb24prof.bmp", 127, 64, kRgb24},
      {"bmp/bmpsuite/q/rgb24lprof.bmp", 127, 64, kRgb24},
      {"bmp/bmpsuite/q/rgb32fakealpha.bmp", 127, 64, kRgb24},
      {"bmp/bmpsuite/q/rgb16faketrns.bmp", 127, 64, kRgb16},
      // Top-down RLE is decoded bottom first and then turned over, like any top-down file.
      {"bmp/bad/bmpsuite/b/rletopdown.bmp", 127, 64, kPal8},
      // Icons; the 24- and 32-bit ones were checked against a separate reading.
      {"ico/sdl_image/sample.ico", 23, 42, 0x0f3e0cabdced48e1},
      {"ico/sdl_image/sample.cur", 23, 42, 0x0f3e0cabdced48e1},
      {"ico/pillow/python.ico", 16, 16, 0xf2c8dfaafb0365fe},
      {"ico/image-rs/bmp-24bpp-mask.ico", 32, 32, 0xea870eb097f36ed4},
      // The same colours as the 24-bit one, with an alpha plane besides.
      {"ico/image-rs/bmp-32bpp-alpha.ico", 32, 32, 0x831e7b0de3e3b010},
      {"ico/image-rs/bmp-32bpp-conflicting-and-mask.ico", 16, 16, 0x52b550e8299f6103},
      {"ico/image-rs/smile.ico", 32, 32, 0x55c5cdfd02e4f74d},
      {"ico/image-rs/multiple_entries_with_different_bit_depth.ico", 32, 32, 0x0c73730cb77195af},
      {"ico/image-rs/two-entry-order-test.ico", 48, 48, 0xac319dbfdea85ae0},
      {"ico/image-rs/truncated_mask_32bpp.ico", 64, 64, 0xc3cd56d8449295e3},
      // Its 124-byte header is read as 40 bytes, so the rows are taken from 84 bytes early.
      {"ico/image-rs/bmp_v5_with_icc.ico", 127, 64, 0x1bf9eef23e82e1e4},
      {"ico/gdk-pixbuf/bug785447.ico", 48, 48, 0x7f24df6d36922c5b},
      {"ico/gdk-pixbuf/squares.ico", 100, 100, 0xdb9b584eaf62c2ce},
      {"ico/pillow/black_and_white.ico", 16, 16, 0x14c57b93d59d2f4f},
      {"ico/pillow/deerstalker.cur", 32, 32, 0xb0bb21b477b216fe},
      {"ico/pillow/hopper.ico", 16, 16, 0xd47af540ebf35a23},
      {"ico/pillow/hopper_mask.ico", 16, 16, 0x4c0322e74e181f92},
      {"ico/pillow/hopper_unexpected.ico", 16, 32, 0x7ec5fe58e23ed2b3},
      {"ico/pillow/mask_1.cur", 1, 4, 0x0c6fed8844a785be},
      {"ico/pillow/mask_L.cur", 1, 4, 0xa4d9fc741b9c18db},
  };
  return files;
}

class CorpusPinned : public ::testing::TestWithParam<Pinned> {};

TEST_P(CorpusPinned, DecodesToPinnedPixels) {
  if (!fs::is_directory(kCorpus)) GTEST_SKIP() << "no corpus at " << kCorpus;
  const Pinned& p = GetParam();
  const bool icon = std::string(p.path).starts_with("ico/");
  CxImage image;
  ASSERT_TRUE(image.Load((kCorpus / p.path).string().c_str(), 0)) << image.GetLastError();
  EXPECT_EQ(image.GetType(), icon ? CXIMAGE_FORMAT_ICO : CXIMAGE_FORMAT_BMP);
  EXPECT_EQ(image.GetWidth(), p.width);
  EXPECT_EQ(image.GetHeight(), p.height);
  EXPECT_EQ(testing_support::PixelChecksum(image), p.checksum)
      << std::hex << testing_support::PixelChecksum(image);
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusPinned, ::testing::ValuesIn(PinnedBitmaps()),
                         [](const auto& p) {
                           std::string name = p.param.path;
                           std::replace_if(
                               name.begin(), name.end(),
                               [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); },
                               '_');
                           return name;
                         });

// Good files that these decoders refuse by the rules they follow, with the reason.
struct Refused {
  const char* path;
  uint32_t code;      // the decoder asked
  const char* error;  // its text
};

const std::vector<Refused>& RefusedGoodFiles() {
  static const std::vector<Refused> files = {
      // Headers longer than 40 bytes (other than 64) are taken only with colours used 0.
      {"bmp/bmpsuite/g/pal8v4.bmp", CXIMAGE_FORMAT_BMP, "Error reading BMP info"},
      {"bmp/bmpsuite/g/pal8v5.bmp", CXIMAGE_FORMAT_BMP, "Error reading BMP info"},
      // The first entry is a PNG stream.
      {"ico/pillow/pillow.ico", CXIMAGE_FORMAT_ICO, "ICO: PNG-compressed image not supported"},
      {"ico/pillow/hopper_draw.ico", CXIMAGE_FORMAT_ICO, "ICO: PNG-compressed image not supported"},
      {"ico/image-rs/png-32bpp-alpha.ico", CXIMAGE_FORMAT_ICO,
       "ICO: PNG-compressed image not supported"},
      // A width byte of 0 (256 pixels) cannot be created.
      {"ico/pillow/hopper_256x256.ico", CXIMAGE_FORMAT_ICO,
       "CxImage::Create : width and height must be greater than zero"},
  };
  return files;
}

TEST(CorpusBmpIco, RefusedGoodFilesFailWithTheirReason) {
  if (!fs::is_directory(kCorpus)) GTEST_SKIP() << "no corpus at " << kCorpus;
  for (const Refused& r : RefusedGoodFiles()) {
    SCOPED_TRACE(r.path);
    CxIOFile file;
    ASSERT_TRUE(file.Open((kCorpus / r.path).string().c_str()));
    CxImage image;
    EXPECT_FALSE(image.Decode(file, r.code));
    EXPECT_STREQ(image.GetLastError(), r.error);
  }
}

TEST(CorpusBmpIco, EveryBmpsuiteGoodFileLoadsUnlessListedAsRefused) {
  const fs::path good = kCorpus / "bmp/bmpsuite/g";
  if (!fs::is_directory(good)) GTEST_SKIP() << "no bmpsuite at " << good;
  for (const auto& entry : fs::directory_iterator(good)) {
    const std::string relative = "bmp/bmpsuite/g/" + entry.path().filename().string();
    SCOPED_TRACE(relative);
    const auto& refused = RefusedGoodFiles();
    if (std::any_of(refused.begin(), refused.end(),
                    [&](const Refused& r) { return relative == r.path; })) {
      continue;
    }
    CxImage image;
    EXPECT_TRUE(image.Load(entry.path().string().c_str(), 0)) << image.GetLastError();
    EXPECT_EQ(image.GetType(), CXIMAGE_FORMAT_BMP);
  }
}

}  // namespace
}  // namespace logoconv
