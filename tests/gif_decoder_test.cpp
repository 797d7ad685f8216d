// GIF decoding: the first image on a canvas of the screen's size with the fill index around
// it, the true-colour case with every image painted in, colour tables and transparency,
// interlacing, the block walk with its stray bytes and malformed extensions, the LZW rules,
// and the refusals.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "gif_test_support.h"
#include "picture/decoders/registry.h"
#include "picture/kit_messages.h"
#include "picture/ximage.h"

namespace logoconv {
namespace {

using giftest::CodeWriter;
using giftest::GifBuilder;
using giftest::ImageSpec;
using giftest::Lzw;
using harness::Bytes;
using harness::Decode;
using harness::DecoderRefusal;
using harness::Pixels;

// Distinct colours, none black or white: entry i of every table in these tests.
constexpr uint32_t C(uint32_t i) {
  return (i << 16) | ((255 - i) << 8) | 0x40;
}
std::vector<uint32_t> Table(uint32_t n) {
  std::vector<uint32_t> t;
  for (uint32_t i = 0; i < n; ++i) t.push_back(C(i));
  return t;
}
// The colours of a run of indices.
std::vector<uint32_t> Cs(std::initializer_list<uint32_t> indices) {
  std::vector<uint32_t> out;
  for (uint32_t i : indices) out.push_back(C(i));
  return out;
}
// A second set of colours, for local tables.
constexpr uint32_t L(uint32_t i) {
  return 0x800000 | (i << 8) | (0x20 + i);
}

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kBlack = 0x000000;

struct GifCase {
  const char* name;
  std::vector<uint8_t> bytes;
  uint32_t width;
  uint32_t height;
  uint32_t bpp;
  std::vector<uint32_t> topFirst;  // 0xRRGGBB
};

// The 10 x 10 screen with a 4 x 4 image at left 2, top 3 whose pixels run 0, 5, 2, 5, ...
std::vector<uint8_t> TenByTen(uint8_t controlFlags) {
  ImageSpec image{.left = 2, .top = 3, .width = 4, .height = 4, .minCodeSize = 4};
  for (int i = 0; i < 16; ++i) image.pixels.push_back(i % 2 == 1 ? 5 : static_cast<uint8_t>(i));
  return GifBuilder(10, 10).Global(Table(16)).Control(controlFlags, 5).Image(image).Build();
}
std::vector<uint32_t> TenByTenPixels() {
  std::vector<uint32_t> px(100, C(5));
  for (int i = 0; i < 16; ++i) px[(3 + i / 4) * 10 + 2 + i % 4] = C(i % 2 == 1 ? 5 : i);
  return px;
}

// Four 5 x 5 images at the corners of a 10 x 10 screen, image k of pixels all 1 from a local
// table whose entries 0 and 1 are L(4 + k) and L(k); with `global`, the screen has a global
// table as well, and the canvas, which takes the first image's palette, is filled with L(4).
std::vector<uint8_t> FourCorners(bool global) {
  GifBuilder gif(10, 10);
  if (global) gif.Global(Table(4));
  for (uint32_t k = 0; k < 4; ++k) {
    gif.Image({.left = 5 * (k % 2),
               .top = 5 * (k / 2),
               .width = 5,
               .height = 5,
               .local = {L(4 + k), L(k), L(2), L(3)},
               .pixels = std::vector<uint8_t>(25, 1)});
  }
  return gif.Trailer().Build();
}
std::vector<uint32_t> FourCornersPixels(bool global) {
  std::vector<uint32_t> px(100);
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 10; ++x) {
      const uint32_t k = static_cast<uint32_t>((y / 5) * 2 + x / 5);
      px[y * 10 + x] = global ? (k == 0 ? L(0) : L(4)) : L(k);
    }
  }
  return px;
}

// Codes of hand-chosen widths, as LZW image data.
std::vector<uint8_t> Codes(std::initializer_list<std::pair<uint32_t, uint32_t>> codes) {
  CodeWriter w;
  for (auto [code, bits] : codes) w.Put(code, bits);
  return w.Finish();
}

