// Bitmaps for the player where there is no GDI: pattern brushes, the DIB blits (read by the
// bitmap reader the BMP decoder uses), pattern blits and gradient fills.
#if !defined(_WIN32)

#include <algorithm>
#include <cmath>
#include <cstring>

#include "picture/decoders/metafile/bitmap_reader.h"
#include "picture/decoders/metafile/renderer.h"

namespace logoconv::metafile {

namespace {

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

}  // namespace

SurfacePtr Renderer::ReadPattern(const Record& rec, uint32_t offBmi, uint32_t cbBmi,
                                 uint32_t offBits, uint32_t cbBits) {
  std::span<const uint8_t> info, bits;
  if (!rec.Slice(offBmi, cbBmi, info) || !rec.Slice(offBits, cbBits, bits)) return nullptr;
  MetafileBitmap bmp;
  if (!readBitmap_(info, bits, uint64_t{1} << 16, bmp)) return nullptr;
  return MakeSurface(bmp);
}

void Renderer::DrawBitmap(const Record& rec, uint32_t offBmi, uint32_t cbBmi, uint32_t offBits,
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
  if (!readBitmap_(info, bits, static_cast<uint64_t>(allowed), bmp)) return;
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

void Renderer::PatBlt(double x, double y, double w, double h, uint32_t rop) {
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
void Renderer::GradientFill(const Record& rec) {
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
  // The shades are worked out on a layer of the picture's size, made once and cleared where
  // it is used: a fresh layer for each record costs its pages again and again.
  if (!shadeLayer_) {
    cairo_surface_t* made = cairo_image_surface_create(
        CAIRO_FORMAT_ARGB32, static_cast<int>(width_), static_cast<int>(height_));
    shadeLayer_ = SurfacePtr(made, SurfaceDeleter{});
  }
  cairo_surface_t* whole = shadeLayer_.get();
  if (cairo_surface_status(whole) != CAIRO_STATUS_SUCCESS) return;
  cairo_surface_flush(whole);
  const size_t stride = static_cast<size_t>(cairo_image_surface_get_stride(whole));
  uint8_t* data = cairo_image_surface_get_data(whole) + stride * static_cast<size_t>(top) +
                  4 * static_cast<size_t>(left);
  for (int64_t y = top; y < bottom; ++y) {
    std::memset(data + stride * static_cast<size_t>(y - top), 0,
                4 * static_cast<size_t>(right - left));
  }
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
      // The colour changes along one axis only: each is worked out once, then the rows
      // are copied.
      auto colour = [&](int64_t place) {
        int64_t c[3];
        for (int ch = 0; ch < 3; ++ch) {
          c[ch] = span == 0 ? a.c[ch] : a.c[ch] + (b.c[ch] - a.c[ch]) * (place - from) / span;
          c[ch] = std::clamp<int64_t>(c[ch], 0, 0xFFFF);
        }
        return 0xFF000000u | static_cast<uint32_t>((c[0] >> 8) << 16) |
               static_cast<uint32_t>((c[1] >> 8) << 8) | static_cast<uint32_t>(c[2] >> 8);
      };
      const size_t rowBytes = 4 * static_cast<size_t>(x1 - x0);
      auto row = [&](int64_t y) {
        return data + stride * static_cast<size_t>(y - top) + 4 * static_cast<size_t>(x0 - left);
      };
      for (int64_t y = y0; y < y1; ++y) {
        uint8_t* out = row(y);
        if (across && y > y0) {
          std::memcpy(out, row(y0), rowBytes);
          continue;
        }
        const uint32_t level = across ? 0 : colour(y);
        for (int64_t x = x0; x < x1; ++x) {
          const uint32_t px = across ? colour(x) : level;
          std::memcpy(out + 4 * static_cast<size_t>(x - x0), &px, 4);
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
      budget_ -= kTrianglePixelCost * (sp.x1 - sp.x0);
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
    cairo_surface_mark_dirty(whole);
    cairo_surface_t* layer = cairo_surface_create_for_rectangle(
        whole, static_cast<double>(left), static_cast<double>(top),
        static_cast<double>(right - left), static_cast<double>(bottom - top));
    cairo_new_path(cr_);
    cairo_set_source_surface(cr_, layer, static_cast<double>(left), static_cast<double>(top));
    cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
    cairo_paint(cr_);
    cairo_set_source_rgb(cr_, 0, 0, 0);  // lets go of the layer
    cairo_surface_destroy(layer);
  }
}

}  // namespace logoconv::metafile

#endif  // !_WIN32
