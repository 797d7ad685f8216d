// TGA decoding: every image type and depth, the 5-5-5 channels, both row orders and the
// mirror bit, packets that run across rows, colour maps of other entry sizes and first
// indices, grey pictures that ignore their map, files that end early, the refusals with
// their texts, and the named hostile files.
#include <gtest/gtest.h>

#include <cstdint>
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
using harness::Greys;
using harness::Pixels;

// A TGA as a test describes it; MakeTga lays out the header, the image ID, the colour map
// (given as its raw bytes) and the pixel data.
struct TgaSpec {
  uint8_t imageType = 2;
  uint16_t width = 1;
  uint16_t height = 1;
  uint8_t depth = 24;
  uint8_t descriptor = 0;
  uint8_t mapType = 0;
  uint16_t mapFirst = 0;
  uint16_t mapLength = 0;
  uint8_t mapEntryBits = 0;
  std::vector<uint8_t> map{};
  std::vector<uint8_t> id{};
  std::vector<uint8_t> pixels{};
};

std::vector<uint8_t> MakeTga(const TgaSpec& s) {
  Bytes b;
  b.U8(static_cast<uint32_t>(s.id.size())).U8(s.mapType).U8(s.imageType);
  b.U16(s.mapFirst).U16(s.mapLength).U8(s.mapEntryBits);
  b.U16(0).U16(0).U16(s.width).U16(s.height).U8(s.depth).U8(s.descriptor);
  b.Raw(s.id).Raw(s.map).Raw(s.pixels);
  return b.vec();
}

std::vector<uint8_t> Bgr(std::initializer_list<uint32_t> colours) {
  Bytes b;
  for (uint32_t c : colours) b.Bgr(c);
  return b.vec();
}

std::vector<uint8_t> Words(std::initializer_list<uint16_t> words) {
  Bytes b;
  for (uint16_t w : words) b.U16(w);
  return b.vec();
}

constexpr uint32_t A = 0x102030, B = 0x405060, C = 0x708090, D = 0xA0B0C0;

struct DecodeCase {
  const char* name;
  TgaSpec params;
  uint32_t storedBpp;
  std::vector<uint32_t> topFirst;  // 0xRRGGBB
};

