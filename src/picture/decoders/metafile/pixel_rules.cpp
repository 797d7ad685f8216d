#include "picture/decoders/metafile/pixel_rules.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace logoconv::metafile {

namespace {

struct Edge {
  int64_t xTop, yTop;        // the upper end (smaller y)
  int64_t xBottom, yBottom;  // the lower end, not on the edge's last row
  int dir;                   // +1 going down, -1 going up
};

// The smallest integer at or above a / b, for b > 0.
int64_t CeilDiv(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && a > 0) ? q + 1 : q;
}

void CollectEdges(const std::vector<ScanFigure>& figures, std::vector<Edge>& edges) {
  for (const ScanFigure& f : figures) {
    const size_t n = f.size();
    if (n < 3) continue;
    for (size_t i = 0; i < n; ++i) {
      const ScanPoint& a = f[i];
      const ScanPoint& b = f[(i + 1) % n];
      if (a.y == b.y) continue;  // a horizontal edge crosses no row
      if (a.y < b.y) {
        edges.push_back(Edge{a.x, a.y, b.x, b.y, 1});
      } else {
        edges.push_back(Edge{b.x, b.y, a.x, a.y, -1});
      }
    }
  }
}

}  // namespace

int64_t ScanLineBias(int64_t dx, int64_t dy) {
  // The octants 1..8 counted from the positive x axis toward positive y (down the screen).
  int octant;
  if (dy > 0) {
    octant = dx > 0 ? (dx > dy ? 1 : 2) : (-dx > dy ? 4 : 3);
  } else {
    octant = dx < 0 ? (-dx > -dy ? 5 : 6) : (dx > -dy ? 8 : 7);
  }
  // Measured against GDI: octants 1, 2, 4 and 7.
  constexpr int kTowardStart = 0x4B;
  return (kTowardStart >> (octant - 1)) & 1;
}

namespace {

// Where an edge lies against a picture width wide: wholly left of it (its crossings all at or
// left of the first column), wholly right (at or past the end) or across it.
enum class Side { kLeft, kRight, kAcross };

Side SideOf(const Edge& e, int32_t width) {
  if (std::max(e.xTop, e.xBottom) <= 0) return Side::kLeft;
  if (std::min(e.xTop, e.xBottom) >= width) return Side::kRight;
  return Side::kAcross;
}

}  // namespace

int64_t ScanCost(const std::vector<ScanFigure>& figures, int32_t width, int32_t height) {
  std::vector<Edge> edges;
  CollectEdges(figures, edges);
  int64_t cost = static_cast<int64_t>(edges.size());
  int64_t top = height, bottom = 0;
  for (const Edge& e : edges) {
    const int64_t from = std::max<int64_t>(e.yTop, 0);
    const int64_t to = std::min<int64_t>(e.yBottom, height);
    if (to <= from || SideOf(e, width) == Side::kRight) continue;
    top = std::min(top, from);
    bottom = std::max(bottom, to);
    if (SideOf(e, width) == Side::kAcross) cost += to - from;
  }
  return cost + std::max<int64_t>(bottom - top, 0);
}

void ScanFill(const std::vector<ScanFigure>& figures, bool winding, int32_t width, int32_t height,
              std::vector<ScanSpan>& spans) {
  std::vector<Edge> all;
  CollectEdges(figures, all);
  if (all.empty() || width <= 0 || height <= 0) return;
  // An edge wholly left of the picture only adds to the count that each row it crosses
  // starts with (kept as a difference per row); one wholly right of it changes nothing that
  // shows. Only the edges across the picture are followed row by row, so a figure running
  // far outside a small picture costs what shows of it; and only the rows from the figures'
  // top to their bottom are walked, so a small figure low in a tall picture costs its rows.
  int64_t yStart = height, yEnd = 0;
  for (const Edge& e : all) {
    const int64_t from = std::max<int64_t>(e.yTop, 0);
    const int64_t to = std::min<int64_t>(e.yBottom, height);
    if (to <= from || SideOf(e, width) == Side::kRight) continue;
    yStart = std::min(yStart, from);
    yEnd = std::max(yEnd, to);
  }
  if (yEnd <= yStart) return;
  std::vector<int64_t> leftChange(static_cast<size_t>(yEnd - yStart) + 1, 0);
  std::vector<Edge> edges;
  for (const Edge& e : all) {
    const int64_t from = std::max<int64_t>(e.yTop, 0);
    const int64_t to = std::min<int64_t>(e.yBottom, height);
    const Side side = SideOf(e, width);
    if (to <= from || side == Side::kRight) continue;
    if (side == Side::kLeft) {
      const int64_t step = winding ? e.dir : 1;
      leftChange[static_cast<size_t>(from - yStart)] += step;
      leftChange[static_cast<size_t>(to - yStart)] -= step;
    } else {
      edges.push_back(e);
    }
  }
  std::sort(edges.begin(), edges.end(),
            [](const Edge& a, const Edge& b) { return a.yTop < b.yTop; });
  auto add = [&spans, width](int64_t y, int64_t a, int64_t b) {
    const int64_t x0 = std::clamp<int64_t>(a, 0, width);
    const int64_t x1 = std::clamp<int64_t>(b, 0, width);
    if (x1 <= x0) return;
    if (!spans.empty() && spans.back().y == y && spans.back().x1 == x0) {
      spans.back().x1 = static_cast<int32_t>(x1);  // one run where pieces touch
    } else {
      spans.push_back(
          ScanSpan{static_cast<int32_t>(y), static_cast<int32_t>(x0), static_cast<int32_t>(x1)});
    }
  };
  // The edges on the row, in the order of where they met the previous row: from one row to
  // the next the order rarely changes, so an insertion sort puts them right in a step or two
  // per edge. Edges that cross each other a lot would make it quadratic; past a few moves an
  // edge it gives way to a full sort. Either way the crossings come out in the one order of
  // (x, way), which is all the fill reads.
  struct Cross {
    int64_t x;
    int dir;
    const Edge* edge;
  };
  auto before = [](const Cross& a, const Cross& b) {
    return a.x < b.x || (a.x == b.x && a.dir < b.dir);
  };
  std::vector<Cross> cross;
  size_t next = 0;
  int64_t left = 0;
  for (int64_t y = yStart; y < yEnd; ++y) {
    left += leftChange[static_cast<size_t>(y - yStart)];
    std::erase_if(cross, [y](const Cross& c) { return c.edge->yBottom <= y; });
    while (next < edges.size() && edges[next].yTop <= y) cross.push_back({0, 0, &edges[next++]});
    for (Cross& c : cross) {
      // The first pixel corner at or right of the edge on this row, exactly.
      const Edge* e = c.edge;
      const int64_t dy = e->yBottom - e->yTop;
      const int64_t num = e->xTop * dy + (y - e->yTop) * (e->xBottom - e->xTop);
      c.x = CeilDiv(num, dy);
      c.dir = e->dir;
    }
    size_t moves = 0;
    const size_t movesAllowed = 4 * cross.size() + 64;
    for (size_t i = 1; i < cross.size() && moves <= movesAllowed; ++i) {
      const Cross c = cross[i];
      size_t j = i;
      for (; j > 0 && before(c, cross[j - 1]); --j) cross[j] = cross[j - 1];
      cross[j] = c;
      moves += i - j;
    }
    if (moves > movesAllowed) std::sort(cross.begin(), cross.end(), before);
    // From the left edge of the picture, counting from what the edges left of it gave.
    int64_t count = left;
    int64_t from = 0;
    auto inside = [winding](int64_t c) { return winding ? c != 0 : (c & 1) != 0; };
    for (const Cross& c : cross) {
      if (inside(count)) add(y, from, c.x);
      count += winding ? c.dir : 1;
      from = c.x;
    }
    if (inside(count)) add(y, from, width);
  }
}

