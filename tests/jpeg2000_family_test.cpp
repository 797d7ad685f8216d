// The JPEG 2000 family decoder: PNM, PGX, Sun raster, JP2 and code streams, the family's
// bitmap entry and its JPEG notice, built as small files here; the conversion to sRGB
// against every row of the measured reference table.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "decoder_harness.h"
#include "jpeg2000_test_support.h"
#include "picture/decoders/jpeg2000_family/srgb_conversion.h"
#include "picture/kit_messages.h"
#include "picture/ximage.h"
#include "test_support.h"

namespace logoconv {
namespace {

using harness::Cat;
using harness::Decode;
using harness::Decoded;
using harness::Pixels;
using harness::Text;

constexpr char kCannotLoad[] = "error: cannot load image data";
constexpr char kCannotConvert[] = "cannot convert to sRGB";

// Takes ints so that numbers and character literals can share one list; a value is cut to its low
// 8 bits.
std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<uint8_t> out;
  for (int v : values) out.push_back(static_cast<uint8_t>(v));
  return out;
}

// Repeats one byte in the three channels: 145 gives 0x919191. This holds for 0 to 255; a larger
// value would carry into the next channel.
uint32_t Grey(uint32_t v) {
  return v * 0x010101u;
}

// A picture the family reads: its bits per pixel and colours (0xRRGGBB, top row first),
// or the failure text.
struct Case {
  const char* name;
  std::vector<uint8_t> bytes;
  uint32_t bpp;  // 0: the decode fails with `error`
  std::vector<uint32_t> pixels;
  // Used when bpp is 0, and such a row must set it, because Check hands it to the refusal test as
  // it is.
  const char* error = nullptr;
};

// A typed decode with the code of the family's format; every one reaches the same decoder.
void Check(uint32_t code, const Case& c) {
  SCOPED_TRACE(c.name);
  Decoded d = Decode(code, c.bytes);
  if (c.bpp == 0) {
    harness::ExpectRefused(d, c.error);
    return;
  }
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(d.image->GetBpp(), c.bpp);
  EXPECT_EQ(Pixels(*d.image), c.pixels);
}

// --- PNM -------------------------------------------------------------------------------------

TEST(PnmFamily, PicturesAsTheFamilyStoresThem) {
  // Some rows by numbers. Maxval 100 needs 7 bits, so full scale is 127 and the sample 100 stays
  // short of white; a binary 200 keeps its low 7 bits, 72, before the conversion. In text at
  // maxval 255, 300 keeps 300 - 256 = 44. At maxval 15 a sample 7 is the ramp entry 7 x 17 = 119.
  // Where a comment glues digits, the 1 and the 2 around it make a width of 12, hence twelve
  // samples. After CR LF the LF, byte 10, is the first sample.
  const Case cases[] = {
      {"ppm 8 bits: 24 bits, top row first",
       Cat({Text("P6 2 2 255\n"), Bytes({255, 0, 0, 0, 255, 0, 0, 0, 255, 1, 2, 3})}),
       24,
       {0xFF0000, 0x00FF00, 0x0000FF, 0x010203}},
      {"pgm 8 bits: 8-bit grey",
       Cat({Text("P5 3 1 255\n"), Bytes({0, 128, 255})}),
       8,
       {Grey(0), Grey(128), Grey(255)}},
      {"pgm 16 bits through sRGB: grey is gamma 1.8, full scale 254,255,254",
       Cat({Text("P5 4 1 65535\n"), Bytes({0, 0, 0x7F, 0xFF, 0x80, 0x00, 0xFF, 0xFF})}),
       24,
       {0, Grey(145), Grey(145), 0xFEFFFE}},
      {"ppm 16 bits through sRGB",
       Cat({Text("P6 1 1 65535\n"), Bytes({0x7F, 0xFF, 0, 0, 255, 255})}),
       24,
       {0x7F00FF}},
      {"pgm maxval 100: 7 bits, never white",
       Text("P2 3 1 100\n50 100 127\n"),
       24,
       {Grey(119), Grey(210), 0xFEFFFE}},
      {"ppm maxval 100",
       Text("P3 3 1 100\n1 1 1 50 50 50 100 100 100\n"),
       24,
       {Grey(2), Grey(100), Grey(200)}},
      {"pgm maxval 15: 4 bits, values unscaled onto the ramp",
       Cat({Text("P5 3 1 15\n"), Bytes({0, 7, 15})}),
       4,
       {Grey(0), Grey(119), Grey(255)}},
      {"binary values above maxval are masked, not clamped",
       Cat({Text("P5 1 1 100\n"), Bytes({200})}),
       24,
       {Grey(161)}},
      {"text values above maxval are masked", Text("P2 1 1 255\n300\n"), 8, {Grey(44)}},
      {"pbm text: 1 is black, every other character skipped",
       Text("P1 4 1\n0a1# 1\n 1x0"),
       1,
       {0xFFFFFF, 0, 0, 0xFFFFFF}},
      {"pbm binary: rows on byte boundaries, 1 is black",
       Cat({Text("P4 3 2\n"), Bytes({0b10100000, 0b01011111})}),
       1,
       {0, 0xFFFFFF, 0, 0xFFFFFF, 0, 0xFFFFFF}},
      {"truncated pgm zero-filled",
       Cat({Text("P5 2 2 255\n"), Bytes({9, 8, 7})}),
       8,
       {Grey(9), Grey(8), Grey(7), 0}},
      {"truncated ppm zero-filled mid-pixel",
       Cat({Text("P6 2 1 255\n"), Bytes({1, 2, 3, 4})}),
       24,
       {0x010203, 0x040000}},
      {"16-bit pgm cut inside a sample: the lone byte is no sample",
       Cat({Text("P5 2 1 65535\n"), Bytes({0xFF, 0xFF, 0x80})}),
       24,
       {0xFEFFFE, 0}},
      {"16-bit ppm cut inside green: red kept, green and blue 0",
       Cat({Text("P6 2 1 65535\n"), Bytes({0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x80})}),
       24,
       {0xFF00FF, 0xFF0000}},
      {"16-bit ppm cut inside blue: red and green kept",
       Cat({Text("P6 1 1 65535\n"), Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x80})}),
       24,
       {0xFFFF00}},
      {"text raster ending early is zero-filled",
       Text("P2 2 2 255\n5 6 7"),
       8,
       {Grey(5), Grey(6), 0, 0}},
      {"unreadable text tokens count 0 and use up one character",
       Text("P2 5 1 255\n10 x 12a -5 7\n"),
       8,
       {Grey(10), 0, 0, 0, Grey(5)}},
      {"a comment glues digits", Text("P2 1#c\n2 1 255\n1 1 1 1 1 1 1 1 1 1 1 1\n"), 8,
       std::vector<uint32_t>(12, Grey(1))},
      {"CR LF after maxval: the LF is the first sample",
       Cat({Text("P5 2 1 255\r\n"), Bytes({77, 0})}),
       8,
       {Grey(10), Grey(77)}},
      {"only the first picture of several", Text("P2 1 1 255\n9\nP2 1 1 255\n3\n"), 8, {Grey(9)}},
      {"negative maxval: signed samples kept raw at 8 bits",
       Cat({Text("P5 1 1 -255\n"), Bytes({200})}),
       8,
       {Grey(200)}},
      {"truncated pbm text refused", Text("P1 3 1\n0 1"), 0, {}, kCannotLoad},
      {"truncated pbm binary refused",
       Cat({Text("P4 9 2\n"), Bytes({0, 0, 0})}),
       0,
       {},
       kCannotLoad},
      {"negative maxval beyond 8 bits cannot be converted",
       Cat({Text("P5 1 1 -65535\n"), Bytes({1, 2})}),
       0,
       {},
       kCannotConvert},
      {"P7 with numbers refused", Text("P7 1 1 255\n\x01"), 0, {}, kCannotLoad},
      {"P0 refused", Text("P0 1 1 255\n\x01"), 0, {}, kCannotLoad},
      {"maxval 0 refused", Cat({Text("P5 1 1 0\n"), Bytes({0})}), 0, {}, kCannotLoad},
      {"width 0 refused", Text("P2 0 1 255\n"), 0, {}, kCannotLoad},
      {"negative width refused", Text("P2 -1 1 255\n1\n"), 0, {}, kCannotLoad},
      {"a comment right after maxval breaks the header",
       Cat({Text("P5 1 1 255#c\n"), Bytes({'x'})}),
       0,
       {},
       kCannotLoad},
      {"a number must end in white space", Text("P2 1x 1 255\n1\n"), 0, {}, kCannotLoad},
  };
  // In the P1 row with stray characters the # hides the rest of its line, the 1 included: the bits
  // are 0, 1, 1, 0, where skipping the # alone would give 0, 1, 1, 1. In the row of unreadable
  // tokens the minus of -5 counts 0 by itself and the 5 is the fifth sample, so the 7 is not
  // reached. Short rasters differ by kind: grey and colour ones are filled with 0, bitmaps are
  // refused.
  for (const Case& c : cases) Check(CXIMAGE_FORMAT_PNM, c);
}