const std::vector<DecodeCase>& DecodeCases() {
  static const std::vector<DecodeCase> cases = {
      // 5-bit channels become v x 8, so full intensity is 248; the top bit changes nothing.
      {"SixteenBitChannels",
       {.width = 6, .depth = 16, .pixels = Words({0x7FFF, 0xFFFF, 0x7C00, 0x03E0, 0x001F, 0x8421})},
       24,
       {0xF8F8F8, 0xF8F8F8, 0xF80000, 0x00F800, 0x0000F8, 0x080808}},
      {"FifteenBit",
       {.width = 2, .depth = 15, .pixels = Words({0x7FFF, 0x0421})},
       24,
       {0xF8F8F8, 0x080808}},
      // Bit 5 clear: the first row of the file is the bottom row.
      {"BottomFirst", {.width = 2, .height = 2, .pixels = Bgr({A, B, C, D})}, 24, {C, D, A, B}},
      {"TopFirst",
       {.width = 2, .height = 2, .descriptor = 0x20, .pixels = Bgr({A, B, C, D})},
       24,
       {A, B, C, D}},
      // Bit 4: the pixels of a row run from right to left.
      {"RightToLeft",
       {.width = 3, .height = 2, .descriptor = 0x10, .pixels = Bgr({A, B, C, D, A, B})},
       24,
       {B, A, D, C, B, A}},
      {"TopFirstRightToLeft",
       {.width = 2, .height = 2, .descriptor = 0x30, .pixels = Bgr({A, B, C, D})},
       24,
       {B, A, D, C}},
      {"ThirtyTwoBit",
       {.width = 2,
        .depth = 32,
        .pixels = Cat({Bytes().Bgrx(A, 0x80).vec(), Bytes().Bgrx(B, 0).vec()})},
       24,
       {A, B}},
      // Descriptor bits other than 4 and 5 (the alpha bit count) change nothing.
      {"AlphaBitsIgnored",
       {.width = 1, .depth = 32, .descriptor = 0x08, .pixels = Bytes().Bgrx(C, 9).vec()},
       24,
       {C}},
      // A colour map of 2 entries: indices 0 and 1 have its colours, all others are black.
      {"TwoEntryColourMap",
       {.imageType = 1,
        .width = 4,
        .depth = 8,
        .mapType = 1,
        .mapLength = 2,
        .mapEntryBits = 24,
        .map = Bgr({A, B}),
        .pixels = {0, 1, 2, 255}},
       8,
       {A, B, 0, 0}},
      // Entries are read with the size the header gives and placed from the first index.
      {"ColourMapFirstIndexAndSixteenBitEntries",
       {.imageType = 1,
        .width = 4,
        .depth = 8,
        .mapType = 1,
        .mapFirst = 3,
        .mapLength = 2,
        .mapEntryBits = 16,
        .map = Words({0x7C00, 0x801F}),
        .pixels = {3, 4, 0, 5}},
       8,
       {0xF80000, 0x0000F8, 0, 0}},
      {"ColourMapThirtyTwoBitEntries",
       {.imageType = 1,
        .width = 2,
        .depth = 8,
        .mapType = 1,
        .mapLength = 2,
        .mapEntryBits = 32,
        .map = Cat({Bytes().Bgrx(C, 0xFF).vec(), Bytes().Bgrx(D, 0).vec()}),
        .pixels = {1, 0}},
       8,
       {D, C}},
      // Entries beyond index 255 are read and dropped; the pixels after them still line up.
      {"ColourMapPastThePalette",
       {.imageType = 1,
        .width = 2,
        .depth = 8,
        .mapType = 1,
        .mapFirst = 255,
        .mapLength = 2,
        .mapEntryBits = 24,
        .map = Bgr({A, B}),
        .pixels = {255, 0}},
       8,
       {A, 0}},
      // A true-colour picture skips its colour map.
      {"TrueColourSkipsItsMap",
       {.width = 1,
        .mapType = 1,
        .mapLength = 2,
        .mapEntryBits = 24,
        .map = Bgr({A, B}),
        .pixels = Bgr({D})},
       24,
       {D}},
      // A grey picture ignores its colour map: index i is grey level i.
      {"GreyIgnoresItsMap",
       {.imageType = 3,
        .width = 3,
        .depth = 8,
        .mapType = 1,
        .mapLength = 2,
        .mapEntryBits = 24,
        .map = Bgr({A, B}),
        .pixels = {0, 1, 200}},
       8,
       Greys({0, 1, 200})},
      {"ImageIdSkipped", {.width = 1, .id = {1, 2, 3, 4, 5}, .pixels = Bgr({B})}, 24, {B}},
      // A colour-mapped picture without a map has only black.
      {"MappedWithoutMap", {.imageType = 1, .width = 2, .depth = 8, .pixels = {0, 7}}, 8, {0, 0}},
      // Run-length: a packet of 6 pixels that starts 2 before the end of a row puts 2 in
      // that row and 4 at the start of the next.
      {"RunPacketAcrossRows",
       {.imageType = 10,
        .width = 4,
        .height = 2,
        .descriptor = 0x20,
        .pixels = Cat({{0x01}, Bgr({A, B}), {0x85}, Bgr({C})})},
       24,
       {A, B, C, C, C, C, C, C}},
      {"RawPacketAcrossRows",
       {.imageType = 10,
        .width = 2,
        .height = 2,
        .descriptor = 0x20,
        .pixels = Cat({{0x03}, Bgr({A, B, C, D})})},
       24,
       {A, B, C, D}},
      // The last packet covers two whole rows after the file has ended: nothing is missing.
      {"PacketCoversRowsAtEndOfFile",
       {.imageType = 11, .width = 2, .height = 3, .depth = 8, .pixels = {0x85, 7}},
       8,
       Greys({7, 7, 7, 7, 7, 7})},
      {"RleSixteenBit",
       {.imageType = 10, .width = 3, .depth = 16, .pixels = Cat({{0x82}, Words({0x7FFF})})},
       24,
       {0xF8F8F8, 0xF8F8F8, 0xF8F8F8}},
      {"RleThirtyTwoBitMirrored",
       {.imageType = 10,
        .width = 3,
        .depth = 32,
        .descriptor = 0x10,
        .pixels = Cat({{0x81}, Bytes().Bgrx(A, 1).vec(), {0x00}, Bytes().Bgrx(B, 2).vec()})},
       24,
       {B, A, A}},
      {"RleMapped",
       {.imageType = 9,
        .width = 4,
        .depth = 8,
        .mapType = 1,
        .mapLength = 2,
        .mapEntryBits = 24,
        .map = Bgr({A, B}),
        .pixels = {0x81, 1, 0x01, 0, 1}},
       8,
       {B, B, A, B}},
      // Pixels past the end of the picture are never written.
      {"PacketsPastTheLastRowIgnored",
       {.imageType = 11, .width = 2, .height = 1, .depth = 8, .pixels = {0xFF, 9, 0x7F, 1, 2}},
       8,
       Greys({9, 9})},
      // The last row cut short: what is there stays, the rest is black.
      {"RawLastRowCutShort",
       {.width = 3, .height = 2, .descriptor = 0x20, .pixels = Cat({Bgr({A, B, C}), {0x30, 0x20}})},
       24,
       {A, B, C, 0x002030, 0, 0}},
      {"RleLastRowCutShort",
       {.imageType = 10, .width = 3, .height = 1, .pixels = Cat({{0x02}, Bgr({D}), {0x10}})},
       24,
       {D, 0x000010, 0}},
  };
  return cases;
}