namespace {

// A cubic curve as straight pieces on whole pixels, as GDI draws curves. It works in
// sixteenths of a pixel, halving the curve (midpoints rounded up) until both control points
// lie between the ends along the curve's main direction and within a pixel of the chord,
// measured with a whole-number slope, or eight halvings deep; the coarse test is what gives
// GDI's curves their visible straight pieces.
struct CurvePoint {
  int64_t x, y;
};

bool CurveFlatEnough(const CurvePoint p[4]) {
  auto down = [](int64_t v) { return ScanFloorDiv(v + 8, 16); };
  auto between = [](int64_t c, int64_t from, int64_t to) { return c < from ? c >= to : c <= to; };
  int64_t major = p[3].x - p[0].x, minor = p[3].y - p[0].y;
  bool flat = std::llabs(minor) <= std::llabs(major);
  auto along = [&](const CurvePoint& q) { return flat ? q.x : q.y; };
  auto across = [&](const CurvePoint& q) { return flat ? q.y : q.x; };
  if (!flat) std::swap(major, minor);
  if (!between(along(p[1]), along(p[0]), along(p[3])) ||
      !between(along(p[2]), along(p[0]), along(p[3]))) {
    return false;
  }
  const int64_t steps = down(major);
  if (steps == 0) return true;
  const int64_t slope = minor / steps;
  for (int i = 1; i <= 2; ++i) {
    if (std::llabs(across(p[i]) - across(p[0]) - slope * down(along(p[i]) - along(p[0]))) > 16) {
      return false;
    }
  }
  return true;
}

void HalveCurve(CurvePoint p[4], int level, ScanFigure& out) {
  if (level == 0 || CurveFlatEnough(p)) {
    out.push_back(ScanPoint{ScanFloorDiv(p[3].x + 8, 16), ScanFloorDiv(p[3].y + 8, 16)});
    return;
  }
  auto middle = [](const CurvePoint& a, const CurvePoint& b) {
    return CurvePoint{(a.x + b.x + 1) / 2, (a.y + b.y + 1) / 2};
  };
  CurvePoint q[4];
  q[3] = p[3];
  q[2] = middle(p[2], p[3]);
  q[0] = middle(p[1], p[2]);
  q[1] = middle(q[0], q[2]);
  p[1] = middle(p[0], p[1]);
  p[2] = middle(p[1], q[0]);
  p[3] = middle(p[2], q[1]);
  q[0] = p[3];
  HalveCurve(p, level - 1, out);
  HalveCurve(q, level - 1, out);
}

}  // namespace

void FlattenCurve(double x0, double y0, double x1, double y1, double x2, double y2, double x3,
                  double y3, ScanFigure& out) {
  auto fixed = [](double x, double y) {
    return CurvePoint{static_cast<int64_t>(std::floor(x + 0.5)) * 16,
                      static_cast<int64_t>(std::floor(y + 0.5)) * 16};
  };
  CurvePoint p[4] = {fixed(x0, y0), fixed(x1, y1), fixed(x2, y2), fixed(x3, y3)};
  HalveCurve(p, 8, out);
}

}  // namespace logoconv::metafile
