// Icon and cursor decoding: the first directory entry, every depth, the AND mask with its
// inversion and unused-index rules, and the refusals.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "decoder_harness.h"
#include "picture/decoders/registry.h"
#include "picture/kit_messages.h"
#include "picture/ximage.h"

namespace logoconv {
namespace {

using harness::Bytes;
using harness::Cat;
using harness::Decode;
using harness::DecoderRefusal;
using harness::Pixels;

// One picture of an icon file as a test describes it.
struct IconImage {
  // The sizes are single bytes because a directory entry has one byte for each. MakeIco puts the
  // same values in the entry and in the picture's own header.
  uint8_t width = 1;
  uint8_t height = 1;
  uint16_t bitCount = 24;                      // in the picture's own header
  std::optional<uint16_t> entryBitCount{};     // in the directory; default: the same
  std::vector<uint32_t> palette{};             // 0xRRGGBB
  // Written as given, so a test adds the padding to 4-byte rows itself: three 1-bit pixels take
  // {0xA0, 0, 0, 0}.
  std::vector<uint8_t> colour{};               // the colour rows, bottom first
  std::optional<std::vector<uint8_t>> mask{};  // default: all zero
};

// One bit a pixel, rounded up to whole 32-bit words: a width of 3 gives 34 / 32 = 1 word or 4
// bytes, 33 gives 64 / 32 = 2 words or 8 bytes.
size_t MaskRowBytes(uint32_t width) {
  return 4 * ((width + 31) / 32);
}

std::vector<uint8_t> ImageBytes(const IconImage& im) {
  Bytes b;
  // The height field counts colour rows and mask rows together, hence twice the picture's height.
  // The bit count lands at byte 14 of this header, where the BitCount refusals patch it.
  b.U32(40).I32(im.width).I32(2 * im.height).U16(1).U16(im.bitCount).U32(0).U32(0);
  b.U32(0).U32(0).U32(0).U32(0);
  for (uint32_t c : im.palette) b.Bgrx(c, 0);
  b.Raw(im.colour);
  b.Raw(im.mask.value_or(std::vector<uint8_t>(MaskRowBytes(im.width) * im.height, 0)));
  return b.vec();
}

std::vector<uint8_t> MakeIco(const std::vector<IconImage>& images, uint16_t type = 1) {
  Bytes file;
  file.U16(0).U16(type).U16(static_cast<uint32_t>(images.size()));
  // With one picture the first body starts at 6 + 16 = 22, the number the refusal rows count from;
  // with two it starts at 38.
  uint32_t offset = static_cast<uint32_t>(6 + 16 * images.size());
  std::vector<std::vector<uint8_t>> bodies;
  for (const IconImage& im : images) {
    bodies.push_back(ImageBytes(im));
    // Width, height, colour count, reserved byte and planes fill the first 6 bytes of the entry;
    // bit count, body size and offset fill the other 10. The offset therefore sits at byte 12 of
    // the entry, byte 18 of the file for the first one.
    file.U8(im.width).U8(im.height).U8(0).U8(0).U16(1);
    file.U16(im.entryBitCount.value_or(im.bitCount));
    file.U32(static_cast<uint32_t>(bodies.back().size())).U32(offset);
    offset += static_cast<uint32_t>(bodies.back().size());
  }
  for (const auto& body : bodies) file.Raw(body);
  return file.vec();
}

std::vector<uint32_t> Palette16() {
  std::vector<uint32_t> p;
  // Entry 0 is 0x000001, entry 1 is 0x100308 and entry 15 is 0xF02D6A. The entries all differ, so
  // a wrong index shows as a wrong colour, and they are not the ramp i = (i, i, i) that the
  // inversion treats apart.
  for (uint32_t i = 0; i < 16; ++i) p.push_back(0x100000u * i + 0x000300u * i + 0x07u * i + 1);
  return p;
}

constexpr uint32_t A = 0x102030, B = 0x405060, C = 0x708090, D = 0xA0B0C0, W = 0xFFFFFF;

struct DecodeCase {
  const char* name;
  IconImage image;
  // The depth the decoded picture reports, which is not the file's for 32-bit icons: those come
  // out at 24 bits, their fourth byte going to alpha.
  uint32_t storedBpp;
  std::vector<uint32_t> topFirst;
};

// The colour bytes go bottom row first and the expected pixels top row first, so the rows swap
// places. In OneBit, 0xA0 is bits 1, 0, 1, the bottom row B A B, and 0x40 is the top row A B A. In
// FourBit the high half of a byte is the left pixel: 0x2F, 0x10 give indices 2, 15, 1.
const std::vector<DecodeCase>& DecodeCases() {
  static const std::vector<DecodeCase> cases = {
      // Both indices in use: the clear mask changes nothing.
      {"OneBit",
       {.width = 3,
        .height = 2,
        .bitCount = 1,
        .palette = {A, B},
        .colour = {0xA0, 0, 0, 0, 0x40, 0, 0, 0}},
       1,
       {A, B, A, B, A, B}},
      {"FourBit",
       {.width = 3, .bitCount = 4, .palette = Palette16(), .colour = {0x2F, 0x10, 0, 0}},
       4,
       {Palette16()[2], Palette16()[15], Palette16()[1]}},
      {"EightBit",
       {.width = 2,
        .height = 2,
        .bitCount = 8,
        .palette =
            [] {
              std::vector<uint32_t> p(256, 0);
              p[7] = A;
              p[200] = B;
              p[255] = C;
              return p;
            }(),
        .colour = {7, 200, 0, 0, 255, 7, 0, 0}},
       8,
       {C, A, A, B}},
      {"TwentyFourBit",
       {.width = 3,
        .height = 2,
        .colour = Cat({Bytes().Bgr(A).Bgr(B).Bgr(C).Fill(3, 0).vec(),
                       Bytes().Bgr(D).Bgr(W).Bgr(0).Fill(3, 0).vec()})},
       24,
       {D, W, 0, A, B, C}},
      // Rows of 15 x 4 bytes land in rows of 48 bytes: every row stays in place.
      {"ThirtyTwoBitFifteenWide",
       {.width = 15,
        .height = 2,
        .bitCount = 32,
        .colour =
            [] {
              Bytes b;
              // The first loop writes the bottom row, whose red counts up, and the second the top
              // row, whose green does, so a swapped or shifted row changes the result.
              for (uint32_t x = 0; x < 15; ++x) b.Bgrx(0x010000 * x + 1, 0x80);
              for (uint32_t x = 0; x < 15; ++x) b.Bgrx(0x000100 * x + 2, 0xFF);
              return b.vec();
            }()},
       24,
       [] {
         std::vector<uint32_t> want;
         for (uint32_t x = 0; x < 15; ++x) want.push_back(0x000100 * x + 2);
         for (uint32_t x = 0; x < 15; ++x) want.push_back(0x010000 * x + 1);
         return want;
       }()},
      // Only the picture's own header tells the depth; the directory's 32 is not used.
      {"HeaderBitCountWins",
       {.width = 2,
        .bitCount = 4,
        .entryBitCount = 32,
        .palette = Palette16(),
        .colour = {0x5A, 0, 0, 0}},
       4,
       {Palette16()[5], Palette16()[10]}},
  };
  return cases;
}

class IcoDecodeTable : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(IcoDecodeTable, GivesExactPixels) {
  const DecodeCase& c = GetParam();
  harness::ExpectPicture(Decode(CXIMAGE_FORMAT_ICO, MakeIco({c.image})), CXIMAGE_FORMAT_ICO,
                         c.image.width, c.image.height, c.storedBpp, c.topFirst);
}

// GoogleTest wants these names unique and made of letters, digits and underscores, so the case
// names carry no spaces.
INSTANTIATE_TEST_SUITE_P(Ico, IcoDecodeTable, ::testing::ValuesIn(DecodeCases()),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(IcoDecoder, ThirtyTwoBitFourthByteBecomesAlpha) {
  auto d = Decode(
      CXIMAGE_FORMAT_ICO,
      MakeIco({{.width = 2, .bitCount = 32, .colour = Bytes().Bgrx(A, 0x00).Bgrx(B, 0x7F).vec()}}));
  ASSERT_TRUE(d.ok);
  ASSERT_TRUE(d.image->HasAlpha());
  // RGBQUAD lists blue, green, red, reserved, so 0x102030 reads 0x30, 0x20, 0x10. A fourth byte of
  // 0 makes alpha 0 and leaves the colour alone.
  EXPECT_EQ(d.image->GetPixelColor(0, 0, true), (RGBQUAD{0x30, 0x20, 0x10, 0x00}));
  EXPECT_EQ(d.image->GetPixelColor(1, 0, true), (RGBQUAD{0x60, 0x50, 0x40, 0x7F}));
}

TEST(IcoDecoder, FirstEntryWins) {
  IconImage small{.width = 16,
                  .height = 16,
                  .bitCount = 4,
                  .palette = Palette16(),
                  .colour = std::vector<uint8_t>(16 * 8, 0x33)};
  IconImage large{.width = 32,
                  .height = 32,
                  .bitCount = 4,
                  .palette = Palette16(),
                  .colour = std::vector<uint8_t>(32 * 16, 0x77)};
  auto d = Decode(CXIMAGE_FORMAT_ICO, MakeIco({small, large}));
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(d.image->GetWidth(), 16u);
  EXPECT_EQ(d.image->GetHeight(), 16u);
  EXPECT_EQ(Pixels(*d.image), std::vector<uint32_t>(256, Palette16()[3]));
}

// Masked pixels take the smallest index that no pixel uses: with 0 to 5 in use, entry 6.
TEST(IcoDecoder, MaskedPixelsTakeTheFirstUnusedIndex) {
  const std::vector<uint32_t> pal = Palette16();
  // Bottom row 0x01, 0x23 is indices 0 to 3 and its mask 0x80 hits the first pixel; top row 0x45,
  // 0x01 is 4, 5, 0, 1 and 0x10 hits the fourth. The result is 4, 5, 0, 6 over 6, 1, 2, 3.
  auto d = Decode(CXIMAGE_FORMAT_ICO,
                  MakeIco({{.width = 4,
                            .height = 2,
                            .bitCount = 4,
                            .palette = pal,
                            .colour = {0x01, 0x23, 0, 0, 0x45, 0x01, 0, 0},
                            .mask = std::vector<uint8_t>{0x80, 0, 0, 0, 0x10, 0, 0, 0}}}));
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(Pixels(*d.image), (std::vector<uint32_t>{pal[4], pal[5], pal[0], pal[6], pal[6], pal[1],
                                                     pal[2], pal[3]}));
}

TEST(IcoDecoder, MaskedPixelsKeepTheirColourWhenEveryIndexIsUsed) {
  // 0x40 uses both indices of a 1-bit picture, so no free one is left for the two masked pixels.
  // The mask is 0xC0 and zeros rather than 0xFF throughout, which keeps inversion out of it.
  auto d = Decode(CXIMAGE_FORMAT_ICO, MakeIco({{.width = 2,
                                                .bitCount = 1,
                                                .palette = {A, B},
                                                .colour = {0x40, 0, 0, 0},
                                                .mask = std::vector<uint8_t>{0xC0, 0, 0, 0}}}));
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(Pixels(*d.image), (std::vector<uint32_t>{A, B}));
}

TEST(IcoDecoder, TrueColourKeepsItsColoursUnderTheMask) {
  auto d = Decode(CXIMAGE_FORMAT_ICO, MakeIco({{.width = 1,
                                                .colour = Bytes().Bgr(C).U8(0).vec(),
                                                .mask = std::vector<uint8_t>{0x80, 0, 0, 0}}}));
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(Pixels(*d.image), std::vector<uint32_t>{C});
}

// An AND mask of nothing but 0xFF bytes inverts the colours.
TEST(IcoDecoder, AllSetMaskInverts) {
  struct Case {
    const char* name;
    IconImage image;
    std::vector<uint32_t> topFirst;
  };
  // The 1-bit ramp is 0 and 0x010101, not black and white: the channels of a ramp entry equal its
  // index.
  std::vector<uint32_t> ramp2 = {0x000000, 0x010101};
  std::vector<uint32_t> ramp256;
  for (uint32_t i = 0; i < 256; ++i) ramp256.push_back(i * 0x010101u);
  // Inversion takes each channel from 255: 0x123456 becomes 0xEDCBA9. On the 8-bit ramp the index
  // is taken from 255 instead, 10 giving 245 or 0xF5F5F5. The order of the rows matters: the check
  // after the loop picks ThirtyTwoBit by its position.
  const std::vector<Case> cases = {
      {"TwentyFourBit",
       {.width = 2,
        .colour = Bytes().Bgr(W).Bgr(0x123456).Fill(2, 0).vec(),
        .mask = std::vector<uint8_t>(4, 0xFF)},
       {0x000000, 0xEDCBA9}},
      {"ThirtyTwoBit",
       {.width = 1,
        .bitCount = 32,
        .colour = Bytes().Bgrx(A, 0x44).vec(),
        .mask = std::vector<uint8_t>(4, 0xFF)},
       {0xEFDFCF}},
      // A palette that is not the ramp i = (i, i, i) is inverted entry by entry.
      {"FourBitPalette",
       {.width = 2,
        .bitCount = 4,
        .palette = {W, A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        .colour = {0x01, 0, 0, 0},
        .mask = std::vector<uint8_t>(4, 0xFF)},
       {0x000000, 0xEFDFCF}},
      // The ramp keeps its entries; the indices turn round instead: 0 becomes 1.
      {"OneBitRamp",
       {.width = 2,
        .bitCount = 1,
        .palette = ramp2,
        .colour = {0x40, 0, 0, 0},
        .mask = std::vector<uint8_t>(4, 0xFF)},
       {0x010101, 0x000000}},
      {"EightBitRamp",
       {.width = 3,
        .bitCount = 8,
        .palette = ramp256,
        .colour = {0, 10, 255, 0},
        .mask = std::vector<uint8_t>(4, 0xFF)},
       {0xFFFFFF, 0xF5F5F5, 0x000000}},
      // One clear byte (even in the padding) and nothing is inverted.
      {"PaddingByteClear",
       {.width = 1,
        .colour = Bytes().Bgr(W).U8(0).vec(),
        .mask = std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFE}},
       {W}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = Decode(CXIMAGE_FORMAT_ICO, MakeIco({c.image}));
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(Pixels(*d.image), c.topFirst);
  }
  // Row 1 is ThirtyTwoBit: the loop saw its colour inverted, while the alpha byte 0x44 must come
  // through unchanged.
  auto d = Decode(CXIMAGE_FORMAT_ICO, MakeIco({cases[1].image}));
  EXPECT_EQ(d.image->GetPixelColor(0, 0, true).rgbReserved, 0x44);
}

// A mask that the file cuts short is not applied; the picture as read stands.
TEST(IcoDecoder, ShortMaskLeavesThePictureAsRead) {
  const std::vector<uint32_t> pal = Palette16();
  std::vector<uint8_t> bytes = MakeIco({{.width = 2,
                                         .bitCount = 4,
                                         .palette = pal,
                                         .colour = {0x12, 0, 0, 0},
                                         .mask = std::vector<uint8_t>(4, 0xFF)}});
  // Leaves 3 of the 4 mask bytes. Were the mask still applied, its 0xFF bytes would invert the two
  // palette colours.
  bytes.pop_back();
  auto d = Decode(CXIMAGE_FORMAT_ICO, bytes);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(Pixels(*d.image), (std::vector<uint32_t>{pal[1], pal[2]}));
}

// The byte positions follow the layout of MakeIco: 0 reserved, 2 type, 4 count, 6 and 7 the
// entry's size bytes, 18 the body offset, 22 the picture's header and 36 its bit count.
std::vector<harness::Refusal> Refusals() {
  // 22 + 40 + 4 colour bytes + 4 mask bytes = 70 bytes, so the patched offset 0xFF = 255 lies
  // beyond the end, and cutting at 22 + 39 leaves the header one byte short.
  const std::vector<uint8_t> good = MakeIco({{.width = 1, .colour = {1, 2, 3, 0}}});
  // Overwrites bytes in a copy without changing its length, so the position plus the new bytes
  // must stay within the 70.
  auto patched = [&good](size_t at, std::initializer_list<uint8_t> v) {
    std::vector<uint8_t> b = good;
    std::copy(v.begin(), v.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
    return b;
  };
  return harness::Refusals(
      CXIMAGE_FORMAT_ICO,
      {
          // The icon format has no text for a bad header: the text stays empty.
          {"FiveBytes", {0, 0, 1, 0, 1}, ""},
          {"ReservedNotZero", patched(0, {1}), ""},
          {"TypeZero", patched(2, {0}), ""},
          {"TypeThree", patched(2, {3}), ""},
          {"CountZero", patched(4, {0, 0}), ""},
          {"EntryCut", std::vector<uint8_t>(good.begin(), good.begin() + 21), ""},
          {"OffsetPastEnd", patched(18, {0xFF, 0x00, 0x00, 0x00}),
           "ICO: image offset outside the file"},
          {"OffsetAbove2G", patched(18, {0x00, 0x00, 0x00, 0x80}),
           "ICO: image offset outside the file"},
          {"ImageHeaderCut", std::vector<uint8_t>(good.begin(), good.begin() + 22 + 39),
           "ICO: image header unreadable"},
          {"PngImage", patched(22, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}),
           "ICO: PNG-compressed image not supported"},
          {"BitCount2", patched(22 + 14, {2, 0}), "ICO: bit count not supported"},
          {"BitCount16", patched(22 + 14, {16, 0}), "ICO: bit count not supported"},
          {"BitCount0", patched(22 + 14, {0, 0}), "ICO: bit count not supported"},
          // A size byte of 0 makes the picture impossible to create; its message stays.
          {"WidthByteZero", patched(6, {0}), kit::msg::kZeroSize},
          {"HeightByteZero", patched(7, {0}), kit::msg::kZeroSize},
      });
}

INSTANTIATE_TEST_SUITE_P(Ico, DecoderRefusal, ::testing::ValuesIn(Refusals()), harness::RowName());

TEST(IcoDecoder, LoaderRecognisesIconsAndCursorsAfterBitmapsAndJpeg) {
  const std::vector<uint32_t> pal = Palette16();
  for (uint16_t type : {1, 2}) {
    SCOPED_TRACE(type);
    const std::vector<uint8_t> bytes =
        MakeIco({{.width = 2, .bitCount = 4, .palette = pal, .colour = {0x9A, 0, 0, 0}}}, type);
    testing_support::TempFile file("ico_loader", bytes);
    // The unknown, the right and a wrong code must all end in the same icon: the bitmap decoder's
    // refusal, checked below, must not stop the load.
    for (uint32_t code : {CXIMAGE_FORMAT_UNKNOWN, CXIMAGE_FORMAT_ICO, CXIMAGE_FORMAT_BMP}) {
      CxImage image;
      ASSERT_TRUE(image.Load(file.path(), code)) << code;
      EXPECT_EQ(image.GetType(), CXIMAGE_FORMAT_ICO);
      EXPECT_EQ(Pixels(image), (std::vector<uint32_t>{pal[9], pal[10]}));
    }
    // Taken as a bitmap without file header, an icon's first word is no header size the
    // bitmap decoder accepts.
    harness::ExpectRefused(Decode(CXIMAGE_FORMAT_BMP, bytes), "Error reading BMP info");
  }
}

}  // namespace
}  // namespace logoconv