// A text raster that claims a hundred million samples and ends after three: the samples
// read are kept and the rest is black, without the claimed rows being visited. The last
// token, with no white space after it, counts 0.
TEST(PnmFamily, HugeClaimedTextRasterEndingEarly) {
  Decoded d = Decode(CXIMAGE_FORMAT_PNM, Text("P2 8000 8000 255\n1 2 3"));
  ASSERT_TRUE(d.ok) << d.error;
  ASSERT_EQ(d.image->GetWidth(), 8000u);
  // GetPixelIndex counts rows from the bottom, so the first row of the file is y = 7999.
  const long top = 7999;
  EXPECT_EQ(d.image->GetPixelIndex(0, top), 1);
  EXPECT_EQ(d.image->GetPixelIndex(1, top), 2);
  // The 3 is the file's last byte, so it counts 0 just like the samples that are not there.
  EXPECT_EQ(d.image->GetPixelIndex(2, top), 0);
  EXPECT_EQ(d.image->GetPixelIndex(3, top), 0);
  EXPECT_EQ(d.image->GetPixelIndex(7999, 0), 0);
  // A P1 raster of the same size gets no filling: with three bits present it is refused.
  EXPECT_FALSE(Decode(CXIMAGE_FORMAT_PNM, Text("P1 8000 8000\n0 1 1")).ok);
}

TEST(PnmFamily, PastTheMemoryCeilingRefusedBeforeAnythingIsMade) {
  // 60000 x 60000 x 3 bytes is 10.8 GB. The file ends after its header, and a short ppm raster
  // alone would be filled with zeros, so the memory text shows that the size itself was weighed.
  Decoded d = Decode(CXIMAGE_FORMAT_PNM, Text("P6 60000 60000 255\n"));
  EXPECT_FALSE(d.ok);
  EXPECT_STREQ(d.error.c_str(), kit::msg::kMaxMemory);
}

// --- PGX -------------------------------------------------------------------------------------

TEST(PgxFamily, ByteOrdersSignsAndPrecisions) {
  // Little-endian 0xFF, 0x07 is 2047 and gives 145; 0x00, 0x04 is 1024 and gives 81, as does
  // big-endian 0x40, 0x00 = 16384 at 16 bits, about a quarter of full scale in both. At 4 bits,
  // 0x1F keeps its low half 15, the ramp's white, and 3 gives 3 x 17 = 51. A short PGX raster is
  // refused, where a short PGM one is filled with zeros.
  const Case cases[] = {
      {"8 bits big-endian",
       Cat({Text("PG ML + 8 2 1\n"), Bytes({10, 250})}),
       8,
       {Grey(10), Grey(250)}},
      {"signed 8 bits: the low 8 bits of -1",
       Cat({Text("PG ML - 8 1 1\n"), Bytes({0xFF})}),
       8,
       {Grey(255)}},
      {"4 bits", Cat({Text("PG LM + 4 2 1\n"), Bytes({3, 0x1F})}), 4, {Grey(51), Grey(255)}},
      {"1 bit", Cat({Text("PG ML + 1 2 1\n"), Bytes({1, 0})}), 1, {0xFFFFFF, 0}},
      {"12 bits little-endian through sRGB",
       Cat({Text("PG LM + 12 3 1\n"), Bytes({0xFF, 0x07, 0x00, 0x04, 0xFF, 0x0F})}),
       24,
       {Grey(145), Grey(81), 0xFEFFFE}},
      {"16 bits big-endian through sRGB, comments between tokens",
       Cat({Text("PG #x\nML #y\n+ 16 1 1\n"), Bytes({0x40, 0x00})}),
       24,
       {Grey(81)}},
      {"byte order token may run on", Cat({Text("PG MLxx + 8 1 1\n"), Bytes({7})}), 8, {Grey(7)}},
      {"signed 12 bits cannot be converted",
       Cat({Text("PG ML - 12 1 1\n"), Bytes({0x0F, 0xFF})}),
       0,
       {},
       kCannotConvert},
      {"sign glued to the precision loses the precision",
       Cat({Text("PG ML +8 1 1\n"), Bytes({7})}),
       0,
       {},
       kCannotLoad},
      {"truncated raster refused",
       Cat({Text("PG ML + 8 2 2\n"), Bytes({1, 2, 3})}),
       0,
       {},
       kCannotLoad},
      {"precision 33 refused",
       Cat({Text("PG ML + 33 1 1\n"), Bytes({1, 2, 3, 4, 5})}),
       0,
       {},
       kCannotLoad},
      {"unknown byte order refused",
       Cat({Text("PG MM + 8 1 1\n"), Bytes({1})}),
       0,
       {},
       kCannotLoad},
  };
  for (const Case& c : cases) Check(CXIMAGE_FORMAT_PGX, c);
}

// --- Sun raster ------------------------------------------------------------------------------

