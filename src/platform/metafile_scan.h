// Filling polygons the way GDI fills them, for the Linux metafile player: the corners on
// whole pixels, and a pixel painted when its top left corner lies inside the figures, an
// edge through it counting as inside on the left and top of a figure and outside on its
// right and bottom. So a rectangle from (0, 0) to (4, 3) paints 4 x 3 pixels, and figures
// that share an edge neither overlap nor leave a gap.
#pragma once

#include <cstdint>
#include <vector>

namespace logoconv::platform::metafile {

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

// The work a fill costs before it is done: the rows each edge crosses inside the picture.
int64_t ScanCost(const std::vector<ScanFigure>& figures, int32_t height);

// The runs of the figures inside a picture of width x height, row by row; winding chooses
// the non-zero rule, else the even-odd one. Coordinates are to stay within +-2^26, so that
// the exact edge arithmetic stays inside 64 bits.
void ScanFill(const std::vector<ScanFigure>& figures, bool winding, int32_t width, int32_t height,
              std::vector<ScanSpan>& spans);

// The pixels of a one-pixel line from a to b as GDI steps it: one pixel on each column of a
// flat line (each row of a steep one), the pixel nearest the true line, halfway cases
// settled by the line's direction; the end point itself is left out, so that the pieces
// of an outline meet without overlap. Calls visit(x, y) for each pixel in order, on or off
// the picture; the caller has charged the line's length.
template <typename Visit>
void ScanLine(ScanPoint a, ScanPoint b, Visit&& visit) {
  const int64_t dx = b.x - a.x, dy = b.y - a.y;
  const int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
  const bool flat = adx >= ady;
  const int64_t major = flat ? adx : ady, minor = flat ? ady : adx;
  if (major == 0) return;
  const int64_t stepMajor = (flat ? dx : dy) < 0 ? -1 : 1;
  const int64_t stepMinor = (flat ? dy : dx) < 0 ? -1 : 1;
  // Halfway, lines heading right and down, flat ones heading left and down and steep ones
  // heading right and up keep to the pixel nearer their start; the others step.
  const int64_t bias = ScanLineBias(dx, dy);
  int64_t err = 2 * minor - major - bias;  // > 0: the minor step is due
  int64_t u = flat ? a.x : a.y, v = flat ? a.y : a.x;
  for (int64_t i = 0; i < major; ++i) {
    if (flat) {
      visit(u, v);
    } else {
      visit(v, u);
    }
    u += stepMajor;
    if (err >= 0) {
      v += stepMinor;
      err -= 2 * major;
    }
    err += 2 * minor;
  }
}

}  // namespace logoconv::platform::metafile
