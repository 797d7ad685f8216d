// The one-pass dithered RGB565 encoding against the reference encoder BmpToRgb565, which
// works through its triplet copy, channel planes and row flips.
#include "convert/dither_rgb565.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "convert/bmp_to_rgb565.h"
#include "platform/message_box.h"
#include "platform/zeroed_buffer.h"

namespace logoconv {
namespace {

enum class Fill {
  kRandom,    // every sample drawn at random
  kBoundary,  // blocks whose spread sits just inside or just outside each channel's tolerance
  kFlat,      // flat blocks walking through every value, so every class meets every phase
};

uint32_t Hash(uint32_t a, uint32_t b, uint32_t c) {
  uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u ^ (c + 11u) * 0xC2B2AE3Du;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  return h ^ (h >> 13);
}

// One sample of channel ch (0 blue, 1 green, 2 red) at column x and row y (0 = top).
uint8_t Sample(Fill fill, uint32_t x, uint32_t y, uint32_t ch, std::mt19937& rng) {
  uint32_t bx = x / 2, by = y / 2, pos = (y & 1) * 2 + (x & 1);
  switch (fill) {
    case Fill::kRandom:
      return static_cast<uint8_t>(rng());
    case Fill::kFlat:
      // Four blocks side by side share a value and take the four phases.
      return static_cast<uint8_t>(bx / 4 + 16 * by + 37 * ch);
    case Fill::kBoundary: {
      uint32_t h = Hash(bx, by, ch);
      // Spreads: two samples raised by d are within the tolerance while 2d <= 28 (12 for
      // green); one sample raised by d while 3d <= 28 (12).
      const uint8_t twoUp[2][2] = {{14, 15}, {6, 7}};
      const uint8_t oneUp[2][2] = {{9, 10}, {4, 5}};
      bool green = ch == 1;
      uint32_t kind = h % 5;
      uint32_t d = kind == 0 ? 0 : kind <= 2 ? twoUp[green][kind - 1] : oneUp[green][kind - 3];
      uint32_t v = (h >> 8) % (256 - d);
      uint32_t raised = kind <= 2 ? (0x3u << ((h >> 16) % 3)) : (1u << ((h >> 16) % 4));
      return static_cast<uint8_t>(v + (((raised >> pos) & 1) ? d : 0));
    }
  }
  return 0;
}

struct PictureCase {
  uint32_t width, height, bpp;
  Fill fill;
  bool grey;  // 8-bit pictures only: the grey palette
};

std::string Name(const PictureCase& c) {
  const char* fills[] = {"random", "boundary", "flat"};
  return std::to_string(c.width) + "x" + std::to_string(c.height) + " " + std::to_string(c.bpp) +
         "-bit " + fills[static_cast<int>(c.fill)] + (c.grey ? " grey" : "");
}

void Build(const PictureCase& c, CxImage& img) {
  ASSERT_NE(img.Create(c.width, c.height, c.bpp, CXIMAGE_FORMAT_BMP), nullptr);
  std::mt19937 rng(c.width * 131 + c.height * 7 + c.bpp);
  if (c.bpp == 24) {
    for (uint32_t y = 0; y < c.height; ++y) {
      for (uint32_t x = 0; x < c.width; ++x) {
        uint8_t b = Sample(c.fill, x, y, 0, rng), g = Sample(c.fill, x, y, 1, rng),
                r = Sample(c.fill, x, y, 2, rng);
        img.SetPixelColor(x, c.height - 1 - y, RGBQUAD{b, g, r, 0});
      }
    }
    return;
  }
  const uint32_t colours = 1u << c.bpp;
  if (c.grey) {
    img.SetGrayPalette();
  } else {
    for (uint32_t i = 0; i < colours; ++i) {
      img.SetPaletteColor(i, RGBQUAD{static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()),
                                     static_cast<uint8_t>(rng()), 0});
    }
  }
  for (uint32_t y = 0; y < c.height; ++y) {
    for (uint32_t x = 0; x < c.width; ++x) {
      // Indices follow the blue fill, so flat fills give flat blocks of palette colours.
      uint8_t index = static_cast<uint8_t>(Sample(c.fill, x, y, 0, rng) % colours);
      img.SetPixelIndex(x, c.height - 1 - y, index);
    }
  }
}

std::vector<uint16_t> Reference(const CxImage& img) {
  ZeroedBuffer triplets;
  EXPECT_EQ(ExtractBgrTriplets(img, triplets), uint64_t{img.GetWidth()} * img.GetHeight() * 3);
  std::vector<uint16_t> words(size_t{img.GetWidth()} * img.GetHeight(), 0xDEAD);
  EXPECT_EQ(BmpToRgb565(triplets.data(), static_cast<int32_t>(img.GetWidth()),
                        static_cast<int32_t>(img.GetHeight()), words.data()),
            1);
  return words;
}

std::vector<uint16_t> OnePass(const CxImage& img) {
  std::vector<uint16_t> words(size_t{img.GetWidth()} * img.GetHeight(), 0xDEAD);
  EXPECT_TRUE(DitherPictureRgb565(img, words.data()));
  return words;
}

// The same walk over the picture through the block-at-a-time path.
std::vector<uint16_t> OnePassScalar(const CxImage& img) {
  const uint32_t w = img.GetWidth(), h = img.GetHeight();
  std::vector<uint16_t> words(size_t{w} * h, 0xDEAD);
  std::vector<RGBQUAD> top(w), bottom(w);
  for (uint32_t k = 0; 2 * k + 1 < h; ++k) {
    img.GetRowColors(h - 1 - 2 * k, false, top.data());
    img.GetRowColors(h - 2 - 2 * k, false, bottom.data());
    uint16_t* out = words.data() + size_t{2 * k} * w;
    DitherRowPairScalar(top.data(), bottom.data(), w, (k + 1) & 3, out, out + w);
  }
  if (h & 1) {
    img.GetRowColors(0, false, top.data());
    TruncateRow(top.data(), w, words.data() + size_t{h - 1} * w);
  }
  return words;
}

class DitherRgb565Test : public ::testing::Test {
 protected:
  static inline int shown = 0;
  void SetUp() override {
    shown = 0;
    platform::SetMessageBoxHook([](const char*, const char*) { ++shown; });
  }
  void TearDown() override { platform::SetMessageBoxHook(nullptr); }
};

TEST_F(DitherRgb565Test, SameWordsAsTheReferenceEncoder) {
  std::vector<PictureCase> cases;
  // Odd and even sizes, single rows and columns, and widths around the four-block groups
  // the vector path takes at once.
  const std::pair<uint32_t, uint32_t> sizes[] = {
      {1, 1},
      {1, 6},
      {1, 7},
      {6, 1},
      {7, 1},
      {2, 2},
      {3, 3},
      {4, 5},
      {5, 4},
      {8, 8},
      {9, 2},
      {10, 3},
      {15, 4},
      {16, 6},
      {17, 9},
      {18, 7},
      {31, 5},
      {33, 8},
      {6, 2},
      {14, 4},
      {64, 8},
      {65, 9},
      {128, 32},
      {255, 3},
      {256, 4},
      // Rows are read in segments of 4096 pixels: the phase runs on across them.
      {4097, 2},
      {8195, 3},
      {12290, 1}};
  for (auto [w, h] : sizes) {
    for (Fill fill : {Fill::kRandom, Fill::kBoundary, Fill::kFlat}) {
      cases.push_back({w, h, 24, fill, false});
    }
  }
  // Palette and grey pictures of each depth.
  for (uint32_t bpp : {1u, 4u, 8u}) {
    for (auto [w, h] :
         {std::pair{1u, 1u}, std::pair{7u, 5u}, std::pair{34u, 10u}, std::pair{8195u, 3u}}) {
      cases.push_back({w, h, bpp, Fill::kRandom, false});
      cases.push_back({w, h, bpp, Fill::kFlat, false});
    }
  }
  for (auto [w, h] : {std::pair{9u, 9u}, std::pair{40u, 12u}}) {
    for (Fill fill : {Fill::kRandom, Fill::kBoundary, Fill::kFlat}) {
      cases.push_back({w, h, 8, fill, true});
    }
  }
  for (const PictureCase& c : cases) {
    CxImage img;
    Build(c, img);
    std::vector<uint16_t> want = Reference(img);
    EXPECT_EQ(OnePass(img), want) << Name(c);
    EXPECT_EQ(OnePassScalar(img), want) << Name(c);
  }
  // Only the reference shows the box; the one-pass encoding leaves it to its caller.
  EXPECT_EQ(shown, static_cast<int>(cases.size()));
}

TEST_F(DitherRgb565Test, EveryClassAndPhaseOfEveryChannelIsSmoothed) {
  // The flat fill puts every value of every channel into blocks of all four phases; check
  // that the table really reached them, so the comparison above is not vacuous.
  PictureCase c{128, 32, 24, Fill::kFlat, false};
  CxImage img;
  Build(c, img);
  bool seen[3][256][4] = {};
  for (uint32_t by = 0; by < 16; ++by) {
    for (uint32_t bx = 0; bx < 64; ++bx) {
      for (uint32_t ch = 0; ch < 3; ++ch) {
        std::mt19937 unused;
        seen[ch][Sample(c.fill, 2 * bx, 2 * by, ch, unused)][(by + bx + 1) & 3] = true;
      }
    }
  }
  for (auto& channel : seen) {
    for (auto& value : channel) {
      for (bool phase : value) EXPECT_TRUE(phase);
    }
  }
  EXPECT_EQ(OnePass(img), Reference(img));
}

TEST_F(DitherRgb565Test, RefusesAnEmptyPictureOrNoWords) {
  CxImage empty;
  uint16_t word = 0xAAAA;
  EXPECT_FALSE(DitherPictureRgb565(empty, &word));
  CxImage one;
  ASSERT_NE(one.Create(1, 1, 24, CXIMAGE_FORMAT_BMP), nullptr);
  EXPECT_FALSE(DitherPictureRgb565(one, nullptr));
  EXPECT_EQ(word, 0xAAAA);
  EXPECT_EQ(shown, 0);
}

}  // namespace
}  // namespace logoconv
