// Bitmap decoding: every header variant and depth, the 16-bit bit fields, RLE8 and RLE4,
// top-down rows, files that end early, and the refusals with their texts.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "decoder_harness.h"
#include "picture/decoders/registry.h"
#include "picture/ximage.h"

namespace logoconv {
namespace {

using harness::Bytes;
using harness::Cat;
using harness::Decode;
using harness::DecoderRefusal;
using harness::Pixels;

constexpr uint32_t kRle8 = 1;
constexpr uint32_t kRle4 = 2;
// Goes with the three channel masks written after the info header. The 16-bit cases follow the
// masks, the 32-bit case expects them to be ignored, and 8-bit files are refused with this code.
constexpr uint32_t kBitFields = 3;

// A bitmap as a test describes it; MakeBmp lays it out as a file.
struct BmpSpec {
  // Signed, because the refusal cases put zero and negative widths here.
  int32_t width = 1;
  // A negative height marks rows stored top first; a positive one means the bottom row comes first
  // in pixels.
  int32_t height = 1;
  uint16_t bitCount = 24;
  uint32_t compression = 0;
  // Written as given and never derived from the palette, so a case can claim 16 colours before 256
  // entries, or 0xFFFFFFFF before two.
  uint32_t colorsUsed = 0;
  // 12 selects the short core header; a size above 40 is made up with zero bytes.
  uint32_t headerSize = 40;
  uint16_t planes = 1;
  std::optional<uint32_t> imageSize{};  // default: the exact size of the rows
  std::vector<uint32_t> palette{};      // 0xRRGGBB; 3-byte entries after a 12-byte header
  uint8_t paletteFourth = 0;            // fourth byte of 4-byte entries
  std::vector<uint32_t> masks{};        // written right after the info header
  // Rows in file order with their padding already in place, since MakeBmp adds none.
  std::vector<uint8_t> pixels{};
  // False leaves out the 14 bytes before the info header, and with them the pixel offset.
  bool fileHeader = true;
  // May leave a gap before the pixels or point beyond the end of the file; nothing here checks it.
  std::optional<uint32_t> pixelOffset{};  // default: right after header, masks and palette
};

// The info header, masks and palette are built first, because the file header in front of them
// states where the pixels begin: a 40-byte header and two palette entries give 14 + 40 + 8 = 62.
// Values are written without checks, so that a spec can describe a broken file as well as a sound
// one.
std::vector<uint8_t> MakeBmp(const BmpSpec& s) {
  Bytes info;
  // The core header holds 16-bit sizes and has no room for compression, image size or colours
  // used, so those fields of the spec are dropped.
  if (s.headerSize == 12) {
    info.U32(12).U16(static_cast<uint32_t>(s.width)).U16(static_cast<uint32_t>(s.height));
    info.U16(s.planes).U16(s.bitCount);
  } else {
    // Each row is rounded up to whole 32-bit words: three 24-bit pixels are 72 bits, (72 + 31) /
    // 32 = 3 words, so 12 bytes. The 64-bit arithmetic keeps the 2^20 x 2^20 case from overflowing
    // before the cast.
    const int64_t exact = 4 * ((int64_t{s.bitCount} * s.width + 31) / 32) * s.height;
    info.U32(s.headerSize).I32(s.width).I32(s.height).U16(s.planes).U16(s.bitCount);
    info.U32(s.compression).U32(s.imageSize.value_or(static_cast<uint32_t>(exact)));
    info.I32(2835).I32(2835).U32(s.colorsUsed).U32(0);
    // The fields that later headers add stay zero; their length still matters, as it moves the
    // masks and the palette back.
    info.Fill(s.headerSize > 40 ? s.headerSize - 40 : 0, 0);
  }
  for (uint32_t m : s.masks) info.U32(m);
  for (uint32_t c : s.palette) {
    if (s.headerSize == 12) {
      info.Bgr(c);
    } else {
      info.Bgrx(c, s.paletteFourth);
    }
  }
  Bytes file;
  if (s.fileHeader) {
    // Counted from the start of the file header, hence the 14 on top of the info block.
    const uint32_t offset = s.pixelOffset.value_or(static_cast<uint32_t>(14 + info.size()));
    const uint32_t total = static_cast<uint32_t>(14 + info.size() + s.pixels.size());
    file.Raw({'B', 'M'}).U32(total).U16(0).U16(0).U32(offset);
  }
  // With no file header the info block opens the file and the pixels follow its palette directly.
  file.Raw(info).Raw(s.pixels);
  return file.vec();
}

// Palette entry i = (i, i, i), so that a decoded colour names the index it came from.
std::vector<uint32_t> Ramp(uint32_t n) {
  std::vector<uint32_t> p;
  // The factor copies i into all three channels: 5 becomes 0x050505. This holds up to n = 256, the
  // largest ramp the tests ask for.
  for (uint32_t i = 0; i < n; ++i) p.push_back(i * 0x010101u);
  return p;
}

// The twelve channel bytes all differ, so swapped channels show up as clearly as swapped pixels.
constexpr uint32_t A = 0x102030, B = 0x405060, C = 0x708090, D = 0xA0B0C0;

// One row of the decode table: the file to build, and the size, depth and colours that must come
// out.
struct DecodeCase {
  const char* name;
  BmpSpec params;
  uint32_t width;
  uint32_t height;
  // The depth the decoded picture is held at, which can differ from the file's: 2-bit files are
  // held at 4, and 16-bit and 32-bit ones at 24.
  uint32_t storedBpp;
  // Runs from the top row down, so for a two-row picture it is in the opposite order to the rows
  // in params.pixels.
  std::vector<uint32_t> topFirst;  // 0xRRGGBB
};

// The caller works out the padding: five words are 10 bytes and take 2 more to reach a multiple of
// four, while four words take none.
std::vector<uint8_t> Le16Row(std::initializer_list<uint16_t> words, size_t padBytes) {
  Bytes b;
  for (uint16_t w : words) b.U16(w);
  b.Fill(padBytes, 0);
  return b.vec();
}

// Rows of 32-bit pixels need no padding, so one call can also hold several rows. The fourth byte
// is set per pixel to show that its value makes no difference.
std::vector<uint8_t> Bgrx32Row(std::initializer_list<std::pair<uint32_t, uint8_t>> px) {
  Bytes b;
  for (auto [rgb, fourth] : px) b.Bgrx(rgb, fourth);
  return b.vec();
}

// Returned by reference, so the table is a function-local static: it is built at the first call
// and lives until the program ends.
const std::vector<DecodeCase>& DecodeCases() {
  // In OneBit3x2 the first byte 0xA0 is 101 in its top three bits, which makes the bottom row B,
  // A, B, and 0x40 is 010, the top row A, B, A. In SixteenBitFields565 the word 0x0821 holds 1 in
  // each field; five-bit fields are scaled by 8 and the six-bit one by 4, giving 0x080408. In
  // SixteenBitFields444BlueHigh 0x1234 has red 3, green 2 and blue 1, each moved to the top half
  // of its byte: 0x302010.
  static const std::vector<DecodeCase> cases = {
      {"OneBit3x2",
       {.width = 3,
        .height = 2,
        .bitCount = 1,
        .palette = {A, B},
        .pixels = {0xA0, 0, 0, 0, 0x40, 0, 0, 0}},
       3,
       2,
       1,
       {A, B, A, B, A, B}},
      {"TwoBitHeldAtFour",
       {.width = 5, .bitCount = 2, .palette = {A, B, C, D}, .pixels = {0x1B, 0x80, 0, 0}},
       5,
       1,
       4,
       {A, B, C, D, C}},
      {"FourBit",
       {.width = 3,
        .bitCount = 4,
        .colorsUsed = 3,
        .palette = {A, B, C},
        .pixels = {0x21, 0x00, 0, 0}},
       3,
       1,
       4,
       {C, B, A}},
      {"EightBit2x2",
       {.width = 2,
        .height = 2,
        .bitCount = 8,
        .colorsUsed = 3,
        .palette = {A, B, C},
        .pixels = {2, 1, 0, 0, 0, 2, 0, 0}},
       2,
       2,
       8,
       {A, C, C, B}},
      {"TwentyFourBitPaddedRows",
       {.width = 3,
        .height = 2,
        .pixels = Cat({Bytes().Bgr(A).Bgr(B).Bgr(C).Fill(3, 0xEE).vec(),
                       Bytes().Bgr(D).Bgr(0xFFFFFF).Bgr(0).Fill(3, 0xEE).vec()})},
       3,
       2,
       24,
       {D, 0xFFFFFF, 0, A, B, C}},
      // 5-bit channels become v x 8: 31 gives 248, never 255.
      {"SixteenBitDefault555",
       {.width = 5, .bitCount = 16, .pixels = Le16Row({0x7FFF, 0x7C00, 0x03E0, 0x001F, 0x0421}, 2)},
       5,
       1,
       24,
       {0xF8F8F8, 0xF80000, 0x00F800, 0x0000F8, 0x080808}},
      {"SixteenBitFields565",
       {.width = 4,
        .bitCount = 16,
        .compression = kBitFields,
        .masks = {0xF800, 0x07E0, 0x001F},
        .pixels = Le16Row({0xFFFF, 0xF800, 0x07E0, 0x0821}, 0)},
       4,
       1,
       24,
       {0xF8FCF8, 0xF80000, 0x00FC00, 0x080408}},
      // Only the low 16 bits of each mask count.
      {"SixteenBitMaskHighHalfIgnored",
       {.width = 2,
        .bitCount = 16,
        .compression = kBitFields,
        .masks = {0xFFFF7C00, 0xFFFF03E0, 0xFFFF001F},
        .pixels = Le16Row({0x7FFF, 0x0421}, 0)},
       2,
       1,
       24,
       {0xF8F8F8, 0x080808}},
      // Fields out of the usual order and narrower than 5 bits still land on bit 7.
      {"SixteenBitFields444BlueHigh",
       {.width = 2,
        .bitCount = 16,
        .compression = kBitFields,
        .masks = {0x00F0, 0x0F00, 0xF000},
        .pixels = Le16Row({0x1234, 0xF00F}, 0)},
       2,
       1,
       24,
       {0x302010, 0x0000F0}},
      {"ThirtyTwoBitFourthByteIgnored",
       {.width = 3, .bitCount = 32, .pixels = Bgrx32Row({{A, 0xFF}, {B, 0x00}, {C, 0x7F}})},
       3,
       1,
       24,
       {A, B, C}},
      {"ThirtyTwoBitMasksIgnored",
       {.width = 2,
        .bitCount = 32,
        .compression = kBitFields,
        .masks = {0x000000FF, 0x0000FF00, 0x00FF0000},
        .pixels = Bgrx32Row({{A, 1}, {D, 2}})},
       2,
       1,
       24,
       {A, D}},
      {"CoreHeader",
       {.width = 3,
        .height = 2,
        .bitCount = 1,
        .headerSize = 12,
        .palette = {A, B},
        .pixels = {0x20, 0, 0, 0, 0xC0, 0, 0, 0}},
       3,
       2,
       1,
       {B, B, A, A, A, B}},
      {"CoreHeaderShorterThanFortyBytes",
       {.width = 1,
        .bitCount = 1,
        .headerSize = 12,
        .palette = {A, B},
        .pixels = {0x80, 0, 0, 0},
        .fileHeader = false},
       1,
       1,
       1,
       {B}},
      {"Os2TwoHeader",
       {.width = 2,
        .bitCount = 8,
        .colorsUsed = 2,
        .headerSize = 64,
        .palette = {A, B},
        .pixels = {1, 0, 0, 0}},
       2,
       1,
       8,
       {B, A}},
      {"V5HeaderExactImageSize",
       {.width = 2, .headerSize = 124, .pixels = Bytes().Bgr(C).Bgr(D).Fill(2, 0).vec()},
       2,
       1,
       24,
       {C, D}},
      // A 56-byte header has its palette after all 56 bytes, not after the first 40.
      {"V3HeaderPaletteAfterWholeHeader",
       {.width = 2,
        .bitCount = 4,
        .headerSize = 56,
        .palette = {A, B, C, D, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        .pixels = {0x23, 0, 0, 0}},
       2,
       1,
       4,
       {C, D}},
      {"NoFileHeader24Bit",
       {.width = 1,
        .height = 2,
        .pixels = Bytes().Bgr(A).U8(0).Bgr(B).U8(0).vec(),
        .fileHeader = false},
       1,
       2,
       24,
       {B, A}},
      {"NoFileHeader8Bit",
       {.width = 2,
        .bitCount = 8,
        .colorsUsed = 2,
        .palette = {C, D},
        .pixels = {1, 0, 0, 0},
        .fileHeader = false},
       2,
       1,
       8,
       {D, C}},
      // Indices 16 to 255 have no colour in the file: black, though the file has bytes there.
      {"ColoursUsed16LeavesTheRestBlack",
       {.width = 3,
        .bitCount = 8,
        .colorsUsed = 16,
        .palette = std::vector<uint32_t>(256, 0xFFFFFF),
        .pixels = {15, 16, 255, 0}},
       3,
       1,
       8,
       {0xFFFFFF, 0, 0}},
      {"ColoursUsedAboveThePaletteReadsWhatItHolds",
       {.width = 2,
        .bitCount = 1,
        .colorsUsed = 0xFFFFFFFF,
        .palette = {A, B},
        .pixels = {0x40, 0, 0, 0}},
       2,
       1,
       1,
       {A, B}},
      {"PixelOffsetSkipsGap",
       {.width = 1,
        .bitCount = 8,
        .colorsUsed = 2,
        .palette = {A, B},
        .pixels = {0xFF, 0xFF, 0xFF, 1, 0, 0, 0},
        .pixelOffset = 14 + 40 + 8 + 3},
       1,
       1,
       8,
       {B}},
  };
  return cases;
}

// Runs each row as a test of its own, so one wrong row does not hide the others.
class BmpDecodeTable : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(BmpDecodeTable, GivesExactPixels) {
  const DecodeCase& c = GetParam();
  // The format code is passed twice: once to choose the decoder, once as the type the picture must
  // report.
  harness::ExpectPicture(Decode(CXIMAGE_FORMAT_BMP, MakeBmp(c.params)), CXIMAGE_FORMAT_BMP, c.width,
                         c.height, c.storedBpp, c.topFirst);
}

// The row's name becomes the end of the test's name, so gtest needs it to be unique and free of
// spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Bmp, BmpDecodeTable, ::testing::ValuesIn(DecodeCases()),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(BmpDecoder, PaletteFourthByteBecomesZero) {
  // Both entries carry 0xFF as their fourth byte in the file, so a zero in the result cannot have
  // been copied from there.
  auto d = Decode(CXIMAGE_FORMAT_BMP, MakeBmp({.width = 1,
                                               .bitCount = 1,
                                               .palette = {A, B},
                                               .paletteFourth = 0xFF,
                                               .pixels = {0, 0, 0, 0}}));
  // An assertion that stops the test, since the lines below use the image.
  ASSERT_TRUE(d.ok);
  // RGBQUAD lists blue first, so A = 0x102030 reads as 0x30, 0x20, 0x10.
  EXPECT_EQ(d.image->GetPaletteColor(0), (RGBQUAD{0x30, 0x20, 0x10, 0}));
  EXPECT_EQ(d.image->GetPaletteColor(1), (RGBQUAD{0x60, 0x50, 0x40, 0}));
}

TEST(BmpDecoder, TopDownEqualsBottomUp) {
  // The same twelve bytes serve both depths: three bytes and one of padding are a row of three
  // 8-bit pixels or of one 24-bit pixel.
  const std::vector<uint8_t> bottomFirst = {0, 1, 2, 0, 3, 4, 5, 0, 6, 7, 8, 0};
  const std::vector<uint8_t> topFirst = {6, 7, 8, 0, 3, 4, 5, 0, 0, 1, 2, 0};
  for (uint16_t bits : {8, 24}) {
    SCOPED_TRACE(bits);
    BmpSpec up{.width = bits == 8 ? 3 : 1, .height = 3, .bitCount = bits, .pixels = bottomFirst};
    if (bits == 8) up.palette = Ramp(256);
    BmpSpec down = up;
    // Only the sign of the height and the order of the rows change, so both files describe the
    // same picture.
    down.height = -3;
    down.pixels = topFirst;
    auto a = Decode(CXIMAGE_FORMAT_BMP, MakeBmp(up));
    auto b = Decode(CXIMAGE_FORMAT_BMP, MakeBmp(down));
    ASSERT_TRUE(a.ok && b.ok);
    // The minus sign is about row order alone and must not reach the decoded height.
    EXPECT_EQ(b.image->GetHeight(), 3u);
    EXPECT_EQ(Pixels(*a.image), Pixels(*b.image));
  }
  // The loop only compares two decodes, which would also agree if both were upside down; this one
  // is held against fixed greys.
  auto d = Decode(
      CXIMAGE_FORMAT_BMP,
      MakeBmp({.width = 3, .height = -3, .bitCount = 8, .palette = Ramp(256), .pixels = topFirst}));
  EXPECT_EQ(Pixels(*d.image), harness::Greys({6, 7, 8, 3, 4, 5, 0, 1, 2}));
}

// Expects n below the size, as resize would otherwise add zero bytes. The px24 file has 14 + 40 +
// 4 = 58 bytes: cut at 13 it lacks the last byte of the file header, cut at 40 it keeps 26 bytes
// of the info header.
std::vector<uint8_t> Truncated(std::vector<uint8_t> bytes, size_t n) {
  bytes.resize(n);
  return bytes;
}

// Overwrites the size field of the info header, which sits at bytes 14 to 17, low byte first, so s
// must keep its file header. The rest of the layout stays as MakeBmp made it; passing 0xFFFFFFFF
// through the spec instead would make MakeBmp fill in about 4 GiB of zeros.
std::vector<uint8_t> WithHeaderSize(BmpSpec s, uint32_t size) {
  std::vector<uint8_t> b = MakeBmp(s);
  b[14] = static_cast<uint8_t>(size);
  b[15] = static_cast<uint8_t>(size >> 8);
  b[16] = static_cast<uint8_t>(size >> 16);
  b[17] = static_cast<uint8_t>(size >> 24);
  return b;
}

// Pairs each file with the text its refusal must give. The 108-byte and 124-byte rows use settings
// that other tests accept behind a 40-byte header: bit fields, an image size of zero, top-down
// rows and a count of colours used. The text for a compression that does not fit depends on the
// depth: "unknown compression" at 24 and 32 bits, "compression type not supported" at 1 and 8.
std::vector<harness::Refusal> Refusals() {
  // The smallest sound 24-bit file, one pixel and its padding byte, so that a row built from it
  // fails only through the change made to it.
  const BmpSpec px24{.width = 1, .pixels = {1, 2, 3, 0}};
  return harness::Refusals(
      CXIMAGE_FORMAT_BMP,
      {
          {"ThirteenBytes", Truncated(MakeBmp(px24), 13), "Not a BMP"},
          {"InfoHeaderCut", Truncated(MakeBmp(px24), 40), "Error reading BMP info"},
          {"HeaderSize20", WithHeaderSize(px24, 20), "Error reading BMP info"},
          {"HeaderSize0", WithHeaderSize(px24, 0), "Error reading BMP info"},
          // Passes every rule of a later header, but its bytes are not in the file.
          {"HeaderSizeFFFFFFFF", WithHeaderSize(px24, 0xFFFFFFFF), "Error reading BMP info"},
          {"V5BitFields",
           MakeBmp({.width = 1,
                    .bitCount = 16,
                    .compression = kBitFields,
                    .headerSize = 124,
                    .pixels = {0, 0, 0, 0}}),
           "Error reading BMP info"},
          {"V5ImageSizeZero",
           MakeBmp({.width = 1, .headerSize = 124, .imageSize = 0, .pixels = {0, 0, 0, 0}}),
           "Error reading BMP info"},
          {"V5TopDown",
           MakeBmp({.width = 1, .height = -1, .headerSize = 124, .pixels = {0, 0, 0, 0}}),
           "Error reading BMP info"},
          {"V4ColoursUsed",
           MakeBmp({.width = 1,
                    .bitCount = 8,
                    .colorsUsed = 2,
                    .headerSize = 108,
                    .palette = {A, B},
                    .pixels = {0, 0, 0, 0}}),
           "Error reading BMP info"},
          {"V4TwoPlanes",
           MakeBmp({.width = 1, .headerSize = 108, .planes = 2, .pixels = {0, 0, 0, 0}}),
           "Error reading BMP info"},
          {"BitCount0", MakeBmp({.width = 1, .bitCount = 0, .pixels = {0, 0, 0, 0}}),
           "Error reading BMP info"},
          {"BitCount3",
           MakeBmp({.width = 1, .bitCount = 3, .palette = Ramp(8), .pixels = {0, 0, 0, 0}}),
           "Error reading BMP info"},
          {"BitCount64", MakeBmp({.width = 1, .bitCount = 64, .pixels = std::vector<uint8_t>(8)}),
           "Error reading BMP info"},
          {"WidthZero", MakeBmp({.width = 0, .pixels = {}}), "Can't allocate memory"},
          {"WidthNegative", MakeBmp({.width = -5, .pixels = {0, 0, 0, 0}}),
           "Can't allocate memory"},
          {"HeightZero", MakeBmp({.width = 1, .height = 0}), "Can't allocate memory"},
          {"HeightInt32Min",
           MakeBmp({.width = 1, .height = INT32_MIN, .imageSize = 4, .pixels = {0, 0, 0, 0}}),
           "Can't allocate memory"},
          {"AboveMemoryCeiling", MakeBmp({.width = 1 << 20, .height = 1 << 20, .imageSize = 0}),
           "Can't allocate memory"},
          {"TwentyFourBitRle8", MakeBmp({.width = 1, .compression = kRle8, .pixels = {0, 1}}),
           "unknown compression"},
          {"ThirtyTwoBitRle4",
           MakeBmp({.width = 1, .bitCount = 32, .compression = kRle4, .pixels = {0, 1}}),
           "unknown compression"},
          {"EightBitBitFields",
           MakeBmp({.width = 1, .bitCount = 8, .compression = kBitFields, .pixels = {0, 0, 0, 0}}),
           "compression type not supported"},
          {"OneBitCompression4",
           MakeBmp({.width = 1, .bitCount = 1, .compression = 4, .pixels = {0, 0, 0, 0}}),
           "compression type not supported"},
      });
}

// The suite itself belongs to the harness; only the rows come from here.
INSTANTIATE_TEST_SUITE_P(Bmp, DecoderRefusal, ::testing::ValuesIn(Refusals()), harness::RowName());

// One row of the run-length table: raw code bytes and the palette index each pixel must end up
// with.
struct RleCase {
  const char* name;
  int32_t width;
  int32_t height;
  // The depth of the bitmap is separate from the code in compression, so RLE8 data can sit in
  // 1-bit and 4-bit bitmaps and RLE4 data in an 8-bit one.
  uint16_t bitCount;
  uint32_t compression;
  std::vector<uint8_t> data;
  // Indices, not colours; the test turns them into the greys of the ramp palette.
  std::vector<uint32_t> topFirstIndices;
};

// The codes are byte pairs. A first byte above 0 repeats the second that many times; after a 0,
// the second byte means end of line (0), end of bitmap (1), a move by the next two bytes, right
// and up (2), or that many literal pixels (3 and more), padded to an even number of bytes.
const std::vector<RleCase>& RleCases() {
  // Rle8AllCodes, traced: 3, 5 puts 5 5 5 on the bottom row and 0, 0 goes up one; 0, 3 takes 7 8 9
  // and skips a pad byte; after the next 0, 0 the move 2, 0 skips two columns, and 1, 4 sets
  // column 2 of the top row. In Rle4RunPastRowClipped 5, 0x12 on a width of 3 leaves 1 2 1, and
  // the next row is still decoded.
  static const std::vector<RleCase> cases = {
      // run, end of line, odd absolute run with its pad byte, move, end of bitmap; the
      // bytes after end of bitmap are never read.
      {"Rle8AllCodes",
       4,
       3,
       8,
       kRle8,
       {3, 5, 0, 0, 0, 3, 7, 8, 9, 0, 0, 0, 0, 2, 2, 0, 1, 4, 0, 1, 2, 6},
       {0, 0, 4, 0, 7, 8, 9, 0, 5, 5, 5, 0}},
      // Ends with the file: what was decoded stays, the rest is index 0.
      {"Rle8WithoutEndOfBitmap", 2, 2, 8, kRle8, {2, 1, 0, 0, 1, 2}, {2, 0, 1, 1}},
      {"Rle8MovePastTopRow", 3, 3, 8, kRle8, {0, 2, 1, 3, 1, 9, 0, 1}, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"Rle8MoveRightAndUp", 3, 3, 8, kRle8, {0, 2, 1, 1, 1, 9, 0, 1}, {0, 0, 0, 0, 9, 0, 0, 0, 0}},
      // A repeated run that would pass the row's four stored bytes ends decoding.
      {"Rle8RunPastStrideEndsDecoding",
       3,
       2,
       8,
       kRle8,
       {5, 7, 0, 0, 2, 9, 0, 1},
       {0, 0, 0, 7, 7, 7}},
      // A run that stays within the stored bytes is not cut short.
      {"Rle8RunIntoPaddingKeepsGoing",
       3,
       2,
       8,
       kRle8,
       {4, 7, 0, 0, 2, 9, 0, 1},
       {9, 9, 0, 7, 7, 7}},
      // An absolute run past the end of the row is clipped and decoding goes on.
      {"Rle8AbsoluteRunPastRowClipped",
       2,
       2,
       8,
       kRle8,
       {0, 5, 1, 2, 3, 4, 5, 0, 0, 0, 1, 6, 0, 1},
       {6, 0, 1, 2}},
      {"Rle8EndOfLineAfterLastRow", 2, 1, 8, kRle8, {2, 3, 0, 0, 2, 4, 0, 0, 2, 5}, {3, 3}},
      {"Rle8MissingPadByteAtEnd", 4, 1, 8, kRle8, {0, 3, 4, 5, 6}, {4, 5, 6, 0}},
      {"Rle8AbsoluteRunCutByEndOfFile", 4, 1, 8, kRle8, {0, 4, 4, 5}, {4, 5, 0, 0}},
      // Indices that do not fit the depth keep their low bits.
      {"Rle8InOneBitBitmap", 4, 1, 1, kRle8, {2, 1, 2, 2, 0, 1}, {1, 1, 0, 0}},
      {"Rle8InFourBitBitmap", 3, 1, 4, kRle8, {1, 3, 1, 0x12, 1, 0x1F, 0, 1}, {3, 2, 15}},
      // The halves alternate from the high one wherever the run starts.
      {"Rle4RunOfThreeFromColumn1", 4, 1, 4, kRle4, {0, 2, 1, 0, 3, 0x12, 0, 1}, {0, 1, 2, 1}},
      // Five pixels in three bytes, padded to four; the next row proves the pad was taken.
      {"Rle4AbsoluteRunPadded",
       5,
       2,
       4,
       kRle4,
       {0, 5, 0x12, 0x34, 0x50, 0, 0, 0, 2, 0x67, 0, 1},
       {6, 7, 0, 0, 0, 1, 2, 3, 4, 5}},
      {"Rle4RunPastRowClipped", 3, 2, 4, kRle4, {5, 0x12, 0, 0, 2, 0x34, 0, 1}, {3, 4, 0, 1, 2, 1}},
      {"Rle4AbsoluteRunPastRowClipped",
       2,
       2,
       4,
       kRle4,
       {0, 4, 0x12, 0x34, 0, 0, 1, 0x55, 0, 1},
       {5, 0, 1, 2}},
      {"Rle4InEightBitBitmap", 3, 1, 8, kRle4, {3, 0xAB, 0, 1}, {10, 11, 10}},
      // Top-down RLE is decoded bottom first and then has its rows reversed.
      {"Rle8TopDown", 2, -2, 8, kRle8, {2, 1, 0, 0, 2, 2, 0, 1}, {1, 1, 2, 2}},
  };
  return cases;
}

class BmpRleTable : public ::testing::TestWithParam<RleCase> {};

TEST_P(BmpRleTable, PlacesExactIndices) {
  const RleCase& c = GetParam();
  // A full palette for the depth (2, 16 or 256 entries) gives every index that can be stored a
  // grey of its own.
  const uint32_t colours = 1u << c.bitCount;
  // The default image size is that of uncompressed rows, which would be wrong for run data, so it
  // is stated as 0.
  auto d = Decode(CXIMAGE_FORMAT_BMP, MakeBmp({.width = c.width,
                                               .height = c.height,
                                               .bitCount = c.bitCount,
                                               .compression = c.compression,
                                               .imageSize = 0,
                                               .palette = Ramp(colours),
                                               .pixels = c.data}));
  ASSERT_TRUE(d.ok) << d.error;
  std::vector<uint32_t> want;
  // The same factor as in Ramp, so that equal colours prove equal indices.
  for (uint32_t i : c.topFirstIndices) want.push_back(i * 0x010101u);
  EXPECT_EQ(Pixels(*d.image), want);
}

INSTANTIATE_TEST_SUITE_P(Bmp, BmpRleTable, ::testing::ValuesIn(RleCases()),
                         [](const auto& p) { return std::string(p.param.name); });

// Files that end early decode what is there; every pixel they never supply is index 0 or
// black, never leftover memory.
TEST(BmpDecoder, ShortFilesKeepWhatTheyHold) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> topFirst;
  };
  // Each row is 6 bytes of colour and 2 of padding. Taking off the last 6 bytes removes the
  // padding, all of D and the red byte of C, so 0x708090 comes out as 0x008090.
  const std::vector<uint8_t> full24 =
      MakeBmp({.width = 2,
               .height = 2,
               .pixels = Bytes().Bgr(A).Bgr(B).Fill(2, 0).Bgr(C).Bgr(D).Fill(2, 0).vec()});
  // Here the last 6 bytes are the four of D and then the fourth byte and the red of C, which
  // leaves the same blue and green.
  const std::vector<uint8_t> full32 =
      MakeBmp({.width = 2,
               .height = 2,
               .bitCount = 32,
               .pixels = Bgrx32Row({{A, 9}, {B, 9}, {C, 9}, {D, 9}})});
  // Cutting 3 bytes removes the last word and the high byte of 0x03E0. The 0xE0 that remains holds
  // 7 in the green field, and 7 x 8 = 56 gives 0x003800.
  const std::vector<uint8_t> full16 =
      MakeBmp({.width = 2,
               .height = 2,
               .bitCount = 16,
               .pixels = Le16Row({0x7FFF, 0x7C00, 0x03E0, 0x001F}, 0)});
  const std::vector<Case> cases = {
      // Row 0 complete; of row 1 only the blue and green of its first pixel.
      {"TwentyFourBit", {full24.begin(), full24.end() - 6}, {0x008090, 0, A, B}},
      {"ThirtyTwoBit", {full32.begin(), full32.end() - 6}, {0x008090, 0, A, B}},
      {"SixteenBit", {full16.begin(), full16.end() - 3}, {0x003800, 0, 0xF8F8F8, 0xF80000}},
      {"NoPixelsAtAll", {full24.begin(), full24.begin() + 54}, {0, 0, 0, 0}},
      // The pixel offset lies beyond the end of the file: nothing to read.
      {"PixelOffsetPastEnd",
       MakeBmp({.width = 2, .height = 2, .pixels = {1, 2, 3}, .pixelOffset = 0x7FFFFFF0}),
       {0, 0, 0, 0}},
      // The palette stops after one entry, and the pixels are gone: all index 0.
      {"PaletteCut",
       [] {
         // The header still announces pixels at 14 + 40 + 8 = 62, but after the cut the file ends
         // at 58, behind the first entry. Index 0 is then A, not black, which is why both pixels
         // are expected as A.
         auto b = MakeBmp({.width = 2, .bitCount = 1, .palette = {A, B}, .pixels = {}});
         b.resize(b.size() - 4);
         return b;
       }(),
       {A, A}},
      {"MasksCut",
       [] {
         auto b = MakeBmp({.width = 1,
                           .bitCount = 16,
                           .compression = kBitFields,
                           .masks = {0x7C00, 0x03E0, 0x001F},
                           .pixels = {}});
         // Of the 12 bytes of masks 6 remain: the red one whole and half of the green one. The
         // decode must still succeed, with a black pixel.
         b.resize(b.size() - 6);
         return b;
       }(),
       {0}},
  };
  for (const Case& c : cases) {
    // Names the row in the failure message, as all of them share this one test.
    SCOPED_TRACE(c.name);
    auto d = Decode(CXIMAGE_FORMAT_BMP, c.bytes);
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(Pixels(*d.image), c.topFirst);
  }
}

