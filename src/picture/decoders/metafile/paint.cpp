// Painting for the player where there is no GDI: what a drawing costs, figures as cairo
// paths, the inside of a figure as GDI fills it, the raster operations, brushes and their
// hatches, and outlines by GDI's pen rules (pixel_rules.h).
#if !defined(_WIN32)

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "picture/decoders/metafile/renderer.h"

namespace logoconv::metafile {

// Counts the work a drawing costs: for a fill the area of its bounds on the picture, for an
// outline its length times its width, and lengthCost for each pixel of its length. False
// once the picture's budget is spent, after which nothing more is drawn.
bool Renderer::Charge(const std::vector<PathOp>& ops, double strokeWidth, double lengthCost) {
  double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
  double length = 0, lastX = 0, lastY = 0;
  for (const PathOp& op : ops) {
    const int n = op.kind == PathOp::Kind::kCurve ? 3 : (op.kind == PathOp::Kind::kClose ? 0 : 1);
    for (int i = 0; i < n; ++i) {
      x0 = std::min(x0, op.x[i]);
      x1 = std::max(x1, op.x[i]);
      y0 = std::min(y0, op.y[i]);
      y1 = std::max(y1, op.y[i]);
      if (op.kind != PathOp::Kind::kMove) length += std::hypot(op.x[i] - lastX, op.y[i] - lastY);
      lastX = op.x[i];
      lastY = op.y[i];
    }
  }
  double cost = static_cast<double>(ops.size());
  if (x0 <= x1) {
    const double extra = strokeWidth;
    const double w = std::min(static_cast<double>(width_), x1 + extra) - std::max(0.0, x0 - extra);
    const double h = std::min(static_cast<double>(height_), y1 + extra) - std::max(0.0, y0 - extra);
    double area = std::max(0.0, w + 1) * std::max(0.0, h + 1);
    if (strokeWidth > 0) area = std::min(area, length * strokeWidth);
    cost += area + lengthCost * length;
  }
  budget_ -= cost;
  if (budget_ < 0) stopped_ = true;
  return !stopped_;
}

void Renderer::AppendOps(const std::vector<PathOp>& ops, double offset) {
  cairo_new_path(cr_);
  // The current point and the figure's start, for curves: they are drawn in GDI's pieces.
  double atX = 0, atY = 0, startX = 0, startY = 0;
  for (const PathOp& op : ops) {
    switch (op.kind) {
      case PathOp::Kind::kMove:
        cairo_move_to(cr_, op.x[0] + offset, op.y[0] + offset);
        atX = startX = op.x[0];
        atY = startY = op.y[0];
        break;
      case PathOp::Kind::kLine:
        cairo_line_to(cr_, op.x[0] + offset, op.y[0] + offset);
        atX = op.x[0];
        atY = op.y[0];
        break;
      case PathOp::Kind::kCurve: {
        ScanFigure pieces;
        FlattenCurve(atX, atY, op.x[0], op.y[0], op.x[1], op.y[1], op.x[2], op.y[2], pieces);
        for (const ScanPoint& q : pieces) {
          cairo_line_to(cr_, static_cast<double>(q.x) + offset, static_cast<double>(q.y) + offset);
        }
        atX = op.x[2];
        atY = op.y[2];
        break;
      }
      case PathOp::Kind::kClose:
        cairo_close_path(cr_);
        atX = startX;
        atY = startY;
        break;
    }
  }
}

namespace {

// The closed figures of a path, curves flattened; every figure is closed for filling.
// `curvePoints` counts the points the curves flattened into; false, with the figures
// unfinished, once they pass `maxCurvePoints`.
bool FillFigures(const std::vector<PathOp>& ops, size_t maxCurvePoints,
                 std::vector<ScanFigure>& figures, size_t& curvePoints) {
  curvePoints = 0;
  auto point = [](double x, double y) {
    return ScanPoint{static_cast<int64_t>(x), static_cast<int64_t>(y)};
  };
  ScanPoint start{0, 0};
  bool open = false;
  for (const PathOp& op : ops) {
    if (op.kind == PathOp::Kind::kMove) {
      figures.emplace_back();
      start = point(op.x[0], op.y[0]);
      figures.back().push_back(start);
      open = true;
      continue;
    }
    if (op.kind == PathOp::Kind::kClose) {
      open = false;
      continue;
    }
    if (!open) {  // drawing on after a closed figure starts a new one where that one began
      figures.emplace_back();
      figures.back().push_back(start);
      open = true;
    }
    ScanFigure& f = figures.back();
    if (op.kind == PathOp::Kind::kLine) {
      f.push_back(point(op.x[0], op.y[0]));
    } else {
      const ScanPoint from = f.back();
      const size_t before = f.size();
      FlattenCurve(static_cast<double>(from.x), static_cast<double>(from.y), op.x[0], op.y[0],
                   op.x[1], op.y[1], op.x[2], op.y[2], f);
      curvePoints += f.size() - before;
      if (curvePoints > maxCurvePoints) return false;
    }
  }
  return true;
}

}  // namespace

bool Renderer::AppendInside(const std::vector<PathOp>& ops, bool winding) {
  cairo_new_path(cr_);
  // The points curves flatten into are paid for as they come: a path of countless large
  // ellipses would otherwise take gigabytes before its first row is filled.
  std::vector<ScanFigure> figures;
  size_t curvePoints = 0;
  const double affordable = std::min(std::max(0.0, budget_) / kCurvePointCost, kMaxCurvePoints);
  if (!FillFigures(ops, static_cast<size_t>(affordable), figures, curvePoints)) {
    budget_ = -1;
    stopped_ = true;
    return false;
  }
  budget_ -= kCurvePointCost * static_cast<double>(curvePoints);
  budget_ -= static_cast<double>(
      ScanCost(figures, static_cast<int32_t>(width_), static_cast<int32_t>(height_)));
  if (budget_ < 0) {
    stopped_ = true;
    return false;
  }
  std::vector<ScanSpan> spans;
  ScanFill(figures, winding, static_cast<int32_t>(width_), static_cast<int32_t>(height_), spans);
  // Rows whose runs are the same are one band of rectangles, so that a tall shape with
  // upright sides costs a rectangle, not one a row; every rectangle is charged.
  size_t band = 0;  // the first span of the band's first row
  size_t bandEnd = 0;
  int32_t bandTop = 0, bandRows = 0;
  auto emit = [&] {
    for (size_t i = band; i < bandEnd; ++i) {
      cairo_rectangle(cr_, spans[i].x0, bandTop, spans[i].x1 - spans[i].x0, bandRows);
    }
    budget_ -= 8.0 * static_cast<double>(bandEnd - band);
  };
  for (size_t i = 0; i < spans.size();) {
    size_t j = i;
    while (j < spans.size() && spans[j].y == spans[i].y) ++j;
    const bool same = bandRows > 0 && spans[i].y == bandTop + bandRows && j - i == bandEnd - band &&
                      std::equal(spans.begin() + static_cast<std::ptrdiff_t>(i),
                                 spans.begin() + static_cast<std::ptrdiff_t>(j),
                                 spans.begin() + static_cast<std::ptrdiff_t>(band),
                                 [](const ScanSpan& a, const ScanSpan& b) {
                                   return a.x0 == b.x0 && a.x1 == b.x1;
                                 });
    if (same) {
      ++bandRows;
    } else {
      emit();
      band = i;
      bandEnd = j;
      bandTop = spans[i].y;
      bandRows = 1;
    }
    i = j;
  }
  emit();
  if (budget_ < 0) {
    stopped_ = true;
    cairo_new_path(cr_);
    return false;
  }
  return true;
}

void Renderer::PaintRop2(bool stroke) {
  const uint8_t code = Rop2AsRop3(dc_.rop2);
  if (code == 0xF0) {
    stroke ? cairo_stroke(cr_) : cairo_fill(cr_);
    return;
  }
  cairo_pattern_t* pen = cairo_pattern_reference(cairo_get_source(cr_));
  PaintRop3(code, pen, nullptr, stroke);
  cairo_pattern_destroy(pen);
}

void Renderer::PaintRop3(uint8_t code, cairo_pattern_t* pattern, cairo_pattern_t* source,
                         bool stroke, const RunMask* mask) {
  double x0, y0, x1, y1, cx0, cy0, cx1, cy1;
  if (mask != nullptr) {
    x0 = mask->left;
    y0 = mask->top;
    x1 = mask->right;
    y1 = mask->bottom;
  } else if (stroke) {
    cairo_stroke_extents(cr_, &x0, &y0, &x1, &y1);
  } else {
    cairo_fill_extents(cr_, &x0, &y0, &x1, &y1);
  }
  cairo_clip_extents(cr_, &cx0, &cy0, &cx1, &cy1);
  const double left = std::max({0.0, std::floor(x0), std::floor(cx0)});
  const double top = std::max({0.0, std::floor(y0), std::floor(cy0)});
  const double right = std::min({static_cast<double>(width_), std::ceil(x1), std::ceil(cx1)});
  const double bottom = std::min({static_cast<double>(height_), std::ceil(y1), std::ceil(cy1)});
  if (code == 0xAA || !(left < right) || !(top < bottom)) {
    cairo_new_path(cr_);
    return;
  }
  // Reading and writing the picture costs its area, on top of what the figure was charged.
  budget_ -= kRop3PixelCost * (right - left) * (bottom - top);
  if (budget_ < 0) {
    stopped_ = true;
    cairo_new_path(cr_);
    return;
  }
  if (!RasterOpUsesPattern(code)) pattern = nullptr;
  if (!RasterOpUsesSource(code)) source = nullptr;
  cairo_path_t* path = cairo_copy_path(cr_);
  cairo_new_path(cr_);
  cairo_surface_t* target = cairo_get_target(cr_);
  const int w = static_cast<int>(right - left);
  // Worked through in bands of rows, so that the copies stay small on a large picture.
  // The band's layers are made once and painted over for each band.
  constexpr int kBand = 128;
  const int bandRows = std::min(kBand, static_cast<int>(bottom - top));
  auto make = [&](bool wanted, cairo_format_t format) -> SurfacePtr {
    if (!wanted) return nullptr;
    cairo_surface_t* s = cairo_image_surface_create(format, w, bandRows);
    SurfacePtr made(s, SurfaceDeleter{});
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) return nullptr;
    return made;
  };
  SurfacePtr pat = make(pattern != nullptr, CAIRO_FORMAT_ARGB32);
  SurfacePtr src = make(source != nullptr, CAIRO_FORMAT_RGB24);
  SurfacePtr out = make(true, CAIRO_FORMAT_RGB24);
  // Painted with SOURCE, what the pattern leaves out is cleared, as on a fresh layer.
  auto layer = [&](const SurfacePtr& sf, cairo_pattern_t* from, int bandTop) {
    cairo_t* c = cairo_create(sf.get());
    cairo_translate(c, -left, -bandTop);
    cairo_set_source(c, from);
    cairo_set_operator(c, CAIRO_OPERATOR_SOURCE);
    cairo_paint(c);
    cairo_destroy(c);
    cairo_surface_flush(sf.get());
  };
  const bool made = (!pattern || pat) && (!source || src) && out;
  for (int bandTop = static_cast<int>(top); made && bandTop < static_cast<int>(bottom);
       bandTop += kBand) {
    const int h = std::min(kBand, static_cast<int>(bottom) - bandTop);
    if (pat) layer(pat, pattern, bandTop);
    if (src) layer(src, source, bandTop);
    cairo_surface_flush(out.get());
    cairo_surface_flush(target);
    const uint8_t* dst = cairo_image_surface_get_data(target);
    const size_t dstStride = static_cast<size_t>(cairo_image_surface_get_stride(target));
    auto row = [](const SurfacePtr& sf, int y) {
      return sf ? cairo_image_surface_get_data(sf.get()) +
                      static_cast<size_t>(cairo_image_surface_get_stride(sf.get())) * y
                : nullptr;
    };
    for (int y = 0; y < h; ++y) {
      const uint8_t* d = dst + dstStride * static_cast<size_t>(bandTop + y) + 4 * size_t(left);
      const uint8_t* pr = row(pat, y);
      const uint8_t* sr = row(src, y);
      uint8_t* o = row(out, y);
      for (int x = 0; x < w; ++x) {
        uint32_t dv, pv = 0, sv = 0;
        std::memcpy(&dv, d + 4 * x, 4);
        if (pr != nullptr) std::memcpy(&pv, pr + 4 * x, 4);
        if (sr != nullptr) std::memcpy(&sv, sr + 4 * x, 4);
        // Where the pattern is see-through (the gaps of a hatch on a transparent
        // background), the picture stays as it is.
        const uint32_t r = (pr != nullptr && (pv >> 24) == 0) ? dv : RasterOp(code, pv, sv, dv);
        const uint32_t px = (r & 0xFFFFFF) | 0xFF000000u;
        std::memcpy(o + 4 * x, &px, 4);
      }
    }
    cairo_surface_mark_dirty(out.get());
    cairo_save(cr_);
    cairo_rectangle(cr_, left, bandTop, w, h);
    cairo_clip(cr_);
    cairo_set_source_surface(cr_, out.get(), left, bandTop);
    cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
    if (mask != nullptr) {
      cairo_mask_surface(cr_, mask->surface.get(), 0, 0);
    } else {
      cairo_append_path(cr_, path);
      stroke ? cairo_stroke(cr_) : cairo_fill(cr_);
    }
    cairo_restore(cr_);
  }
  cairo_path_destroy(path);
  cairo_new_path(cr_);
}

