// The pixel rules GDI draws by, for the player where there is no GDI: points rounded to
// whole pixels, curves in GDI's straight pieces, pen widths, one-pixel lines, polygon fills
// and the raster operations.
//
// Filling polygons the way GDI fills them: the corners on
// whole pixels, and a pixel painted when its top left corner lies inside the figures, an
// edge through it counting as inside on the left and top of a figure and outside on its
// right and bottom. So a rectangle from (0, 0) to (4, 3) paints 4 x 3 pixels, and figures
// that share an edge neither overlap nor leave a gap.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "picture/decoders/metafile/records.h"

namespace logoconv::metafile {

struct ScanPoint {
  int64_t x;
  int64_t y;
};

// One closed figure: the last point joins the first.
using ScanFigure = std::vector<ScanPoint>;

// A run of painted pixels on row y: columns x0 up to but not including x1.
struct ScanSpan {
  int32_t y;
  int32_t x0;
  int32_t x1;
};

// 1 where a line from the origin to (dx, dy) settles a halfway pixel toward its start.
int64_t ScanLineBias(int64_t dx, int64_t dy);

// The work a fill costs before it is done: the rows each edge across the picture crosses in
// it, an edge, and the rows filled.
int64_t ScanCost(const std::vector<ScanFigure>& figures, int32_t width, int32_t height);

// The runs of the figures inside a picture of width x height, row by row; winding chooses
// the non-zero rule, else the even-odd one. Coordinates are to stay within +-2^26, so that
// the exact edge arithmetic stays inside 64 bits.
void ScanFill(const std::vector<ScanFigure>& figures, bool winding, int32_t width, int32_t height,
              std::vector<ScanSpan>& spans);

// a / b rounded down and up, for b > 0.
inline int64_t ScanFloorDiv(int64_t a, int64_t b) {
  return a / b - ((a % b != 0 && a < 0) ? 1 : 0);
}
inline int64_t ScanCeilDiv(int64_t a, int64_t b) {
  return a / b + ((a % b != 0 && a > 0) ? 1 : 0);
}

// Device coordinates are clamped to this; what is not a number becomes 0.
inline constexpr double kCoordLimit = 1.0e6;
inline double Clamp(double v) {
  if (!std::isfinite(v)) return 0;
  return std::clamp(v, -kCoordLimit, kCoordLimit);
}

// GDI puts its points on whole pixels: the nearest one, halfway cases rounded up.
inline double ToPixel(double v) {
  return std::floor(Clamp(v) + 0.5);
}

// A cubic curve from (x0, y0) through the control points (x1, y1) and (x2, y2) to (x3, y3)
// as straight pieces on whole pixels, as GDI draws curves: the end of each piece is added
// to `out`, the start point is not.
void FlattenCurve(double x0, double y0, double x1, double y1, double x2, double y2, double x3,
                  double y3, ScanFigure& out);

// A pen is as wide on the picture as GDI makes it: the distance between the whole pixels
// that the ends of a level line of the pen's width land on under the transform m, at least
// one; a pen of width 0 is one pixel whatever the scale.
inline double PenPixelWidth(double width, const Affine& m) {
  double w = 1;
  if (width > 0) {
    const double from = ToPixel(m.e);
    const double to = ToPixel(width * m.a + m.e);
    w = std::max(1.0, std::fabs(to - from));
  }
  if (!std::isfinite(w) || w < 1) w = 1;
  return std::min(w, kCoordLimit);
}

// Outlines this narrow are stepped as GDI's one-pixel lines (ScanLine below).
inline bool IsOnePixelPen(double pixels) {
  return pixels <= 1.5;
}

// A wider outline is filled as GDI fills, a pixel in when its top left corner is: pixel
// centres sample it, so it moves by half a pixel, and by a hair less where its edges would
// pass through the centres (even widths), so that they fall as GDI's do.
inline double WideOutlineOffset(double pixels) {
  const double rounded = std::round(pixels);
  const bool odd = static_cast<int64_t>(rounded) % 2 == 1;
  return odd ? 0.5 : 0.5 - 1.0 / 64;
}

// The pixels of a one-pixel line from a to b as GDI steps it: one pixel on each column of a
// flat line (each row of a steep one), the pixel nearest the true line, halfway cases
// settled by the line's direction; the end point itself is left out, so that the pieces
// of an outline meet without overlap. Only the pixels on a picture of width x height are
// given, in order, as runs along a row (flat lines) or a column (steep ones): visit(x, y,
// stepX, stepY, count, place) stands for the count pixels (x + k stepX, y + k stepY), k from
// 0, at places place + k along the line (0 at a). Steps off the picture are skipped and runs
// are found, not walked, so a line costs the runs it draws however long it is.
template <typename Visit>
void ScanLine(ScanPoint a, ScanPoint b, int64_t width, int64_t height, Visit&& visit) {
  const int64_t dx = b.x - a.x, dy = b.y - a.y;
  const int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
  const bool flat = adx >= ady;
  const int64_t major = flat ? adx : ady, minor = flat ? ady : adx;
  if (major == 0 || width <= 0 || height <= 0) return;
  const int64_t stepMajor = (flat ? dx : dy) < 0 ? -1 : 1;
  const int64_t stepMinor = (flat ? dy : dx) < 0 ? -1 : 1;
  // Halfway, lines heading right and down, flat ones heading left and down and steep ones
  // heading right and up keep to the pixel nearer their start; the others step. After i
  // steps the line has made floor((2 minor i + major - bias) / (2 major)) minor steps.
  const int64_t bias = ScanLineBias(dx, dy);
  const int64_t u0 = flat ? a.x : a.y, v0 = flat ? a.y : a.x;
  const int64_t spanU = flat ? width : height, spanV = flat ? height : width;
  // The steps whose major coordinate is on the picture ...
  int64_t first = 0, end = major;
  if (stepMajor > 0) {
    first = std::max<int64_t>(first, -u0);
    end = std::min<int64_t>(end, spanU - u0);
  } else {
    first = std::max<int64_t>(first, u0 - spanU + 1);
    end = std::min<int64_t>(end, u0 + 1);
  }
  // ... and whose count of minor steps keeps the minor coordinate on it.
  const int64_t fewest = stepMinor > 0 ? -v0 : v0 - (spanV - 1);
  const int64_t most = stepMinor > 0 ? spanV - 1 - v0 : v0;
  if (minor == 0) {
    if (fewest > 0 || most < 0) return;
  } else {
    if (fewest > 0) {
      first = std::max(first, ScanCeilDiv(2 * major * fewest - major + bias, 2 * minor));
    }
    end = std::min(end, ScanCeilDiv(2 * major * (most + 1) - major + bias, 2 * minor));
  }
  // Runs of steps that make no minor step: a piece of a row (a flat line) or of a column.
  for (int64_t i = first; i < end;) {
    const int64_t made = ScanFloorDiv(2 * minor * i + major - bias, 2 * major);
    const int64_t next =
        minor == 0 ? end
                   : std::min(end, ScanCeilDiv(2 * major * (made + 1) - major + bias, 2 * minor));
    const int64_t u = u0 + stepMajor * i, v = v0 + stepMinor * made;
    if (flat) {
      visit(u, v, stepMajor, int64_t{0}, next - i, i);
    } else {
      visit(v, u, int64_t{0}, stepMajor, next - i, i);
    }
    i = next;
  }
}

// The same pixels one by one: visit(x, y, i).
template <typename Visit>
void ScanLinePixels(ScanPoint a, ScanPoint b, int64_t width, int64_t height, Visit&& visit) {
  ScanLine(a, b, width, height,
           [&](int64_t x, int64_t y, int64_t stepX, int64_t stepY, int64_t count, int64_t place) {
             for (int64_t k = 0; k < count; ++k) visit(x + k * stepX, y + k * stepY, place + k);
           });
}

// Raster operations. A ternary one is a truth table of eight bits: bit (p << 2 | s << 1 | d)
// of the code is the result for pattern bit p, source bit s and destination bit d, taken
// bit by bit through the pixel (0xCC copies the source, 0xF0 the pattern, 0xAA keeps the
// destination). A binary one (1 to 16, as SetROP2 takes it) is the same for pen and
// destination: bit (p << 1 | d) of the mode less one.
inline uint32_t RasterOp(uint8_t code, uint32_t pattern, uint32_t source, uint32_t dest) {
  uint32_t out = 0;
  for (int i = 0; i < 8; ++i) {
    if (((code >> i) & 1) == 0) continue;
    out |= ((i & 4) ? pattern : ~pattern) & ((i & 2) ? source : ~source) & ((i & 1) ? dest : ~dest);
  }
  return out;
}

// The ternary code that does what binary mode rop2 does, the source left out; modes out of
// range copy the pen.
inline uint8_t Rop2AsRop3(int rop2) {
  if (rop2 < 1 || rop2 > 16) rop2 = 13;
  const unsigned table = static_cast<unsigned>(rop2 - 1);
  uint8_t code = 0;
  for (int i = 0; i < 8; ++i) {
    const int p = (i >> 2) & 1, d = i & 1;
    if ((table >> (p << 1 | d)) & 1) code = static_cast<uint8_t>(code | (1u << i));
  }
  return code;
}

// Whether a code reads the pattern, the source.
inline bool RasterOpUsesPattern(uint8_t code) {
  return (((code >> 4) ^ code) & 0x0F) != 0;
}
inline bool RasterOpUsesSource(uint8_t code) {
  return (((code >> 2) ^ code) & 0x33) != 0;
}

}  // namespace logoconv::metafile
