// The metafile player where there is no GDI: enhanced metafile records, and Windows
// Metafile records turned into the same drawing model, drawn with cairo onto an image
// surface for a 96 dpi, 24-bit screen whose window colour is white. Shapes are drawn
// without antialiasing, on GDI's pixel grid; text through fontconfig, where the
// metric-compatible Liberation fonts stand in for Arial, Times New Roman and Courier New.
//
// Every record is hostile: its size is weighed against the file and against what the record
// type needs, point counts against the record, object indices against the table, bitmap
// offsets against the record. Save levels and paths are bounded, unknown records are
// skipped, and the drawing work is bounded in proportion to the picture, so that no file
// costs more than its size and the picture's size allow.
#if !defined(_WIN32)

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GASP_H
#include FT_TRUETYPE_TABLES_H
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "picture/decoders/metafile/bitmap_reader.h"
#include "picture/decoders/metafile/pixel_rules.h"
#include "picture/decoders/metafile/player.h"
#include "picture/decoders/metafile/record_types.h"
#include "picture/decoders/metafile/records.h"

namespace logoconv::metafile {

namespace {

constexpr double kCoordLimit = 1.0e6;  // device coordinates are clamped to this
constexpr size_t kMaxSaveDepth = 256;
constexpr size_t kMaxPathOps = size_t{1} << 20;
constexpr size_t kMaxObjects = 65536;
constexpr double kPi = 3.14159265358979323846;
// The screen a Windows Metafile is converted on: its pixels and its size in millimetres.
constexpr double kScreenPixelsX = 1024, kScreenPixelsY = 768;
constexpr double kScreenMillimetresX = 271, kScreenMillimetresY = 203;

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

void FlattenCurve(double x0, double y0, double x1, double y1, double x2, double y2, double x3,
                  double y3, ScanFigure& out) {
  auto fixed = [](double x, double y) {
    return CurvePoint{static_cast<int64_t>(std::floor(x + 0.5)) * 16,
                      static_cast<int64_t>(std::floor(y + 0.5)) * 16};
  };
  CurvePoint p[4] = {fixed(x0, y0), fixed(x1, y1), fixed(x2, y2), fixed(x3, y3)};
  HalveCurve(p, 8, out);
}

struct Colour {
  double r = 0, g = 0, b = 0;
};

Colour FromColorRef(uint32_t ref) {
  return Colour{(ref & 0xFF) / 255.0, ((ref >> 8) & 0xFF) / 255.0, ((ref >> 16) & 0xFF) / 255.0};
}

struct SurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using SurfacePtr = std::shared_ptr<cairo_surface_t>;

SurfacePtr MakeSurface(const MetafileBitmap& bmp) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(bmp.width),
                                                  static_cast<int>(bmp.height));
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  cairo_surface_flush(s);
  uint8_t* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (uint32_t y = 0; y < bmp.height; ++y) {
    std::memcpy(data + static_cast<size_t>(stride) * y, &bmp.pixels[size_t{y} * bmp.width],
                size_t{bmp.width} * 4);
  }
  cairo_surface_mark_dirty(s);
  return SurfacePtr(s, SurfaceDeleter{});
}

enum class PenStyle { kSolid, kDash, kDot, kDashDot, kDashDotDot, kNull };

struct Pen {
  PenStyle style = PenStyle::kSolid;
  double width = 0;  // logical units; 0 is one device pixel
  bool geometric = false;
  bool insideFrame = false;  // PS_INSIDEFRAME: boxes keep the outline inside
  uint32_t colour = 0;
  cairo_line_cap_t cap = CAIRO_LINE_CAP_ROUND;
  cairo_line_join_t join = CAIRO_LINE_JOIN_ROUND;
};

enum class BrushStyle { kSolid, kNull, kHatched, kPattern };

struct Brush {
  BrushStyle style = BrushStyle::kSolid;
  uint32_t colour = 0xFFFFFF;
  uint32_t hatch = 0;
  SurfacePtr pattern;
  // A hatch takes the background colour and mode when it is first used after being selected,
  // and keeps them until it is selected again, as GDI realizes it.
  SurfacePtr hatchTile;
};

struct Font {
  int32_t height = 0;  // logical units; negative: the character height, positive: the cell
  int32_t width = 0;   // the average character width in logical units; 0: the font's own
  int32_t escapement = 0;
  int32_t weight = 400;
  bool italic = false;
  bool underline = false;
  bool strikeOut = false;
  std::string face;
};

struct Object {
  enum class Kind { kNone, kPen, kBrush, kFont, kOther } kind = Kind::kNone;
  Pen pen;
  Brush brush;
  Font font;
};

struct Dc {
  int mapMode = 1;
  double winOrgX = 0, winOrgY = 0, winExtX = 1, winExtY = 1;
  double vpOrgX = 0, vpOrgY = 0, vpExtX = 1, vpExtY = 1;
  Affine world;
  Pen pen;
  Brush brush;
  Font font;
  uint32_t textColour = 0;
  uint32_t bkColour = 0xFFFFFF;
  int bkMode = 2;  // opaque
  uint32_t textAlign = 0;
  int polyFill = 1;     // alternate
  int rop2 = 13;        // copy pen
  int stretchMode = 1;  // a bitmap drawn larger or smaller: 4 (halftone) blends its pixels
  bool clockwise = false;
  double curX = 0, curY = 0;  // logical
};

// A figure in device coordinates: points joined by lines or, three at a time, by curves.
struct PathOp {
  enum class Kind { kMove, kLine, kCurve, kClose } kind;
  double x[3];
  double y[3];
};

double Clamp(double v) {
  if (!std::isfinite(v)) return 0;
  return std::clamp(v, -kCoordLimit, kCoordLimit);
}

class Player {
 public:
  Player(cairo_t* cr, uint32_t width, uint32_t height) : cr_(cr), width_(width), height_(height) {
    budget_ = static_cast<double>(width) * height * 64.0 + 16.0e6;
    cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
  }

  void PlayEnhanced(const std::vector<uint8_t>& bytes, const EmfHeader& header);
  void PlayWindows(const std::vector<uint8_t>& bytes, int mapMode, int32_t xExt, int32_t yExt);

 private:
  // --- coordinates ---------------------------------------------------------------------
  Affine PageTransform() const;
  Affine Full() const { return playback_.Compose(PageTransform()).Compose(dc_.world); }
  // A logical point on the picture, on whole pixels as GDI puts its points.
  void Device(double lx, double ly, double& dx, double& dy) const {
    const Affine m = Full();
    m.Apply(lx, ly, dx, dy);
    dx = std::floor(Clamp(dx) + 0.5);
    dy = std::floor(Clamp(dy) + 0.5);
  }

  // --- objects ---------------------------------------------------------------------------
  void Store(size_t index, Object obj);
  void Select(uint32_t index);
  void Delete(uint32_t index);
  void StockObject(uint32_t stock);
  bool TakeFreeSlot(size_t& index);

  // --- shapes ----------------------------------------------------------------------------
  void StartFigure(double lx, double ly);
  void LineTo(double lx, double ly);
  void CurveTo(const double* lx, const double* ly);  // three points
  void CloseFigure();
  void AddEllipseArc(double l, double t, double r, double b, double a0, double sweep,
                     bool joinFirst);
  void AddRectangle(double l, double t, double r, double b);
  void AddRoundRect(double l, double t, double r, double b, double w, double h);
  void AddEllipse(double l, double t, double r, double b);
  void AddArc(int kind, const int32_t* v);  // 0 arc, 1 chord, 2 pie, 3 arc-to
  // Draws the figures gathered since the last Emit (filling closed ones when asked), or
  // adds them to the path being recorded.
  void Emit(bool fill, bool stroke);
  void EmitBox();
  void Polyline(const std::vector<std::pair<double, double>>& pts, bool closed, bool fill,
                bool toFromCurrent);
  void Bezier(const std::vector<std::pair<double, double>>& pts, bool fromCurrent);

  // --- drawing ---------------------------------------------------------------------------
  bool Charge(const std::vector<PathOp>& ops, double extra);
  void AppendOps(const std::vector<PathOp>& ops, double offset);
  // The figures' inside as GDI fills it, as whole-pixel rectangles on the current path.
  bool AppendInside(const std::vector<PathOp>& ops, bool winding);
  void AppendThinLines(const std::vector<PathOp>& ops, std::span<const double> dashes);
  // Paints the current path (its outline when stroke) with the current source through the
  // binary raster operation.
  void PaintRop2(bool stroke);
  // Paints the current path through a ternary raster operation, pattern and source as cairo
  // patterns in picture pixels (null when the operation does not read them).
  void PaintRop3(uint8_t code, cairo_pattern_t* pattern, cairo_pattern_t* source, bool stroke);
  void SetSourceBrush();
  SurfacePtr HatchTile(uint32_t hatch, uint32_t colour) const;
  void FillOps(const std::vector<PathOp>& ops);
  void StrokeOps(const std::vector<PathOp>& ops);
  void ClipRect(double l, double t, double r, double b, bool exclude);
  // The source rectangle of a blit in the bitmap's pixels: from the bottom row up for the
  // DIB records, from the top row down for a bitmap blitted from a memory DC.
  struct BlitSource {
    double x, y, cx, cy;
    bool fromTop;
  };
  void DrawBitmap(const Record& rec, uint32_t offBmi, uint32_t cbBmi, uint32_t offBits,
                  uint32_t cbBits, double xDest, double yDest, double cxDest, double cyDest,
                  BlitSource src, uint32_t rop);
  void PatBlt(double x, double y, double w, double h, uint32_t rop);
  void GradientFill(const Record& rec);
  // Advanced: the text turns with the mapping (the advanced graphics mode); else the glyphs
  // stay upright, sized by the mapping's own scales, and only the record's spacing turns.
  void Text(double x, double y, const std::u32string& text, const std::vector<int32_t>& dx,
            uint32_t options, const int32_t* rect, bool advanced = false);
  SurfacePtr ReadPattern(const Record& rec, uint32_t offBmi, uint32_t cbBmi, uint32_t offBits,
                         uint32_t cbBits);
  void SaveDc();
  void RestoreDc(int32_t n);
  bool Alive() const { return !stopped_ && cairo_status(cr_) == CAIRO_STATUS_SUCCESS; }

  void EnhancedRecord(const Record& rec);
  void WindowsRecord(const Record& rec);

  cairo_t* cr_;
  uint32_t width_;
  uint32_t height_;
  double budget_;
  bool stopped_ = false;
  bool windows_ = false;
  Affine playback_;
  double refPxPerMmX_ = 96 / 25.4;
  double refPxPerMmY_ = 96 / 25.4;
  Dc dc_;
  std::vector<Dc> saved_;
  size_t lostSaves_ = 0;
  std::vector<Object> objects_;
  std::vector<PathOp> figures_;  // the shape being built
  bool recording_ = false;
  std::vector<PathOp> path_;  // the path being recorded or last ended
};

// --- coordinates --------------------------------------------------------------------------

