// The metafile player where there is no GDI: enhanced metafile records, and Windows
// Metafile records turned into the same drawing model, drawn with cairo onto an image
// surface for a 96 dpi, 24-bit screen whose window colour is white. Shapes are drawn
// without antialiasing, on GDI's pixel grid (pixel_rules.h); text through fontconfig, where
// the metric-compatible Liberation fonts stand in for Arial, Times New Roman and Courier New.
//
// Every record is hostile: its size is weighed against the file and against what the record
// type needs, point counts against the record, object indices against the table, bitmap
// offsets against the record. Save levels and paths are bounded, unknown records are
// skipped, and the drawing work is bounded in proportion to the picture, so that no file
// costs more than its size and the picture's size allow.
//
// One Renderer plays one metafile. Its parts: the record parsers (emf_records.cpp,
// wmf_records.cpp), which read records and call the drawing units without touching cairo;
// the device context and its objects (device_context.cpp); figures (paths.cpp); filling
// and outlining through the raster operations (paint.cpp); bitmaps and gradients
// (blits.cpp); text (text.cpp); and the entry that makes the surface (renderer.cpp).
#pragma once

#include <cairo.h>

#include <array>
#include <climits>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "picture/decoders/metafile/bitmap_reader.h"
#include "picture/decoders/metafile/pixel_rules.h"
#include "picture/decoders/metafile/record_types.h"
#include "picture/decoders/metafile/records.h"

namespace logoconv::metafile {

inline constexpr size_t kMaxSaveDepth = 256;
inline constexpr size_t kMaxPathOps = size_t{1} << 20;
inline constexpr size_t kMaxObjects = 65536;
// The runs of a one-pixel outline drawn as one cairo path; an outline of more is gathered
// in a mask of the picture instead, so that cairo's paths stay small.
inline constexpr size_t kThinLinePiece = size_t{1} << 16;
// What a pixel costs through a ternary raster operation, in the units of the drawing budget
// (a pixel filled by cairo): the picture, the pattern and the source are copied, combined
// bit by bit and drawn back, about four times the work of a plain fill.
inline constexpr double kRop3PixelCost = 4;
// What a pixel of a wide dashed outline's length costs: cairo strokes each dash as a figure
// of its own and walks every dash's edges row by row among all the others, some 250 times
// the work of a plain fill for each pixel along the outline, whatever the pen's width (a
// zigzag of wide dashes over a 4000 x 4000 picture took 8 s where its solid twin took 1 s).
inline constexpr double kWideDashLengthCost = 256;
// What a point a curve is flattened into for filling costs, and the most points one fill
// may have: each is kept, with the edge it starts, until the figure is filled.
inline constexpr double kCurvePointCost = 16;
inline constexpr double kMaxCurvePoints = 4.0e6;
// What a pixel of a shaded triangle costs: its place between the corners worked out in
// floating point, about sixteen times a plain fill.
inline constexpr double kTrianglePixelCost = 16;
// Glyphs of more pixels a side than this are filled as outlines: a rasterised glyph is kept
// whole in the font's glyph cache, which large ones would fill by gigabytes.
inline constexpr double kLargestRasterGlyph = 1024;
inline constexpr double kPi = 3.14159265358979323846;
// The screen a Windows Metafile is converted on: its pixels and its size in millimetres.
inline constexpr double kScreenPixelsX = 1024, kScreenPixelsY = 768;
inline constexpr double kScreenMillimetresX = 271, kScreenMillimetresY = 203;

struct Colour {
  double r = 0, g = 0, b = 0;
};

inline Colour FromColorRef(uint32_t ref) {
  return Colour{(ref & 0xFF) / 255.0, ((ref >> 8) & 0xFF) / 255.0, ((ref >> 16) & 0xFF) / 255.0};
}

struct SurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using SurfacePtr = std::shared_ptr<cairo_surface_t>;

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

// The values of the device context that a record of either family sets on its own, and the
// records that set them: their value is the record's first field (32 bits in an enhanced
// metafile; in a Windows Metafile a colour takes 32 bits, the text alignment 16 bits
// unsigned and the others 16 bits signed).
enum class DcValue { kBkMode, kPolyFill, kRop2, kStretchMode, kTextAlign, kTextColour, kBkColour };
struct DcSetter {
  DcValue which;
  uint32_t emrType;
  uint16_t metaFunction;
};
inline constexpr DcSetter kDcSetters[] = {
    {DcValue::kBkMode, emr::kSetBkMode, meta::kSetBkMode},
    {DcValue::kPolyFill, emr::kSetPolyFillMode, meta::kSetPolyFillMode},
    {DcValue::kRop2, emr::kSetRop2, meta::kSetRop2},
    {DcValue::kStretchMode, emr::kSetStretchBltMode, meta::kSetStretchBltMode},
    {DcValue::kTextAlign, emr::kSetTextAlign, meta::kSetTextAlign},
    {DcValue::kTextColour, emr::kSetTextColor, meta::kSetTextColor},
    {DcValue::kBkColour, emr::kSetBkColor, meta::kSetBkColor},
};

// The objects the records make, decoded the same way for both formats (device_context.cpp).
// A pen of `style` (PS_* bits); the end cap and join bits are read only where the record
// kind carries them (extended and Windows Metafile pens).
Pen DecodePen(uint32_t style, double width, uint32_t colour, bool capsAndJoins);
// A brush of `style` (BS_*: 1 null, 2 hatched, any other solid).
Brush DecodeBrush(uint32_t style, uint32_t colour, uint32_t hatch);
// A LOGFONT at `at`: 32-bit fields and a UTF-16 face in an enhanced metafile (wide), 16-bit
// fields and a code page 1252 face in a Windows Metafile.
Font ReadLogFont(const Record& rec, size_t at, bool wide);

// One character as UTF-8 (text.cpp).
std::string Utf8(char32_t c);

class Renderer {
 public:
  // `budget` is the drawing work the play may spend; `readBitmap` reads the bitmaps inside
  // records: the core's reader, handed over.
  Renderer(cairo_t* cr, uint32_t width, uint32_t height, double budget, ReadBitmapFn readBitmap)
      : cr_(cr), width_(width), height_(height), readBitmap_(readBitmap) {
    budget_ = start_ = budget;
    cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
  }
  // The drawing work spent so far.
  double Spent() const { return start_ - budget_; }