SurfacePtr Renderer::HatchTile(uint32_t hatch, uint32_t colour) const {
  // An 8 x 8 tile from the picture's corner: the hatch lines in the brush colour over the
  // background colour, a level line on its fourth row and an upright one in its fifth
  // column, as GDI lays them.
  cairo_surface_t* tile = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
  cairo_t* t = cairo_create(tile);
  cairo_set_antialias(t, CAIRO_ANTIALIAS_NONE);
  if (dc_.bkMode == 2) {
    const Colour bk = FromColorRef(dc_.bkColour);
    cairo_set_source_rgb(t, bk.r, bk.g, bk.b);
    cairo_paint(t);
  }
  const Colour c = FromColorRef(colour);
  cairo_set_source_rgb(t, c.r, c.g, c.b);
  for (int i = 0; i < 8; ++i) {
    const uint32_t h = hatch;
    if (h == 0 || h == 4) cairo_rectangle(t, i, 3, 1, 1);      // horizontal
    if (h == 1 || h == 4) cairo_rectangle(t, 4, i, 1, 1);      // vertical
    if (h == 2 || h == 5) cairo_rectangle(t, i, i, 1, 1);      // forward diagonal
    if (h == 3 || h == 5) cairo_rectangle(t, 7 - i, i, 1, 1);  // backward diagonal
  }
  cairo_fill(t);
  cairo_destroy(t);
  return SurfacePtr(tile, SurfaceDeleter{});
}

