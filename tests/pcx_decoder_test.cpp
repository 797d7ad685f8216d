// PCX decoding: one plane of 1, 2, 4 and 8 bits, planes of 1 bit, 3 and 4 planes of 8 bits,
// the palettes (the header's, black and white, the 256 colours at the end), bytes per line
// other than the width, runs across planes and rows, the refusals with their texts, and
// the named hostile files.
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

// A PCX as a test describes it. `rows` is the data before coding (each row its planes one
// after the other, bytesPerLine each); MakePcx codes it, or takes `coded` as it is.
struct PcxSpec {
  uint16_t width = 1;
  uint16_t height = 1;
  uint8_t bits = 8;
  uint8_t planes = 1;
  std::optional<uint16_t> bytesPerLine{};  // default: just enough for the width
  std::vector<uint32_t> headerPalette{};   // 0xRRGGBB, up to 16
  std::vector<uint8_t> rows{};
  std::vector<uint8_t> coded{};
  std::vector<uint8_t> tail{};  // after the data: the 256-colour palette and its marker
  uint8_t manufacturer = 10;
  uint8_t encoding = 1;
  uint16_t xmin = 0;
};

uint16_t LineBytes(const PcxSpec& s) {
  return s.bytesPerLine.value_or(static_cast<uint16_t>((s.width * s.bits + 7) / 8));
}

// Every byte of 0xC0 or more goes as a run of one; other bytes stand for themselves.
std::vector<uint8_t> Code(const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out;
  for (uint8_t v : data) {
    if (v >= 0xC0) out.push_back(0xC1);
    out.push_back(v);
  }
  return out;
}

std::vector<uint8_t> MakePcx(const PcxSpec& s) {
  Bytes b;
  b.U8(s.manufacturer).U8(5).U8(s.encoding).U8(s.bits);
  b.U16(s.xmin).U16(0).U16(s.xmin + s.width - 1u).U16(s.height - 1u).U16(72).U16(72);
  for (size_t i = 0; i < 16; ++i) {
    const uint32_t c = i < s.headerPalette.size() ? s.headerPalette[i] : 0xEEEEEE;
    b.U8(c >> 16).U8(c >> 8).U8(c);
  }
  b.U8(0).U8(s.planes).U16(LineBytes(s)).U16(1).Fill(58, 0);
  b.Raw(s.coded.empty() ? Code(s.rows) : s.coded).Raw(s.tail);
  return b.vec();
}

// The marker and 256 entries; entry i is (i, i, i) but for those given.
std::vector<uint8_t> EndPalette(std::vector<std::pair<uint8_t, uint32_t>> entries = {}) {
  std::vector<uint8_t> p = {12};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i * 0x010101u;
    for (auto [index, colour] : entries) {
      if (index == i) c = colour;
    }
    p.push_back(static_cast<uint8_t>(c >> 16));
    p.push_back(static_cast<uint8_t>(c >> 8));
    p.push_back(static_cast<uint8_t>(c));
  }
  return p;
}

constexpr uint32_t A = 0x102030, B = 0x405060, C = 0x708090, D = 0xA0B0C0;
const std::vector<uint32_t> kSixteen = {A,        B,        C,        D,        0x010101, 0x020202,
                                        0x030303, 0x040404, 0x050505, 0x060606, 0x070707, 0x080808,
                                        0x090909, 0x0A0A0A, 0x0B0B0B, 0x0C0C0C};

struct DecodeCase {
  const char* name;
  PcxSpec params;
  uint32_t storedBpp;
  std::vector<uint32_t> topFirst;  // 0xRRGGBB
};