class TgaDecodeTable : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(TgaDecodeTable, GivesExactPixels) {
  const DecodeCase& c = GetParam();
  harness::ExpectPicture(Decode(CXIMAGE_FORMAT_TGA, MakeTga(c.params)), CXIMAGE_FORMAT_TGA,
                         c.params.width, c.params.height, c.storedBpp, c.topFirst);
}

INSTANTIATE_TEST_SUITE_P(Tga, TgaDecodeTable, ::testing::ValuesIn(DecodeCases()),
                         [](const auto& p) { return std::string(p.param.name); });

// Depth 32 keeps its fourth bytes in the alpha plane, which follows the rows and the mirror.
TEST(TgaDecoder, ThirtyTwoBitAlphaPlane) {
  auto d =
      Decode(CXIMAGE_FORMAT_TGA, MakeTga({.width = 2,
                                          .height = 2,
                                          .depth = 32,
                                          .descriptor = 0x30,
                                          .pixels = Cat({Bytes().Bgrx(A, 1).Bgrx(B, 2).vec(),
                                                         Bytes().Bgrx(C, 3).Bgrx(D, 4).vec()})}));
  ASSERT_TRUE(d.ok) << d.error;
  ASSERT_TRUE(d.image->HasAlpha());
  EXPECT_EQ(d.image->GetColorType(), 4);
  EXPECT_EQ(Pixels(*d.image), (std::vector<uint32_t>{B, A, D, C}));
  // Top row is row 1: B (alpha 2), A (alpha 1); bottom row D (4), C (3).
  EXPECT_EQ(d.image->GetPixelColor(0, 1, true).rgbReserved, 2);
  EXPECT_EQ(d.image->GetPixelColor(1, 1, true).rgbReserved, 1);
  EXPECT_EQ(d.image->GetPixelColor(0, 0, true).rgbReserved, 4);
  EXPECT_EQ(d.image->GetPixelColor(1, 0, true).rgbReserved, 3);
}

TEST(TgaDecoder, GreyPaletteIsTheIndex) {
  auto d =
      Decode(CXIMAGE_FORMAT_TGA, MakeTga({.imageType = 3, .width = 1, .depth = 8, .pixels = {0}}));
  ASSERT_TRUE(d.ok);
  for (uint32_t i : {0u, 1u, 128u, 255u}) {
    EXPECT_EQ(
        d.image->GetPaletteColor(i),
        (RGBQUAD{static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i), 0}));
  }
}

std::vector<uint8_t> WithIdLength(std::vector<uint8_t> bytes, uint8_t length) {
  bytes[0] = length;
  return bytes;
}