  // The records of an enhanced metafile (emf_records.cpp) and of a Windows Metafile
  // (wmf_records.cpp), each drawn as it comes.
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
    dx = ToPixel(dx);
    dy = ToPixel(dy);
  }

  // --- device context and objects (device_context.cpp) ----------------------------------
  void Store(size_t index, Object obj);
  void Select(uint32_t index);
  void Delete(uint32_t index);
  void StockObject(uint32_t stock);
  bool TakeFreeSlot(size_t& index);
  void SaveDc();
  void RestoreDc(int32_t n);
  void SetDcValue(DcValue which, int64_t value);
  // Window and viewport, in logical and device units; extents of 0 are refused, as GDI
  // refuses them.
  void SetWindowOrg(double x, double y);
  void SetWindowExt(double x, double y);
  void SetViewportOrg(double x, double y);
  void SetViewportExt(double x, double y);
  void MoveTo(double x, double y);
  // Clipping: to a rectangle in logical units (or everything but it), to the inside of the
  // recorded path, to rectangles in the reference device's units, or back to the picture.
  void ClipRect(double l, double t, double r, double b, bool exclude);
  void ClipToPath();
  void ClipToRegion(const std::vector<std::array<int32_t, 4>>& rects);
  void ResetClip();

  // --- shapes (paths.cpp) ----------------------------------------------------------------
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
  // A line from the current position, which moves to its end.
  void DrawLineTo(double x, double y);
  // Poly-polylines and poly-polygons: each figure on its own, closed ones filled.
  void PolyFigures(const std::vector<std::vector<std::pair<double, double>>>& figures, bool closed);

  // --- drawing (paint.cpp, blits.cpp, text.cpp) ------------------------------------------
  bool Charge(const std::vector<PathOp>& ops, double extra, double lengthCost = 0);
  void AppendOps(const std::vector<PathOp>& ops, double offset);
  // The figures' inside as GDI fills it, as whole-pixel rectangles on the current path.
  bool AppendInside(const std::vector<PathOp>& ops, bool winding);
  // Draws one-pixel outlines with the current source through the binary raster operation.
  void DrawThinLines(const std::vector<PathOp>& ops, std::span<const double> dashes);
  // Pixels gathered in an 8-bit mask of the picture, and their bounds.
  struct RunMask {
    SurfacePtr surface;
    int32_t left = INT32_MAX, top = INT32_MAX, right = 0, bottom = 0;
  };
  // Paints the current path (its outline when stroke) with the current source through the
  // binary raster operation.
  void PaintRop2(bool stroke);
  // Paints the current path, or the mask when there is one, through a ternary raster
  // operation, pattern and source as cairo patterns in picture pixels (null when the
  // operation does not read them).
  void PaintRop3(uint8_t code, cairo_pattern_t* pattern, cairo_pattern_t* source, bool stroke,
                 const RunMask* mask = nullptr);
  void SetSourceBrush();
  SurfacePtr HatchTile(uint32_t hatch, uint32_t colour) const;
  void FillOps(const std::vector<PathOp>& ops);
  void StrokeOps(const std::vector<PathOp>& ops);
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
  bool Alive() const { return !stopped_ && cairo_status(cr_) == CAIRO_STATUS_SUCCESS; }

  void EnhancedRecord(const Record& rec);
  void WindowsRecord(const Record& rec);

  cairo_t* cr_;
  uint32_t width_;
  uint32_t height_;
  ReadBitmapFn readBitmap_;
  double budget_;
  double start_;
  bool stopped_ = false;
  bool windows_ = false;
  Affine playback_;
  double refPxPerMmX_ = 96 / 25.4;
  double refPxPerMmY_ = 96 / 25.4;
  Dc dc_;
  std::vector<Dc> saved_;
  size_t lostSaves_ = 0;
  // The object table: objectCount_ slots, as the header gives them, of which objects_ holds
  // those up to the last one used (the rest are empty). A header may ask for 65,536 slots
  // and use two; making them all for every play was most of a small metafile's time.
  size_t objectCount_ = 0;
  std::vector<Object> objects_;
  std::vector<PathOp> figures_;  // the shape being built
  bool recording_ = false;
  std::vector<PathOp> path_;  // the path being recorded or last ended
  SurfacePtr shadeLayer_;     // gradients are shaded on it (blits.cpp)
};

}  // namespace logoconv::metafile