const std::vector<DecodeCase>& DecodeCases() {
  static const std::vector<DecodeCase> cases = {
      // 1 bit, 1 plane: black and white whatever the header's palette holds.
      {"OneBitBlackAndWhite",
       {.width = 10,
        .height = 2,
        .bits = 1,
        .headerPalette = {A, B},
        .rows = {0xA5, 0x80, 0x00, 0x40}},
       1,
       {0xFFFFFF, 0, 0xFFFFFF, 0, 0, 0xFFFFFF, 0, 0xFFFFFF, 0xFFFFFF, 0,  //
        0,        0, 0,        0, 0, 0,        0, 0,        0,        0xFFFFFF}},
      // 2 bits: four a byte, the highest pair first; held at 4 bits, header palette.
      {"TwoBit",
       {.width = 5, .bits = 2, .headerPalette = kSixteen, .rows = {0x1B, 0x40}},
       4,
       {A, B, C, D, B}},
      {"FourBit",
       {.width = 3, .bits = 4, .headerPalette = kSixteen, .rows = {0x31, 0xF0}},
       4,
       {D, B, 0x0C0C0C}},
      {"EightBitPaletteAtTheEnd",
       {.width = 3, .rows = {0, 200, 255}, .tail = EndPalette({{0, A}, {255, D}})},
       8,
       {A, 0xC8C8C8, D}},
      // Some writers leave bytes between the data and the palette that ends the file.
      {"EightBitPaletteEndsTheFileAfterAGap",
       {.width = 2, .rows = {1, 2}, .tail = Cat({{0, 0, 0, 0}, EndPalette({{2, C}})})},
       8,
       {0x010101, C}},
      // 3 planes of 8 bits: red, green, blue from planes 0, 1 and 2.
      {"ThreePlanesOfEight",
       {.width = 2,
        .height = 2,
        .planes = 3,
        .rows = {0x10, 0x40, 0x20, 0x50, 0x30, 0x60, 0x70, 0xA0, 0x80, 0xB0, 0x90, 0xC0}},
       24,
       {A, B, C, D}},
      {"FourPlanesOfEight", {.width = 1, .planes = 4, .rows = {0x70, 0x80, 0x90, 0x33}}, 24, {C}},
      // 4 planes of 1 bit: bit i of the index from plane i, 16 colours from the header.
      {"FourPlanesOfOneBit",
       {.width = 4,
        .bits = 1,
        .planes = 4,
        .headerPalette = kSixteen,
        .rows = {0x50, 0x30, 0x00, 0x10}},
       4,
       {A, B, C, 0x080808}},
      // 2 and 3 planes of 1 bit: all their bits make the index into the header's palette.
      {"TwoPlanesOfOneBit",
       {.width = 4, .bits = 1, .planes = 2, .headerPalette = kSixteen, .rows = {0x50, 0x30}},
       4,
       {A, B, C, D}},
      {"ThreePlanesOfOneBit",
       {.width = 2, .bits = 1, .planes = 3, .headerPalette = kSixteen, .rows = {0x80, 0x00, 0x40}},
       4,
       {B, 0x010101}},
      // Bytes per line larger than the width: the extra bytes of each plane are ignored.
      {"BytesPerLineLargerThanWidth",
       {.width = 1,
        .height = 2,
        .planes = 3,
        .bytesPerLine = 3,
        .rows = {0x10, 9, 9, 0x20, 9, 9, 0x30, 9, 9, 0x40, 9, 9, 0x50, 9, 9, 0x60, 9, 9}},
       24,
       {A, B}},
      // Fewer bytes per line than the width needs: the pixels after them are index 0.
      {"BytesPerLineSmallerThanWidth",
       {.width = 4, .height = 2, .bytesPerLine = 2, .rows = {5, 6, 7, 8}, .tail = EndPalette()},
       8,
       {0x050505, 0x060606, 0, 0, 0x070707, 0x080808, 0, 0}},
      {"BytesPerLineZero", {.width = 3, .bits = 1, .bytesPerLine = 0}, 1, {0, 0, 0}},
      // A run goes on across planes and rows; a run of count 0 gives nothing.
      {"RunAcrossPlanesAndRows",
       {.width = 1, .height = 2, .planes = 3, .coded = {0xC0, 0x77, 0xC4, 0x80, 0x11, 0x22}},
       24,
       {0x808080, 0x801122}},
      {"XminNotZero",
       {.width = 2, .rows = {3, 4}, .tail = EndPalette(), .xmin = 100},
       8,
       {0x030303, 0x040404}},
  };
  return cases;
}

class PcxDecodeTable : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(PcxDecodeTable, GivesExactPixels) {
  const DecodeCase& c = GetParam();
  harness::ExpectPicture(Decode(CXIMAGE_FORMAT_PCX, MakePcx(c.params)), CXIMAGE_FORMAT_PCX,
                         c.params.width, c.params.height, c.storedBpp, c.topFirst);
}

