// Filling as GDI fills: which pixels a figure paints, exactly.
#include "platform/metafile_scan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace logoconv {
namespace {

using platform::metafile::ScanCost;
using platform::metafile::ScanFigure;
using platform::metafile::ScanFill;
using platform::metafile::ScanPoint;
using platform::metafile::ScanSpan;

// The painted pixels of a small picture as rows of '#' and '.'.
std::string Paint(const std::vector<ScanFigure>& figures, bool winding, int w, int h) {
  std::vector<std::string> rows(h, std::string(w, '.'));
  std::vector<ScanSpan> spans;
  ScanFill(figures, winding, w, h, spans);
  for (const ScanSpan& s : spans) {
    // A pixel covered twice turns into '2', which no expected picture contains, so overlapping
    // spans fail the comparison. x1 is exclusive, and the indexing relies on ScanFill cutting its
    // spans to w by h.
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
    // False is even-odd, true is non-zero. Where nested figures run the same way round the count
    // is 2, a hole for the first rule and paint for the second.
    bool winding;
    const char* painted;
  };
  // Each row is sampled at its whole y and paints x where left <= x < right. In the steep case row
  // 1 meets the edge at x = 2.5, so pixels 0, 1 and 2 are painted.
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
    // The expected string also sets the picture's size, so its rows must be equally long and each
    // end in a newline: in the first case w is 5 and h is 24 / 6 = 4.
    const int w = static_cast<int>(std::string(c.painted).find('\n'));
    const int h = static_cast<int>(std::string(c.painted).size()) / (w + 1);
    EXPECT_EQ(Paint(c.figures, c.winding, w, h), c.painted) << c.name;
  }
}

TEST(MetafileScan, CostCountsTheRowsEdgesCrossInsideThePicture) {
  const std::vector<ScanFigure> tall = {{{0, -1000000}, {5, -1000000}, {5, 1000000}, {0, 1000000}}};
  // The horizontal edges add nothing to the cost.
  EXPECT_EQ(ScanCost(tall, 10), 20);  // two edges, ten rows each
  EXPECT_EQ(ScanCost({{{0, 20}, {5, 20}, {5, 30}}}, 10), 0);
}

// Keeps the pixels in the order ScanLine reports them, so the expectations check the direction of
// travel too.
std::vector<std::pair<int64_t, int64_t>> Line(ScanPoint a, ScanPoint b) {
  std::vector<std::pair<int64_t, int64_t>> pixels;
  platform::metafile::ScanLine(a, b, [&](int64_t x, int64_t y) { pixels.emplace_back(x, y); });
  return pixels;
}

TEST(MetafileScan, LinesStepAsGdiStepsThem) {
  using P = std::vector<std::pair<int64_t, int64_t>>;
  // Halfway at x = 1 and x = 3: heading right and down keeps to the row it started on,
  // heading back steps, so both ways paint the same pixels bar the ends.
  EXPECT_EQ(Line({0, 0}, {4, 2}), (P{{0, 0}, {1, 0}, {2, 1}, {3, 1}}));
  // The exact y is 1.5 at x = 3 and 0.5 at x = 1; heading back, both go to the smaller y, 1 and 0.
  EXPECT_EQ(Line({4, 2}, {0, 0}), (P{{4, 2}, {3, 1}, {2, 1}, {1, 0}}));
  // Flat and heading right and up: halfway steps.
  EXPECT_EQ(Line({0, 2}, {4, 0}), (P{{0, 2}, {1, 1}, {2, 1}, {3, 0}}));
  // Steep: one pixel a row.
  EXPECT_EQ(Line({0, 0}, {1, 3}), (P{{0, 0}, {0, 1}, {1, 2}}));
  // The end point is left out of a line, so one that ends where it starts has no pixels.
  EXPECT_EQ(Line({2, 2}, {2, 2}), P{});
  // Negative coordinates are reported as they are: ScanLine takes no picture size to cut to.
  EXPECT_EQ(Line({0, 0}, {-3, 0}), (P{{0, 0}, {-1, 0}, {-2, 0}}));
}

}  // namespace
}  // namespace logoconv