TEST(BmpDecoder, ReadsFromWhereThePictureBegins) {
  // The pixels begin 62 bytes into the bitmap.
  const std::vector<uint8_t> bmp = MakeBmp(
      {.width = 1, .bitCount = 8, .colorsUsed = 2, .palette = {A, B}, .pixels = {1, 0, 0, 0}});
  // The seven bytes in front put the pixel at 7 + 62 = 69 in the stream. An offset counted from
  // the start of the stream would land inside the palette instead.
  std::vector<uint8_t> bytes(7, 0xEE);
  bytes.insert(bytes.end(), bmp.begin(), bmp.end());
  CxMemFile file(bytes);
  ASSERT_TRUE(file.Seek(7, SEEK_SET));
  CxImage image(CXIMAGE_FORMAT_BMP);
  // Called directly rather than through the harness, because the file must already stand at byte 7
  // when decoding starts.
  ASSERT_TRUE(DecodeBmp(file, image)) << image.GetLastError();
  EXPECT_EQ(Pixels(image), std::vector<uint32_t>{B});
}

TEST(BmpDecoder, LoaderRecognisesBitmapsFirst) {
  const std::vector<uint8_t> withHeader =
      MakeBmp({.width = 2, .pixels = Bytes().Bgr(A).Bgr(B).Fill(2, 0).vec()});
  // This file opens with the header size 40 and has no "BM", so it has to be recognised by its
  // info header.
  const std::vector<uint8_t> headerless =
      MakeBmp({.width = 2, .pixels = Bytes().Bgr(C).Bgr(D).Fill(2, 0).vec(), .fileHeader = false});
  for (const auto& [bytes, want] : {std::pair{withHeader, std::vector<uint32_t>{A, B}},
                                    std::pair{headerless, std::vector<uint32_t>{C, D}}}) {
    testing_support::TempFile file("bmp_loader", bytes);
    // No hint, the right one and a wrong one: the content has to decide, even when the caller
    // names PNG.
    for (uint32_t code : {CXIMAGE_FORMAT_UNKNOWN, CXIMAGE_FORMAT_BMP, CXIMAGE_FORMAT_PNG}) {
      CxImage image;
      ASSERT_TRUE(image.Load(file.path(), code)) << code;
      // The type must be that of the decoder that took the file, not the code that was passed in.
      EXPECT_EQ(image.GetType(), CXIMAGE_FORMAT_BMP);
      EXPECT_EQ(Pixels(image), want);
    }
  }
}

// Tiny files claiming pictures past the 8192 x 8192 ceiling (kept with the end-to-end
// pictures): refused at the header, before anything of that size is allocated.
TEST(BmpFixtures, BombsAreRefusedAtTheHeader) {
  // By their names both claim 268435456 pixels, four times the ceiling. The second is only one
  // pixel wide, so a limit on the width alone would let it through.
  for (const char* file : {"bomb_bmp_16384x16384.bmp", "bomb_bmp_1x268435456.bmp"}) {
    SCOPED_TRACE(file);
    const std::vector<uint8_t> bytes =
        testing_support::ReadFile(std::string(LOGOCONV_FIXTURE_DIR) + "/e2e/" + file);
    // Makes sure that it is the bitmap's header that gets refused, not an empty buffer.
    ASSERT_FALSE(bytes.empty());
    harness::ExpectRefused(Decode(CXIMAGE_FORMAT_BMP, bytes), "Can't allocate memory");
  }
}

}  // namespace
}  // namespace logoconv