const std::vector<GifCase>& Cases() {
  static const std::vector<GifCase> cases = {
      {"FirstOfTwoImagesOnTheScreen",
       GifBuilder(3, 2)
           .Global(Table(4))
           .Image({.width = 2, .height = 2, .pixels = {0, 1, 2, 3}})
           .Image({.width = 3, .height = 2, .pixels = {3, 3, 3, 3, 3, 3}})
           .Trailer()
           .Build(),
       3, 2, 4, Cs({0, 1, 0, 2, 3, 0})},
      {"Gif87a",
       GifBuilder(2, 1, "GIF87a").Global(Table(2)).Image({.width = 2, .pixels = {1, 0}}).Build(),
       2, 1, 1, Cs({1, 0})},
      {"OnlyGif8IsCompared",
       GifBuilder(2, 1, "GIF8zz").Global(Table(2)).Image({.width = 2, .pixels = {0, 1}}).Build(),
       2, 1, 1, Cs({0, 1})},
      {"TransparencyFlagSetFillAndTransparentIndexFive", TenByTen(0x01), 10, 10, 4,
       TenByTenPixels()},
      {"TransparencyFlagClearIndexFieldStillFills", TenByTen(0x00), 10, 10, 4, TenByTenPixels()},
      // Entries 8 to 15 of the 4-bit palette: white with transparency in force, else black.
      {"EightEntriesTransparentGivesWhiteAbove",
       GifBuilder(4, 1)
           .Global(Table(8))
           .Control(0x01, 3)
           .Image({.width = 4, .pixels = {0, 8, 15, 3}, .minCodeSize = 4})
           .Build(),
       4, 1, 4, {C(0), kWhite, kWhite, C(3)}},
      {"EightEntriesOpaqueGivesBlackAbove",
       GifBuilder(4, 1)
           .Global(Table(8))
           .Image({.width = 4, .pixels = {0, 8, 15, 3}, .minCodeSize = 4})
           .Build(),
       4, 1, 4, {C(0), kBlack, kBlack, C(3)}},
      // Rows of data 0, 1, 2, 3 go to picture rows 0, 2, 1, 3.
      {"InterlacedHeightFour",
       GifBuilder(1, 4)
           .Global(Table(4))
           .Image({.height = 4, .interlaced = true, .pixels = {0, 1, 2, 3}})
           .Build(),
       1, 4, 4, Cs({0, 2, 1, 3})},
      {"InterlacedHeightTwo",
       GifBuilder(1, 2)
           .Global(Table(4))
           .Image({.height = 2, .interlaced = true, .pixels = {1, 2}})
           .Build(),
       1, 2, 4, Cs({1, 2})},
      // All four passes: 0, 8; 4; 2, 6; 1, 3, 5, 7, 9.
      {"InterlacedHeightTen",
       GifBuilder(1, 10)
           .Global(Table(16))
           .Image({.height = 10,
                   .interlaced = true,
                   .pixels = {0, 8, 4, 2, 6, 1, 3, 5, 7, 9},
                   .minCodeSize = 4})
           .Build(),
       1, 10, 4, Cs({0, 1, 2, 3, 4, 5, 6, 7, 8, 9})},
      {"InterlacedHeightOne",
       GifBuilder(2, 1)
           .Global(Table(2))
           .Image({.width = 2, .interlaced = true, .pixels = {1, 0}})
           .Build(),
       2, 1, 1, Cs({1, 0})},
      {"FourImagesWithoutGlobalTablePaintedInTrueColour", FourCorners(false), 10, 10, 24,
       FourCornersPixels(false)},
      {"FourImagesWithGlobalTableFirstOnly", FourCorners(true), 10, 10, 4,
       FourCornersPixels(true)},
      // Painted in file order, transparent pixels too; the screen stays black elsewhere, and
      // an image without a table is black.
      {"TrueColourLaterImagesCoverEarlierOnes",
       GifBuilder(3, 2)
           .Control(0x01, 1)
           .Image({.width = 2, .height = 1, .local = {L(0), L(1)}, .pixels = {0, 1}})
           .Image({.left = 1, .width = 2, .height = 1, .local = {L(2), L(3)}, .pixels = {1, 0}})
           .Image({.left = 2, .top = 1, .pixels = {1}})
           .Build(),
       3, 2, 24, {L(0), L(3), L(2), kBlack, kBlack, kBlack}},
      // One image of the screen's width: the ordinary case, though there is no global table.
      {"NoGlobalTableFirstImageOfScreenWidthIsOrdinary",
       GifBuilder(2, 2)
           .Image({.width = 2, .height = 1, .local = {L(0), L(1)}, .pixels = {1, 1}})
           .Image({.width = 1, .height = 1, .local = {L(2), L(3)}, .pixels = {1}})
           .Build(),
       2, 2, 1, {L(1), L(1), L(0), L(0)}},
      // No table at all: the depth from the screen's size bits, every entry black.
      {"NoColourTableAtAll",
       GifBuilder(2, 1).ScreenSizeBits(3).Control(0x01, 0).Image({.width = 2, .pixels = {1, 2}})
           .Build(),
       2, 1, 4, {kBlack, kBlack}},
      {"LocalTableOverridesGlobal",
       GifBuilder(2, 1)
           .Global(Table(2))
           .Image({.width = 2, .local = {L(0), L(1), L(2), L(3)}, .pixels = {3, 1}})
           .Build(),
       2, 1, 4, {L(3), L(1)}},
      {"ThirtyTwoEntriesGiveEightBits",
       GifBuilder(2, 1).Global(Table(32)).Image({.width = 2, .pixels = {31, 16}, .minCodeSize = 5})
           .Build(),
       2, 1, 8, Cs({31, 16})},
      // On a 1-bit canvas a fill index other than 0 becomes 1; on a 4-bit one it is taken
      // modulo 16.
      {"OneBitCanvasFillBecomesOne",
       GifBuilder(2, 1).Global(Table(2)).Control(0x00, 6).Image({.pixels = {0}}).Build(), 2, 1,
       1, Cs({0, 1})},
      {"FourBitCanvasFillModuloSixteen",
       GifBuilder(2, 1).Global(Table(16)).Control(0x00, 0x25).Image({.pixels = {0}}).Build(), 2,
       1, 4, Cs({0, 5})},
      // The extension after the first image belongs to the second: no fill, no transparency.
      {"ControlOfSecondImageLeavesTheFirstAlone",
       GifBuilder(3, 1)
           .Global(Table(4))
           .Image({.width = 2, .pixels = {2, 1}})
           .Control(0x01, 2)
           .Image({.width = 3, .pixels = {3, 3, 3}})
           .Build(),
       3, 1, 4, Cs({2, 1, 0})},
      {"ControlBeforeTheFirstImageSetsFillAndTransparency",
       GifBuilder(3, 1)
           .Global(Table(4))
           .Control(0x01, 2)
           .Image({.width = 2, .pixels = {2, 1}})
           .Build(),
       3, 1, 4, Cs({2, 1, 2})},
      {"ImageOutsideTheScreenIsPassedOver",
       GifBuilder(4, 2)
           .Global(Table(4))
           .Image({.left = 3, .width = 2, .pixels = {3, 3}})
           .Image({.left = 1, .top = 1, .width = 2, .pixels = {1, 2}})
           .Build(),
       4, 2, 4, Cs({0, 0, 0, 0, 0, 1, 2, 0})},
      {"OtherExtensionsArePassedOver",
       GifBuilder(1, 1)
           .Global(Table(2))
           .Raw({'!', 0xFE, 3, 'a', 'b', 'c', 1, 'd', 0})
           .Raw({'!', 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 0,
                 0, 0})
           .Raw({'!', 0x01, 2, ',', ',', 0})
           .Raw({'!', 0x42, 0})
           .Image({.pixels = {1}})
           .Build(),
       1, 1, 1, Cs({1})},
      // After a stray byte other than 0 everything up to the next 0 is skipped, ',' too.
      {"StrayBytesSkippedUpToTheNextZero",
       GifBuilder(1, 1)
           .Global(Table(2))
           .Raw({0, 0, 'x', ',', '!', 0})
           .Image({.pixels = {1}})
           .Build(),
       1, 1, 1, Cs({1})},
      // Data that ends early: what it never supplies is index 0, not the fill.
      {"DataEndsAtTheClosingBlock",
       GifBuilder(4, 2)
           .Global(Table(4))
           .Control(0x00, 3)
           .Image({.width = 3, .height = 2, .data = Codes({{4, 3}, {1, 3}, {2, 3}})})
           .Build(),
       4, 2, 4, Cs({1, 2, 0, 3, 0, 0, 0, 3})},
      // A sub-block that claims ten bytes where the file has two.
      {"DataEndsAtTheEndOfTheFile",
       [] {
         std::vector<uint8_t> b = GifBuilder(4, 1).Global(Table(4)).Build();
         Bytes image;
         image.U8(',').U16(0).U16(0).U16(4).U16(1).U8(0).U8(2).U8(10);
         image.Raw(Codes({{4, 3}, {1, 3}, {2, 3}, {3, 3}}));
         b.insert(b.end(), image.vec().begin(), image.vec().end());
         return b;
       }(),
       4, 1, 4, Cs({1, 2, 3, 0})},
      // Clears in a row are passed over; a table code right after a clear counts as 0; the
      // end code right after a clear ends the data.
      {"ClearCodesAndTableCodeAfterClear",
       GifBuilder(5, 1)
           .Global(Table(4))
           .Control(0x00, 3)
           .Image({.width = 4,
                   .data = Codes({{4, 3}, {6, 3}, {1, 3}, {4, 3}, {4, 3}, {7, 3}, {4, 3}, {5, 3},
                                  {2, 3}})})
           .Build(),
       5, 1, 4, Cs({0, 1, 0, 0, 3})},
      // 1 2 | 7 = next free, "2 2" | 12 beyond the next free (8), taken as 8 = "2 2 2" | 6 = "1 2".
      {"CodesAtAndBeyondTheNextFreeEntry",
       GifBuilder(3, 3)
           .Global(Table(4))
           .Image({.width = 3,
                   .height = 3,
                   .data = Codes({{4, 3}, {1, 3}, {2, 3}, {7, 3}, {12, 4}, {6, 4}, {5, 4}})})
           .Build(),
       3, 3, 4, Cs({1, 2, 2, 2, 2, 2, 2, 1, 2})},
      {"PixelsBeyondTheImageDropped",
       GifBuilder(2, 1)
           .Global(Table(4))
           .Image({.width = 2, .pixels = {1, 2, 3, 3, 3}})
           .Build(),
       2, 1, 4, Cs({1, 2})},
      // Minimum code sizes outside 2 to 9: the image receives no pixels.
      {"MinimumCodeSizeOne",
       GifBuilder(3, 1)
           .Global(Table(4))
           .Control(0x00, 3)
           .Image({.width = 2, .minCodeSize = 1, .data = {0x0D, 0x0F}})
           .Build(),
       3, 1, 4, Cs({0, 0, 3})},
      {"MinimumCodeSizeTen",
       GifBuilder(3, 1)
           .Global(Table(4))
           .Control(0x00, 3)
           .Image({.width = 2, .minCodeSize = 10, .data = Lzw(9, {1, 2})})
           .Build(),
       3, 1, 4, Cs({0, 0, 3})},
      // Nine bits: codes up to 511 are pixels of their own; the index is their low byte.
      {"MinimumCodeSizeNine",
       GifBuilder(3, 1)
           .Global(Table(256))
           .Image({.width = 3, .minCodeSize = 9, .data = Codes({{512, 10}, {1, 10}, {258, 10}, {255, 10}, {513, 10}})})
           .Build(),
       3, 1, 8, Cs({1, 2, 255})},
      // An end code, then more sub-blocks of data: the walk goes on after all of them.
      {"EndCodeThenMoreDataBeforeTheNextImage",
       [] {
         Bytes more;
         giftest::SubBlocks(more, {',', '!', ';', 0, 0});
         GifBuilder gif(2, 2);
         gif.Image({.width = 1, .height = 1, .local = {L(0), L(1)}, .data = Codes({{4, 3}, {1, 3}, {5, 3}, {2, 3}, {2, 3}})});
         std::vector<uint8_t> b = gif.Build();
         b.pop_back();  // the closing block
         b.insert(b.end(), more.vec().begin(), more.vec().end());
         const std::vector<uint8_t> second =
             GifBuilder(2, 2)
                 .Image({.left = 1, .top = 1, .width = 1, .height = 1, .local = {L(2), L(3)},
                         .pixels = {1}})
                 .Build();
         b.insert(b.end(), second.begin() + 13, second.end());
         return b;
       }(),
       2, 2, 24, {L(1), kBlack, kBlack, L(3)}},
  };
  return cases;
}

