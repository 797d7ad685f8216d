// WBMP decoding: multi-byte sizes, rows top first with the leftmost pixel in the top bit,
// set bits white, rows that end early, the refusals with their texts, and the named
// hostile files.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "decoder_harness.h"
#include "picture/decoders/registry.h"
#include "picture/ximage.h"

namespace logoconv {
namespace {

using harness::Decode;
using harness::DecoderRefusal;
using harness::Pixels;

constexpr uint32_t W = 0xFFFFFF;

// A multi-byte integer: 7 bits a byte, the most significant group first.
std::vector<uint8_t> MultiByte(uint32_t v) {
  std::vector<uint8_t> out = {static_cast<uint8_t>(v & 0x7F)};
  for (v >>= 7; v != 0; v >>= 7) out.insert(out.begin(), static_cast<uint8_t>(0x80 | (v & 0x7F)));
  return out;
}

std::vector<uint8_t> MakeWbmp(uint32_t width, uint32_t height, std::vector<uint8_t> rows) {
  std::vector<uint8_t> b = {0, 0};
  for (uint32_t v : {width, height}) {
    const std::vector<uint8_t> m = MultiByte(v);
    b.insert(b.end(), m.begin(), m.end());
  }
  b.insert(b.end(), rows.begin(), rows.end());
  return b;
}

struct DecodeCase {
  const char* name;
  std::vector<uint8_t> bytes;
  uint32_t width;
  uint32_t height;
  std::vector<uint32_t> topFirst;
};

const std::vector<DecodeCase>& DecodeCases() {
  static const std::vector<DecodeCase> cases = {
      // The first row of the file is the top row; the top bit is the leftmost pixel; a set
      // bit is white.
      {"TwoRows", MakeWbmp(3, 2, {0xA0, 0x40}), 3, 2, {W, 0, W, 0, W, 0}},
      {"NineWide", MakeWbmp(9, 1, {0x01, 0x80}), 9, 1, {0, 0, 0, 0, 0, 0, 0, W, W}},
      // The bits after the last pixel of a row are not pixels.
      {"PaddingBitsIgnored", MakeWbmp(2, 2, {0x7F, 0xBF}), 2, 2, {0, W, W, 0}},
      // Rows that end early: what is there stays, the rest is black.
      {"RowsEndEarly", MakeWbmp(4, 3, {0xF0}), 4, 3, {W, W, W, W, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"NoRowsAtAll", MakeWbmp(2, 1, {}), 2, 1, {0, 0}},
      // Bytes after the last row are never read.
      {"TrailingBytes", MakeWbmp(1, 1, {0x80, 1, 2, 3}), 1, 1, {W}},
      // A size given with leading zero groups is the same size.
      {"LeadingZeroGroups",
       {0, 0, 0x80, 0x80, 0x02, 0x80, 0x03, 0xC0, 0x40, 0x80},
       2,
       3,
       {W, W, 0, W, W, 0}},
  };
  return cases;
}

class WbmpDecodeTable : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(WbmpDecodeTable, GivesExactPixels) {
  const DecodeCase& c = GetParam();
  harness::ExpectPicture(Decode(CXIMAGE_FORMAT_WBMP, c.bytes), CXIMAGE_FORMAT_WBMP, c.width,
                         c.height, 1u, c.topFirst);
}

INSTANTIATE_TEST_SUITE_P(Wbmp, WbmpDecodeTable, ::testing::ValuesIn(DecodeCases()),
                         [](const auto& p) { return std::string(p.param.name); });

// 200 x 100: the width takes two bytes (0x81 0x48), the height one (0x64); every row is 25
// bytes. Row r has its bit r % 200 set, so the decoded picture shows a diagonal.
TEST(WbmpDecoder, TwoByteWidthReadAtFullSize) {
  std::vector<uint8_t> rows(25 * 100, 0);
  for (uint32_t r = 0; r < 100; ++r) rows[r * 25 + (2 * r) / 8] |= 0x80 >> ((2 * r) % 8);
  std::vector<uint8_t> bytes = MakeWbmp(200, 100, rows);
  ASSERT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 5),
            (std::vector<uint8_t>{0, 0, 0x81, 0x48, 0x64}));
  auto d = Decode(CXIMAGE_FORMAT_WBMP, bytes);
  ASSERT_TRUE(d.ok) << d.error;
  ASSERT_EQ(d.image->GetWidth(), 200u);
  ASSERT_EQ(d.image->GetHeight(), 100u);
  std::vector<uint32_t> want(200 * 100, 0);
  for (uint32_t r = 0; r < 100; ++r) want[r * 200 + 2 * r] = W;
  EXPECT_EQ(Pixels(*d.image), want);
  EXPECT_EQ(d.image->GetPaletteColor(0), (RGBQUAD{0, 0, 0, 0}));
  EXPECT_EQ(d.image->GetPaletteColor(1), (RGBQUAD{255, 255, 255, 0}));
}

std::vector<harness::Refusal> Refusals() {
  return harness::Refusals(
      CXIMAGE_FORMAT_WBMP,
      {
          {"Empty", {}, "Not a WBMP"},
          {"NoFixedHeader", {0}, "Not a WBMP"},
          {"NoHeight", {0, 0, 4}, "Not a WBMP"},
          {"IntegerCutShort", {0, 0, 4, 0x81}, "Not a WBMP"},
          // Five continuation bytes are refused; four are taken (and give a size past the ceiling).
          {"FiveContinuationBytes", {0, 0, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01, 0x01}, "Not a WBMP"},
          {"FourContinuationBytes",
           {0, 0, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F, 0x01, 0xFF},
           "WBMP Create failed"},
          {"TypeOne", {1, 0, 1, 1, 0x80}, "Unsupported WBMP type"},
          {"TypeInTwoBytes", {0x80, 0x01, 0, 1, 1, 0x80}, "Unsupported WBMP type"},
          {"FixedHeaderNotZero", {0, 0x80, 1, 1, 0x80}, "Unsupported WBMP type"},
          {"WidthZero", {0, 0, 0, 1, 0x80}, "Corrupted WBMP"},
          {"HeightZero", {0, 0, 1, 0, 0x80}, "Corrupted WBMP"},
          // Stopped by the memory ceiling before anything is allocated.
          {"Claims65535x65535", MakeWbmp(65535, 65535, {0xFF}), "WBMP Create failed"},
      });
}

INSTANTIATE_TEST_SUITE_P(Wbmp, DecoderRefusal, ::testing::ValuesIn(Refusals()), harness::RowName());

}  // namespace
}  // namespace logoconv
