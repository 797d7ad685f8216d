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

// The work a fill costs before it is done: the rows each edge crosses inside the picture.
int64_t ScanCost(const std::vector<ScanFigure>& figures, int32_t height);

// The runs of the figures inside a picture of width x height, row by row; winding chooses
// the non-zero rule, else the even-odd one. Coordinates are to stay within +-2^26, so that
// the exact edge arithmetic stays inside 64 bits.
void ScanFill(const std::vector<ScanFigure>& figures, bool winding, int32_t width, int32_t height,
              std::vector<ScanSpan>& spans);

}  // namespace logoconv::platform::metafile