class GifDecodeTable : public ::testing::TestWithParam<GifCase> {};

TEST_P(GifDecodeTable, GivesExactPixels) {
  const GifCase& c = GetParam();
  auto d = Decode(CXIMAGE_FORMAT_GIF, c.bytes);
  ASSERT_NO_FATAL_FAILURE(
      harness::ExpectPicture(d, CXIMAGE_FORMAT_GIF, c.width, c.height, c.bpp, c.topFirst));
  EXPECT_FALSE(d.image->HasAlpha());
}

INSTANTIATE_TEST_SUITE_P(Gif, GifDecodeTable, ::testing::ValuesIn(Cases()),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(GifDecoder, PaletteAboveTheTableWhiteOnlyWithTransparency) {
  for (bool transparent : {true, false}) {
    SCOPED_TRACE(transparent);
    auto d = Decode(CXIMAGE_FORMAT_GIF, GifBuilder(1, 1)
                                            .Global(Table(8))
                                            .Control(transparent ? 0x01 : 0x00, 0)
                                            .Image({.pixels = {0}})
                                            .Build());
    ASSERT_TRUE(d.ok);
    ASSERT_EQ(d.image->GetNumColors(), 16u);
    for (uint32_t i = 0; i < 16; ++i) {
      const RGBQUAD e = d.image->GetPaletteColor(i);
      const uint32_t rgb = (uint32_t{e.rgbRed} << 16) | (uint32_t{e.rgbGreen} << 8) | e.rgbBlue;
      EXPECT_EQ(rgb, i < 8 ? C(i) : (transparent ? kWhite : kBlack)) << i;
    }
  }
}

// Real LZW: long strings, codes widening to 12 bits, and a table that fills up, either
// started over with a clear code or left full with the codes staying 12 bits wide.
TEST(GifDecoder, LongDataThroughAFullTable) {
  std::mt19937 random(7);
  std::vector<uint8_t> pixels(160 * 120);
  for (size_t i = 0; i < pixels.size(); ++i) {
    pixels[i] = static_cast<uint8_t>(i % 7 == 0 ? random() : (i / 90) % 256);
  }
  std::vector<uint32_t> want;
  for (uint8_t p : pixels) want.push_back(C(p));
  for (bool clearWhenFull : {true, false}) {
    SCOPED_TRACE(clearWhenFull);
    auto d = Decode(CXIMAGE_FORMAT_GIF, GifBuilder(160, 120)
                                            .Global(Table(256))
                                            .Image({.width = 160,
                                                    .height = 120,
                                                    .minCodeSize = 8,
                                                    .data = Lzw(8, pixels, clearWhenFull)})
                                            .Build());
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(Pixels(*d.image), want);
  }
}

std::vector<uint8_t> WithMalformedExtensionFirst(std::initializer_list<uint8_t> extension) {
  return GifBuilder(1, 1).Global(Table(2)).Raw(extension).Image({.pixels = {1}}).Build();
}

std::vector<harness::Refusal> Refusals() {
  return harness::Refusals(
      CXIMAGE_FORMAT_GIF,
      {
          {"NotGif8", GifBuilder(1, 1, "GIF7a ").Global(Table(2)).Image({.pixels = {1}}).Build(),
           ""},
          {"HeaderCut", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0}, ""},
          {"ZeroWidthScreen", GifBuilder(0, 1).Image({.width = 0}).Build(), kit::msg::kZeroSize},
          {"ScreenPastTheCeiling",
           GifBuilder(65535, 65535).Image({.width = 1, .pixels = {1}}).Build(),
           kit::msg::kMaxMemory},
          {"NoImageInsideTheScreen",
           GifBuilder(2, 2)
               .Global(Table(2))
               .Image({.left = 1, .width = 2, .pixels = {1, 1}})
               .Build(),
           ""},
          {"TrailerBeforeTheImage",
           GifBuilder(1, 1).Global(Table(2)).Trailer().Image({.pixels = {1}}).Build(), ""},
          {"NoBlocksAtAll", GifBuilder(1, 1).Global(Table(2)).Build(), ""},
          // A malformed extension before the first image ends the walk; the count still saw it.
          {"ControlExtensionOfFiveBytes",
           WithMalformedExtensionFirst({'!', 0xF9, 5, 1, 0, 0, 1, 0, 0}), ""},
          {"ApplicationExtensionOfTenBytes",
           WithMalformedExtensionFirst(
               {'!', 0xFF, 10, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', 0}),
           ""},
          {"EmptyComment", WithMalformedExtensionFirst({'!', 0xFE, 0}), ""},
          // A stray byte with no 0 after it: the walk reaches the end of the file.
          {"StrayByteWithoutZeroAfterIt",
           GifBuilder(600, 600).Raw({'x', ',', 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 1, 0x4C}).Build(), ""},
      });
}

INSTANTIATE_TEST_SUITE_P(Gif, DecoderRefusal, ::testing::ValuesIn(Refusals()), harness::RowName());

// A malformed extension after the image no longer matters.
TEST(GifDecoder, MalformedExtensionAfterTheImageIsHarmless) {
  auto d =
      Decode(CXIMAGE_FORMAT_GIF,
             GifBuilder(1, 1).Global(Table(2)).Image({.pixels = {1}}).Raw({'!', 0xFE, 0}).Build());
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(Pixels(*d.image), Cs({1}));
}

}  // namespace
}  // namespace logoconv