INSTANTIATE_TEST_SUITE_P(Pcx, PcxDecodeTable, ::testing::ValuesIn(DecodeCases()),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(PcxDecoder, FourPlanesOfEightKeepTheFourthAsAlpha) {
  auto d = Decode(CXIMAGE_FORMAT_PCX,
                  MakePcx({.width = 2, .planes = 4, .rows = {1, 2, 3, 4, 5, 6, 0x7F, 0}}));
  ASSERT_TRUE(d.ok) << d.error;
  ASSERT_TRUE(d.image->HasAlpha());
  EXPECT_EQ(d.image->GetPixelColor(0, 0, true).rgbReserved, 0x7F);
  EXPECT_EQ(d.image->GetPixelColor(1, 0, true).rgbReserved, 0);
}

std::vector<uint8_t> Truncated(std::vector<uint8_t> bytes, size_t n) {
  bytes.resize(n);
  return bytes;
}

std::vector<harness::Refusal> Refusals() {
  return harness::Refusals(
      CXIMAGE_FORMAT_PCX,
      {
          {"Empty", {}, "Can't read PCX image"},
          {"HeaderCut", Truncated(MakePcx({.rows = {1}}), 127), "Can't read PCX image"},
          {"Manufacturer11", MakePcx({.rows = {1}, .manufacturer = 11}), "Error: Not a PCX file"},
          {"EncodingZero", MakePcx({.rows = {1}, .encoding = 0}),
           "PCX file has unknown encoding scheme"},
          {"FivePlanes", MakePcx({.bits = 1, .planes = 5, .rows = {0, 0, 0, 0, 0}}),
           "Can't handle image with more than 4 planes"},
          {"TwoPlanesOfEight", MakePcx({.planes = 2, .rows = {1, 2}}),
           "Can't handle more than 1 bit per pixel"},
          {"ThreePlanesOfFour", MakePcx({.bits = 4, .planes = 3, .rows = {1, 2, 3}}),
           "Can't handle more than 1 bit per pixel"},
          {"OnePlaneOfThreeBits", MakePcx({.bits = 3, .rows = {1}}),
           "Can't handle this PCX bit count"},
          {"OnePlaneOfSixteenBits", MakePcx({.bits = 16, .rows = {1, 2}}),
           "Can't handle this PCX bit count"},
          {"NoPlanes", MakePcx({.planes = 0, .rows = {}}), "Can't handle this PCX bit count"},
          {"XmaxBelowXmin", MakePcx({.width = 0, .rows = {}, .xmin = 10}),
           "CxImage::Create : width and height must be greater than zero"},
          // Stopped by the memory ceiling before anything is allocated.
          {"Claims65535x65535", MakePcx({.width = 65535, .height = 65535, .coded = {0xFF, 0}}),
           "CXIMAGE_MAX_MEMORY exceeded"},
          {"RepeatCountSpansEnd", MakePcx({.width = 2, .coded = {0xC3, 7}, .tail = EndPalette()}),
           "repeat count spans end of image"},
          {"EndOfFileInData", MakePcx({.width = 3, .height = 2, .coded = {1, 2, 3, 4}}),
           "corrupted PCX"},
          {"EndOfFileAfterRunByte", MakePcx({.width = 3, .coded = {1, 0xC2}}), "corrupted PCX"},
          // Far too few bytes for what the header promises: refused before the picture is made.
          {"FarTooShortForItsSize", MakePcx({.width = 4000, .height = 4000, .coded = {0xFF, 1}}),
           "corrupted PCX"},
          {"NoPaletteMarker", MakePcx({.width = 1, .rows = {1}}), "bad color map signature"},
          {"WrongPaletteMarker",
           MakePcx({.width = 1, .rows = {1}, .tail = Cat({{13}, std::vector<uint8_t>(768, 0)})}),
           "bad color map signature"},
      });
}

INSTANTIATE_TEST_SUITE_P(Pcx, DecoderRefusal, ::testing::ValuesIn(Refusals()), harness::RowName());

}  // namespace
}  // namespace logoconv