void Renderer::SetSourceBrush() {
  const Brush& br = dc_.brush;
  if (br.style == BrushStyle::kPattern && br.pattern) {
    cairo_pattern_t* p = cairo_pattern_create_for_surface(br.pattern.get());
    cairo_pattern_set_extend(p, CAIRO_EXTEND_REPEAT);
    cairo_pattern_set_filter(p, CAIRO_FILTER_NEAREST);
    cairo_set_source(cr_, p);
    cairo_pattern_destroy(p);
    return;
  }
  // A hatch style past the six there are paints the brush's colour alone.
  if (br.style == BrushStyle::kHatched && br.hatch <= 5) {
    if (!br.hatchTile) dc_.brush.hatchTile = HatchTile(br.hatch, br.colour);
    if (!br.hatchTile) return;
    cairo_pattern_t* p = cairo_pattern_create_for_surface(br.hatchTile.get());
    cairo_pattern_set_extend(p, CAIRO_EXTEND_REPEAT);
    cairo_set_source(cr_, p);
    cairo_pattern_destroy(p);
    return;
  }
  const Colour c = FromColorRef(br.colour);
  cairo_set_source_rgb(cr_, c.r, c.g, c.b);
}

void Renderer::FillOps(const std::vector<PathOp>& ops) {
  if (dc_.brush.style == BrushStyle::kNull || dc_.rop2 == 11 || ops.empty()) return;
  if (!Charge(ops, 0)) return;
  if (!AppendInside(ops, dc_.polyFill == 2)) return;
  cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
  SetSourceBrush();
  PaintRop2(false);
}