std::vector<harness::Refusal> Refusals() {
  return harness::Refusals(
      CXIMAGE_FORMAT_TGA,
      {
          {"Empty", {}, "Not a TGA"},
          {"SeventeenBytes", std::vector<uint8_t>(17, 0), "Not a TGA"},
          {"ImageType0", MakeTga({.imageType = 0, .pixels = Bgr({A})}), "Unknown TGA image type"},
          {"ImageType4", MakeTga({.imageType = 4, .pixels = Bgr({A})}), "Unknown TGA image type"},
          {"ImageType32", MakeTga({.imageType = 32, .pixels = Bgr({A})}), "Unknown TGA image type"},
          {"WidthZero", MakeTga({.width = 0, .pixels = Bgr({A})}), "bad TGA header"},
          {"HeightZero", MakeTga({.height = 0, .pixels = Bgr({A})}), "bad TGA header"},
          {"DepthZero", MakeTga({.depth = 0, .pixels = Bgr({A})}), "bad TGA header"},
          {"Depth12", MakeTga({.depth = 12, .pixels = Bgr({A})}), "bad TGA header"},
          {"Depth64", MakeTga({.depth = 64, .pixels = std::vector<uint8_t>(8)}), "bad TGA header"},
          {"ColourMap257Entries",
           MakeTga({.imageType = 1,
                    .depth = 8,
                    .mapType = 1,
                    .mapLength = 257,
                    .mapEntryBits = 24,
                    .map = std::vector<uint8_t>(257 * 3),
                    .pixels = {0}}),
           "bad TGA header"},
          // The colour-map length is refused whatever the colour-map type says.
          {"ColourMap257EntriesTypeZero", MakeTga({.mapLength = 257, .pixels = Bgr({A})}),
           "bad TGA header"},
          {"ColourMapEightBitEntries",
           MakeTga({.imageType = 1,
                    .depth = 8,
                    .mapType = 1,
                    .mapLength = 2,
                    .mapEntryBits = 8,
                    .map = {1, 2},
                    .pixels = {0}}),
           "bad TGA header"},
          {"GreySixteenBit", MakeTga({.imageType = 3, .depth = 16, .pixels = {0, 0}}),
           "bad TGA header"},
          {"RleGreySixteenBit", MakeTga({.imageType = 11, .depth = 16, .pixels = {0x80, 0, 0}}),
           "bad TGA header"},
          {"MappedSixteenBit",
           MakeTga({.imageType = 1,
                    .depth = 16,
                    .mapType = 1,
                    .mapLength = 1,
                    .mapEntryBits = 24,
                    .map = Bgr({A}),
                    .pixels = {0, 0}}),
           "bad TGA header"},
          {"TrueColourEightBit", MakeTga({.depth = 8, .pixels = {0}}), "bad TGA header"},
          // Stopped by the memory ceiling before anything is allocated.
          {"Claims65535x65535", MakeTga({.width = 65535, .height = 65535, .pixels = Bgr({A})}),
           "TGA Create failed"},
          {"NoPixelData", MakeTga({.width = 2, .height = 2}), "corrupted TGA"},
          {"RawRowsMissing", MakeTga({.width = 2, .height = 3, .pixels = Bgr({A, B, C, D})}),
           "corrupted TGA"},
          {"ImageIdLongerThanFile", WithIdLength(MakeTga({.width = 1, .pixels = Bgr({A})}), 200),
           "corrupted TGA"},
          {"RleRowsMissing",
           MakeTga({.imageType = 10, .width = 2, .height = 3, .pixels = Cat({{0x81}, Bgr({A})})}),
           "corrupted TGA"},
          // A raw packet cut short by the end of the file does not run on into the next row.
          {"RleRawPacketCutAcrossRows",
           MakeTga(
               {.imageType = 10, .width = 2, .height = 2, .pixels = Cat({{0x03}, Bgr({A, B})})}),
           "corrupted TGA"},
          // A packet header with nothing after it, then a row still to come.
          {"RleRunValueCut",
           MakeTga(
               {.imageType = 11, .width = 2, .height = 3, .depth = 8, .pixels = {0x81, 5, 0x83}}),
           "corrupted TGA"},
          // Far too few bytes for the rows a packet can give: refused before the picture is made.
          {"RleFarTooShortForItsSize",
           MakeTga(
               {.imageType = 10, .width = 4096, .height = 4096, .pixels = Cat({{0xFF}, Bgr({A})})}),
           "corrupted TGA"},
      });
}

INSTANTIATE_TEST_SUITE_P(Tga, DecoderRefusal, ::testing::ValuesIn(Refusals()), harness::RowName());

}  // namespace
}  // namespace logoconv
