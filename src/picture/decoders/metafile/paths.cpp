// Figures of the player where there is no GDI: points, lines and curves in device
// coordinates, the boxes, ellipses, arcs and round rectangles the records name, and the
// handing of a finished figure to be drawn or added to the path being recorded.
#if !defined(_WIN32)

#include <algorithm>
#include <cmath>

#include "picture/decoders/metafile/renderer.h"

namespace logoconv::metafile {

void Renderer::StartFigure(double lx, double ly) {
  PathOp op{PathOp::Kind::kMove, {}, {}};
  Device(lx, ly, op.x[0], op.y[0]);
  figures_.push_back(op);
}

void Renderer::LineTo(double lx, double ly) {
  PathOp op{PathOp::Kind::kLine, {}, {}};
  Device(lx, ly, op.x[0], op.y[0]);
  figures_.push_back(op);
}

void Renderer::CurveTo(const double* lx, const double* ly) {
  PathOp op{PathOp::Kind::kCurve, {}, {}};
  for (int i = 0; i < 3; ++i) Device(lx[i], ly[i], op.x[i], op.y[i]);
  figures_.push_back(op);
}

void Renderer::CloseFigure() {
  figures_.push_back(PathOp{PathOp::Kind::kClose, {}, {}});
}

// An elliptic arc inside the box l, t, r, b from angle a0 over sweep (radians, measured in
// the logical space: angle a is the point (cx + rx cos a, cy + ry sin a)), in Bezier pieces
// of at most a quarter turn.
void Renderer::AddEllipseArc(double l, double t, double r, double b, double a0, double sweep,
                             bool joinFirst) {
  const double cx = (l + r) / 2, cy = (t + b) / 2;
  const double rx = (r - l) / 2, ry = (b - t) / 2;
  const int pieces = std::clamp(static_cast<int>(std::ceil(std::fabs(sweep) / (kPi / 2))), 1, 8);
  const double step = sweep / pieces;
  const double k = 4.0 / 3.0 * std::tan(step / 4);
  const double x0 = cx + rx * std::cos(a0), y0 = cy + ry * std::sin(a0);
  if (joinFirst) {
    LineTo(x0, y0);
  } else {
    StartFigure(x0, y0);
  }
  for (int i = 0; i < pieces; ++i) {
    const double s = a0 + step * i, e = s + step;
    const double xs[3] = {cx + rx * (std::cos(s) - k * std::sin(s)),
                          cx + rx * (std::cos(e) + k * std::sin(e)), cx + rx * std::cos(e)};
    const double ys[3] = {cy + ry * (std::sin(s) + k * std::cos(s)),
                          cy + ry * (std::sin(e) - k * std::cos(e)), cy + ry * std::sin(e)};
    CurveTo(xs, ys);
  }
}

void Renderer::AddRectangle(double l, double t, double r, double b) {
  StartFigure(l, t);
  LineTo(r, t);
  LineTo(r, b);
  LineTo(l, b);
  CloseFigure();
}

void Renderer::AddEllipse(double l, double t, double r, double b) {
  AddEllipseArc(l, t, r, b, 0, 2 * kPi, false);
  CloseFigure();
}

void Renderer::AddRoundRect(double l, double t, double r, double b, double w, double h) {
  if (l > r) std::swap(l, r);
  if (t > b) std::swap(t, b);
  w = std::min(std::fabs(w), r - l);
  h = std::min(std::fabs(h), b - t);
  if (w <= 0 || h <= 0) {
    AddRectangle(l, t, r, b);
    return;
  }
  // Corners clockwise from the top right one, each a quarter of an ellipse w x h.
  AddEllipseArc(r - w, t, r, t + h, -kPi / 2, kPi / 2, false);
  AddEllipseArc(r - w, b - h, r, b, 0, kPi / 2, true);
  AddEllipseArc(l, b - h, l + w, b, kPi / 2, kPi / 2, true);
  AddEllipseArc(l, t, l + w, t + h, kPi, kPi / 2, true);
  CloseFigure();
}

// Arc (kind 0), chord (1), pie (2) and arc-to (3): the ellipse in the box v[0..3], from the
// ray through v[4], v[5] to the ray through v[6], v[7], counter-clockwise on the screen
// unless the arc direction is clockwise.
void Renderer::AddArc(int kind, const int32_t* v) {
  double l = v[0], t = v[1], r = v[2], b = v[3];
  if (l > r) std::swap(l, r);
  if (t > b) std::swap(t, b);
  const double cx = (l + r) / 2, cy = (t + b) / 2;
  const double rx = std::max((r - l) / 2, 1e-9), ry = std::max((b - t) / 2, 1e-9);
  // The angles of the parameter, so that the ends lie on the rays.
  const double a0 = std::atan2((v[5] - cy) / ry, (v[4] - cx) / rx);
  const double a1 = std::atan2((v[7] - cy) / ry, (v[6] - cx) / rx);
  // With y pointing down on both sides (a positive determinant) a growing angle turns
  // clockwise on the screen.
  const bool growing = (Full().Det() > 0) == dc_.clockwise;
  double sweep = a1 - a0;
  if (growing) {
    while (sweep <= 0) sweep += 2 * kPi;
  } else {
    while (sweep >= 0) sweep -= 2 * kPi;
  }
  if (kind == 3) {
    AddEllipseArc(l, t, r, b, a0, sweep, true);
    dc_.curX = cx + rx * std::cos(a0 + sweep);
    dc_.curY = cy + ry * std::sin(a0 + sweep);
    return;
  }
  AddEllipseArc(l, t, r, b, a0, sweep, false);
  if (kind == 2) LineTo(cx, cy);
  if (kind >= 1) CloseFigure();
}

void Renderer::Emit(bool fill, bool stroke) {
  std::vector<PathOp> ops;
  ops.swap(figures_);
  if (recording_) {
    if (path_.size() + ops.size() <= kMaxPathOps) path_.insert(path_.end(), ops.begin(), ops.end());
    return;
  }
  if (fill) FillOps(ops);
  if (stroke) StrokeOps(ops);
}

// Rectangles, ellipses and round rectangles. Their fill leaves the box's right and bottom
// edge out, and their outline lies on the box's edges, right and bottom included, except
// with an inside-frame pen, and with the one-pixel pen of width 0 in a Windows Metafile,
// as its conversion draws them: then the outline stays inside the box, its path pulled in
// by one pixel at the right and at the bottom.
void Renderer::EmitBox() {
  if (recording_ || !(dc_.pen.insideFrame || (windows_ && dc_.pen.width == 0))) {
    Emit(true, true);
    return;
  }
  std::vector<PathOp> ops;
  ops.swap(figures_);
  FillOps(ops);
  double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
  for (const PathOp& op : ops) {
    const int n = op.kind == PathOp::Kind::kCurve ? 3 : (op.kind == PathOp::Kind::kClose ? 0 : 1);
    for (int i = 0; i < n; ++i) {
      x0 = std::min(x0, op.x[i]);
      x1 = std::max(x1, op.x[i]);
      y0 = std::min(y0, op.y[i]);
      y1 = std::max(y1, op.y[i]);
    }
  }
  const double w = x1 - x0, h = y1 - y0;
  for (PathOp& op : ops) {
    for (int i = 0; i < 3; ++i) {
      if (w > 1) op.x[i] = x0 + (op.x[i] - x0) * (w - 1) / w;
      if (h > 1) op.y[i] = y0 + (op.y[i] - y0) * (h - 1) / h;
    }
  }
  StrokeOps(ops);
}

void Renderer::Polyline(const std::vector<std::pair<double, double>>& pts, bool closed, bool fill,
                        bool toFromCurrent) {
  if (pts.empty()) return;
  size_t i = 0;
  if (toFromCurrent) {
    if (!recording_ || path_.empty()) StartFigure(dc_.curX, dc_.curY);
  } else {
    StartFigure(pts[0].first, pts[0].second);
    i = 1;
  }
  for (; i < pts.size(); ++i) LineTo(pts[i].first, pts[i].second);
  if (closed) CloseFigure();
  if (toFromCurrent) {
    dc_.curX = pts.back().first;
    dc_.curY = pts.back().second;
  }
  Emit(fill, true);
}

void Renderer::Bezier(const std::vector<std::pair<double, double>>& pts, bool fromCurrent) {
  size_t i = 0;
  if (fromCurrent) {
    if (!recording_ || path_.empty()) StartFigure(dc_.curX, dc_.curY);
  } else {
    if (pts.empty()) return;
    StartFigure(pts[0].first, pts[0].second);
    i = 1;
  }
  for (; i + 3 <= pts.size(); i += 3) {
    const double xs[3] = {pts[i].first, pts[i + 1].first, pts[i + 2].first};
    const double ys[3] = {pts[i].second, pts[i + 1].second, pts[i + 2].second};
    CurveTo(xs, ys);
  }
  if (fromCurrent && i >= 3) {
    dc_.curX = pts[i - 1].first;
    dc_.curY = pts[i - 1].second;
  }
  Emit(false, true);
}

void Renderer::DrawLineTo(double x, double y) {
  if (!recording_ || path_.empty()) StartFigure(dc_.curX, dc_.curY);
  dc_.curX = x;
  dc_.curY = y;
  LineTo(dc_.curX, dc_.curY);
  Emit(false, true);
}

void Renderer::PolyFigures(const std::vector<std::vector<std::pair<double, double>>>& figures,
                           bool closed) {
  for (const std::vector<std::pair<double, double>>& figure : figures) {
    for (size_t k = 0; k < figure.size(); ++k) {
      if (k == 0) {
        StartFigure(figure[k].first, figure[k].second);
      } else {
        LineTo(figure[k].first, figure[k].second);
      }
    }
    if (closed && !figure.empty()) CloseFigure();
  }
  Emit(closed, true);
}

}  // namespace logoconv::metafile

#endif  // !_WIN32