Affine Player::PageTransform() const {
  double sx = 1, sy = 1;
  switch (windows_ ? 8 : dc_.mapMode) {
    case 2:
      sx = refPxPerMmX_ / 10;
      sy = -refPxPerMmY_ / 10;
      break;  // 0.1 mm
    case 3:
      sx = refPxPerMmX_ / 100;
      sy = -refPxPerMmY_ / 100;
      break;  // 0.01 mm
    case 4:
      sx = refPxPerMmX_ * 0.254;
      sy = -refPxPerMmY_ * 0.254;
      break;  // 0.01 inch
    case 5:
      sx = refPxPerMmX_ * 0.0254;
      sy = -refPxPerMmY_ * 0.0254;
      break;
    case 6:
      sx = refPxPerMmX_ * 25.4 / 1440;
      sy = -refPxPerMmY_ * 25.4 / 1440;
      break;
    case 7:
    case 8: {
      double vx = dc_.vpExtX, vy = dc_.vpExtY;
      const double wx = dc_.winExtX == 0 ? 1 : dc_.winExtX;
      const double wy = dc_.winExtY == 0 ? 1 : dc_.winExtY;
      if (dc_.mapMode == 7 && !windows_) {
        // Isotropic: the longer side of the viewport is cut, to whole pixels, so that a
        // logical unit is as long across as down on the metafile's own device, whose
        // pixels need not be square.
        const double xdim = std::fabs(vx / (refPxPerMmX_ * wx));
        const double ydim = std::fabs(vy / (refPxPerMmY_ * wy));
        if (xdim > ydim) {
          const double cut = std::floor(vx * (ydim / xdim) + 0.5);
          vx = cut != 0 ? cut : std::copysign(1.0, vx);
        } else if (ydim > 0) {
          const double cut = std::floor(vy * (xdim / ydim) + 0.5);
          vy = cut != 0 ? cut : std::copysign(1.0, vy);
        }
      }
      sx = vx / wx;
      sy = vy / wy;
      break;
    }
    default:
      break;
  }
  return Affine{sx, 0, 0, sy, dc_.vpOrgX - dc_.winOrgX * sx, dc_.vpOrgY - dc_.winOrgY * sy};
}

// --- objects ------------------------------------------------------------------------------

void Player::Store(size_t index, Object obj) {
  if (index < objects_.size()) objects_[index] = std::move(obj);
}

bool Player::TakeFreeSlot(size_t& index) {
  for (size_t i = 0; i < objects_.size(); ++i) {
    if (objects_[i].kind == Object::Kind::kNone) {
      index = i;
      return true;
    }
  }
  return false;
}

void Player::StockObject(uint32_t stock) {
  // The stock brushes 0..4: white, light grey, grey, dark grey, black.
  static constexpr uint32_t kStockBrushColours[] = {0xFFFFFF, 0xC0C0C0, 0x808080, 0x404040,
                                                    0x000000};
  switch (stock) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
      dc_.brush = Brush{BrushStyle::kSolid, kStockBrushColours[stock], 0, nullptr, nullptr};
      break;
    case 5:
      dc_.brush = Brush{BrushStyle::kNull, 0, 0, nullptr, nullptr};
      break;
    case 6:
      dc_.pen = Pen{};
      dc_.pen.colour = 0xFFFFFF;
      break;
    case 7:
      dc_.pen = Pen{};
      break;
    case 8:
      dc_.pen = Pen{};
      dc_.pen.style = PenStyle::kNull;
      break;
    case 10:
    case 11:
    case 12:
    case 13:
    case 14:
    case 16:
    case 17:
      dc_.font = Font{};
      break;
    default:
      break;
  }
}

void Player::Select(uint32_t index) {
  if (index & 0x80000000u) {
    StockObject(index & 0x7FFFFFFFu);
    return;
  }
  if (index >= objects_.size()) return;  // beyond the table: ignored, as GDI fails it
  const Object& obj = objects_[index];
  switch (obj.kind) {
    case Object::Kind::kPen:
      dc_.pen = obj.pen;
      break;
    case Object::Kind::kBrush:
      dc_.brush = obj.brush;
      break;
    case Object::Kind::kFont:
      dc_.font = obj.font;
      break;
    default:
      break;  // deleted or never made: nothing changes
  }
}

void Player::Delete(uint32_t index) {
  if (index < objects_.size()) objects_[index] = Object{};
}

// --- shapes -------------------------------------------------------------------------------

void Player::StartFigure(double lx, double ly) {
  PathOp op{PathOp::Kind::kMove, {}, {}};
  Device(lx, ly, op.x[0], op.y[0]);
  figures_.push_back(op);
}

void Player::LineTo(double lx, double ly) {
  PathOp op{PathOp::Kind::kLine, {}, {}};
  Device(lx, ly, op.x[0], op.y[0]);
  figures_.push_back(op);
}

void Player::CurveTo(const double* lx, const double* ly) {
  PathOp op{PathOp::Kind::kCurve, {}, {}};
  for (int i = 0; i < 3; ++i) Device(lx[i], ly[i], op.x[i], op.y[i]);
  figures_.push_back(op);
}

void Player::CloseFigure() {
  figures_.push_back(PathOp{PathOp::Kind::kClose, {}, {}});
}

// An elliptic arc inside the box l, t, r, b from angle a0 over sweep (radians, measured in
// the logical space: angle a is the point (cx + rx cos a, cy + ry sin a)), in Bezier pieces
// of at most a quarter turn.
void Player::AddEllipseArc(double l, double t, double r, double b, double a0, double sweep,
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

void Player::AddRectangle(double l, double t, double r, double b) {
  StartFigure(l, t);
  LineTo(r, t);
  LineTo(r, b);
  LineTo(l, b);
  CloseFigure();
}

void Player::AddEllipse(double l, double t, double r, double b) {
  AddEllipseArc(l, t, r, b, 0, 2 * kPi, false);
  CloseFigure();
}

void Player::AddRoundRect(double l, double t, double r, double b, double w, double h) {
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
void Player::AddArc(int kind, const int32_t* v) {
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

// --- drawing ------------------------------------------------------------------------------

// Counts the work a drawing costs: for a fill the area of its bounds on the picture, for an
// outline its length times its width. False once the picture's budget is spent, after which
// nothing more is drawn.
bool Player::Charge(const std::vector<PathOp>& ops, double strokeWidth) {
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
    cost += area;
  }
  budget_ -= cost;
  if (budget_ < 0) stopped_ = true;
  return !stopped_;
}

void Player::AppendOps(const std::vector<PathOp>& ops, double offset) {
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
std::vector<ScanFigure> FillFigures(const std::vector<PathOp>& ops) {
  std::vector<ScanFigure> figures;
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
      FlattenCurve(static_cast<double>(from.x), static_cast<double>(from.y), op.x[0], op.y[0],
                   op.x[1], op.y[1], op.x[2], op.y[2], f);
    }
  }
  return figures;
}

}  // namespace