void Renderer::StrokeOps(const std::vector<PathOp>& ops) {
  const Pen& pen = dc_.pen;
  if (pen.style == PenStyle::kNull || dc_.rop2 == 11 || ops.empty()) return;
  const double w = PenPixelWidth(pen.width, Full());
  const bool thin = IsOnePixelPen(w);
  const bool dashed = pen.style == PenStyle::kDash || pen.style == PenStyle::kDot ||
                      pen.style == PenStyle::kDashDot || pen.style == PenStyle::kDashDotDot;
  if (!Charge(ops, w, dashed && !thin ? kWideDashLengthCost : 0)) return;
  static constexpr double kDash[] = {18, 6};
  static constexpr double kDot[] = {3, 3};
  static constexpr double kDashDot[] = {9, 6, 3, 6};
  static constexpr double kDashDotDot[] = {9, 3, 3, 3, 3, 3};
  const double unit = thin ? 1 : w;
  std::array<double, 6> dashes{};
  int n = 0;
  auto use = [&](const double* d, int count) {
    for (int i = 0; i < count; ++i) dashes[i] = d[i] * unit;
    n = count;
  };
  switch (pen.style) {
    case PenStyle::kDash:
      use(kDash, 2);
      break;
    case PenStyle::kDot:
      use(kDot, 2);
      break;
    case PenStyle::kDashDot:
      use(kDashDot, 4);
      break;
    case PenStyle::kDashDotDot:
      use(kDashDotDot, 6);
      break;
    default:
      break;
  }
  const Colour c = FromColorRef(pen.colour);
  if (thin) {
    cairo_set_source_rgb(cr_, c.r, c.g, c.b);
    DrawThinLines(ops, std::span<const double>(dashes.data(), static_cast<size_t>(n)));
    return;
  }
  AppendOps(ops, WideOutlineOffset(w));
  cairo_set_line_width(cr_, w);
  cairo_set_line_cap(cr_, pen.cap);
  cairo_set_line_join(cr_, pen.join);
  cairo_set_dash(cr_, dashes.data(), n, 0);
  cairo_set_source_rgb(cr_, c.r, c.g, c.b);
  PaintRop2(true);
  cairo_set_dash(cr_, nullptr, 0, 0);
}

