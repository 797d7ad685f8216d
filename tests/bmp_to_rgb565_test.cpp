/*
 * Checks the conversion of 24-bit colour triplets into 16-bit 5-6-5 words, from the finished
 * picture down to its helpers. The conversion takes the rows bottom first, mixes each whole 2x2
 * block of pixels between two neighbouring levels, and writes the words top row first. A phase
 * that moves on from block to block decides which samples of a block are raised. A conversion call
 * also shows a message box, so the fixture puts in a hook that counts boxes and keeps their texts.
 * Separate tables cover the block quantiser, channel splitting, row flipping and file extensions.
 */
#include "convert/bmp_to_rgb565.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/file_extension.h"
#include "platform/message_box.h"

namespace logoconv {
namespace {

// The hook is a plain function pointer and carries no state, so the results live in static
// members. SetUp resets only the count; the texts stay from the last box shown.
struct BoxCounter {
  static inline int shown = 0;
  static inline std::string text, title;
  static void Hook(const char* t, const char* ti) {
    ++shown;
    text = t;
    title = ti;
  }
};

class BmpToRgb565Test : public ::testing::Test {
 protected:
  void SetUp() override {
    BoxCounter::shown = 0;
    platform::SetMessageBoxHook(&BoxCounter::Hook);
  }
  // Takes the hook out again, so that it does not stay in place for tests outside this fixture.
  void TearDown() override { platform::SetMessageBoxHook(nullptr); }
};

struct Rgb {
  uint8_t r, g, b;
};

// Triplets in the kit's order: bottom row first. `topFirst` lists rows from the top.
std::vector<uint8_t> Triplets(const std::vector<std::vector<Rgb>>& topFirst) {
  std::vector<uint8_t> out;
  // Rows follow one another without padding: three pixels take 9 bytes, not the 12 of a BMP row.
  for (auto row = topFirst.rbegin(); row != topFirst.rend(); ++row) {
    for (const Rgb& p : *row) {
      out.push_back(p.b);
      out.push_back(p.g);
      out.push_back(p.r);
    }
  }
  return out;
}

// Truncation without dithering, for pixels outside any block: (13, 7, 21) gives 1, 1 and 2, which
// pack to 0x0822.
uint16_t Plain(Rgb p) {
  return static_cast<uint16_t>(((p.r >> 3) << 11) | ((p.g >> 2) << 5) | (p.b >> 3));
}

// The only block has phase 1. Red averages 61, which is 56 plus 5, so two samples rise to 64: 64,
// 56, 56, 64. Green averages 101, which is 100 plus 1, so only position 1 rises to 104. Blue spans
// 10 to 50, too far apart to mix, and is just truncated to 8 and 48. The first word is therefore
// 8, 25, 1, or 0x4321.
TEST_F(BmpToRgb565Test, WorkedExampleBlock) {
  auto t = Triplets({{{60, 100, 10}, {62, 101, 50}}, {{61, 102, 10}, {63, 103, 50}}});
  std::vector<uint16_t> words(4);
  ASSERT_EQ(BmpToRgb565(t.data(), 2, 2, words.data()), 1);
  EXPECT_EQ(words, (std::vector<uint16_t>{0x4321, 0x3B46, 0x3B21, 0x4326}));
  EXPECT_EQ(BoxCounter::shown, 1);
  EXPECT_EQ(BoxCounter::text, "include: BmpToRgb565");
  EXPECT_EQ(BoxCounter::title, "BmpToRgb565");
}

struct QuantiserCase {
  const char* name;
  bool sixBits;
  Block in;
  int phase;
  Block want;
};

// Samples run top left, top right, bottom left, bottom right. Steps are 8 for five bits and 4 for
// six. In the first row the mean 107 is 104 plus 3, class 1, so one sample rises to 112. A spread
// of 14 (red) or 6 (green) is still mixed; one more returns the block unchanged. Raised values
// stop at 248 and 252, the highest that fit.
TEST(DitherBlock, Table) {
  const QuantiserCase cases[] = {
      {"red tolerance inclusive", false, {114, 114, 100, 100}, 0, {104, 104, 112, 104}},
      {"red past tolerance stays", false, {115, 115, 100, 100}, 0, {115, 115, 100, 100}},
      {"green tolerance inclusive", true, {106, 106, 100, 100}, 1, {104, 100, 104, 104}},
      {"green past tolerance stays", true, {107, 107, 100, 100}, 1, {107, 107, 100, 100}},
      {"red ceiling", false, {250, 251, 250, 251}, 3, {248, 248, 248, 248}},
      {"green ceiling", true, {255, 255, 255, 255}, 0, {252, 252, 252, 252}},
      {"green 3 phase 0", true, {3, 3, 3, 3}, 0, {4, 4, 4, 0}},
      {"green 3 phase 1", true, {3, 3, 3, 3}, 1, {4, 0, 4, 4}},
      {"green 3 phase 2", true, {3, 3, 3, 3}, 2, {4, 4, 0, 4}},
      {"green 3 phase 3", true, {3, 3, 3, 3}, 3, {0, 4, 4, 4}},
      {"red 6 phase 0", false, {6, 6, 6, 6}, 0, {8, 8, 8, 0}},
      {"red class 0 unchanged", false, {16, 16, 16, 16}, 2, {16, 16, 16, 16}},
      {"green class 0 unchanged", true, {100, 100, 100, 100}, 3, {100, 100, 100, 100}},
      {"class 1 phase 3 repeats phase 0", true, {1, 1, 1, 1}, 3, {0, 0, 4, 0}},
  };
  for (const QuantiserCase& c : cases) {
    Block got = c.sixBits ? DitherBlock6(c.in, c.phase) : DitherBlock5(c.in, c.phase);
    EXPECT_EQ(got, c.want) << c.name;
  }
}

TEST_F(BmpToRgb565Test, PhaseAdvancesAcrossBlocksAndRowPairs) {
  // A flat green of 1 (class 1) shows each block's phase through which sample is raised.
  const int w = 8, h = 10;
  std::vector<std::vector<Rgb>> rows(h, std::vector<Rgb>(w, Rgb{0, 1, 0}));
  auto t = Triplets(rows);
  std::vector<uint16_t> words(w * h);
  ASSERT_EQ(BmpToRgb565(t.data(), w, h, words.data()), 1);
  const int raised[4] = {2, 1, 0, 2};  // position raised by class 1 at phases 0..3
  for (int k = 0; k < h / 2; ++k) {
    for (int j = 0; j < w / 2; ++j) {
      int phase = (k + j + 1) % 4;
      for (int pos = 0; pos < 4; ++pos) {
        int x = 2 * j + (pos & 1), y = 2 * k + (pos >> 1);
        uint16_t want = pos == raised[phase] ? (4 >> 2) << 5 : 0;
        EXPECT_EQ(words[y * w + x], want) << "block " << k << "," << j << " pos " << pos;
      }
    }
  }
}

TEST_F(BmpToRgb565Test, EdgeSizesTruncatePixelsNoBlockCovers) {
  // 3x3: one block at the top left; the third column and row are only truncated, and the
  // rows come out top first.
  std::vector<std::vector<Rgb>> rows = {
      {{6, 3, 6}, {6, 3, 6}, {13, 7, 21}},
      {{6, 3, 6}, {6, 3, 6}, {22, 9, 30}},
      {{44, 45, 46}, {47, 48, 49}, {50, 51, 52}},
  };
  auto t = Triplets(rows);
  std::vector<uint16_t> words(9);
  ASSERT_EQ(BmpToRgb565(t.data(), 3, 3, words.data()), 1);
  // Block at phase 1: red/blue 6 (class 3) -> 8,0,8,8; green 3 (class 3) -> 4,0,4,4.
  auto word = [](int r, int g, int b) { return Plain(Rgb{uint8_t(r), uint8_t(g), uint8_t(b)}); };
  EXPECT_EQ(words[0], word(8, 4, 8));
  EXPECT_EQ(words[1], word(0, 0, 0));
  EXPECT_EQ(words[3], word(8, 4, 8));
  EXPECT_EQ(words[4], word(8, 4, 8));
  EXPECT_EQ(words[2], Plain(rows[0][2]));
  EXPECT_EQ(words[5], Plain(rows[1][2]));
  for (int x = 0; x < 3; ++x) EXPECT_EQ(words[6 + x], Plain(rows[2][x]));

  // One pixel wide or high: no block at all, yet the box is still shown.
  for (auto [w, h] : {std::pair{1, 4}, std::pair{4, 1}}) {
    // A 2x2 block of green 3 would raise three samples to 4 and give words of 0x0020, so zeros
    // here mean plain truncation.
    std::vector<std::vector<Rgb>> flat(h, std::vector<Rgb>(w, Rgb{3, 3, 3}));
    auto ft = Triplets(flat);
    std::vector<uint16_t> fw(w * h);
    int before = BoxCounter::shown;
    ASSERT_EQ(BmpToRgb565(ft.data(), w, h, fw.data()), 1);
    EXPECT_EQ(BoxCounter::shown, before + 1);
    for (uint16_t v : fw) EXPECT_EQ(v, 0);
  }
}

TEST_F(BmpToRgb565Test, RefusesMissingBuffersAfterShowingTheBox) {
  uint8_t t[3] = {};
  // The marker value shows that a refused call writes nothing to the output.
  uint16_t w[1] = {0xAAAA};
  EXPECT_EQ(BmpToRgb565(nullptr, 1, 1, w), 0);
  EXPECT_EQ(BmpToRgb565(t, 1, 1, nullptr), 0);
  EXPECT_EQ(BmpToRgb565(t, 0, 1, w), 0);
  EXPECT_EQ(BmpToRgb565(t, 1, -1, w), 0);
  EXPECT_EQ(w[0], 0xAAAA);
  EXPECT_EQ(BoxCounter::shown, 4);
}

TEST(SplitAndFlip, PlanesAndRowOrder) {
  const uint8_t t[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  uint8_t plane[3] = {};
  // Offset 2 in each blue, green, red triplet picks red; the length counts bytes, so 9 bytes give
  // 3 samples.
  SplitChannel(t, 9, plane, 2);
  EXPECT_EQ(std::vector<uint8_t>(plane, plane + 3), (std::vector<uint8_t>{3, 6, 9}));

  uint8_t p[] = {1, 2, 3, 4, 5, 6};
  // Three rows of two bytes: the outer rows swap and the middle one stays. A size of 0 is refused
  // and leaves the data alone.
  EXPECT_EQ(FlipRows(p, 6, 2, 3), 1);
  EXPECT_EQ(std::vector<uint8_t>(p, p + 6), (std::vector<uint8_t>{5, 6, 3, 4, 1, 2}));
  EXPECT_EQ(FlipRows(p, 0, 2, 3), 0);
  EXPECT_EQ(std::vector<uint8_t>(p, p + 6), (std::vector<uint8_t>{5, 6, 3, 4, 1, 2}));
}

// The extension is whatever follows the last dot, with its case kept, and only the format lookup
// ignores case. Folder separators do not end the search, so a dot in a folder name yields
// "old\\boot", which maps to 0 like other unknown extensions.
TEST(FileExtension, Table) {
  const struct {
    const char* path;
    const char* ext;
    uint32_t code;
  } cases[] = {
      {"LOGO.BMP", "BMP", 1},  {"a.JPeG", "JPeG", 3},
      {"a.jpg", "jpg", 3},     {"noext", "", 0},
      {"pic.tar.gz", "gz", 0}, {"x.J2K", "J2K", 11},
      {"x.jp2", "jp2", 11},    {"x.jpc", "jpc", 12},
      {"x.j2c", "j2c", 12},    {"x.pgx", "pgx", 13},
      {"x.ras", "ras", 15},    {"x.pgm", "pgm", 14},
      {"x.pnm", "pnm", 14},    {"x.ppm", "ppm", 14},
      {"name.", "", 0},        {"x.gif", "gif", 2},
      {"x.png", "png", 4},     {"x.ico", "ico", 5},
      {"x.tif", "tif", 6},     {"x.TIFF", "TIFF", 6},
      {"x.tga", "tga", 7},     {"x.pcx", "pcx", 8},
      {"x.wbmp", "wbmp", 9},   {"x.wmf", "wmf", 10},
      {"x.emf", "emf", 10},    {"C:\\logos.old\\boot", "old\\boot", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetFileExtension(c.path), c.ext) << c.path;
    EXPECT_EQ(FormatFromExtension(GetFileExtension(c.path)), c.code) << c.path;
  }
  EXPECT_EQ(FormatFromExtension(std::string(300, 'a')), 0u);
}

}  // namespace
}  // namespace logoconv
