// Filling as GDI fills: which pixels a figure paints, exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "picture/decoders/metafile/pixel_rules.h"

namespace logoconv {
namespace {

using metafile::ScanCost;
using metafile::ScanFigure;
using metafile::ScanFill;
using metafile::ScanPoint;
using metafile::ScanSpan;

// The painted pixels of a small picture as rows of '#' and '.'.
std::string Paint(const std::vector<ScanFigure>& figures, bool winding, int w, int h) {
  std::vector<std::string> rows(h, std::string(w, '.'));
  std::vector<ScanSpan> spans;
  ScanFill(figures, winding, w, h, spans);
  for (const ScanSpan& s : spans) {
    for (int x = s.x0; x < s.x1; ++x) rows[s.y][x] = rows[s.y][x] == '.' ? '#' : '2';
  }
  std::string all;
  for (const std::string& r : rows) all += r + "\n";
  return all;
}

TEST(MetafileScan, PaintsWhatGdiPaints) {
  struct Case {
    const char* name;
    std::vector<ScanFigure> figures;
    bool winding;
    const char* painted;
  };
  const Case cases[] = {
      {"a rectangle leaves its right and bottom edge out",
       {{{1, 1}, {4, 1}, {4, 3}, {1, 3}}},
       false,
       ".....\n.###.\n.###.\n.....\n"},
      {"a diagonal through pixel corners: on the left edge in, on the right edge out",
       {{{0, 0}, {4, 4}, {0, 4}}},
       false,
       ".....\n#....\n##...\n###..\n.....\n"},
      {"the other way round",
       {{{0, 0}, {4, 0}, {0, 4}}},
       false,
       "####.\n###..\n##...\n#....\n.....\n"},
      {"a steep edge between corners", {{{0, 0}, {5, 2}, {0, 2}}}, false, ".....\n###..\n.....\n"},
      {"neighbours sharing an edge neither overlap nor leave a gap",
       {{{0, 0}, {2, 0}, {3, 3}, {0, 3}}, {{2, 0}, {5, 0}, {5, 3}, {3, 3}}},
       false,
       "#####\n#####\n#####\n"},
      {"overlapping figures the same way round: even-odd leaves a hole",
       {{{0, 0}, {5, 0}, {5, 3}, {0, 3}}, {{1, 1}, {4, 1}, {4, 2}, {1, 2}}},
       false,
       "#####\n#...#\n#####\n"},
      {"and non-zero fills it",
       {{{0, 0}, {5, 0}, {5, 3}, {0, 3}}, {{1, 1}, {4, 1}, {4, 2}, {1, 2}}},
       true,
       "#####\n#####\n#####\n"},
      {"the inner figure the other way round: a hole with both rules",
       {{{0, 0}, {5, 0}, {5, 3}, {0, 3}}, {{1, 1}, {1, 2}, {4, 2}, {4, 1}}},
       true,
       "#####\n#...#\n#####\n"},
      {"far outside the picture: cut to it",
       {{{-1000000, -1000000}, {1000000, -1000000}, {1000000, 1000000}, {-1000000, 1000000}}},
       false,
       "###\n###\n"},
      {"two points or a flat figure paint nothing",
       {{{0, 0}, {3, 3}}, {{0, 1}, {3, 1}, {2, 1}}},
       false,
       "...\n...\n...\n"},
  };
  for (const Case& c : cases) {
    const int w = static_cast<int>(std::string(c.painted).find('\n'));
    const int h = static_cast<int>(std::string(c.painted).size()) / (w + 1);
    EXPECT_EQ(Paint(c.figures, c.winding, w, h), c.painted) << c.name;
  }
}

TEST(MetafileScan, CostCountsTheRowsEdgesCrossInsideThePicture) {
  const std::vector<ScanFigure> tall = {{{0, -1000000}, {5, -1000000}, {5, 1000000}, {0, 1000000}}};
  // Both edges wholly outside a picture 5 wide (one on its first column's left side, one at
  // its end): none followed, two edges, ten rows filled; 6 wide, the right one is followed.
  EXPECT_EQ(ScanCost(tall, 5, 10), 2 + 10);
  EXPECT_EQ(ScanCost(tall, 6, 10), 2 + 10 + 10);
  EXPECT_EQ(ScanCost({{{0, 20}, {5, 20}, {5, 30}}}, 10, 10), 2);
}

std::vector<std::pair<int64_t, int64_t>> Line(ScanPoint a, ScanPoint b, int64_t w = 1 << 20,
                                              int64_t h = 1 << 20, int64_t shift = 1 << 19) {
  // A picture far larger than the lines, its origin moved so that negative places show.
  std::vector<std::pair<int64_t, int64_t>> pixels;
  metafile::ScanLinePixels(
      {a.x + shift, a.y + shift}, {b.x + shift, b.y + shift}, w, h,
      [&](int64_t x, int64_t y, int64_t) { pixels.emplace_back(x - shift, y - shift); });
  return pixels;
}

TEST(MetafileScan, LinesStepAsGdiStepsThem) {
  using P = std::vector<std::pair<int64_t, int64_t>>;
  // Halfway at x = 1 and x = 3: heading right and down keeps to the row it started on,
  // heading back steps, so both ways paint the same pixels bar the ends.
  EXPECT_EQ(Line({0, 0}, {4, 2}), (P{{0, 0}, {1, 0}, {2, 1}, {3, 1}}));
  EXPECT_EQ(Line({4, 2}, {0, 0}), (P{{4, 2}, {3, 1}, {2, 1}, {1, 0}}));
  // Flat and heading right and up: halfway steps.
  EXPECT_EQ(Line({0, 2}, {4, 0}), (P{{0, 2}, {1, 1}, {2, 1}, {3, 0}}));
  // Steep: one pixel a row.
  EXPECT_EQ(Line({0, 0}, {1, 3}), (P{{0, 0}, {0, 1}, {1, 2}}));
  EXPECT_EQ(Line({2, 2}, {2, 2}), P{});
  EXPECT_EQ(Line({0, 0}, {-3, 0}), (P{{0, 0}, {-1, 0}, {-2, 0}}));
}

// Edges wholly beside a small picture are not followed row by row; what the picture shows
// is the very same as the part of a large picture it would be, for random figures running
// in and out of it, with both rules.
TEST(MetafileScan, FiguresBesideThePictureFillAsOnALargerOne) {
  std::mt19937 random(11);
  std::uniform_int_distribution<int64_t> place(-30, 50);
  std::uniform_int_distribution<int> corners(3, 9);
  const int w = 13, h = 11, shift = 100;
  for (int n = 0; n < 3000; ++n) {
    std::vector<ScanFigure> figures(2), shifted(2);
    for (size_t f = 0; f < 2; ++f) {
      for (int k = corners(random); k > 0; --k) {
        const ScanPoint p{place(random), place(random)};
        figures[f].push_back(p);
        shifted[f].push_back({p.x + shift, p.y + shift});
      }
    }
    for (bool winding : {false, true}) {
      std::vector<ScanSpan> small, large;
      ScanFill(figures, winding, w, h, small);
      ScanFill(shifted, winding, 300, 300, large);
      std::vector<std::string> a(h, std::string(w, '.')), b = a;
      for (const ScanSpan& sp : small) {
        for (int x = sp.x0; x < sp.x1; ++x) a[sp.y][x] = '#';
      }
      for (const ScanSpan& sp : large) {
        if (sp.y < shift || sp.y >= shift + h) continue;
        for (int x = std::max(sp.x0, shift); x < std::min(sp.x1, shift + w); ++x) {
          b[sp.y - shift][x - shift] = '#';
        }
      }
      ASSERT_EQ(a, b) << "figure " << n << (winding ? " non-zero" : " even-odd");
    }
  }
}

// The fill carries the order of the edges from row to row and sorts them again only where
// they crossed; figures of many edges crossing each other everywhere (which make it give up
// and sort afresh) and of few paint what the plain rule paints pixel by pixel: a pixel is
// inside when the edges on its row whose crossing (the first pixel corner at or right of the
// edge) is at or left of it count inside, by winding or by parity.
TEST(MetafileScan, TangledFiguresFillByThePlainRule) {
  std::mt19937 random(5);
  std::uniform_int_distribution<int64_t> place(-8, 40);
  const int w = 32, h = 24;
  for (int corners : {3, 12, 200}) {
    for (int n = 0; n < 60; ++n) {
      std::vector<ScanFigure> figures(1);
      for (int k = 0; k < corners; ++k) figures[0].push_back({place(random), place(random)});
      for (bool winding : {false, true}) {
        std::vector<ScanSpan> spans;
        ScanFill(figures, winding, w, h, spans);
        std::vector<std::string> got(h, std::string(w, '.')), want = got;
        for (const ScanSpan& sp : spans) {
          for (int x = sp.x0; x < sp.x1; ++x) got[sp.y][x] = '#';
        }
        const ScanFigure& f = figures[0];
        for (int y = 0; y < h; ++y) {
          for (int x = 0; x < w; ++x) {
            int64_t count = 0;
            for (size_t i = 0; i < f.size(); ++i) {
              ScanPoint a = f[i], b = f[(i + 1) % f.size()];
              if (a.y == b.y) continue;
              const int dir = a.y < b.y ? 1 : -1;
              if (a.y > b.y) std::swap(a, b);
              if (y < a.y || y >= b.y) continue;
              const int64_t num = a.x * (b.y - a.y) + (y - a.y) * (b.x - a.x);
              const int64_t cross = metafile::ScanCeilDiv(num, b.y - a.y);
              if (cross <= x) count += winding ? dir : 1;
            }
            if (winding ? count != 0 : (count & 1) != 0) want[y][x] = '#';
          }
        }
        ASSERT_EQ(got, want) << corners << " corners, figure " << n
                             << (winding ? " non-zero" : " even-odd");
      }
    }
  }
}

// A line steps only over the picture, in runs, and the pixels it draws there are the very
// ones the line stepped pixel by pixel has there, at the same places along it: lines of every
// direction, from on, beside and far off a small picture.
// The line stepped the plain way, pixel by pixel from its start: what the runs must give.
std::vector<std::tuple<int64_t, int64_t, int64_t>> SteppedLine(ScanPoint a, ScanPoint b, int64_t w,
                                                               int64_t h) {
  std::vector<std::tuple<int64_t, int64_t, int64_t>> pixels;
  const int64_t dx = b.x - a.x, dy = b.y - a.y;
  const bool flat = std::llabs(dx) >= std::llabs(dy);
  const int64_t major = flat ? std::llabs(dx) : std::llabs(dy);
  const int64_t minor = flat ? std::llabs(dy) : std::llabs(dx);
  const int64_t stepMajor = (flat ? dx : dy) < 0 ? -1 : 1,
                stepMinor = (flat ? dy : dx) < 0 ? -1 : 1;
  int64_t err = 2 * minor - major - metafile::ScanLineBias(dx, dy);
  int64_t u = flat ? a.x : a.y, v = flat ? a.y : a.x;
  for (int64_t i = 0; i < major; ++i) {
    const int64_t x = flat ? u : v, y = flat ? v : u;
    if (x >= 0 && y >= 0 && x < w && y < h) pixels.emplace_back(x, y, i);
    u += stepMajor;
    if (err >= 0) {
      v += stepMinor;
      err -= 2 * major;
    }
    err += 2 * minor;
  }
  return pixels;
}

TEST(MetafileScan, LinesSkipWhatIsOffThePicture) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int64_t> place(-40, 60);
  const int64_t w = 23, h = 17;
  for (int n = 0; n < 20000; ++n) {
    const ScanPoint a{place(random), place(random)}, b{place(random), place(random)};
    std::vector<std::tuple<int64_t, int64_t, int64_t>> cut;
    metafile::ScanLinePixels(a, b, w, h,
                             [&](int64_t x, int64_t y, int64_t i) { cut.emplace_back(x, y, i); });
    ASSERT_EQ(cut, SteppedLine(a, b, w, h)) << a.x << "," << a.y << " to " << b.x << "," << b.y;
  }
  // A line of two million pixels across a one-row picture visits only that row's pixels.
  int64_t visits = 0;
  metafile::ScanLinePixels({-1000000, -1000000}, {1000000, 1000000}, 5, 1,
                           [&](int64_t, int64_t, int64_t) { ++visits; });
  EXPECT_EQ(visits, 1);
}

// The named raster operations against what they are documented to do, on mixed bits.
TEST(MetafileScan, RasterOperationsFollowTheirTruthTables) {
  using metafile::RasterOp;
  using metafile::Rop2AsRop3;
  const uint32_t p = 0x00F0F0CC, s = 0x00FF00AA, d = 0x00CCCC0F;
  EXPECT_EQ(RasterOp(0xCC, p, s, d), s);                   // source copy
  EXPECT_EQ(RasterOp(0xF0, p, s, d), p);                   // pattern copy
  EXPECT_EQ(RasterOp(0xAA, p, s, d), d);                   // nothing
  EXPECT_EQ(RasterOp(0x66, p, s, d), s ^ d);               // source invert
  EXPECT_EQ(RasterOp(0x88, p, s, d), s & d);               // source and
  EXPECT_EQ(RasterOp(0xEE, p, s, d), s | d);               // source paint
  EXPECT_EQ(RasterOp(0x5A, p, s, d), p ^ d);               // pattern invert
  EXPECT_EQ(RasterOp(0xC0, p, s, d), p & s);               // merge copy
  EXPECT_EQ(RasterOp(0xBB, p, s, d), ~s | d);              // merge paint
  EXPECT_EQ(RasterOp(0xB8, p, s, d), (p & ~s) | (d & s));  // pattern where the source is 0
  EXPECT_EQ(RasterOp(0x00, p, s, d), 0u);
  EXPECT_EQ(RasterOp(0xFF, p, s, d), ~0u);
  // Binary modes (pen and destination) as ternary codes.
  const std::pair<int, uint8_t> modes[] = {{1, 0x00},  {6, 0x55},  {7, 0x5A},  {9, 0xA0},
                                           {11, 0xAA}, {13, 0xF0}, {15, 0xFA}, {16, 0xFF},
                                           {0, 0xF0},  {17, 0xF0}};
  for (const auto& [mode, code] : modes) EXPECT_EQ(Rop2AsRop3(mode), code) << mode;
}

// Points land on the nearest whole pixel, halves rounded up, inside the coordinate limit.
TEST(MetafileScan, PointsRoundToWholePixels) {
  const std::pair<double, double> cases[] = {
      {2.5, 3},   {2.49, 2},    {-2.5, -2},        {-2.51, -3},
      {5e6, 1e6}, {-5e6, -1e6}, {std::nan(""), 0}, {HUGE_VAL, 0},
  };
  for (const auto& [v, want] : cases) EXPECT_EQ(metafile::ToPixel(v), want) << v;
}

// Pen widths on the picture: the whole pixels the ends of a level line of the pen's width
// land on, at least one; below 1.5 pixels a pen is stepped as a one-pixel line, and wider
// outlines are moved by half a pixel, a hair less for even widths.
TEST(MetafileScan, PensAreAsWideAsGdiMakesThem) {
  struct Case {
    double width;
    metafile::Affine m;
    double pixels;
    bool onePixel;
    double offset;
  };
  const Case cases[] = {
      {0, {}, 1, true, 0.5},
      {1, {0.4, 0, 0, 0.4, 0, 0}, 1, true, 0.5},
      {3, {}, 3, false, 0.5},
      {10, {2.5, 0, 0, 2.5, 0.5, 0}, 25, false, 0.5},
      {2, {}, 2, false, 0.5 - 1.0 / 64},
      {1e9, {}, 1e6, false, 0.5 - 1.0 / 64},
      {4, {std::nan(""), 0, 0, 1, 0, 0}, 1, true, 0.5},
  };
  for (const Case& c : cases) {
    const double pixels = metafile::PenPixelWidth(c.width, c.m);
    EXPECT_EQ(pixels, c.pixels) << c.width;
    EXPECT_EQ(metafile::IsOnePixelPen(pixels), c.onePixel) << c.width;
    EXPECT_EQ(metafile::WideOutlineOffset(pixels), c.offset) << c.width;
  }
}

}  // namespace
}  // namespace logoconv