std::vector<uint8_t> Ras(uint32_t width, uint32_t height, uint32_t depth, uint32_t type,
                         uint32_t mapType, const std::vector<uint8_t>& map,
                         const std::vector<uint8_t>& pixels) {
  j2ktest::Boxes b;
  // The Sun raster header is eight 32-bit words: magic, width, height, depth, length, type, map
  // type and map length. The length word stays 0 and the good rows below still decode, so the
  // decoder does not depend on it.
  b.U32(0x59A66A95).U32(width).U32(height).U32(depth).U32(0).U32(type).U32(mapType);
  // The map length follows from the map while the map type is given apart, so a test can make the
  // two disagree. With type 0 and a map {40, 50}, these bytes are taken as the two pixels and {60,
  // 70} is left over.
  b.U32(static_cast<uint32_t>(map.size())).Raw(map).Raw(pixels);
  return b.vec();
}

TEST(SunRasterFamily, DepthsMapsAndTypes) {
  const std::vector<uint8_t> map = {255, 0, 0, 0, 255, 0};  // R plane, G plane, B plane
  // Rows are padded to 16 bits: the 0 after 1, 2, 3 in the 24-bit row is padding, not a sample.
  // The map's two colours are red and green, so had it been applied, indices 0 and 1 would not
  // come out as the greys 0 and 1. A 9-byte map has 3 entries, one more than a 1-bit raster can
  // index. A width of 0xFFFFFFFF is -1 as a signed number.
  const Case cases[] = {
      {"1 bit, rows padded to 16 bits; a set bit is white",
       Ras(3, 2, 1, 1, 0, {}, {0b10100000, 0, 0b01000000, 0}),
       1,
       {0xFFFFFF, 0, 0xFFFFFF, 0, 0xFFFFFF, 0}},
      {"8 bits without a map: grey",
       Ras(3, 1, 8, 1, 0, {}, {0, 100, 255, 0}),
       8,
       {Grey(0), Grey(100), Grey(255)}},
      {"8 bits with a map: the indices as grey, the map not applied",
       Ras(2, 1, 8, 1, 1, map, {0, 1}),
       8,
       {Grey(0), Grey(1)}},
      {"24 bits: blue, green, red", Ras(1, 1, 24, 1, 0, {}, {1, 2, 3, 0}), 24, {0x030201}},
      {"32 bits: a skipped byte, then blue, green, red",
       Ras(1, 1, 32, 0, 0, {}, {9, 1, 2, 3}),
       24,
       {0x030201}},
      {"map length without a map type: its bytes are pixels",
       Ras(2, 1, 8, 1, 0, {40, 50}, {60, 70}),
       8,
       {Grey(40), Grey(50)}},
      {"16 bits: one grey component through sRGB",
       Ras(1, 1, 16, 1, 0, {}, {0x40, 0x00}),
       24,
       {Grey(81)}},
      {"run-length type refused", Ras(1, 1, 8, 2, 0, {}, {1, 0}), 0, {}, kCannotLoad},
      {"type 3 refused", Ras(1, 1, 8, 3, 0, {}, {1, 0}), 0, {}, kCannotLoad},
      {"raw map refused", Ras(1, 1, 8, 1, 2, {1, 2, 3}, {1, 0}), 0, {}, kCannotLoad},
      {"map not a multiple of 3 refused", Ras(1, 1, 8, 1, 1, {1, 2}, {1, 0}), 0, {}, kCannotLoad},
      {"map longer than the depth allows refused",
       Ras(1, 1, 1, 1, 1, std::vector<uint8_t>(9), {0, 0}),
       0,
       {},
       kCannotLoad},
      {"map on a 24-bit raster refused",
       Ras(1, 1, 24, 1, 1, map, {1, 2, 3, 0}),
       0,
       {},
       kCannotLoad},
      {"truncated raster refused", Ras(2, 2, 8, 1, 0, {}, {1, 2, 3}), 0, {}, kCannotLoad},
      {"depth 0 refused", Ras(1, 1, 0, 1, 0, {}, {0, 0}), 0, {}, kCannotLoad},
      {"negative width refused", Ras(0xFFFFFFFF, 1, 8, 1, 0, {}, {0, 0}), 0, {}, kCannotLoad},
  };
  for (const Case& c : cases) Check(CXIMAGE_FORMAT_RAS, c);
}

