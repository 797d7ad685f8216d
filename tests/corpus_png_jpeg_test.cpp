// The public PNG and JPEG pictures of the corpus: the PngSuite files load, and decoded
// pixels agree with libpng's and libjpeg's own decodes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "picture/cxfile.h"
#include "picture/kit_messages.h"
#include "picture/ximage.h"
#include "test_pictures.h"
#include "test_support.h"

namespace logoconv {
namespace {

namespace fs = std::filesystem;

using testing_support::CorpusFolder;
using testing_support::FilesUnder;

// The stream-buffer iterators copy raw bytes, with no whitespace skipping, until the end of the
// stream. A file that cannot be opened reads as an empty vector, not as an error.
std::vector<uint8_t> ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// This has to be a macro: GTEST_SKIP returns from the function it stands in, so inside a helper it
// would leave the helper while the test ran on.
#define SKIP_WITHOUT_CORPUS(format)                                            \
  if (!fs::is_directory(CorpusFolder(format))) {                               \
    GTEST_SKIP() << "corpus folder absent: " << CorpusFolder(format).string(); \
  }

// PngSuite names its broken files x*; all the others must load, as PNG pictures.
TEST(CorpusPngJpegTest, PngSuiteFilesLoad) {
  SKIP_WITHOUT_CORPUS("png");
  fs::path suite = CorpusFolder("png") / "pngsuite";
  if (!fs::is_directory(suite)) GTEST_SKIP() << "no PngSuite";
  int count = 0;
  for (const fs::path& path : FilesUnder(suite)) {
    if (path.filename().string().starts_with("x")) continue;
    SCOPED_TRACE(path.string());
    CxImage image;
    // The unknown format leaves recognition to the loader, so the type check that follows proves
    // the file was taken for a PNG and not for some other format.
    EXPECT_TRUE(image.Load(path.string().c_str(), CXIMAGE_FORMAT_UNKNOWN)) << image.GetLastError();
    EXPECT_EQ(image.GetType(), CXIMAGE_FORMAT_PNG);
    ++count;
  }
  // A floor on the count keeps a folder that is empty or half copied from passing with little or
  // nothing checked.
  EXPECT_GE(count, 150);
}

// Expected values describe the picture as stored, not the file. A 2-bit file is held at 4 bits per
// pixel, 16-bit grey at 8, and pictures with alpha at 24. In these rows colorType is 1 for palette
// and grey pictures, 2 for colour and 4 for colour with an alpha plane.
struct KnownFile {
  const char* path;  // below the corpus folder
  uint32_t width;
  uint32_t height;
  uint32_t bpp;
  uint8_t colorType;
  uint32_t type;
};

TEST(CorpusPngJpegTest, WellKnownFilesHaveTheirSizes) {
  const KnownFile known[] = {
      {"png/pngsuite/basn2c08.png", 32, 32, 24, 2, CXIMAGE_FORMAT_PNG},
      {"png/pngsuite/basn6a08.png", 32, 32, 24, 4, CXIMAGE_FORMAT_PNG},
      {"png/pngsuite/basn4a16.png", 32, 32, 24, 4, CXIMAGE_FORMAT_PNG},
      {"png/pngsuite/basn0g02.png", 32, 32, 4, 1, CXIMAGE_FORMAT_PNG},
      {"png/pngsuite/basn0g16.png", 32, 32, 8, 1, CXIMAGE_FORMAT_PNG},
      {"png/pngsuite/basn3p02.png", 32, 32, 4, 1, CXIMAGE_FORMAT_PNG},
      {"png/pngsuite/tbbn3p08.png", 32, 32, 8, 1, CXIMAGE_FORMAT_PNG},
      {"png/pngsuite/s01n3p01.png", 1, 1, 1, 1, CXIMAGE_FORMAT_PNG},
      {"png/pngsuite/s09n3p02.png", 9, 9, 4, 1, CXIMAGE_FORMAT_PNG},
      {"png/pngsuite/s40i3p04.png", 40, 40, 4, 1, CXIMAGE_FORMAT_PNG},
      {"png/pngsuite/PngSuite.png", 256, 256, 24, 2, CXIMAGE_FORMAT_PNG},
      {"jpeg/libjpeg-turbo/testorig.jpg", 227, 149, 24, 2, CXIMAGE_FORMAT_JPG},
      {"jpeg/jpeg-decoder/jpg-size-1x1.jpg", 1, 1, 24, 2, CXIMAGE_FORMAT_JPG},
      {"jpeg/jpeg-decoder/jpg-size-33x33.jpg", 33, 33, 24, 2, CXIMAGE_FORMAT_JPG},
      {"jpeg/jpeg-decoder/jpg-progressive.jpg", 32, 32, 24, 2, CXIMAGE_FORMAT_JPG},
      {"jpeg/jpeg-decoder/grayscale_24x16_sampling2x2.jpg", 24, 16, 8, 1, CXIMAGE_FORMAT_JPG},
      {"jpeg/jpeg-decoder/blank_800x280.jpg", 800, 280, 8, 1, CXIMAGE_FORMAT_JPG},
      {"jpeg/jpeg-decoder/ycck.jpg", 500, 333, 24, 2, CXIMAGE_FORMAT_JPG},
      {"jpeg/pillow/pil_sample_cmyk.jpg", 100, 100, 24, 2, CXIMAGE_FORMAT_JPG},
      // EXIF orientation 6 asks for a quarter turn, which is not applied.
      {"jpeg/pillow/hopper_orientation_6.jpg", 128, 128, 24, 2, CXIMAGE_FORMAT_JPG},
  };
  if (!fs::is_directory(LOGOCONV_CORPUS_DIR)) GTEST_SKIP() << "corpus absent";
  for (const KnownFile& k : known) {
    fs::path path = fs::path(LOGOCONV_CORPUS_DIR) / k.path;
    // A listed file that is absent is passed over, so a partial corpus still checks the files it
    // has.
    if (!fs::exists(path)) continue;
    SCOPED_TRACE(k.path);
    CxImage image;
    // A failed load ends the test here, because the comparisons below would just repeat the
    // failure as wrong sizes.
    ASSERT_TRUE(image.Load(path.string().c_str(), CXIMAGE_FORMAT_UNKNOWN)) << image.GetLastError();
    EXPECT_EQ(image.GetWidth(), k.width);
    EXPECT_EQ(image.GetHeight(), k.height);
    EXPECT_EQ(image.GetBpp(), k.bpp);
    EXPECT_EQ(image.GetColorType(), k.colorType);
    EXPECT_EQ(image.GetType(), k.type);
  }
}

// Where no transparency is involved, the picture holds exactly what libpng decodes: the
// high byte of 16-bit samples, palette colours, greys in all channels, and for 8-bit RGBA
// and 16-bit grey+alpha the file's alpha in the alpha plane.
TEST(CorpusPngJpegTest, PngSuitePixelsMatchLibpng) {
  SKIP_WITHOUT_CORPUS("png");
  fs::path suite = CorpusFolder("png") / "pngsuite";
  if (!fs::is_directory(suite)) GTEST_SKIP() << "no PngSuite";
  int compared = 0;
  for (const fs::path& path : FilesUnder(suite)) {
    if (path.filename().string().starts_with("x")) continue;
    std::vector<uint8_t> bytes = ReadAll(path);
    testpics::PngReference ref = testpics::DecodePngReference(bytes);
    // With a zero width the pixel loops would have nothing to compare and the file would still be
    // counted as compared.
    ASSERT_GT(ref.width, 0u) << path;
    // Colour type 6 is RGBA and 4 is grey with alpha; these two combinations of type and depth are
    // the ones whose alpha is compared.
    bool keepsAlpha =
        (ref.colorType == 6 && ref.bitDepth == 8) || (ref.colorType == 4 && ref.bitDepth == 16);
    // Bit 4 of a PNG colour type marks an alpha channel. Type 2 without tRNS is opaque and
    // compared; type 6 at 16 bits gives 6 & 4 = 4 and is not in keepsAlpha either, so it is left
    // out, as is a palette file with tRNS.
    bool opaque = (ref.colorType & 4) == 0 && !ref.hasTrns;
    if (!keepsAlpha && !opaque) continue;
    SCOPED_TRACE(path.string());
    CxImage image;
    CxMemFile file(bytes);
    ASSERT_TRUE(image.Decode(file, CXIMAGE_FORMAT_PNG)) << image.GetLastError();
    ASSERT_EQ(image.HasAlpha(), keepsAlpha);
    for (uint32_t y = 0; y < ref.height; ++y) {
      for (uint32_t x = 0; x < ref.width; ++x) {
        // The reference holds four bytes per pixel, top row first: at width 32, pixel (1, 2)
        // starts at (2 * 32 + 1) * 4 = 260. Widening y first keeps the product out of 32-bit
        // arithmetic.
        const uint8_t* p = &ref.rgba[(size_t{y} * ref.width + x) * 4];
        // RGBQUAD takes blue first, so red and blue trade places. A picture without an alpha plane
        // is expected to report 0 in the fourth byte, not 255.
        RGBQUAD want{p[2], p[1], p[0], keepsAlpha ? p[3] : uint8_t{0}};
        // The picture counts rows from the bottom: in a picture 32 high, file row 0 is row 31. The
        // assertion stops at the first wrong pixel instead of printing thousands.
        ASSERT_EQ(image.GetPixelColor(x, ref.height - 1 - y, true), want) << x << "," << y;
      }
    }
    ++compared;
  }
  // The floor is lower than in the load test because files with other kinds of transparency are
  // skipped above.
  EXPECT_GE(compared, 100);
}

// Every interlaced PngSuite file gives the same picture as its non-interlaced twin.
TEST(CorpusPngJpegTest, PngSuiteInterlacedTwinsAgree) {
  SKIP_WITHOUT_CORPUS("png");
  fs::path suite = CorpusFolder("png") / "pngsuite";
  int pairs = 0;
  for (const fs::path& path : FilesUnder(suite)) {
    std::string name = path.filename().string();
    // The fourth letter tells the interlacing: basi0g01.png has 12 characters and an i at index 3,
    // and its twin is basn0g01.png.
    if (name.size() != 12 || name[3] != 'i') continue;
    std::string twinName = name;
    twinName[3] = 'n';
    fs::path twin = path.parent_path() / twinName;
    if (!fs::exists(twin)) continue;
    SCOPED_TRACE(name);
    CxImage a;
    CxImage b;
    ASSERT_TRUE(a.Load(path.string().c_str(), CXIMAGE_FORMAT_PNG)) << a.GetLastError();
    ASSERT_TRUE(b.Load(twin.string().c_str(), CXIMAGE_FORMAT_PNG)) << b.GetLastError();
    EXPECT_EQ(a.GetBpp(), b.GetBpp());
    EXPECT_EQ(testing_support::PixelChecksum(a), testing_support::PixelChecksum(b));
    ++pairs;
  }
  EXPECT_GE(pairs, 20);
}

// Every corpus JPEG that libjpeg itself decodes to grey, RGB or CMYK gives the same pixels
// here (CMYK through the K multiplication), and at the same size.
TEST(CorpusPngJpegTest, JpegPixelsMatchLibjpeg) {
  SKIP_WITHOUT_CORPUS("jpeg");
  fs::path root = CorpusFolder("jpeg");
  int compared = 0;
  for (const fs::path& path : FilesUnder(root)) {
    std::vector<uint8_t> bytes = ReadAll(path);
    testpics::JpegReference ref = testpics::DecodeJpegReference(bytes);
    // A zero width marks a file without a usable reference decode, so there is nothing to compare.
    if (ref.width == 0) continue;
    SCOPED_TRACE(path.string());
    CxImage image;
    CxMemFile file(bytes);
    ASSERT_TRUE(image.Decode(file, CXIMAGE_FORMAT_JPG)) << image.GetLastError();
    // The sizes must agree before the loops, which take their coordinates from the reference.
    ASSERT_EQ(image.GetWidth(), ref.width);
    ASSERT_EQ(image.GetHeight(), ref.height);
    const int n = ref.components;
    for (uint32_t y = 0; y < ref.height; ++y) {
      for (uint32_t x = 0; x < ref.width; ++x) {
        // Samples are interleaved, n to a pixel, so the offset scales with the component count.
        const uint8_t* s = &ref.samples[(size_t{y} * ref.width + x) * static_cast<size_t>(n)];
        RGBQUAD want;
        if (n == 1) {
          want = RGBQUAD{s[0], s[0], s[0], 0};
        } else if (n == 3) {
          want = RGBQUAD{s[2], s[1], s[0], 0};
        } else {
          // Four components: each colour is scaled by K with the fraction dropped. A sample of 200
          // with K 128 gives 25600 / 255 = 100; K 255 leaves the colour as it is and K 0 gives
          // black. The product is formed as int, so it cannot wrap before the division.
          want = RGBQUAD{static_cast<uint8_t>(s[2] * s[3] / 255),
                         static_cast<uint8_t>(s[1] * s[3] / 255),
                         static_cast<uint8_t>(s[0] * s[3] / 255), 0};
        }
        ASSERT_EQ(image.GetPixelColor(x, ref.height - 1 - y, true), want) << x << "," << y;
      }
    }
    ++compared;
  }
  EXPECT_GE(compared, 60);
}

}  // namespace
}  // namespace logoconv