// One-pixel outlines as GDI steps them, pixel by pixel, each piece without its end point;
// a dash pattern (in pixels) runs on along the whole outline. An outline of a bounded number
// of runs is one path; past that, the runs are written into an 8-bit mask of the picture,
// which is painted at the end: an outline crossing the picture again and again would
// otherwise make a path of millions of rectangles, which is slow, and on which cairo gives
// up, leaving its context in an error state that draws nothing more. Through the mask a
// pixel the outline passes twice is still changed once, as in one path.
void Renderer::DrawThinLines(const std::vector<PathOp>& ops, std::span<const double> dashes) {
  cairo_new_path(cr_);
  cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
  std::vector<std::array<int32_t, 4>> pending;  // x, y, width, height
  RunMask mask;
  auto flush = [&] {
    if (!mask.surface) {
      cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, static_cast<int>(width_),
                                                      static_cast<int>(height_));
      mask.surface = SurfacePtr(s, SurfaceDeleter{});
      if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        stopped_ = true;
        return;
      }
      cairo_surface_flush(s);
    }
    uint8_t* data = cairo_image_surface_get_data(mask.surface.get());
    const auto stride = static_cast<size_t>(cairo_image_surface_get_stride(mask.surface.get()));
    for (const auto& r : pending) {
      for (int32_t y = r[1]; y < r[1] + r[3]; ++y) {
        std::memset(data + stride * static_cast<size_t>(y) + static_cast<size_t>(r[0]), 0xFF,
                    static_cast<size_t>(r[2]));
      }
      mask.left = std::min(mask.left, r[0]);
      mask.top = std::min(mask.top, r[1]);
      mask.right = std::max(mask.right, r[0] + r[2]);
      mask.bottom = std::max(mask.bottom, r[1] + r[3]);
    }
    pending.clear();
  };
  double period = 0;
  for (double d : dashes) period += d;
  int64_t along = 0;
  double rectangles = 0;
  // Pixels k0 up to k1 of a run, as one rectangle; the runs are on the picture.
  auto rectangle = [&](int64_t x, int64_t y, int64_t stepX, int64_t stepY, int64_t k0, int64_t k1) {
    const int64_t xa = x + k0 * stepX, xb = x + (k1 - 1) * stepX;
    const int64_t ya = y + k0 * stepY, yb = y + (k1 - 1) * stepY;
    pending.push_back({static_cast<int32_t>(std::min(xa, xb)),
                       static_cast<int32_t>(std::min(ya, yb)),
                       static_cast<int32_t>(std::llabs(xb - xa) + 1),
                       static_cast<int32_t>(std::llabs(yb - ya) + 1)});
    ++rectangles;
    if (pending.size() >= kThinLinePiece) flush();
  };
  // A run of the line, cut where the dash pattern turns off and on.
  auto run = [&](int64_t x, int64_t y, int64_t stepX, int64_t stepY, int64_t count, int64_t place) {
    if (period <= 0) {
      rectangle(x, y, stepX, stepY, 0, count);
      return;
    }
    const auto whole = static_cast<int64_t>(period);
    for (int64_t k = 0; k < count;) {
      const int64_t at = (along + place + k) % whole;
      size_t dash = 0;
      int64_t dashEnd = static_cast<int64_t>(dashes[0]);
      while (at >= dashEnd && dash + 1 < dashes.size())
        dashEnd += static_cast<int64_t>(dashes[++dash]);
      const int64_t length = std::max<int64_t>(1, std::min(count - k, dashEnd - at));
      if (dash % 2 == 0) rectangle(x, y, stepX, stepY, k, k + length);
      k += length;
    }
  };
  // Each piece steps only over the picture; the dash pattern goes on along its whole length.
  auto piece = [&](ScanPoint from, ScanPoint to) {
    if (stopped_) return;
    ScanLine(from, to, width_, height_, run);
    along += std::max(std::llabs(to.x - from.x), std::llabs(to.y - from.y));
    // Outlines that cross the picture again and again cost what they draw.
    budget_ -= 8.0 * rectangles;
    rectangles = 0;
    if (budget_ < 0) stopped_ = true;
  };
  ScanPoint start{0, 0}, at{0, 0};
  for (const PathOp& op : ops) {
    const ScanPoint p{static_cast<int64_t>(op.x[0]), static_cast<int64_t>(op.y[0])};
    switch (op.kind) {
      case PathOp::Kind::kMove:
        start = at = p;
        break;
      case PathOp::Kind::kLine:
        piece(at, p);
        at = p;
        break;
      case PathOp::Kind::kCurve: {
        ScanFigure pts;
        FlattenCurve(static_cast<double>(at.x), static_cast<double>(at.y), op.x[0], op.y[0],
                     op.x[1], op.y[1], op.x[2], op.y[2], pts);
        for (const ScanPoint& q : pts) {
          piece(at, q);
          at = q;
        }
        break;
      }
      case PathOp::Kind::kClose:
        piece(at, start);
        at = start;
        break;
    }
  }
  if (!mask.surface) {
    for (const auto& r : pending) cairo_rectangle(cr_, r[0], r[1], r[2], r[3]);
    PaintRop2(false);
    return;
  }
  flush();
  if (cairo_surface_status(mask.surface.get()) != CAIRO_STATUS_SUCCESS) return;
  cairo_surface_mark_dirty(mask.surface.get());
  if (!(mask.left < mask.right)) return;
  const uint8_t code = Rop2AsRop3(dc_.rop2);
  if (code != 0xF0) {
    cairo_pattern_t* pen = cairo_pattern_reference(cairo_get_source(cr_));
    PaintRop3(code, pen, nullptr, false, &mask);
    cairo_pattern_destroy(pen);
    return;
  }
  // Painting through the mask costs its bounds.
  budget_ -= static_cast<double>(mask.right - mask.left) * (mask.bottom - mask.top);
  if (budget_ < 0) {
    stopped_ = true;
    return;
  }
  cairo_save(cr_);
  cairo_rectangle(cr_, mask.left, mask.top, mask.right - mask.left, mask.bottom - mask.top);
  cairo_clip(cr_);
  cairo_mask_surface(cr_, mask.surface.get(), 0, 0);
  cairo_restore(cr_);
}

}  // namespace logoconv::metafile

#endif  // !_WIN32