bool Player::AppendInside(const std::vector<PathOp>& ops, bool winding) {
  cairo_new_path(cr_);
  const std::vector<ScanFigure> figures = FillFigures(ops);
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

void Player::PaintRop2(bool stroke) {
  const uint8_t code = Rop2AsRop3(dc_.rop2);
  if (code == 0xF0) {
    stroke ? cairo_stroke(cr_) : cairo_fill(cr_);
    return;
  }
  cairo_pattern_t* pen = cairo_pattern_reference(cairo_get_source(cr_));
  PaintRop3(code, pen, nullptr, stroke);
  cairo_pattern_destroy(pen);
}

void Player::PaintRop3(uint8_t code, cairo_pattern_t* pattern, cairo_pattern_t* source,
                       bool stroke) {
  double x0, y0, x1, y1, cx0, cy0, cx1, cy1;
  if (stroke) {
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
  budget_ -= (right - left) * (bottom - top);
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
  constexpr int kBand = 128;
  for (int bandTop = static_cast<int>(top); bandTop < static_cast<int>(bottom); bandTop += kBand) {
    const int h = std::min(kBand, static_cast<int>(bottom) - bandTop);
    auto layer = [&](cairo_pattern_t* from, cairo_format_t format) -> SurfacePtr {
      cairo_surface_t* s = cairo_image_surface_create(format, w, h);
      if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
      }
      if (from != nullptr) {
        cairo_t* c = cairo_create(s);
        cairo_translate(c, -left, -bandTop);
        cairo_set_source(c, from);
        cairo_paint(c);
        cairo_destroy(c);
      }
      cairo_surface_flush(s);
      return SurfacePtr(s, SurfaceDeleter{});
    };
    SurfacePtr pat = pattern ? layer(pattern, CAIRO_FORMAT_ARGB32) : nullptr;
    SurfacePtr src = source ? layer(source, CAIRO_FORMAT_RGB24) : nullptr;
    SurfacePtr out = layer(nullptr, CAIRO_FORMAT_RGB24);
    if ((pattern && !pat) || (source && !src) || !out) break;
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
    cairo_append_path(cr_, path);
    cairo_set_source_surface(cr_, out.get(), left, bandTop);
    cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
    stroke ? cairo_stroke(cr_) : cairo_fill(cr_);
    cairo_restore(cr_);
  }
  cairo_path_destroy(path);
  cairo_new_path(cr_);
}

SurfacePtr Player::HatchTile(uint32_t hatch, uint32_t colour) const {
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

void Player::SetSourceBrush() {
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

void Player::FillOps(const std::vector<PathOp>& ops) {
  if (dc_.brush.style == BrushStyle::kNull || dc_.rop2 == 11 || ops.empty()) return;
  if (!Charge(ops, 0)) return;
  if (!AppendInside(ops, dc_.polyFill == 2)) return;
  cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
  SetSourceBrush();
  PaintRop2(false);
}

void Player::StrokeOps(const std::vector<PathOp>& ops) {
  const Pen& pen = dc_.pen;
  if (pen.style == PenStyle::kNull || dc_.rop2 == 11 || ops.empty()) return;
  // A pen is as wide on the picture as GDI makes it: the distance between the whole pixels
  // that the ends of a level line of the pen's width land on, at least one; a pen of width
  // 0 is one pixel whatever the scale.
  double w = 1;
  if (pen.width > 0) {
    const Affine m = Full();
    const double from = std::floor(Clamp(m.e) + 0.5);
    const double to = std::floor(Clamp(pen.width * m.a + m.e) + 0.5);
    w = std::max(1.0, std::fabs(to - from));
  }
  if (!std::isfinite(w) || w < 1) w = 1;
  w = std::min(w, kCoordLimit);
  if (!Charge(ops, w)) return;
  const bool thin = w <= 1.5;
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
    AppendThinLines(ops, std::span<const double>(dashes.data(), static_cast<size_t>(n)));
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
    cairo_set_source_rgb(cr_, c.r, c.g, c.b);
    PaintRop2(false);
    return;
  }
  // The outline is filled as GDI fills, a pixel in when its top left corner is: pixel
  // centres sample it, so it moves by half a pixel, and by a hair less where its edges
  // would pass through the centres (even widths), so that they fall as GDI's do.
  const double rounded = std::round(w);
  const bool odd = static_cast<int64_t>(rounded) % 2 == 1;
  AppendOps(ops, odd ? 0.5 : 0.5 - 1.0 / 64);
  cairo_set_line_width(cr_, w);
  cairo_set_line_cap(cr_, pen.cap);
  cairo_set_line_join(cr_, pen.join);
  cairo_set_dash(cr_, dashes.data(), n, 0);
  cairo_set_source_rgb(cr_, c.r, c.g, c.b);
  PaintRop2(true);
  cairo_set_dash(cr_, nullptr, 0, 0);
}

// One-pixel outlines as GDI steps them, pixel by pixel, each piece without its end point;
// a dash pattern (in pixels) runs on along the whole outline.
void Player::AppendThinLines(const std::vector<PathOp>& ops, std::span<const double> dashes) {
  cairo_new_path(cr_);
  double period = 0;
  for (double d : dashes) period += d;
  int64_t along = 0;
  double rectangles = 0;
  // Pixels k0 up to k1 of a run, as one rectangle.
  auto rectangle = [&](int64_t x, int64_t y, int64_t stepX, int64_t stepY, int64_t k0, int64_t k1) {
    const int64_t xa = x + k0 * stepX, xb = x + (k1 - 1) * stepX;
    const int64_t ya = y + k0 * stepY, yb = y + (k1 - 1) * stepY;
    cairo_rectangle(
        cr_, static_cast<double>(std::min(xa, xb)), static_cast<double>(std::min(ya, yb)),
        static_cast<double>(std::llabs(xb - xa) + 1), static_cast<double>(std::llabs(yb - ya) + 1));
    ++rectangles;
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
}

void Player::Emit(bool fill, bool stroke) {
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
void Player::EmitBox() {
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

void Player::Polyline(const std::vector<std::pair<double, double>>& pts, bool closed, bool fill,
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

void Player::Bezier(const std::vector<std::pair<double, double>>& pts, bool fromCurrent) {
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

void Player::ClipRect(double l, double t, double r, double b, bool exclude) {
  double x0, y0, x1, y1;
  Device(l, t, x0, y0);
  Device(r, b, x1, y1);
  cairo_new_path(cr_);
  if (exclude) {
    cairo_rectangle(cr_, -kCoordLimit, -kCoordLimit, 2 * kCoordLimit, 2 * kCoordLimit);
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_EVEN_ODD);
  } else {
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
  }
  cairo_rectangle(cr_, std::min(x0, x1), std::min(y0, y1), std::fabs(x1 - x0), std::fabs(y1 - y0));
  cairo_clip(cr_);
}

SurfacePtr Player::ReadPattern(const Record& rec, uint32_t offBmi, uint32_t cbBmi, uint32_t offBits,
                               uint32_t cbBits) {
  std::span<const uint8_t> info, bits;
  if (!rec.Slice(offBmi, cbBmi, info) || !rec.Slice(offBits, cbBits, bits)) return nullptr;
  MetafileBitmap bmp;
  if (!ReadMetafileBitmap(info, bits, uint64_t{1} << 16, bmp)) return nullptr;
  return MakeSurface(bmp);
}

void Player::DrawBitmap(const Record& rec, uint32_t offBmi, uint32_t cbBmi, uint32_t offBits,
                        uint32_t cbBits, double xDest, double yDest, double cxDest, double cyDest,
                        BlitSource src, uint32_t rop) {
  std::span<const uint8_t> info, bits;
  if (!rec.Slice(offBmi, cbBmi, info) || !rec.Slice(offBits, cbBits, bits)) {
    return;
  }
  // A bitmap may have no more pixels than the picture's budget still allows.
  const double allowed = std::min(budget_, double{uint64_t{1} << 26});
  if (allowed < 1) return;
  MetafileBitmap bmp;
  if (!ReadMetafileBitmap(info, bits, static_cast<uint64_t>(allowed), bmp)) return;
  budget_ -= static_cast<double>(bmp.width) * bmp.height;
  if (!std::isfinite(src.cx) || !std::isfinite(src.cy) || src.cx == 0 || src.cy == 0) return;
  SurfacePtr surface = MakeSurface(bmp);
  if (!surface) return;
  const double srcTop = src.fromTop ? src.y : static_cast<double>(bmp.height) - src.y - src.cy;
  // Bitmap space to logical: the source rectangle onto the destination one.
  const Affine toLogical{cxDest / src.cx,
                         0,
                         0,
                         cyDest / src.cy,
                         xDest - src.x * cxDest / src.cx,
                         yDest - srcTop * cyDest / src.cy};
  Affine toDevice = Full().Compose(toLogical);
  // Upright, GDI puts the destination's corners on whole pixels and spreads the source
  // rectangle over the pixels between them; the part on the bitmap is drawn, in whole pixels.
  bool upright = false;
  double ux0 = 0, uy0 = 0, ux1 = 0, uy1 = 0;
  if (std::fabs(toDevice.b) < 1e-12 && std::fabs(toDevice.c) < 1e-12) {
    double d0x, d0y, d1x, d1y;
    Device(xDest, yDest, d0x, d0y);
    Device(xDest + cxDest, yDest + cyDest, d1x, d1y);
    if (d0x == d1x || d0y == d1y) return;
    const double sx = (d1x - d0x) / src.cx, sy = (d1y - d0y) / src.cy;
    toDevice = Affine{sx, 0, 0, sy, d0x - src.x * sx, d0y - srcTop * sy};
    const double ex = toDevice.e + sx * bmp.width, ey = toDevice.f + sy * bmp.height;
    ux0 = std::max(std::min(d0x, d1x), std::round(std::min(toDevice.e, ex)));
    ux1 = std::min(std::max(d0x, d1x), std::round(std::max(toDevice.e, ex)));
    uy0 = std::max(std::min(d0y, d1y), std::round(std::min(toDevice.f, ey)));
    uy1 = std::min(std::max(d0y, d1y), std::round(std::max(toDevice.f, ey)));
    if (!(ux0 < ux1) || !(uy0 < uy1)) return;
    upright = true;
  }
  cairo_matrix_t m;
  cairo_matrix_init(&m, toDevice.a, toDevice.b, toDevice.c, toDevice.d, toDevice.e, toDevice.f);
  const double det = toDevice.Det();
  if (!std::isfinite(det) || std::fabs(det) < 1e-12 || std::fabs(toDevice.e) > kCoordLimit ||
      std::fabs(toDevice.f) > kCoordLimit || cairo_matrix_invert(&m) != CAIRO_STATUS_SUCCESS) {
    return;
  }
  // Only the part of the source rectangle that lies on the bitmap is drawn: the rest of the
  // destination is left as it was.
  const double bx0 = toLogical.e, bx1 = toLogical.e + toLogical.a * bmp.width;
  const double by0 = toLogical.f, by1 = toLogical.f + toLogical.d * bmp.height;
  const double left = std::max(std::min(xDest, xDest + cxDest), std::min(bx0, bx1));
  const double right = std::min(std::max(xDest, xDest + cxDest), std::max(bx0, bx1));
  const double top = std::max(std::min(yDest, yDest + cyDest), std::min(by0, by1));
  const double bottom = std::min(std::max(yDest, yDest + cyDest), std::max(by0, by1));
  if (!(left < right) || !(top < bottom)) return;
  std::vector<PathOp> ops;
  figures_.clear();
  StartFigure(left, top);
  LineTo(right, top);
  LineTo(right, bottom);
  LineTo(left, bottom);
  CloseFigure();
  ops.swap(figures_);
  if (!Charge(ops, 0)) return;
  cairo_pattern_t* p = cairo_pattern_create_for_surface(surface.get());
  cairo_pattern_set_filter(p, dc_.stretchMode == 4 ? CAIRO_FILTER_BILINEAR : CAIRO_FILTER_NEAREST);
  cairo_pattern_set_matrix(p, &m);
  cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
  if (upright) {
    cairo_new_path(cr_);
    cairo_rectangle(cr_, ux0, uy0, ux1 - ux0, uy1 - uy0);
  } else {
    AppendOps(ops, 0);
  }
  cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
  cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
  const uint8_t code = static_cast<uint8_t>(rop >> 16);
  if (code == 0xCC) {
    cairo_set_source(cr_, p);
    cairo_fill(cr_);
  } else {
    SetSourceBrush();
    cairo_pattern_t* brush = cairo_pattern_reference(cairo_get_source(cr_));
    PaintRop3(code, dc_.brush.style == BrushStyle::kNull ? nullptr : brush, p, false);
    cairo_pattern_destroy(brush);
  }
  cairo_pattern_destroy(p);
}

void Player::PatBlt(double x, double y, double w, double h, uint32_t rop) {
  figures_.clear();
  AddRectangle(x, y, x + w, y + h);
  std::vector<PathOp> ops;
  ops.swap(figures_);
  const uint8_t code = static_cast<uint8_t>(rop >> 16);
  // Without a brush there is no pattern to paint with.
  if (dc_.brush.style == BrushStyle::kNull && RasterOpUsesPattern(code)) return;
  if (!Charge(ops, 0) || !AppendInside(ops, true)) return;
  cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
  cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
  SetSourceBrush();
  if (code == 0xF0) {
    cairo_fill(cr_);
    return;
  }
  cairo_pattern_t* brush = cairo_pattern_reference(cairo_get_source(cr_));
  PaintRop3(code, brush, nullptr, false);
  cairo_pattern_destroy(brush);
}

// Colours shaded between vertices, over rectangles (across or down) or triangles. Each
// channel is worked in the record's sixteen bits, in proportion to the whole pixels from
// the start, and its high byte is the colour.
void Player::GradientFill(const Record& rec) {
  const uint32_t nVer = rec.U32(24), nTri = rec.U32(28), mode = rec.U32(32);
  if (mode > 2) return;
  const uint64_t each = mode == 2 ? 12 : 8;
  std::span<const uint8_t> vertexBytes, objectBytes;
  if (!rec.Slice(36, uint64_t{nVer} * 16, vertexBytes) ||
      !rec.Slice(36 + uint64_t{nVer} * 16, uint64_t{nTri} * each, objectBytes)) {
    return;
  }
  struct Vertex {
    int64_t x, y;
    int64_t c[3];
  };
  std::vector<Vertex> v(nVer);
  for (uint32_t i = 0; i < nVer; ++i) {
    const uint8_t* b = &vertexBytes[size_t{i} * 16];
    double dx, dy;
    Device(static_cast<int32_t>(Le32(b)), static_cast<int32_t>(Le32(b + 4)), dx, dy);
    v[i] = Vertex{static_cast<int64_t>(dx),
                  static_cast<int64_t>(dy),
                  {Le16(b + 8), Le16(b + 10), Le16(b + 12)}};
  }
  // The shading is worked on a layer over the pixels the shapes may cover, the cost of
  // which is charged first, and painted onto the picture through the clip.
  int64_t left = width_, top = height_, right = 0, bottom = 0;
  for (uint32_t k = 0; k < nTri; ++k) {
    const uint8_t* o = &objectBytes[k * each];
    const uint32_t corners = mode == 2 ? 3 : 2;
    for (uint32_t j = 0; j < corners; ++j) {
      const uint32_t i = Le32(o + 4 * j);
      if (i >= nVer) continue;
      left = std::min(left, v[i].x);
      top = std::min(top, v[i].y);
      right = std::max(right, v[i].x);
      bottom = std::max(bottom, v[i].y);
    }
  }
  left = std::max<int64_t>(left, 0);
  top = std::max<int64_t>(top, 0);
  right = std::min<int64_t>(right, width_);
  bottom = std::min<int64_t>(bottom, height_);
  if (left >= right || top >= bottom) return;
  budget_ -= static_cast<double>(right - left) * static_cast<double>(bottom - top);
  if (budget_ < 0) {
    stopped_ = true;
    return;
  }
  cairo_surface_t* layer = cairo_image_surface_create(
      CAIRO_FORMAT_ARGB32, static_cast<int>(right - left), static_cast<int>(bottom - top));
  if (cairo_surface_status(layer) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(layer);
    return;
  }
  cairo_surface_flush(layer);
  uint8_t* data = cairo_image_surface_get_data(layer);
  const size_t stride = static_cast<size_t>(cairo_image_surface_get_stride(layer));
  auto put = [&](int64_t x, int64_t y, const int64_t c[3]) {
    if (x < left || x >= right || y < top || y >= bottom) return;
    const uint32_t px = 0xFF000000u | static_cast<uint32_t>((c[0] >> 8) << 16) |
                        static_cast<uint32_t>((c[1] >> 8) << 8) | static_cast<uint32_t>(c[2] >> 8);
    std::memcpy(data + stride * static_cast<size_t>(y - top) + 4 * static_cast<size_t>(x - left),
                &px, 4);
  };
  bool drawn = false;
  for (uint32_t k = 0; k < nTri && !stopped_; ++k) {
    const uint8_t* o = &objectBytes[k * each];
    const uint32_t i0 = Le32(o), i1 = Le32(o + 4);
    const uint32_t i2 = mode == 2 ? Le32(o + 8) : 0;
    if (i0 >= nVer || i1 >= nVer || i2 >= nVer) continue;
    if (mode < 2) {
      // The first vertex's colour is at its own side, the second's at the far one.
      const Vertex& a = v[i0];
      const Vertex& b = v[i1];
      const int64_t x0 = std::max<int64_t>(0, std::min(a.x, b.x));
      const int64_t x1 = std::min<int64_t>(width_, std::max(a.x, b.x));
      const int64_t y0 = std::max<int64_t>(0, std::min(a.y, b.y));
      const int64_t y1 = std::min<int64_t>(height_, std::max(a.y, b.y));
      if (x0 >= x1 || y0 >= y1) continue;
      budget_ -= static_cast<double>(x1 - x0) * static_cast<double>(y1 - y0);
      if (budget_ < 0) {
        stopped_ = true;
        break;
      }
      const bool across = mode == 0;
      const int64_t from = across ? a.x : a.y, to = across ? b.x : b.y;
      const int64_t span = to - from;
      for (int64_t y = y0; y < y1; ++y) {
        for (int64_t x = x0; x < x1; ++x) {
          const int64_t at = (across ? x : y) - from;
          int64_t c[3];
          for (int ch = 0; ch < 3; ++ch) {
            c[ch] = span == 0 ? a.c[ch] : a.c[ch] + (b.c[ch] - a.c[ch]) * at / span;
            c[ch] = std::clamp<int64_t>(c[ch], 0, 0xFFFF);
          }
          put(x, y, c);
        }
      }
      drawn = true;
      continue;
    }
    // A triangle: its pixels as GDI fills a polygon, each shaded by its place between the
    // three corners.
    const Vertex& a = v[i0];
    const Vertex& b = v[i1];
    const Vertex& c = v[i2];
    const std::vector<ScanFigure> figures{{{a.x, a.y}, {b.x, b.y}, {c.x, c.y}}};
    budget_ -= static_cast<double>(
        ScanCost(figures, static_cast<int32_t>(width_), static_cast<int32_t>(height_)));
    if (budget_ < 0) {
      stopped_ = true;
      break;
    }
    std::vector<ScanSpan> spans;
    ScanFill(figures, true, static_cast<int32_t>(width_), static_cast<int32_t>(height_), spans);
    const double area = static_cast<double>((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y));
    if (area == 0) continue;
    for (const ScanSpan& sp : spans) {
      budget_ -= sp.x1 - sp.x0;
      for (int32_t x = sp.x0; x < sp.x1; ++x) {
        const double wb =
            static_cast<double>((x - a.x) * (c.y - a.y) - (c.x - a.x) * (sp.y - a.y)) / area;
        const double wc =
            static_cast<double>((b.x - a.x) * (sp.y - a.y) - (x - a.x) * (b.y - a.y)) / area;
        const double wa = 1 - wb - wc;
        int64_t col[3];
        for (int ch = 0; ch < 3; ++ch) {
          const double value = wa * a.c[ch] + wb * b.c[ch] + wc * c.c[ch];
          col[ch] = std::clamp<int64_t>(static_cast<int64_t>(value), 0, 0xFFFF);
        }
        put(x, sp.y, col);
      }
    }
    drawn = true;
  }
  if (drawn) {
    cairo_surface_mark_dirty(layer);
    cairo_new_path(cr_);
    cairo_set_source_surface(cr_, layer, static_cast<double>(left), static_cast<double>(top));
    cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
    cairo_paint(cr_);
  }
  cairo_surface_destroy(layer);
}

std::string Utf8(char32_t c) {
  // A lone surrogate or a code past Unicode is no character: cairo refuses it, and a
  // refused string would end all drawing, so it is shown as the replacement character.
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (c >> 18));
    s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

// Fonts are found and cached by fontconfig on first use; the caches are given back when the
// process ends, so that leak checkers see nothing left behind.
void ReleaseFontCaches() {
  cairo_debug_reset_static_data();
  FcFini();
}

void KeepFontCachesUntilExit() {
  static const bool registered = std::atexit(ReleaseFontCaches) == 0;
  (void)registered;
}

// The family fontconfig is asked for: the face the metafile names, whose metric-compatible
// stand-ins fontconfig knows (Arial: Liberation Sans, and so on).
std::string Family(const std::string& face) {
  return face.empty() ? "Liberation Sans" : face;
}

void Player::Text(double x, double y, const std::u32string& text, const std::vector<int32_t>& dx,
                  uint32_t options, const int32_t* rect, bool advanced) {
  const Font& font = dc_.font;
  // Heights are measured down the picture and widths across it, as GDI maps them.
  const Affine full = Full();
  const bool turned = std::fabs(full.b) > 1e-12 || std::fabs(full.c) > 1e-12;
  // Upright glyphs take the mapping's own scales, unless it turns by a quarter.
  const bool upright = !advanced && std::fabs(full.a) > 1e-6 && std::fabs(full.d) > 1e-6;
  const double scaleDown = upright ? std::fabs(full.d) : std::hypot(full.c, full.d);
  const double scaleAcross = upright ? std::fabs(full.a) : std::hypot(full.a, full.b);
  double em = font.height == 0 ? 16 : std::fabs(font.height * scaleDown);
  if (font.height > 0) em /= 1.15;  // a cell height holds the internal leading too
  if (!std::isfinite(em) || em < 0.5 || em > 4 * kCoordLimit) return;
  em = std::min(em, 8000.0);

  double ox, oy;
  const bool useCurrent = (dc_.textAlign & 1) != 0;
  Device(useCurrent ? dc_.curX : x, useCurrent ? dc_.curY : y, ox, oy);

  cairo_save(cr_);
  if (rect != nullptr && (options & 6) != 0) {
    double x0, y0, x1, y1;
    Device(rect[0], rect[1], x0, y0);
    Device(rect[2], rect[3], x1, y1);
    cairo_new_path(cr_);
    cairo_rectangle(cr_, std::min(x0, x1), std::min(y0, y1), std::fabs(x1 - x0),
                    std::fabs(y1 - y0));
    if (options & 2) {  // opaque: the rectangle in the background colour
      const Colour bk = FromColorRef(dc_.bkColour);
      cairo_set_source_rgb(cr_, bk.r, bk.g, bk.b);
      if (options & 4) {
        cairo_fill_preserve(cr_);
      } else {
        cairo_fill(cr_);
      }
    }
    if (options & 4) cairo_clip(cr_);  // clipped
    cairo_new_path(cr_);
  }
  if (text.empty()) {
    cairo_restore(cr_);
    return;
  }
  KeepFontCachesUntilExit();
  cairo_select_font_face(cr_, Family(font.face).c_str(),
                         font.italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                         font.weight >= 600 ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr_, em);
  // From the font's own tables, as GDI takes them: a positive height is the cell, ascent
  // and descent together (OS/2 usWinAscent and usWinDescent); the average width; whether
  // it wants grey edges at this size (its gasp table: small sizes of the common fonts
  // are drawn in black and white).
  double average = 0, ascent = -1, descent = -1;
  // Underline and strike-out: the heights of their middles above the baseline, and their
  // thicknesses, from the font's own tables.
  double underlineAt = -em / 10, underlineSize = em / 14, strikeAt = em / 4, strikeSize = em / 14;
  bool grey = true;
  double emExact = em;
  if (FT_Face face = cairo_ft_scaled_font_lock_face(cairo_get_scaled_font(cr_))) {
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    const double units = face->units_per_EM;
    if (os2 != nullptr && units > 0) {
      const double cell = static_cast<double>(os2->usWinAscent) + os2->usWinDescent;
      if (font.height > 0 && cell > 0)
        em = std::min(std::fabs(font.height * scaleDown) * units / cell, 8000.0);
      // GDI sizes the font in whole pixels, the fraction dropped.
      emExact = em;
      em = std::max(1.0, std::floor(em + 1e-9));
      average = em * os2->xAvgCharWidth / units;
      ascent = em * os2->usWinAscent / units;
      descent = em * os2->usWinDescent / units;
      strikeAt = em * os2->yStrikeoutPosition / units;
      strikeSize = em * os2->yStrikeoutSize / units;
    }
    if (units > 0 && face->underline_thickness > 0) {
      // FreeType gives the line's top; the table (and GDI) its middle.
      underlineAt = em * (face->underline_position + face->underline_thickness / 2) / units;
      underlineSize = em * face->underline_thickness / units;
    }
    const FT_Int gasp = FT_Get_Gasp(face, static_cast<FT_UInt>(std::lround(em)));
    grey = gasp == FT_GASP_NO_TABLE || (gasp & FT_GASP_DO_GRAY) != 0;
    cairo_ft_scaled_font_unlock_face(cairo_get_scaled_font(cr_));
  }
  // A width given by the font record stretches or narrows the glyphs to that average.
  double across = 1;
  if (font.width != 0 && average > 0) {
    across = std::clamp(std::fabs(font.width * scaleAcross) / average, 0.01, 100.0);
  }
  cairo_matrix_t fm;
  cairo_matrix_init_scale(&fm, std::min(em * across, 8000.0), em);
  cairo_set_font_matrix(cr_, &fm);
  cairo_font_options_t* fo = cairo_font_options_create();
  cairo_font_options_set_antialias(fo, grey ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
  cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_FULL);
  cairo_set_font_options(cr_, fo);
  cairo_font_options_destroy(fo);

  cairo_translate(cr_, ox, oy);
  // Escapement turns counter-clockwise in the logical space: on the picture that is the
  // other way round when the mapping turns the picture over.
  if (font.escapement != 0) {
    cairo_rotate(cr_, (full.Det() < 0 ? 1 : -1) * font.escapement / 10.0 * kPi / 180);
  }
  if (advanced && turned) cairo_rotate(cr_, std::atan2(full.b, full.a));
  // Upright glyphs still follow the record's spacing where the mapping turns it.
  const double slope =
      !advanced && turned && !dx.empty() && std::fabs(full.a) > 1e-12 ? full.b / full.a : 0;

  std::vector<std::string> glyphs(text.size());
  for (size_t i = 0; i < text.size(); ++i) glyphs[i] = Utf8(text[i]);
  // A Windows Metafile's text without spacing is given it by the conversion: the font
  // measured as large as it is on the screen the conversion happens on, in whole pixels
  // there, its positions kept in whole logical units. It is drawn at the picture's size
  // along that spacing.
  std::vector<double> converted;
  if (windows_ && dx.size() < text.size() && playback_.a != 0 && playback_.d != 0) {
    const double refAcross = scaleAcross / std::fabs(playback_.a);
    // No larger than the picture's own fonts may be: cairo loses memory on absurd sizes.
    const double emRef = std::min(8000.0, std::floor(emExact / std::fabs(playback_.d) + 1e-9));
    if (emRef >= 1 && std::isfinite(refAcross) && refAcross > 0) {
      cairo_matrix_t rm;
      cairo_matrix_init_scale(&rm, std::min(emRef * across, 8000.0), emRef);
      cairo_set_font_matrix(cr_, &rm);
      double pixels = 0, before = 0;
      for (const std::string& g : glyphs) {
        cairo_text_extents_t te;
        cairo_text_extents(cr_, g.c_str(), &te);
        pixels += te.x_advance;
        const double at = std::round(pixels / refAcross);
        converted.push_back((at - before) * scaleAcross);
        before = at;
      }
      cairo_set_font_matrix(cr_, &fm);
    }
  }
  // Advances: the record's own spacing when it gives one, else the conversion's or the
  // font's.
  std::vector<double> advances(text.size());
  double total = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (i < dx.size()) {
      advances[i] = dx[i] * scaleAcross;
    } else if (i < converted.size()) {
      advances[i] = converted[i];
    } else {
      cairo_text_extents_t te;
      cairo_text_extents(cr_, glyphs[i].c_str(), &te);
      advances[i] = te.x_advance;
    }
    total += advances[i];
  }
  if (!std::isfinite(total) || std::fabs(total) > kCoordLimit) {
    cairo_restore(cr_);
    return;
  }
  cairo_font_extents_t fe;
  cairo_font_extents(cr_, &fe);
  if (ascent >= 0 && descent >= 0) {
    fe.ascent = ascent;
    fe.descent = descent;
  }
  double startX = 0, baseline = 0;
  switch (dc_.textAlign & 6) {
    case 2:
      startX = -total;
      break;  // right
    case 6:
      startX = -total / 2;
      break;  // centre
    default:
      break;
  }
  switch (dc_.textAlign & 24) {
    case 24:
      baseline = 0;
      break;  // baseline
    case 8:
      baseline = -fe.descent;
      break;  // bottom
    default:
      baseline = fe.ascent;
      break;  // top
  }
  budget_ -= std::fabs(total) * (fe.ascent + fe.descent) + text.size();
  if (budget_ < 0) {
    stopped_ = true;
    cairo_restore(cr_);
    return;
  }
  if (dc_.bkMode == 2 && (options & 2) == 0) {
    const Colour bk = FromColorRef(dc_.bkColour);
    cairo_set_source_rgb(cr_, bk.r, bk.g, bk.b);
    cairo_rectangle(cr_, startX, baseline - fe.ascent, total, fe.ascent + fe.descent);
    cairo_fill(cr_);
  }
  const Colour tc = FromColorRef(dc_.textColour);
  cairo_set_source_rgb(cr_, tc.r, tc.g, tc.b);
  // Grey glyph edges are drawn in GDI's levels: the glyphs go through a mask of the text's
  // box whose coverage is put in GDI's steps and given GDI's weights.
  if (grey) {
    cairo_save(cr_);
    const double margin = em + 2;
    cairo_rectangle(cr_, std::min(startX, startX + total) - margin, baseline - fe.ascent - margin,
                    std::fabs(total) + 2 * margin, fe.ascent + fe.descent + 2 * margin);
    cairo_clip(cr_);
    cairo_push_group_with_content(cr_, CAIRO_CONTENT_ALPHA);
  }
  double pen = startX;
  for (size_t i = 0; i < text.size(); ++i) {
    // Each glyph starts on a whole pixel, as GDI places them.
    cairo_move_to(cr_, std::floor(pen + 0.5), std::floor(baseline + slope * pen + 0.5));
    cairo_show_text(cr_, glyphs[i].c_str());
    pen += advances[i];
  }
  if (grey) {
    cairo_pattern_t* glyphMask = cairo_pop_group(cr_);
    cairo_surface_t* ms = nullptr;
    if (cairo_pattern_get_surface(glyphMask, &ms) == CAIRO_STATUS_SUCCESS &&
        cairo_surface_get_type(ms) == CAIRO_SURFACE_TYPE_IMAGE &&
        cairo_image_surface_get_format(ms) == CAIRO_FORMAT_A8) {
      cairo_surface_flush(ms);
      uint8_t* md = cairo_image_surface_get_data(ms);
      const int mw = cairo_image_surface_get_width(ms), mh = cairo_image_surface_get_height(ms);
      const size_t mstride = static_cast<size_t>(cairo_image_surface_get_stride(ms));
      // Coverage in steps of 15, each given the weight GDI gives it (measured: black text on
      // white comes out 0, 77, 104, ... 240, then nothing for the faintest three steps).
      static constexpr uint8_t kWeight[18] = {255, 178, 151, 131, 115, 101, 88, 77, 66,
                                              56,  47,  38,  30,  22,  15,  0,  0,  0};
      for (int yy = 0; yy < mh; ++yy) {
        uint8_t* row = md + mstride * static_cast<size_t>(yy);
        for (int xx = 0; xx < mw; ++xx) row[xx] = kWeight[(255 - row[xx]) / 15];
      }
      cairo_surface_mark_dirty(ms);
    }
    cairo_set_source_rgb(cr_, tc.r, tc.g, tc.b);
    cairo_mask(cr_, glyphMask);
    cairo_pattern_destroy(glyphMask);
    cairo_restore(cr_);
  }
  if (font.underline || font.strikeOut) {
    // Centred on their heights above the baseline the glyphs stand on, in whole pixels.
    const double line = std::floor(baseline + 0.5);
    auto bar = [&](double at, double size) {
      cairo_rectangle(cr_, startX, std::round(line - at - size / 2), total,
                      std::max(1.0, std::round(size)));
    };
    if (font.underline) bar(underlineAt, underlineSize);
    if (font.strikeOut) bar(strikeAt, strikeSize);
    cairo_fill(cr_);
  }
  cairo_restore(cr_);
  if (useCurrent) {
    // The current position moves on by the text's width, in logical units.
    const double a = Full().a;
    if (a != 0 && std::isfinite(total / a)) dc_.curX += total / a;
  }
}

void Player::SaveDc() {
  if (saved_.size() >= kMaxSaveDepth) {
    ++lostSaves_;  // beyond the depth the state is not kept; its restore is matched here
    return;
  }
  saved_.push_back(dc_);
  cairo_save(cr_);
}

void Player::RestoreDc(int32_t n) {
  // n < 0: that many levels back; n > 0: to the absolute level n.
  int64_t levels = n < 0 ? -int64_t{n} : static_cast<int64_t>(saved_.size() + lostSaves_) - n + 1;
  if (levels <= 0) return;
  while (levels > 0 && lostSaves_ > 0) {
    --lostSaves_;
    --levels;
  }
  if (levels > static_cast<int64_t>(saved_.size())) return;  // GDI refuses it
  for (; levels > 0; --levels) {
    dc_ = saved_.back();
    saved_.pop_back();
    cairo_restore(cr_);
  }
}

// --- enhanced metafile records ------------------------------------------------------------

std::vector<std::pair<double, double>> Points(const Record& rec, size_t countAt, size_t at,
                                              bool small) {
  std::vector<std::pair<double, double>> pts;
  const uint32_t count = rec.U32(countAt);
  const size_t each = small ? 4 : 8;
  if (at > rec.size() || count > (rec.size() - at) / each) return pts;  // past the record
  pts.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    const size_t p = at + i * each;
    if (small) {
      pts.emplace_back(rec.I16(p), rec.I16(p + 2));
    } else {
      pts.emplace_back(rec.I32(p), rec.I32(p + 4));
    }
  }
  return pts;
}

void Player::EnhancedRecord(const Record& rec) {
  const uint32_t type = rec.type();
  switch (type) {
    case emr::kPolyBezier:
    case emr::kPolyBezier16:  // polybezier
      Bezier(Points(rec, 24, 28, type == emr::kPolyBezier16), false);
      break;
    case emr::kPolygon:
    case emr::kPolygon16:  // polygon
      Polyline(Points(rec, 24, 28, type == emr::kPolygon16), true, true, false);
      break;
    case emr::kPolyline:
    case emr::kPolyline16:  // polyline
      Polyline(Points(rec, 24, 28, type == emr::kPolyline16), false, false, false);
      break;
    case emr::kPolyBezierTo:
    case emr::kPolyBezierTo16:  // polybezierto
      Bezier(Points(rec, 24, 28, type == emr::kPolyBezierTo16), true);
      break;
    case emr::kPolylineTo:
    case emr::kPolylineTo16:  // polylineto
      Polyline(Points(rec, 24, 28, type == emr::kPolylineTo16), false, false, true);
      break;
    case emr::kPolyPolyline:
    case emr::kPolyPolygon:
    case emr::kPolyPolyline16:
    case emr::kPolyPolygon16: {  // polypolyline, polypolygon
      const bool small = type >= emr::kPolyPolyline16;
      const bool polygon = type == emr::kPolyPolygon || type == emr::kPolyPolygon16;
      const uint32_t polys = rec.U32(24);
      const uint32_t total = rec.U32(28);
      const size_t each = small ? 4 : 8;
      if (polys > (rec.size() - std::min<size_t>(rec.size(), 32)) / 4) break;
      const size_t pointsAt = 32 + size_t{polys} * 4;
      if (pointsAt > rec.size() || total > (rec.size() - pointsAt) / each) break;
      size_t next = 0;
      for (uint32_t i = 0; i < polys; ++i) {
        const uint32_t n = rec.U32(32 + size_t{i} * 4);
        if (n > total - next) break;  // counts beyond the points the record holds
        for (uint32_t k = 0; k < n; ++k) {
          const size_t p = pointsAt + (next + k) * each;
          const double x = small ? rec.I16(p) : rec.I32(p);
          const double y = small ? rec.I16(p + 2) : rec.I32(p + 4);
          if (k == 0) {
            StartFigure(x, y);
          } else {
            LineTo(x, y);
          }
        }
        if (polygon && n > 0) CloseFigure();
        next += n;
      }
      Emit(polygon, true);
      break;
    }
    case emr::kSetWindowExtEx:  // extents of 0 are refused, as GDI refuses them
      if (rec.I32(8) != 0 && rec.I32(12) != 0) {
        dc_.winExtX = rec.I32(8);
        dc_.winExtY = rec.I32(12);
      }
      break;
    case emr::kSetWindowOrgEx:
      dc_.winOrgX = rec.I32(8);
      dc_.winOrgY = rec.I32(12);
      break;
    case emr::kSetViewportExtEx:
      if (rec.I32(8) != 0 && rec.I32(12) != 0) {
        dc_.vpExtX = rec.I32(8);
        dc_.vpExtY = rec.I32(12);
      }
      break;
    case emr::kSetViewportOrgEx:
      dc_.vpOrgX = rec.I32(8);
      dc_.vpOrgY = rec.I32(12);
      break;
    case emr::kSetMapMode: {
      const uint32_t mode = rec.U32(8);
      if (mode >= 1 && mode <= 8) dc_.mapMode = static_cast<int>(mode);
      break;
    }
    case emr::kSetBkMode:
      dc_.bkMode = static_cast<int>(rec.U32(8));
      break;
    case emr::kSetPolyFillMode:
      dc_.polyFill = static_cast<int>(rec.U32(8));
      break;
    case emr::kSetRop2:
      dc_.rop2 = static_cast<int>(rec.U32(8));
      break;
    case emr::kSetStretchBltMode:
      dc_.stretchMode = static_cast<int>(rec.U32(8));
      break;
    case emr::kSetTextAlign:
      dc_.textAlign = rec.U32(8);
      break;
    case emr::kSetTextColor:
      dc_.textColour = rec.U32(8);
      break;
    case emr::kSetBkColor:
      dc_.bkColour = rec.U32(8);
      break;
    case emr::kMoveToEx:
      dc_.curX = rec.I32(8);
      dc_.curY = rec.I32(12);
      break;
    case emr::kExcludeClipRect:
    case emr::kIntersectClipRect:
      ClipRect(rec.I32(8), rec.I32(12), rec.I32(16), rec.I32(20), type == emr::kExcludeClipRect);
      break;
    case emr::kSaveDc:
      SaveDc();
      break;
    case emr::kRestoreDc:
      RestoreDc(rec.I32(8));
      break;
    case emr::kSetWorldTransform: {
      Affine x;
      if (rec.Xform(8, x)) dc_.world = x;
      break;
    }
    case emr::kModifyWorldTransform: {
      Affine x;
      if (!rec.Xform(8, x)) break;
      switch (rec.U32(32)) {
        case 1:
          dc_.world = Affine{};
          break;
        case 2:
          dc_.world = dc_.world.Compose(x);
          break;  // the new one applied first
        case 3:
          dc_.world = x.Compose(dc_.world);
          break;
        case 4:
          dc_.world = x;
          break;
        default:
          break;
      }
      break;
    }
    case emr::kSelectObject:
      Select(rec.U32(8));
      break;
    case emr::kDeleteObject:
      Delete(rec.U32(8));
      break;
    case emr::kCreatePen: {  // createpen
      Object obj;
      obj.kind = Object::Kind::kPen;
      const uint32_t style = rec.U32(12);
      obj.pen.style = (style & 0xF) <= 5 ? static_cast<PenStyle>(style & 0xF) : PenStyle::kSolid;
      obj.pen.insideFrame = (style & 0xF) == 6;
      obj.pen.width = rec.I32(16);
      obj.pen.colour = rec.U32(24);
      Store(rec.U32(8), obj);
      break;
    }
    case emr::kExtCreatePen: {  // extcreatepen
      Object obj;
      obj.kind = Object::Kind::kPen;
      const uint32_t style = rec.U32(28);
      obj.pen.style = (style & 0xF) <= 5 ? static_cast<PenStyle>(style & 0xF) : PenStyle::kSolid;
      obj.pen.insideFrame = (style & 0xF) == 6;
      obj.pen.geometric = (style & 0x10000) != 0;
      obj.pen.width = obj.pen.geometric ? rec.U32(32) : 0;
      obj.pen.colour = rec.U32(40);
      switch (style & 0xF00) {
        case 0x100:
          obj.pen.cap = CAIRO_LINE_CAP_SQUARE;
          break;
        case 0x200:
          obj.pen.cap = CAIRO_LINE_CAP_BUTT;
          break;
        default:
          obj.pen.cap = CAIRO_LINE_CAP_ROUND;
          break;
      }
      switch (style & 0xF000) {
        case 0x1000:
          obj.pen.join = CAIRO_LINE_JOIN_BEVEL;
          break;
        case 0x2000:
          obj.pen.join = CAIRO_LINE_JOIN_MITER;
          break;
        default:
          obj.pen.join = CAIRO_LINE_JOIN_ROUND;
          break;
      }
      if (rec.U32(36) == 1) obj.pen.style = PenStyle::kNull;  // a null brush draws nothing
      Store(rec.U32(8), obj);
      break;
    }
    case emr::kCreateBrushIndirect: {  // createbrushindirect
      Object obj;
      obj.kind = Object::Kind::kBrush;
      const uint32_t style = rec.U32(12);
      obj.brush.style =
          style == 1 ? BrushStyle::kNull : (style == 2 ? BrushStyle::kHatched : BrushStyle::kSolid);
      obj.brush.colour = rec.U32(16);
      obj.brush.hatch = rec.U32(20);
      Store(rec.U32(8), obj);
      break;
    }
    case emr::kCreateDibPatternBrushPt: {  // createdibpatternbrushpt
      Object obj;
      obj.kind = Object::Kind::kBrush;
      obj.brush.pattern = ReadPattern(rec, rec.U32(16), rec.U32(20), rec.U32(24), rec.U32(28));
      obj.brush.style = obj.brush.pattern ? BrushStyle::kPattern : BrushStyle::kSolid;
      obj.brush.colour = 0;
      Store(rec.U32(8), obj);
      break;
    }
    case emr::kExtCreateFontIndirectW: {  // extcreatefontindirectw
      Object obj;
      obj.kind = Object::Kind::kFont;
      obj.font.height = rec.I32(12);
      obj.font.width = rec.I32(16);
      obj.font.escapement = rec.I32(20);
      obj.font.weight = rec.I32(28);
      obj.font.italic = rec.U8(32) != 0;
      obj.font.underline = rec.U8(33) != 0;
      obj.font.strikeOut = rec.U8(34) != 0;
      for (size_t i = 0; i < 32; ++i) {
        const uint16_t c = rec.U16(40 + 2 * i);
        if (c == 0) break;
        obj.font.face += Utf8(c);
      }
      Store(rec.U32(8), obj);
      break;
    }
    case emr::kEllipse: {
      AddEllipse(rec.I32(8), rec.I32(12), rec.I32(16), rec.I32(20));
      EmitBox();
      break;
    }
    case emr::kRectangle: {
      AddRectangle(rec.I32(8), rec.I32(12), rec.I32(16), rec.I32(20));
      EmitBox();
      break;
    }
    case emr::kRoundRect: {
      AddRoundRect(rec.I32(8), rec.I32(12), rec.I32(16), rec.I32(20), rec.I32(24), rec.I32(28));
      EmitBox();
      break;
    }
    case emr::kArc:
    case emr::kChord:
    case emr::kPie:
    case emr::kArcTo: {  // arc, chord, pie, arcto
      int32_t v[8];
      for (int i = 0; i < 8; ++i) v[i] = rec.I32(8 + 4 * static_cast<size_t>(i));
      if (type == emr::kArcTo && (!recording_ || path_.empty())) StartFigure(dc_.curX, dc_.curY);
      AddArc(type == emr::kArc ? 0 : (type == emr::kChord ? 1 : (type == emr::kPie ? 2 : 3)), v);
      Emit(type == emr::kChord || type == emr::kPie, true);
      break;
    }
    case emr::kLineTo: {  // lineto
      if (!recording_ || path_.empty()) StartFigure(dc_.curX, dc_.curY);
      dc_.curX = rec.I32(8);
      dc_.curY = rec.I32(12);
      LineTo(dc_.curX, dc_.curY);
      Emit(false, true);
      break;
    }
    case emr::kSetArcDirection:
      dc_.clockwise = rec.U32(8) == 2;
      break;
    case emr::kBeginPath:
      recording_ = true;
      path_.clear();
      figures_.clear();
      break;
    case emr::kEndPath:
      recording_ = false;
      break;
    case emr::kCloseFigure:
      if (recording_ && path_.size() < kMaxPathOps)
        path_.push_back(PathOp{PathOp::Kind::kClose, {}, {}});
      break;
    case emr::kFillPath:
    case emr::kStrokeAndFillPath:
    case emr::kStrokePath: {  // fillpath, strokeandfillpath, strokepath
      if (recording_) break;
      std::vector<PathOp> ops;
      ops.swap(path_);
      if (type != emr::kStrokePath) FillOps(ops);
      if (type != emr::kFillPath) StrokeOps(ops);
      break;
    }
    case emr::kSelectClipPath: {  // selectclippath
      if (recording_) break;
      if (!path_.empty() && AppendInside(path_, dc_.polyFill == 2)) {
        cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
        cairo_clip(cr_);
      }
      cairo_new_path(cr_);
      path_.clear();
      break;
    }
    case emr::kAbortPath:
      recording_ = false;
      path_.clear();
      break;
    case emr::kExtSelectClipRgn: {  // extselectcliprgn
      const uint32_t size = rec.U32(8);
      const uint32_t mode = rec.U32(12);
      if (mode == 5 && size == 0) {
        cairo_reset_clip(cr_);
        break;
      }
      const uint32_t count = rec.U32(16 + 8);
      if (size < 32 || size > rec.size() - std::min<size_t>(rec.size(), 16) ||
          count > (size - 32) / 16) {
        break;
      }
      if (mode == 5) cairo_reset_clip(cr_);
      if (mode != 1 && mode != 5) break;  // and, copy: the others are left alone
      cairo_new_path(cr_);
      cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
      for (uint32_t i = 0; i < count; ++i) {
        const size_t r = 16 + 32 + size_t{i} * 16;
        // Region rectangles are in device units of the reference device.
        double x0, y0, x1, y1;
        playback_.Apply(rec.I32(r), rec.I32(r + 4), x0, y0);
        playback_.Apply(rec.I32(r + 8), rec.I32(r + 12), x1, y1);
        cairo_rectangle(cr_, Clamp(std::min(x0, x1)), Clamp(std::min(y0, y1)),
                        Clamp(std::fabs(x1 - x0)), Clamp(std::fabs(y1 - y0)));
      }
      cairo_clip(cr_);
      break;
    }
    case emr::kBitBlt:
    case emr::kStretchBlt: {  // bitblt, stretchblt
      const double x = rec.I32(24), y = rec.I32(28), cx = rec.I32(32), cy = rec.I32(36);
      const uint32_t rop = rec.U32(40);
      const uint32_t cbBmi = rec.U32(88);
      if (cbBmi == 0) {
        PatBlt(x, y, cx, cy, rop);
        break;
      }
      // The source rectangle is in the logical units of the DC the bitmap was in, which the
      // record's source transform turns into the bitmap's pixels (taken as the identity when
      // it is unusable, as a writer that leaves it empty means).
      Affine xf;
      if (!rec.Xform(52, xf) || xf.a == 0 || xf.d == 0) xf = Affine{1, 0, 0, 1, 0, 0};
      const double xSrc = rec.I32(44), ySrc = rec.I32(48);
      const double cxSrc = type == emr::kStretchBlt ? rec.I32(100) : cx;
      const double cySrc = type == emr::kStretchBlt ? rec.I32(104) : cy;
      const BlitSource src{xSrc * xf.a + ySrc * xf.c + xf.e, xSrc * xf.b + ySrc * xf.d + xf.f,
                           cxSrc * xf.a, cySrc * xf.d, true};
      DrawBitmap(rec, rec.U32(84), cbBmi, rec.U32(92), rec.U32(96), x, y, cx, cy, src, rop);
      break;
    }
    case emr::kSetDiBitsToDevice: {  // setdibitstodevice
      const double cx = rec.I32(40), cy = rec.I32(44);
      DrawBitmap(rec, rec.U32(48), rec.U32(52), rec.U32(56), rec.U32(60), rec.I32(24), rec.I32(28),
                 cx, cy, {double(rec.I32(32)), double(rec.I32(36)), cx, cy, false}, 0x00CC0020);
      break;
    }
    case emr::kStretchDiBits: {  // stretchdibits
      DrawBitmap(rec, rec.U32(48), rec.U32(52), rec.U32(56), rec.U32(60), rec.I32(24), rec.I32(28),
                 rec.I32(72), rec.I32(76),
                 {double(rec.I32(32)), double(rec.I32(36)), double(rec.I32(40)),
                  double(rec.I32(44)), false},
                 rec.U32(68));
      break;
    }
    case emr::kGradientFill:  // gradientfill
      GradientFill(rec);
      break;
    case emr::kExtTextOutA:
    case emr::kExtTextOutW: {  // exttextouta, exttextoutw
      const uint32_t count = rec.U32(44);
      const uint32_t offString = rec.U32(48);
      const uint32_t options = rec.U32(52);
      const uint32_t offDx = rec.U32(72);
      const size_t each = type == emr::kExtTextOutW ? 2 : 1;
      std::span<const uint8_t> chars;
      if (!rec.Slice(offString, static_cast<uint64_t>(count) * each, chars)) break;
      std::u32string text;
      for (uint32_t i = 0; i < count; ++i) {
        text += each == 2 ? static_cast<char32_t>(chars[2 * i] | (chars[2 * i + 1] << 8))
                          : FromAnsi(chars[i]);
      }
      std::vector<int32_t> dx;
      std::span<const uint8_t> dxBytes;
      if (offDx != 0 && rec.Slice(offDx, uint64_t{count} * 4, dxBytes)) {
        for (uint32_t i = 0; i < count; ++i)
          dx.push_back(static_cast<int32_t>(Le32(&dxBytes[4 * i])));
      }
      int32_t rect[4] = {rec.I32(56), rec.I32(60), rec.I32(64), rec.I32(68)};
      Text(rec.I32(36), rec.I32(40), text, dx, options, rect, rec.U32(24) == 2);
      break;
    }
    default:
      break;  // unknown, or nothing to draw: skipped
  }
}

void Player::PlayEnhanced(const std::vector<uint8_t>& bytes, const EmfHeader& header) {
  windows_ = false;
  objects_.assign(std::min<size_t>(header.handles, kMaxObjects), Object{});
  dc_ = Dc{};
  dc_.pen = Pen{};
  dc_.brush = Brush{};
  // The reference device: pixels a millimetre, from the header.
  if (header.deviceX > 0 && header.deviceY > 0 && header.millimetresX > 0 &&
      header.millimetresY > 0) {
    refPxPerMmX_ = static_cast<double>(header.deviceX) / header.millimetresX;
    refPxPerMmY_ = static_cast<double>(header.deviceY) / header.millimetresY;
  }
  // Playing maps the picture frame (0.01 mm) onto the whole bitmap; a frame of no size
  // falls back to the bounds in device pixels.
  double fl = header.frame.left * refPxPerMmX_ / 100, ft = header.frame.top * refPxPerMmY_ / 100;
  double fw = (static_cast<double>(header.frame.right) - header.frame.left) * refPxPerMmX_ / 100;
  double fh = (static_cast<double>(header.frame.bottom) - header.frame.top) * refPxPerMmY_ / 100;
  if (!(fw > 0 && fh > 0)) {
    fl = header.bounds.left;
    ft = header.bounds.top;
    fw = static_cast<double>(header.bounds.right) - header.bounds.left;
    fh = static_cast<double>(header.bounds.bottom) - header.bounds.top;
  }
  if (!(fw > 0 && fh > 0)) return;
  const double sx = width_ / fw, sy = height_ / fh;
  playback_ = Affine{sx, 0, 0, sy, -fl * sx, -ft * sy};

  EachEnhancedRecord(bytes, [this](const Record& rec) {
    EnhancedRecord(rec);
    return Alive();
  });
}

// --- Windows Metafile records -------------------------------------------------------------

void Player::WindowsRecord(const Record& rec) {
  const uint16_t fn = rec.Function();
  auto s = [&rec](size_t i) { return static_cast<double>(rec.Param(i)); };
  switch (fn) {
    case meta::kSetWindowOrg:
      dc_.winOrgY = s(0);
      dc_.winOrgX = s(1);
      break;
    case meta::kSetWindowExt:  // extents of 0 are refused, as GDI refuses them
      if (rec.Param(0) != 0 && rec.Param(1) != 0) {
        dc_.winExtY = s(0);
        dc_.winExtX = s(1);
      }
      break;
    case meta::kOffsetWindowOrg:
      dc_.winOrgY += s(0);
      dc_.winOrgX += s(1);
      break;
    case meta::kSetMapMode:
      dc_.mapMode = rec.Param(0);
      break;
    case meta::kSetBkMode:
      dc_.bkMode = rec.Param(0);
      break;
    case meta::kSetPolyFillMode:
      dc_.polyFill = rec.Param(0);
      break;
    case meta::kSetRop2:
      dc_.rop2 = rec.Param(0);
      break;
    case meta::kSetStretchBltMode:
      dc_.stretchMode = rec.Param(0);
      break;
    case meta::kSetTextAlign:
      dc_.textAlign = static_cast<uint16_t>(rec.Param(0));
      break;
    case meta::kSetTextColor:
      dc_.textColour = rec.ParamU32(0);
      break;
    case meta::kSetBkColor:
      dc_.bkColour = rec.ParamU32(0);
      break;
    case meta::kMoveTo:
      dc_.curY = s(0);
      dc_.curX = s(1);
      break;
    case meta::kLineTo: {
      StartFigure(dc_.curX, dc_.curY);
      dc_.curY = s(0);
      dc_.curX = s(1);
      LineTo(dc_.curX, dc_.curY);
      Emit(false, true);
      break;
    }
    case meta::kIntersectClipRect:
    case meta::kExcludeClipRect:  // intersectcliprect, excludecliprect
      ClipRect(s(3), s(2), s(1), s(0), fn == meta::kExcludeClipRect);
      break;
    case meta::kSaveDc:
      SaveDc();
      break;
    case meta::kRestoreDc:
      RestoreDc(rec.Param(0));
      break;
    case meta::kSelectObject:
      Select(static_cast<uint16_t>(rec.Param(0)));
      break;
    case meta::kDeleteObject:
      Delete(static_cast<uint16_t>(rec.Param(0)));
      break;
    case meta::kCreatePenIndirect:
    case meta::kCreateBrushIndirect:
    case meta::kCreateFontIndirect:
    case meta::kDibCreatePatternBrush:
    case meta::kCreatePalette:
    case meta::kCreatePatternBrush:
    case meta::kCreateRegion: {
      // Every object-making record takes the lowest free slot, drawing ones or not.
      size_t slot = 0;
      if (!TakeFreeSlot(slot)) break;
      Object obj;
      obj.kind = Object::Kind::kOther;
      if (fn == meta::kCreatePenIndirect) {
        obj.kind = Object::Kind::kPen;
        const uint16_t style = static_cast<uint16_t>(rec.Param(0));
        obj.pen.style = (style & 0xF) <= 5 ? static_cast<PenStyle>(style & 0xF) : PenStyle::kSolid;
        obj.pen.insideFrame = (style & 0xF) == 6;
        obj.pen.width = rec.Param(1);
        obj.pen.colour = rec.ParamU32(3);
        switch (style & 0xF00) {
          case 0x100:
            obj.pen.cap = CAIRO_LINE_CAP_SQUARE;
            break;
          case 0x200:
            obj.pen.cap = CAIRO_LINE_CAP_BUTT;
            break;
          default:
            break;
        }
        switch (style & 0xF000) {
          case 0x1000:
            obj.pen.join = CAIRO_LINE_JOIN_BEVEL;
            break;
          case 0x2000:
            obj.pen.join = CAIRO_LINE_JOIN_MITER;
            break;
          default:
            break;
        }
      } else if (fn == meta::kCreateBrushIndirect) {
        obj.kind = Object::Kind::kBrush;
        const uint16_t style = static_cast<uint16_t>(rec.Param(0));
        obj.brush.style = style == 1 ? BrushStyle::kNull
                                     : (style == 2 ? BrushStyle::kHatched : BrushStyle::kSolid);
        obj.brush.colour = rec.ParamU32(1);
        obj.brush.hatch = static_cast<uint16_t>(rec.Param(3));
      } else if (fn == meta::kDibCreatePatternBrush) {
        obj.kind = Object::Kind::kBrush;
        const size_t at = 6 + 4;
        if (rec.size() > at) {
          const uint32_t n = static_cast<uint32_t>(rec.size() - at);
          // The packed bitmap: header and colours, then the bits.
          const uint32_t header = rec.U32(at);
          const uint32_t bpp = rec.U16(at + 14);
          uint32_t colours = rec.U32(at + 32);
          if (bpp <= 8 && colours == 0) colours = 1u << bpp;
          const uint64_t infoSize = uint64_t{header} + (bpp <= 8 ? uint64_t{colours} * 4 : 0);
          if (header >= 40 && infoSize <= n) {
            obj.brush.pattern = ReadPattern(rec, at, static_cast<uint32_t>(infoSize),
                                            static_cast<uint32_t>(at + infoSize),
                                            static_cast<uint32_t>(n - infoSize));
          }
        }
        obj.brush.style = obj.brush.pattern ? BrushStyle::kPattern : BrushStyle::kSolid;
        obj.brush.colour = 0;
      } else if (fn == meta::kCreateFontIndirect) {
        obj.kind = Object::Kind::kFont;
        obj.font.height = rec.Param(0);
        obj.font.width = rec.Param(1);
        obj.font.escapement = rec.Param(2);
        obj.font.weight = rec.Param(4);
        obj.font.italic = rec.U8(6 + 10) != 0;
        obj.font.underline = rec.U8(6 + 11) != 0;
        obj.font.strikeOut = rec.U8(6 + 12) != 0;
        for (size_t i = 0; i < 32; ++i) {
          const uint8_t c = rec.U8(6 + 18 + i);
          if (c == 0) break;
          obj.font.face += Utf8(FromAnsi(c));
        }
      }
      Store(slot, obj);
      break;
    }
    case meta::kPolygon:
    case meta::kPolyline: {  // polygon, polyline
      const int16_t n = rec.Param(0);
      std::vector<std::pair<double, double>> pts;
      if (n < 0 || static_cast<size_t>(n) > (rec.ParamCount() - 1) / 2) break;
      for (int16_t i = 0; i < n; ++i) pts.emplace_back(s(1 + 2 * i), s(2 + 2 * i));
      Polyline(pts, fn == meta::kPolygon, fn == meta::kPolygon, false);
      break;
    }
    case meta::kPolyPolygon: {  // polypolygon
      const int16_t polys = rec.Param(0);
      if (polys < 0 || static_cast<size_t>(polys) > rec.ParamCount() - 1) break;
      size_t at = 1 + static_cast<size_t>(polys);
      for (int16_t i = 0; i < polys; ++i) {
        const int16_t n = rec.Param(1 + i);
        if (n < 0 || static_cast<size_t>(n) * 2 > rec.ParamCount() - at) break;
        for (int16_t k = 0; k < n; ++k) {
          if (k == 0) {
            StartFigure(s(at), s(at + 1));
          } else {
            LineTo(s(at), s(at + 1));
          }
          at += 2;
        }
        if (n > 0) CloseFigure();
      }
      Emit(true, true);
      break;
    }
    case meta::kRectangle:
      AddRectangle(s(3), s(2), s(1), s(0));
      EmitBox();
      break;
    case meta::kEllipse:
      AddEllipse(s(3), s(2), s(1), s(0));
      EmitBox();
      break;
    case meta::kRoundRect:
      AddRoundRect(s(5), s(4), s(3), s(2), s(1), s(0));
      EmitBox();
      break;
    case meta::kArc:
    case meta::kChord:
    case meta::kPie: {  // arc, chord, pie
      const int32_t v[8] = {rec.Param(7), rec.Param(6), rec.Param(5), rec.Param(4),
                            rec.Param(3), rec.Param(2), rec.Param(1), rec.Param(0)};
      AddArc(fn == meta::kArc ? 0 : (fn == meta::kChord ? 1 : 2), v);
      Emit(fn != meta::kArc, true);
      break;
    }
    case meta::kPatBlt:  // patblt
      PatBlt(s(5), s(4), s(3), s(2), rec.ParamU32(0));
      break;
    case meta::kTextOut: {  // textout
      const int16_t n = rec.Param(0);
      if (n < 0) break;
      const size_t words = (static_cast<size_t>(n) + 1) / 2;
      if (rec.ParamCount() < 1 + words + 2) break;
      std::u32string text;
      for (int16_t i = 0; i < n; ++i) text += FromAnsi(rec.U8(8 + static_cast<size_t>(i)));
      Text(s(1 + words + 1), s(1 + words), text, {}, 0, nullptr);
      break;
    }
    case meta::kExtTextOut: {  // exttextout
      const double y = s(0), x = s(1);
      const int16_t n = rec.Param(2);
      const uint16_t options = static_cast<uint16_t>(rec.Param(3));
      size_t at = 4;
      int32_t rect[4] = {0, 0, 0, 0};
      const bool hasRect = (options & 6) != 0;
      if (hasRect) {
        for (int i = 0; i < 4; ++i) rect[i] = rec.Param(at + static_cast<size_t>(i));
        at += 4;
      }
      if (n < 0 || rec.ParamCount() < at + (static_cast<size_t>(n) + 1) / 2) break;
      std::u32string text;
      for (int16_t i = 0; i < n; ++i) {
        text += FromAnsi(rec.U8(6 + 2 * at + static_cast<size_t>(i)));
      }
      at += (static_cast<size_t>(n) + 1) / 2;
      std::vector<int32_t> dx;
      if (rec.ParamCount() >= at + static_cast<size_t>(n)) {
        for (int16_t i = 0; i < n; ++i) dx.push_back(rec.Param(at + static_cast<size_t>(i)));
      }
      Text(x, y, text, dx, options, hasRect ? rect : nullptr);
      break;
    }
    case meta::kStretchDib: {  // stretchdib
      const size_t at = 6 + 11 * 2;
      if (rec.size() <= at) break;
      const uint32_t n = static_cast<uint32_t>(rec.size() - at);
      const uint32_t header = rec.U32(at);
      const uint32_t bpp = rec.U16(at + 14);
      uint32_t colours = rec.U32(at + 32);
      if (bpp <= 8 && (colours == 0 || colours > (1u << bpp))) colours = 1u << bpp;
      const uint64_t infoSize =
          uint64_t{header} + (bpp <= 8 ? uint64_t{colours} * 4 : (rec.U32(at + 16) == 3 ? 12 : 0));
      if (header < 12 || infoSize > n) break;
      DrawBitmap(rec, at, static_cast<uint32_t>(infoSize), static_cast<uint32_t>(at + infoSize),
                 static_cast<uint32_t>(n - infoSize), s(10), s(9), s(8), s(7),
                 {double(rec.Param(6)), double(rec.Param(5)), double(rec.Param(4)),
                  double(rec.Param(3)), false},
                 rec.ParamU32(0));
      break;
    }
    case meta::kDibStretchBlt:
    case meta::kDibBitBlt: {  // dibstretchblt, dibbitblt
      const bool stretch = fn == meta::kDibStretchBlt;
      const size_t first = stretch ? 10 : 8;
      const size_t at = 6 + first * 2;
      if (rec.size() < at + 40) {
        // Without a bitmap: a pattern blit with the brush (a reserved word comes first).
        if (stretch) {
          PatBlt(s(9), s(8), s(7), s(6), rec.ParamU32(0));
        } else {
          PatBlt(s(8), s(7), s(6), s(5), rec.ParamU32(0));
        }
        break;
      }
      const uint32_t n = static_cast<uint32_t>(rec.size() - at);
      const uint32_t header = rec.U32(at);
      const uint32_t bpp = rec.U16(at + 14);
      uint32_t colours = rec.U32(at + 32);
      if (bpp <= 8 && (colours == 0 || colours > (1u << bpp))) colours = 1u << bpp;
      const uint64_t infoSize = uint64_t{header} + (bpp <= 8 ? uint64_t{colours} * 4 : 0);
      if (header < 12 || infoSize > n) break;
      if (stretch) {
        DrawBitmap(rec, at, static_cast<uint32_t>(infoSize), static_cast<uint32_t>(at + infoSize),
                   static_cast<uint32_t>(n - infoSize), s(9), s(8), s(7), s(6),
                   {double(rec.Param(5)), double(rec.Param(4)), double(rec.Param(3)),
                    double(rec.Param(2)), false},
                   rec.ParamU32(0));
      } else {
        DrawBitmap(rec, at, static_cast<uint32_t>(infoSize), static_cast<uint32_t>(at + infoSize),
                   static_cast<uint32_t>(n - infoSize), s(7), s(6), s(5), s(4),
                   {double(rec.Param(3)), double(rec.Param(2)), double(rec.Param(5)),
                    double(rec.Param(4)), false},
                   rec.ParamU32(0));
      }
      break;
    }
    default:
      break;  // unknown, or nothing to draw (escapes, palettes): skipped
  }
}

void Player::PlayWindows(const std::vector<uint8_t>& bytes, int mapMode, int32_t xExt,
                         int32_t yExt) {
  windows_ = true;
  (void)mapMode;  // both modes map the metafile's window onto the whole picture
  const uint16_t objects = Le16(&bytes[10]);
  objects_.assign(objects, Object{});
  dc_ = Dc{};
  // Until the metafile sets its window, a logical unit is a pixel.
  dc_.winExtX = width_;
  dc_.winExtY = height_;
  dc_.vpExtX = width_;
  dc_.vpExtY = height_;
  playback_ = Affine{};
  // The conversion takes the picture extents as hundredths of a millimetre on the screen
  // (1024 x 768 pixels over 271 x 203 mm): the metafile's window is mapped onto a viewport
  // of that many whole pixels, and playing scales the extents, measured on that screen,
  // onto the picture.
  const double refW = xExt / 100.0 * kScreenPixelsX / kScreenMillimetresX;
  const double refH = yExt / 100.0 * kScreenPixelsY / kScreenMillimetresY;
  if (mapMode == kMapModeAnisotropic && refW >= 1 && refH >= 1) {
    dc_.vpExtX = std::floor(refW + 0.5);
    dc_.vpExtY = std::floor(refH + 0.5);
    playback_ = Affine{width_ / refW, 0, 0, height_ / refH, 0, 0};
  }
  EachWindowsRecord(bytes, [this](const Record& rec) {
    WindowsRecord(rec);
    return Alive();
  });
}

}  // namespace

struct EnhancedMetafile::Impl {
  bool windows = false;
  int mapMode = kMapModeAnisotropic;
  int32_t xExt = 0;
  int32_t yExt = 0;
  std::vector<uint8_t> bytes;
  EmfHeader header;
};

ScreenCaps Screen() {
  return ScreenCaps{};
}

EnhancedMetafile::EnhancedMetafile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
EnhancedMetafile::~EnhancedMetafile() = default;

std::unique_ptr<EnhancedMetafile> EnhancedMetafile::FromWindowsMetafile(
    std::span<const uint8_t> bytes, int mapMode, int32_t xExt, int32_t yExt) {
  if (!IsWindowsMetafile(bytes)) return nullptr;
  auto impl = std::make_unique<Impl>();
  impl->windows = true;
  impl->mapMode = mapMode;
  impl->xExt = xExt;
  impl->yExt = yExt;
  impl->bytes.assign(bytes.begin(), bytes.end());
  return std::unique_ptr<EnhancedMetafile>(new EnhancedMetafile(std::move(impl)));
}

std::unique_ptr<EnhancedMetafile> EnhancedMetafile::FromBytes(std::span<const uint8_t> bytes) {
  EmfHeader header;
  if (!ReadEmfHeader(bytes, header)) return nullptr;
  auto impl = std::make_unique<Impl>();
  impl->header = header;
  impl->bytes.assign(bytes.begin(), bytes.end());
  return std::unique_ptr<EnhancedMetafile>(new EnhancedMetafile(std::move(impl)));
}

MetafileBounds EnhancedMetafile::Bounds() const {
  return impl_->header.bounds;
}

PlayOutcome EnhancedMetafile::Play(uint32_t width, uint32_t height, uint8_t* dib,
                                   size_t dibSize) const {
  const size_t stride = (size_t{width} * 3 + 3) / 4 * 4;
  if (width == 0 || height == 0 || width > 32767 || height > 32767 ||
      dibSize < 40 + stride * height) {
    return PlayOutcome::kFailed;
  }
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(width),
                                                        static_cast<int>(height));
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return PlayOutcome::kFailed;
  }
  cairo_t* cr = cairo_create(surface);
  const uint32_t window = Screen().windowColour;
  cairo_set_source_rgb(cr, ((window >> 16) & 0xFF) / 255.0, ((window >> 8) & 0xFF) / 255.0,
                       (window & 0xFF) / 255.0);
  cairo_paint(cr);
  {
    Player player(cr, width, height);
    if (impl_->windows) {
      player.PlayWindows(impl_->bytes, impl_->mapMode, impl_->xExt, impl_->yExt);
    } else {
      player.PlayEnhanced(impl_->bytes, impl_->header);
    }
  }
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  // Rows into the picture's storage, bottom row first as the picture keeps them.
  const uint8_t* data = cairo_image_surface_get_data(surface);
  const int cstride = cairo_image_surface_get_stride(surface);
  uint8_t* rows = dib + 40;
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* src = data + static_cast<size_t>(cstride) * y;
    uint8_t* dst = rows + stride * (height - 1 - y);
    for (uint32_t x = 0; x < width; ++x) {
      uint32_t px;
      std::memcpy(&px, src + 4 * size_t{x}, 4);
      dst[3 * x] = static_cast<uint8_t>(px);
      dst[3 * x + 1] = static_cast<uint8_t>(px >> 8);
      dst[3 * x + 2] = static_cast<uint8_t>(px >> 16);
    }
  }
  cairo_surface_destroy(surface);
  return PlayOutcome::kDrawn;
}

}  // namespace logoconv::metafile

#endif  // !_WIN32