// 8-bit PNM, PGX and Sun raster rows go straight into the picture; the front's refusals
// hold for them as for pictures made from components: too many components for the limits,
// and a frame other than the first of a grey picture (a colour one has no frames).
TEST(FamilyFront, StraightRowsKeepTheFrontsRefusals) {
  const std::vector<uint8_t> ppm = Cat({Text("P6 1 1 255\n"), Bytes({1, 2, 3})});
  const std::vector<uint8_t> pgm = Cat({Text("P5 1 1 255\n"), Bytes({7})});
  const std::vector<uint8_t> pgx = Cat({Text("PG ML - 8 1 1\n"), Bytes({200})});
  const std::vector<uint8_t> ras = Ras(1, 1, 32, 1, 0, {}, {9, 1, 2, 3});
  // The rows hold references to the four vectors above, which must therefore be declared first and
  // outlive the table.
  const struct {
    const char* name;
    const std::vector<uint8_t>& bytes;
    size_t components;
    int32_t frame;
    const char* error;  // null: decoded to `pixel`
    uint32_t pixel;
  } cases[] = {
      {"ppm", ppm, 3, 0, nullptr, 0x010203},
      {"ppm, two components allowed", ppm, 2, 0, "error: too much components", 0},
      {"ppm, frame 1: colour has no frames", ppm, 3, 1, nullptr, 0x010203},
      {"pgm", pgm, 1, 0, nullptr, Grey(7)},
      {"pgm, no component allowed", pgm, 0, 0, "error: too much components", 0},
      {"pgm, frame 1", pgm, 1, 1, "wrong frame!", 0},
      {"pgm, frame -1", pgm, 1, -1, "wrong frame!", 0},
      {"signed pgx keeps its byte", pgx, 1, 0, nullptr, Grey(200)},
      {"pgx, frame 1", pgx, 1, 1, "wrong frame!", 0},
      {"32-bit ras", ras, 3, 0, nullptr, 0x030201},
      {"32-bit ras, two components allowed", ras, 2, 0, "error: too much components", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CxImage image;
    CxImageSettings settings;
    // Frame and component limit have to be in place before Decode, which works by the image's
    // settings.
    settings.frame = c.frame;
    settings.limits.components = c.components;
    image.SetSettings(settings);
    CxMemFile file(c.bytes);
    // The PNM code serves the PGX and Sun raster bytes too, since the family tells its formats
    // apart by content.
    const bool ok = image.Decode(file, CXIMAGE_FORMAT_PNM);
    if (c.error != nullptr) {
      EXPECT_FALSE(ok);
      EXPECT_STREQ(image.GetLastError(), c.error);
      EXPECT_FALSE(image.IsValid());
    } else {
      ASSERT_TRUE(ok) << image.GetLastError();
      EXPECT_EQ(Pixels(image), std::vector<uint32_t>{c.pixel});
    }
  }
}

// --- The family's bitmap entry -------------------------------------------------------------

std::vector<uint8_t> Bmp8(std::vector<uint32_t> palette, std::vector<uint8_t> rows, int32_t width,
                          int32_t height) {
  harness::Bytes b;
  // File header, info header and 4 bytes for each palette entry come before the rows: two entries
  // give 14 + 40 + 8 = 62.
  const uint32_t offset = 14 + 40 + 4 * static_cast<uint32_t>(palette.size());
  b.Raw({'B', 'M'}).U32(offset + static_cast<uint32_t>(rows.size())).U32(0).U32(offset);
  b.U32(40).I32(width).I32(height).U16(1).U16(8).U32(0).U32(0).U32(0).U32(0);
  // States the real palette length; in a bitmap of 8 bits a 0 here would stand for 256 entries.
  b.U32(static_cast<uint32_t>(palette.size())).U32(0);
  for (uint32_t c : palette) b.Bgrx(c);
  b.Raw(rows);
  return b.vec();
}

TEST(BmpFamily, PlainBitmapsThroughATypedAttempt) {
  // Grey palette: one grey component. Colour palette: three. Rows bottom first.
  Decoded grey =
      Decode(CXIMAGE_FORMAT_JP2, Bmp8({0x000000, 0x808080}, {1, 0, 0, 0, 0, 1, 0, 0}, 2, 2));
  // Rows are padded to 4 bytes: the bottom one is 1, 0 and the top one 0, 1, so top first the
  // greys are 0, 128, 128, 0.
  ASSERT_TRUE(grey.ok) << grey.error;
  EXPECT_EQ(grey.image->GetBpp(), 8u);
  EXPECT_EQ(grey.image->GetType(), uint32_t{CXIMAGE_FORMAT_JP2});
  EXPECT_EQ(Pixels(*grey.image), (std::vector<uint32_t>{0, Grey(128), Grey(128), 0}));

  // Index 1 is green and 0 is red; 7 lies past the two entries and comes out black. The palette is
  // not grey, so the picture has 24 bits.
  Decoded colour = Decode(CXIMAGE_FORMAT_JP2, Bmp8({0xFF0000, 0x00FF00}, {1, 0, 7, 0}, 3, 1));
  ASSERT_TRUE(colour.ok) << colour.error;
  EXPECT_EQ(colour.image->GetBpp(), 24u);
  EXPECT_EQ(Pixels(*colour.image), (std::vector<uint32_t>{0x00FF00, 0xFF0000, 0}));

  harness::Bytes rgb;
  rgb.Raw({'B', 'M'}).U32(14 + 40 + 4).U32(0).U32(54);
  rgb.U32(40).I32(1).I32(1).U16(1).U16(24).U32(0).U32(4).U32(0).U32(0).U32(0).U32(0);
  rgb.Bgr(0x123456).U8(0);
  Decoded d24 = Decode(CXIMAGE_FORMAT_JP2, rgb.vec());
  ASSERT_TRUE(d24.ok) << d24.error;
  EXPECT_EQ(Pixels(*d24.image), (std::vector<uint32_t>{0x123456}));

  // A row of one 8-bit pixel takes 4 bytes and three are given: the bitmap entry refuses the file
  // instead of filling it with zeros.
  EXPECT_FALSE(Decode(CXIMAGE_FORMAT_JP2, Bmp8({0}, {0, 0, 0}, 1, 1)).ok);  // cut short
}

// --- JPEG -----------------------------------------------------------------------------------

TEST(JpegEntry, NoticeOnStandardErrorAndFailure) {
  ::testing::internal::CaptureStderr();
  // Two bytes, the start marker of a JPEG, are enough for the family to take the file as one. The
  // decode must run between the start and the end of the capture for err to hold the notice.
  Decoded d = Decode(CXIMAGE_FORMAT_JP2, Bytes({0xFF, 0xD8}));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(d.ok);
  EXPECT_STREQ(d.error.c_str(), kCannotLoad);
  // The whole text is compared, so a further line on standard error would fail the test too.
  EXPECT_EQ(err,
            "error: JPEG decoder not available\n"
            "The IJG JPEG library is required for JPEG decoding support.\n"
            "The source code for the IJG JPEG library can be downloaded from:\n"
            "    http://www.ijg.org\n");

  // One byte is not a JPEG to the family: nothing printed.
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(Decode(CXIMAGE_FORMAT_JP2, Bytes({0xFF})).ok);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// A file that starts like a JPEG but that the JPEG decoder refuses reaches the family last
// and the load fails with the loader's text.
TEST(JpegEntry, RefusedJpegReachesTheFamilyLast) {
  // Begins with the JPEG start marker, but the 0xFF, 0x00 after it is no marker that can open a
  // segment.
  const std::vector<uint8_t> bytes = Bytes({0xFF, 0xD8, 0xFF, 0x00, 1, 2, 3});
  CxMemFile file(bytes);
  CxImage image;
  ::testing::internal::CaptureStderr();
  const bool ok = image.Decode(file, CXIMAGE_FORMAT_UNKNOWN);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(ok);
  // Asked without a format, the loader gives its own text for an unknown file, not the family's.
  EXPECT_STREQ(image.GetLastError(), kit::msg::kUnknownFormat);
  // Searched for instead of compared whole, since decoders tried before the family may print as
  // well.
  EXPECT_NE(err.find("error: JPEG decoder not available\n"), std::string::npos);
}

// --- Recognition inside the family -------------------------------------------------------------

TEST(FamilyRecognition, FirstAcceptingTestDecidesAlone) {
  // "P" and a digit is PNM even where PGX could read it; "MIF" is refused; a JP2 signature
  // box needs 16 bytes.
  EXPECT_FALSE(Decode(CXIMAGE_FORMAT_JP2, Text("P9 1 1 255\n\x01")).ok);
  EXPECT_FALSE(Decode(CXIMAGE_FORMAT_JP2, Text("MIF\nend\n")).ok);
  EXPECT_FALSE(
      Decode(CXIMAGE_FORMAT_JP2, Bytes({0, 0, 0, 12, 'j', 'P', ' ', ' ', 13, 10, 0x87, 10})).ok);
  EXPECT_FALSE(Decode(CXIMAGE_FORMAT_JP2, Bytes({})).ok);
  EXPECT_STREQ(Decode(CXIMAGE_FORMAT_JP2, Bytes({1, 2, 3})).error.c_str(), kCannotLoad);
}

// --- The conversion to sRGB against the measured table ---------------------------------------

uint32_t CountUpTo(const std::vector<long>& thresholds, long v) {
  uint32_t n = 0;
  // Negative entries stand for outputs that are not reached and are left out. Thresholds 3, 5 and
  // -1 give 2 for v = 5, 1 for v = 4 and 0 for v = 2.
  for (long t : thresholds) n += (t >= 0 && t <= v) ? 1 : 0;
  return n;
}

TEST(SrgbConversion, EveryRowOfTheMeasuredTable) {
  std::ifstream in(std::string(LOGOCONV_FIXTURE_DIR) + "/../data/srgb-measured-conversion.tsv");
  ASSERT_TRUE(in) << "reference table missing";
  std::string line;
  int rows = 0;
  long mismatches = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    std::string kind;
    s >> kind;
    ++rows;
    // A threshold row sums up one channel over a whole precision: input kind, precision, channel
    // and 255 thresholds. The other rows hold one colour each with its measured result.
    if (kind == "thr") {
      // Thresholds: the output for v is the number of t_k <= v.
      std::string input;
      uint32_t precision = 0;
      int channel = 0;
      s >> input >> precision >> channel;
      std::vector<long> thresholds;
      for (int k = 1; k <= 255; ++k) {
        std::string t;
        s >> t;
        // A dash marks an output level that the channel does not reach; -1 keeps its place in the
        // list, and CountUpTo passes over it.
        thresholds.push_back(t == "-" ? -1 : std::stol(t));
      }
      // 16 bits give 65535. The loop tries each sample value from 0 up to this one, not a
      // selection.
      const long top = (1L << precision) - 1;
      for (long v = 0; v <= top; ++v) {
        const double x = family::Normalise(static_cast<uint64_t>(v), precision);
        uint8_t rgb[3];
        if (input == "grey") {
          family::SrgbFromGrey(x, rgb);
        } else {
          // Colour input gets the same x in red, green and blue, so these rows follow the neutral
          // colours from black to white.
          family::SrgbFromRgb(x, x, x, rgb);
        }
        // One channel at a time, because the channels can differ: grey at full scale gives 254,
        // 255, 254.
        if (rgb[channel] != CountUpTo(thresholds, v)) {
          // Reports the first nine mismatches and goes on counting, so that a broad error does not
          // flood the output.
          if (++mismatches < 10) ADD_FAILURE() << line.substr(0, 20) << " v=" << v;
        }
      }
    } else {
      uint32_t precision;
      long r, g, b;
      int wr, wg, wb;
      s >> precision >> r >> g >> b >> wr >> wg >> wb;
      uint8_t rgb[3];
      family::SrgbFromRgb(family::Normalise(uint64_t(r), precision),
                          family::Normalise(uint64_t(g), precision),
                          family::Normalise(uint64_t(b), precision), rgb);
      EXPECT_EQ((std::vector<int>{rgb[0], rgb[1], rgb[2]}), (std::vector<int>{wr, wg, wb})) << line;
    }
  }
  // Without this total, a table that had lost rows would pass with fewer checks.
  EXPECT_EQ(rows, 942);
  EXPECT_EQ(mismatches, 0);
}

// The measured points of the whole decode, through PGM and PPM files of each precision.
TEST(SrgbConversion, MeasuredPointsThroughWholeFiles) {
  struct Point {
    // Sets the precision: 100 needs 7 bits, 4095 needs 12 and 65535 needs 16.
    uint32_t maxval;
    bool colour;
    uint32_t v;
    uint32_t want;
  };
  // Equal fractions of full scale agree across precisions: 16384 of 65535 and 1024 of 4095 both
  // give 81. Grey is bent by its gamma, while neutral colour stays in proportion: 32767 x 255 /
  // 65535 is just under 127.5 and 127 is wanted.
  const Point points[] = {
      {65535, false, 1000, Grey(1)},    {65535, false, 16384, Grey(81)},
      {65535, false, 49151, Grey(202)}, {65535, false, 65534, 0xFEFFFE},
      {4095, false, 100, Grey(4)},      {4095, false, 1024, Grey(81)},
      {4095, false, 3071, Grey(202)},   {4095, false, 4094, Grey(254)},
      {100, false, 25, Grey(65)},       {100, false, 75, Grey(167)},
      {100, false, 99, Grey(209)},      {65535, true, 32767, Grey(127)},
      {65535, true, 65535, Grey(255)},  {4095, true, 2048, Grey(127)},
      {4095, true, 4095, Grey(255)},
  };
  for (const Point& p : points) {
    SCOPED_TRACE(std::to_string(p.maxval) + " " + std::to_string(p.v));
    // The space ends the number; a last token without white space after it would count 0.
    const std::string sample = std::to_string(p.v) + " ";
    std::string body = p.colour ? sample + sample + sample : sample;
    Decoded d = Decode(CXIMAGE_FORMAT_PNM, Text((p.colour ? "P3 1 1 " : "P2 1 1 ") +
                                                std::to_string(p.maxval) + "\n" + body + "\n"));
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(Pixels(*d.image), std::vector<uint32_t>{p.want});
  }
}

// --- JPEG 2000 code streams and JP2 ----------------------------------------------------------

using j2ktest::CodeStreamSpec;
using j2ktest::EncodeCodeStream;
using j2ktest::Jp2Spec;
using j2ktest::MakeJp2;
using j2ktest::Plane;

std::vector<int32_t> Ramp(size_t n, int32_t start, int32_t step, int32_t mask) {
  std::vector<int32_t> v(n);
  // The mask is a power of two less one and wraps the values to the precision: start 250, step 3
  // and mask 255 give 250, 253, 0, 3. A negative step counts down: 255, 254, 253.
  for (size_t i = 0; i < n; ++i) v[i] = (start + static_cast<int32_t>(i) * step) & mask;
  return v;
}

// 5 x 3 pictures of three, one and four components.
CodeStreamSpec Rgb8(bool transform = true) {
  CodeStreamSpec s;
  // The three ramps differ in start and step, so exchanged components would show in the pixels.
  s.components = {Plane(5, 3, 8, Ramp(15, 0, 17, 255)), Plane(5, 3, 8, Ramp(15, 100, 7, 255)),
                  Plane(5, 3, 8, Ramp(15, 250, 3, 255))};
  s.componentTransform = transform;
  return s;
}

std::vector<uint32_t> Rgb8Pixels() {
  // Taken from the same spec as the stream, so the expected colours follow when Rgb8 changes. The
  // first pixel is 0, 100, 250, packed as 0x0064FA.
  const CodeStreamSpec s = Rgb8();
  std::vector<uint32_t> out;
  for (size_t i = 0; i < 15; ++i) {
    out.push_back((uint32_t(s.components[0].samples[i]) << 16) |
                  (uint32_t(s.components[1].samples[i]) << 8) |
                  uint32_t(s.components[2].samples[i]));
  }
  return out;
}

std::vector<uint32_t> GreyPixels(const std::vector<int32_t>& samples) {
  std::vector<uint32_t> out;
  for (int32_t v : samples) out.push_back(Grey(static_cast<uint32_t>(v) & 0xFF));
  return out;
}

TEST(CodeStreamFamily, LosslessColourAndGrey) {
  const std::vector<uint8_t> rgb = EncodeCodeStream(Rgb8());
  ASSERT_FALSE(rgb.empty());
  Decoded d = Decode(CXIMAGE_FORMAT_JPC, rgb);
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(d.image->GetBpp(), 24u);
  EXPECT_EQ(Pixels(*d.image), Rgb8Pixels());

  CodeStreamSpec grey;
  grey.components = {Plane(4, 2, 8, Ramp(8, 3, 31, 255))};
  d = Decode(CXIMAGE_FORMAT_JPC, EncodeCodeStream(grey));
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(d.image->GetBpp(), 8u);
  EXPECT_EQ(Pixels(*d.image), GreyPixels(grey.components[0].samples));

  // 4 bits: unscaled values on a 16-entry ramp.
  CodeStreamSpec four;
  four.components = {Plane(3, 1, 4, {0, 1, 15})};
  d = Decode(CXIMAGE_FORMAT_JPC, EncodeCodeStream(four));
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(d.image->GetBpp(), 4u);
  EXPECT_EQ(Pixels(*d.image), (std::vector<uint32_t>{0, Grey(17), Grey(255)}));

  // 12 bits, grey: through sRGB.
  CodeStreamSpec twelve;
  // The same samples as in the 12-bit PGX row, with the same colours wanted: the result must not
  // depend on the format that carried them.
  twelve.components = {Plane(3, 1, 12, {2047, 1024, 4095})};
  d = Decode(CXIMAGE_FORMAT_JPC, EncodeCodeStream(twelve));
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(Pixels(*d.image), (std::vector<uint32_t>{Grey(145), Grey(81), 0xFEFFFE}));
}

TEST(CodeStreamFamily, FourComponentsGiveTheGreyOfTheFirst) {
  CodeStreamSpec s = Rgb8();
  // Runs from 255 down to 241. In a bare code stream nothing tells what a fourth component means,
  // and the picture takes neither it nor the second and third.
  s.components.push_back(Plane(5, 3, 8, Ramp(15, 255, -1, 255)));
  Decoded d = Decode(CXIMAGE_FORMAT_JPC, EncodeCodeStream(s));
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(d.image->GetBpp(), 8u);
  EXPECT_EQ(Pixels(*d.image), GreyPixels(s.components[0].samples));
}

TEST(CodeStreamFamily, TypeIsTheCodeTheDecoderWasCalledWith) {
  const std::vector<uint8_t> bytes = EncodeCodeStream(Rgb8());
  CxMemFile byContent(bytes);
  CxImage found;
  ASSERT_TRUE(found.Decode(byContent, CXIMAGE_FORMAT_UNKNOWN)) << found.GetLastError();
  // The family reports the code it was called with and not what it recognised, so a stream found
  // by content keeps the unknown code.
  EXPECT_EQ(found.GetType(), uint32_t{CXIMAGE_FORMAT_UNKNOWN});
  CxMemFile typed(bytes);
  CxImage asJpc;
  ASSERT_TRUE(asJpc.Decode(typed, CXIMAGE_FORMAT_JPC));
  EXPECT_EQ(asJpc.GetType(), uint32_t{CXIMAGE_FORMAT_JPC});
  // Relies on the family's codes being consecutive from JP2 to RAS. The bytes are a code stream
  // throughout, so the differing types can come from nothing but the code.
  for (uint32_t code = CXIMAGE_FORMAT_JP2; code <= CXIMAGE_FORMAT_RAS; ++code) {
    EXPECT_EQ(Decode(code, bytes).image->GetType(), code);
  }
}

TEST(CodeStreamFamily, CutShortIsRefusedEvenWithoutTheFinalMarkerAlone) {
  const std::vector<uint8_t> whole = EncodeCodeStream(Rgb8());
  // Keeps whole.size() - 40 below meaningful: the sizes are unsigned, and with a shorter stream
  // the difference would wrap round.
  ASSERT_GE(whole.size(), 40u);
  ASSERT_EQ(whole[whole.size() - 2], 0xFF);
  ASSERT_EQ(whole[whole.size() - 1], 0xD9);
  // Amounts taken off the end: the whole end marker, half of it, half the stream, and all but the
  // first 40 bytes.
  for (size_t cut : {size_t{2}, size_t{1}, whole.size() / 2, whole.size() - 40}) {
    SCOPED_TRACE(cut);
    std::vector<uint8_t> part(whole.begin(), whole.end() - static_cast<std::ptrdiff_t>(cut));
    Decoded d = Decode(CXIMAGE_FORMAT_JPC, part);
    EXPECT_FALSE(d.ok);
    EXPECT_STREQ(d.error.c_str(), kCannotLoad);
  }
  // Bytes after the end marker are ignored.
  std::vector<uint8_t> trailing = whole;
  trailing.insert(trailing.end(), {1, 2, 3});
  EXPECT_TRUE(Decode(CXIMAGE_FORMAT_JPC, trailing).ok);
}

TEST(CodeStreamFamily, SignedAndSubsampled) {
  // Signed 8 bits: the low 8 bits of each sample.
  CodeStreamSpec s;
  // -128 is 0x80 or 128 and -1 is 0xFF or 255: the samples are not shifted so that the lowest
  // becomes 0.
  s.components = {Plane(3, 1, 8, {-128, -1, 127}, true)};
  Decoded d = Decode(CXIMAGE_FORMAT_JPC, EncodeCodeStream(s));
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(Pixels(*d.image), (std::vector<uint32_t>{Grey(128), Grey(255), Grey(127)}));

  // At 12 bits the samples have to go through the conversion to sRGB, which refuses signed ones;
  // the 8-bit picture above comes out without it.
  s.components = {Plane(3, 1, 12, {-1, 0, 1}, true)};
  d = Decode(CXIMAGE_FORMAT_JPC, EncodeCodeStream(s));
  EXPECT_FALSE(d.ok);
  EXPECT_STREQ(d.error.c_str(), kCannotConvert);

  // 12-bit colour, chroma at half width and height: replicated in 2 x 2 blocks.
  CodeStreamSpec sub;
  // Green is full in the left half and blue in the right, from one sample each; red is a ramp at
  // full size.
  sub.components = {Plane(4, 2, 12, Ramp(8, 0, 500, 4095)), Plane(2, 1, 12, {4095, 0}),
                    Plane(2, 1, 12, {0, 4095})};
  // dx and dy are the distance between samples on the picture's grid: a 2 x 1 plane with steps of
  // 2 covers 4 x 2 pixels.
  sub.components[1].dx = sub.components[1].dy = 2;
  sub.components[2].dx = sub.components[2].dy = 2;
  d = Decode(CXIMAGE_FORMAT_JPC, EncodeCodeStream(sub));
  ASSERT_TRUE(d.ok) << d.error;
  ASSERT_EQ(d.image->GetWidth(), 4u);
  ASSERT_EQ(d.image->GetHeight(), 2u);
  const std::vector<uint32_t> px = Pixels(*d.image);
  for (size_t i = 0; i < px.size(); ++i) {
    // Columns 0 and 1 repeat the first sample of green and blue, columns 2 and 3 the second, in
    // both rows. The mask 0xFFFF leaves red out of the comparison.
    const bool left = (i % 4) < 2;
    EXPECT_EQ(px[i] & 0xFFFF, left ? 0xFF00u : 0x00FFu) << i;
  }
}

TEST(CodeStreamFamily, TooManyComponents) {
  CodeStreamSpec s;
  // 65 is one too many: the size segment in the next test has 64 components and is refused for
  // memory, not for their number.
  for (int i = 0; i < 65; ++i) s.components.push_back(Plane(1, 1, 8, {i}));
  Decoded d = Decode(CXIMAGE_FORMAT_JPC, EncodeCodeStream(s));
  EXPECT_FALSE(d.ok);
  EXPECT_STREQ(d.error.c_str(), "error: too much components");
}

// A size segment whose tiles and components alone would have OpenJPEG set up gigabytes
// (65536 tiles of 64 components) is refused before OpenJPEG reads it.
TEST(CodeStreamFamily, HeaderThatWouldAllocatePastTheCeiling) {
  j2ktest::Boxes b;
  // The start marker, then the size segment, whose length is 38 bytes plus 3 for each component.
  b.U16(0xFF4F).U16(0xFF51).U16(38 + 3 * 64).U16(0);
  // A picture of 256 x 256 in tiles of 1 x 1 makes 65536 tiles, and with 64 components 4194304
  // tile components to set up.
  b.U32(256).U32(256).U32(0).U32(0).U32(1).U32(1).U32(0).U32(0).U16(64);
  // 7 is the precision less one, so 8 bits unsigned, followed by sampling steps of 1 and 1.
  for (int i = 0; i < 64; ++i) b.U8(7).U8(1).U8(1);
  // The stream ends after the size segment. Getting the memory text and not the cannot-load text
  // shows that these numbers were enough for the refusal.
  Decoded d = Decode(CXIMAGE_FORMAT_JPC, b.vec());
  EXPECT_FALSE(d.ok);
  EXPECT_STREQ(d.error.c_str(), kit::msg::kMaxMemory);
}

// Lossy streams differ between decoders by a step or two; this one must stay close to the
// picture it was made from.
TEST(CodeStreamFamily, LossyStaysClose) {
  CodeStreamSpec s;
  // The highest sample is 63 x 3 + 63 = 252, so the slope does not wrap round and has no sharp
  // edge that lossy coding would blur.
  std::vector<int32_t> smooth(64 * 64);
  for (size_t i = 0; i < smooth.size(); ++i)
    smooth[i] = static_cast<int32_t>((i % 64) * 3 + (i / 64));
  s.components = {Plane(64, 64, 8, smooth)};
  s.lossy = true;
  Decoded d = Decode(CXIMAGE_FORMAT_JPC, EncodeCodeStream(s));
  ASSERT_TRUE(d.ok) << d.error;
  const std::vector<uint32_t> px = Pixels(*d.image);
  int worst = 0;
  for (size_t i = 0; i < px.size(); ++i) {
    worst = std::max(worst, std::abs(static_cast<int>(px[i] & 0xFF) - smooth[i]));
  }
  EXPECT_LE(worst, 16);
}

// The fuzz entries decode on the calling thread alone, the program on the cores: a picture
// of several code-blocks, lossy and lossless, must come out the same on any number.
TEST(CodeStreamFamily, SamePictureOnAnyNumberOfThreads) {
  for (const bool lossy : {false, true}) {
    SCOPED_TRACE(lossy ? "lossy" : "lossless");
    CodeStreamSpec s = Rgb8();
    std::vector<int32_t> plane(256 * 192);
    for (size_t i = 0; i < plane.size(); ++i)
      plane[i] = static_cast<int32_t>((i * 7 + i / 256 * 13) % 256);
    // A code-block holds at most 4096 samples, so a plane of 256 x 192 = 49152 needs at least 12
    // and gives the threads work to share.
    s.components = {Plane(256, 192, 8, plane), Plane(256, 192, 8, Ramp(256 * 192, 0, 1, 255)),
                    Plane(256, 192, 8, plane)};
    s.lossy = lossy;
    const std::vector<uint8_t> bytes = EncodeCodeStream(s);
    std::vector<std::vector<uint32_t>> pictures;
    for (const int threads : {1, 2, 0}) {
      DecodeLimits limits;
      limits.jpeg2000Threads = threads;
      Decoded d = Decode(CXIMAGE_FORMAT_JPC, bytes, limits);
      ASSERT_TRUE(d.ok) << d.error;
      pictures.push_back(Pixels(*d.image));
    }
    // The picture made with one thread is the reference. Comparing decodes with each other also
    // suits the lossy stream, whose pixels need not equal the source.
    EXPECT_EQ(pictures[0], pictures[1]);
    EXPECT_EQ(pictures[0], pictures[2]);
  }
}
TEST(Jp2Family, BoxesAroundTheCodeStream) {
  const std::vector<uint8_t> rgb = EncodeCodeStream(Rgb8());
  Jp2Spec s;
  s.codeStream = rgb;
  Decoded d = Decode(CXIMAGE_FORMAT_JP2, MakeJp2(s, 5, 3));
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(Pixels(*d.image), Rgb8Pixels());

  struct Bad {
    const char* name;
    Jp2Spec params;
  };
  Jp2Spec noColr = s;
  noColr.withColr = false;
  Jp2Spec compression = s;
  // The image header of a JP2 has one valid compression type, 7.
  compression.compression = 6;
  for (const Bad& b : {Bad{"no colour box", noColr}, Bad{"compression 6", compression}}) {
    SCOPED_TRACE(b.name);
    EXPECT_FALSE(Decode(CXIMAGE_FORMAT_JP2, MakeJp2(b.params, 5, 3)).ok);
  }

  // The first box must be the signature box, the second the file type box.
  std::vector<uint8_t> bytes = MakeJp2(s, 5, 3);
  std::vector<uint8_t> badMagic = bytes;
  // The last byte of the 12-byte signature box, 0x0A in a valid file.
  badMagic[11] = 0x0B;
  EXPECT_FALSE(Decode(CXIMAGE_FORMAT_JP2, badMagic).ok);
  std::vector<uint8_t> noFtyp = bytes;
  // The signature box fills bytes 0 to 11 and the next box's length 12 to 15, so 16 is the first
  // letter of that box's type.
  noFtyp[16] = 'x';
  EXPECT_FALSE(Decode(CXIMAGE_FORMAT_JP2, noFtyp).ok);
  // A 64-bit box length is refused.
  std::vector<uint8_t> xl = bytes;
  // The signature box has 12 bytes and the file type box 20; the assertion below makes sure that
  // the header box really begins there.
  const size_t jp2h = 12 + 20;
  ASSERT_EQ(std::string(xl.begin() + jp2h + 4, xl.begin() + jp2h + 8), "jp2h");
  // A length field of 1 announces that a 64-bit length follows the type.
  xl[jp2h] = 0, xl[jp2h + 1] = 0, xl[jp2h + 2] = 0, xl[jp2h + 3] = 1;
  EXPECT_FALSE(Decode(CXIMAGE_FORMAT_JP2, xl).ok);
  // A code stream box cut short.
  std::vector<uint8_t> cut(bytes.begin(), bytes.end() - 1);
  EXPECT_FALSE(Decode(CXIMAGE_FORMAT_JP2, cut).ok);
  // The code stream box's length is not consulted: the stream runs to its end marker.
  for (uint32_t claimed : {100000u, 20u, 0u}) {
    SCOPED_TRACE(claimed);
    std::vector<uint8_t> length = bytes;
    // The code stream box is the last one here, so it starts 8 bytes, its length and type, before
    // the stream.
    const size_t jp2c = bytes.size() - rgb.size() - 8;
    ASSERT_EQ(std::string(length.begin() + jp2c + 4, length.begin() + jp2c + 8), "jp2c");
    // Writes the length big-endian: 100000 is 0x000186A0, stored as 0x00, 0x01, 0x86, 0xA0. It
    // claims more than the file has, 20 stops inside the stream, and 0 means up to the end of the
    // file.
    for (int i = 0; i < 4; ++i) length[jp2c + i] = static_cast<uint8_t>(claimed >> (24 - 8 * i));
    EXPECT_TRUE(Decode(CXIMAGE_FORMAT_JP2, length).ok);
  }
  // Nothing after the code stream box is read.
  bytes.insert(bytes.end(), {0, 0, 0, 9, 'x', 'x', 'x', 'x'});
  // The added box claims 9 bytes and has 8, so a reader that went on would find it cut short.
  EXPECT_TRUE(Decode(CXIMAGE_FORMAT_JP2, bytes).ok);
}

TEST(Jp2Family, ColourSpaces) {
  CodeStreamSpec twelve;
  twelve.components = {Plane(2, 1, 12, {1024, 4095})};
  Jp2Spec grey;
  grey.codeStream = EncodeCodeStream(twelve);
  grey.components = 1;
  // 17 is the enumerated greyscale space; 18, used further down, is sYCC.
  grey.enumerated = 17;
  Decoded d = Decode(CXIMAGE_FORMAT_JP2, MakeJp2(grey, 2, 1));
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(Pixels(*d.image), (std::vector<uint32_t>{Grey(81), 0xFEFFFE}));

  // An enumerated space without a profile: fine at 8 bits, not convertible at 12.
  Jp2Spec unknown = grey;
  unknown.enumerated = 12;
  d = Decode(CXIMAGE_FORMAT_JP2, MakeJp2(unknown, 2, 1));
  EXPECT_FALSE(d.ok);
  EXPECT_STREQ(d.error.c_str(), kCannotConvert);
  Jp2Spec unknown8 = unknown;
  // Copied from the grey spec, so components is still 1 while the stream carries three; the pixels
  // wanted are those of the stream.
  unknown8.codeStream = EncodeCodeStream(Rgb8());
  d = Decode(CXIMAGE_FORMAT_JP2, MakeJp2(unknown8, 5, 3));
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(Pixels(*d.image), Rgb8Pixels());

  // sYCC at 12 bits: neutral chroma keeps grey.
  CodeStreamSpec ycc;
  // 2048 is the middle of the 12-bit range, a colour difference of zero, and 4095 is full
  // brightness, so the pixel should be close to white.
  ycc.components = {Plane(1, 1, 12, {4095}), Plane(1, 1, 12, {2048}), Plane(1, 1, 12, {2048})};
  Jp2Spec sycc;
  sycc.codeStream = EncodeCodeStream(ycc);
  sycc.enumerated = 18;
  d = Decode(CXIMAGE_FORMAT_JP2, MakeJp2(sycc, 1, 1));
  ASSERT_TRUE(d.ok) << d.error;
  const uint32_t px = Pixels(*d.image)[0];
  // Looks at red alone and allows two steps below 255, since the way through YCC and sRGB may
  // round.
  EXPECT_GE(px >> 16, 253u);
}

TEST(Jp2Family, ChannelDefinitionsAndPalettes) {
  CodeStreamSpec rgba = Rgb8();
  rgba.components.push_back(Plane(5, 3, 8, Ramp(15, 255, -1, 255)));
  const std::vector<uint8_t> stream = EncodeCodeStream(rgba);

  // No channel definition: the fourth channel is a colour: four components, grey.
  Jp2Spec plain;
  plain.codeStream = stream;
  plain.components = 4;
  Decoded d = Decode(CXIMAGE_FORMAT_JP2, MakeJp2(plain, 5, 3));
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(d.image->GetBpp(), 8u);
  EXPECT_EQ(Pixels(*d.image), GreyPixels(rgba.components[0].samples));

  // Premultiplied opacity is dropped: three components, 24 bits.
  auto cdef = [](uint32_t alphaType) {
    j2ktest::Boxes c;
    // The box opens with the number of channels, then gives three numbers for each: channel, type
    // and association. Type 0 is colour, tied to red, green and blue by 1, 2 and 3; type 1 is
    // opacity and 2 premultiplied opacity, tied by 0 to the whole picture.
    c.U16(4);
    for (uint32_t i = 0; i < 3; ++i) c.U16(i).U16(0).U16(i + 1);
    c.U16(3).U16(alphaType).U16(0);
    j2ktest::Boxes box;
    box.Box("cdef", c.vec());
    return box.vec();
  };
  Jp2Spec premultiplied = plain;
  premultiplied.extraHeaderBoxes = cdef(2);
  d = Decode(CXIMAGE_FORMAT_JP2, MakeJp2(premultiplied, 5, 3));
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(d.image->GetBpp(), 24u);
  EXPECT_EQ(Pixels(*d.image), Rgb8Pixels());
  // Opacity is kept: four components, grey of the first.
  Jp2Spec opacity = plain;
  // One number differs from the case above, type 1 for type 2, and it turns the result from 24-bit
  // colour into 8-bit grey.
  opacity.extraHeaderBoxes = cdef(1);
  d = Decode(CXIMAGE_FORMAT_JP2, MakeJp2(opacity, 5, 3));
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(d.image->GetBpp(), 8u);

  // A palette of three columns mapped to three channels: 24 bits of the palette's colours;
  // indices beyond the palette take its last entry.
  CodeStreamSpec indices;
  // The palette below has two entries, so index 9 tests what happens past its end.
  indices.components = {Plane(3, 1, 8, {0, 1, 9})};
  j2ktest::Boxes pclr;
  // Two entries and three columns; each column is 8 bits deep, stored as 7.
  pclr.U16(2).U8(3).U8(7).U8(7).U8(7);
  // The entries are (10, 20, 30) or 0x0A141E and (200, 150, 100) or 0xC89664; index 9 takes the
  // second.
  pclr.U8(10).U8(20).U8(30).U8(200).U8(150).U8(100);
  j2ktest::Boxes cmap;
  // Each channel is made from component 0 through the palette, which is mapping type 1: channel i
  // takes column i.
  for (uint32_t i = 0; i < 3; ++i) cmap.U16(0).U8(1).U8(i);
  j2ktest::Boxes extra;
  extra.Box("pclr", pclr.vec()).Box("cmap", cmap.vec());
  Jp2Spec palette;
  palette.codeStream = EncodeCodeStream(indices);
  palette.components = 1;
  palette.extraHeaderBoxes = extra.vec();
  d = Decode(CXIMAGE_FORMAT_JP2, MakeJp2(palette, 3, 1));
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(Pixels(*d.image), (std::vector<uint32_t>{0x0A141E, 0xC89664, 0xC89664}));

  // A mapping to a component that is not there is refused.
  j2ktest::Boxes badMap;
  // Asks for component 5 where the stream has just component 0; palette and stream stay the same,
  // so the mapping alone causes the refusal.
  badMap.U16(5).U8(1).U8(0);
  j2ktest::Boxes badExtra;
  badExtra.Box("pclr", pclr.vec()).Box("cmap", badMap.vec());
  palette.extraHeaderBoxes = badExtra.vec();
  EXPECT_FALSE(Decode(CXIMAGE_FORMAT_JP2, MakeJp2(palette, 3, 1)).ok);
}

}  // namespace
}  // namespace logoconv
