// The device context of the player where there is no GDI: the page transform of the mapping
// modes, the object table and the stock objects, the objects the records make, saved
// states and clipping.
#if !defined(_WIN32)

#include <algorithm>
#include <cmath>

#include "picture/decoders/metafile/renderer.h"

namespace logoconv::metafile {

// The low four bits of the style pick the line: 0 to 5 are taken as they are, 6 is a solid line
// flagged insideFrame, and higher values fall back to solid. With capsAndJoins false the cap and
// join keep Pen's defaults. For example, 0x2106 with capsAndJoins gives a solid inside-frame pen
// with square caps and mitred joins.
Pen DecodePen(uint32_t style, double width, uint32_t colour, bool capsAndJoins) {
  Pen pen;
  pen.style = (style & 0xF) <= 5 ? static_cast<PenStyle>(style & 0xF) : PenStyle::kSolid;
  pen.insideFrame = (style & 0xF) == 6;
  pen.width = width;
  pen.colour = colour;
  if (!capsAndJoins) return pen;
  switch (style & 0xF00) {
    case 0x100:
      pen.cap = CAIRO_LINE_CAP_SQUARE;
      break;
    case 0x200:
      pen.cap = CAIRO_LINE_CAP_BUTT;
      break;
    default:
      pen.cap = CAIRO_LINE_CAP_ROUND;
      break;
  }
  switch (style & 0xF000) {
    case 0x1000:
      pen.join = CAIRO_LINE_JOIN_BEVEL;
      break;
    case 0x2000:
      pen.join = CAIRO_LINE_JOIN_MITER;
      break;
    default:
      pen.join = CAIRO_LINE_JOIN_ROUND;
      break;
  }
  return pen;
}

// Styles other than 1 and 2 come out solid. The hatch is stored whatever the style, so it means
// something only when the style is kHatched.
Brush DecodeBrush(uint32_t style, uint32_t colour, uint32_t hatch) {
  Brush brush;
  brush.style =
      style == 1 ? BrushStyle::kNull : (style == 2 ? BrushStyle::kHatched : BrushStyle::kSolid);
  brush.colour = colour;
  brush.hatch = hatch;
  return brush;
}

// Both layouts have the same order and differ only in field and character size. The flag bytes
// start 20 bytes in when wide and 10 when not, and the face 8 bytes after them, at 28 or 18. The
// face ends at the first zero or after 32 characters, so it needs no terminator.
Font ReadLogFont(const Record& rec, size_t at, bool wide) {
  // Height, width, escapement, orientation and weight, then the italic, underline and
  // strike-out bytes, four more bytes and the face of 32 characters.
  const size_t field = wide ? 4 : 2;
  auto value = [&](size_t i) -> int32_t {
    return wide ? rec.I32(at + field * i) : rec.I16(at + field * i);
  };
  Font font;
  font.height = value(0);
  font.width = value(1);
  font.escapement = value(2);
  // Field 3, the orientation, is passed over.
  font.weight = value(4);
  const size_t flags = at + 5 * field;
  font.italic = rec.U8(flags) != 0;
  font.underline = rec.U8(flags + 1) != 0;
  font.strikeOut = rec.U8(flags + 2) != 0;
  const size_t face = flags + 8;
  for (size_t i = 0; i < 32; ++i) {
    const char32_t c = wide ? rec.U16(face + 2 * i) : FromAnsi(rec.U8(face + i));
    if (c == 0) break;
    font.face += Utf8(c);
  }
  return font;
}

// Builds the scale and offset from logical to page units out of the current dc_ values, so a
// change of mode, origin or extent needs no other update. Modes 2 to 6 have fixed scales with y
// negated, because their logical y axis points up. When windows_ is set, mode 8 is used whatever
// the records chose.
Affine Renderer::PageTransform() const {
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
      // A thousandth of an inch, which is 0.0254 mm.
      sx = refPxPerMmX_ * 0.0254;
      sy = -refPxPerMmY_ * 0.0254;
      break;
    case 6:
      // A 1440th of an inch: at 4 pixels per mm, 1440 units span 101.6 pixels.
      sx = refPxPerMmX_ * 25.4 / 1440;
      sy = -refPxPerMmY_ * 25.4 / 1440;
      break;
    case 7:
    case 8: {
      double vx = dc_.vpExtX, vy = dc_.vpExtY;
      // A zero window extent is taken as 1, since the scales divide by it.
      const double wx = dc_.winExtX == 0 ? 1 : dc_.winExtX;
      const double wy = dc_.winExtY == 0 ? 1 : dc_.winExtY;
      if (dc_.mapMode == 7 && !windows_) {
        // Isotropic: the longer side of the viewport is cut, to whole pixels, so that a
        // logical unit is as long across as down on the metafile's own device, whose
        // pixels need not be square.
        const double xdim = std::fabs(vx / (refPxPerMmX_ * wx));
        const double ydim = std::fabs(vy / (refPxPerMmY_ * wy));
        // With a 200 by 100 viewport, a 100 by 100 window and 4 pixels per mm both ways, xdim is
        // 0.5 and ydim 0.25, so vx is cut to 100 and both scales become 1.
        if (xdim > ydim) {
          const double cut = std::floor(vx * (ydim / xdim) + 0.5);
          // A cut that rounds to zero would flatten the axis, so one pixel is kept, with the sign
          // that gives its direction.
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
  // The offset makes the window origin land on the viewport origin: with winOrgX 100, vpOrgX 10
  // and sx 0.5 it is -40, and logical 100 maps to 50 - 40 = 10.
  return Affine{sx, 0, 0, sy, dc_.vpOrgX - dc_.winOrgX * sx, dc_.vpOrgY - dc_.winOrgY * sy};
}

// The table grows only as far as the highest index used, and objectCount_ caps it, so a wild index
// in a record cannot force a large allocation.
void Renderer::Store(size_t index, Object obj) {
  if (index >= objectCount_) return;
  if (index >= objects_.size()) objects_.resize(index + 1);
  objects_[index] = std::move(obj);
}

// Finds the lowest empty slot, or the next one past the end while the table may still grow. The
// slot is not reserved: until something is stored there, a second call gives the same index. On
// false, index is left unset.
bool Renderer::TakeFreeSlot(size_t& index) {
  for (size_t i = 0; i < objects_.size(); ++i) {
    if (objects_[i].kind == Object::Kind::kNone) {
      index = i;
      return true;
    }
  }
  if (objects_.size() >= objectCount_) return false;
  index = objects_.size();
  return true;
}

void Renderer::StockObject(uint32_t stock) {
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
      // The whole pen is reset first, so that no width, cap or join of the previous pen carries
      // over.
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
      // All these font numbers share one default font.
      dc_.font = Font{};
      break;
    default:
      break;
  }
}

// The top bit marks a stock object: 0x80000005 selects stock object 5, the null brush. Table
// objects are copied into dc_, so deleting a slot later does not disturb what is selected.
void Renderer::Select(uint32_t index) {
  if (index & 0x80000000u) {
    StockObject(index & 0x7FFFFFFFu);
    return;
  }
  // Beyond the table: ignored, as GDI fails it; a slot never used is empty.
  if (index >= objects_.size()) return;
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

void Renderer::Delete(uint32_t index) {
  // The slot is emptied rather than erased, so the other objects keep their indices and
  // TakeFreeSlot can hand this one out again.
  if (index < objects_.size()) objects_[index] = Object{};
}

// saved_ and cairo's own stack are pushed together and must stay equally deep, because the clip
// lives only in cairo while the rest of the state is in dc_.
void Renderer::SaveDc() {
  if (saved_.size() >= kMaxSaveDepth) {
    ++lostSaves_;  // beyond the depth the state is not kept; its restore is matched here
    return;
  }
  saved_.push_back(dc_);
  cairo_save(cr_);
}

void Renderer::RestoreDc(int32_t n) {
  // n < 0: that many levels back; n > 0: to the absolute level n.
  int64_t levels = n < 0 ? -int64_t{n} : static_cast<int64_t>(saved_.size() + lostSaves_) - n + 1;
  // With three saves, n = 1 gives three levels, back to the state before the first save, and n = 3
  // gives one.
  if (levels <= 0) return;
  // Saves that were not kept are the newest, so they are used up first, without changing the
  // state. With two of them, n = -3 restores one real level.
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

// Values are stored unchecked and interpreted where they are used: ClipToPath, for one, treats a
// polyFill of 2 as winding and anything else as alternate.
void Renderer::SetDcValue(DcValue which, int64_t value) {
  switch (which) {
    case DcValue::kBkMode:
      dc_.bkMode = static_cast<int>(value);
      break;
    case DcValue::kPolyFill:
      dc_.polyFill = static_cast<int>(value);
      break;
    case DcValue::kRop2:
      dc_.rop2 = static_cast<int>(value);
      break;
    case DcValue::kStretchMode:
      dc_.stretchMode = static_cast<int>(value);
      break;
    case DcValue::kTextAlign:
      dc_.textAlign = static_cast<uint32_t>(value);
      break;
    case DcValue::kTextColour:
      dc_.textColour = static_cast<uint32_t>(value);
      break;
    case DcValue::kBkColour:
      dc_.bkColour = static_cast<uint32_t>(value);
      break;
  }
}

void Renderer::SetWindowOrg(double x, double y) {
  dc_.winOrgX = x;
  dc_.winOrgY = y;
}

void Renderer::SetWindowExt(double x, double y) {
  // A zero in either extent rejects the pair, so one axis is never changed without the other.
  if (x == 0 || y == 0) return;
  dc_.winExtX = x;
  dc_.winExtY = y;
}

void Renderer::SetViewportOrg(double x, double y) {
  dc_.vpOrgX = x;
  dc_.vpOrgY = y;
}

void Renderer::SetViewportExt(double x, double y) {
  if (x == 0 || y == 0) return;
  dc_.vpExtX = x;
  dc_.vpExtY = y;
}

void Renderer::MoveTo(double x, double y) {
  dc_.curX = x;
  dc_.curY = y;
}

// cairo_clip intersects with the clip in force, so either form can only shrink the drawable area.
void Renderer::ClipRect(double l, double t, double r, double b, bool exclude) {
  double x0, y0, x1, y1;
  Device(l, t, x0, y0);
  Device(r, b, x1, y1);
  cairo_new_path(cr_);
  if (exclude) {
    // Under the even-odd rule the inner rectangle, covered twice, falls outside, and the rest of
    // the huge outer one stays inside.
    cairo_rectangle(cr_, -kCoordLimit, -kCoordLimit, 2 * kCoordLimit, 2 * kCoordLimit);
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_EVEN_ODD);
  } else {
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
  }
  // The mapping may mirror an axis, so the corners are put in order first.
  cairo_rectangle(cr_, std::min(x0, x1), std::min(y0, y1), std::fabs(x1 - x0), std::fabs(y1 - y0));
  cairo_clip(cr_);
}

// Uses up the path: it is cleared even when it was empty or could not be appended, and in those
// cases the clip stays as it was.
void Renderer::ClipToPath() {
  if (!path_.empty() && AppendInside(path_, dc_.polyFill == 2)) {
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
    cairo_clip(cr_);
  }
  cairo_new_path(cr_);
  path_.clear();
}

// The rectangles all run the same way round, so under the winding rule overlapping ones add up to
// their union. An empty list clips everything away.
void Renderer::ClipToRegion(const std::vector<std::array<int32_t, 4>>& rects) {
  cairo_new_path(cr_);
  cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
  for (const std::array<int32_t, 4>& r : rects) {
    // Region rectangles are in device units of the reference device.
    double x0, y0, x1, y1;
    playback_.Apply(r[0], r[1], x0, y0);
    playback_.Apply(r[2], r[3], x1, y1);
    cairo_rectangle(cr_, Clamp(std::min(x0, x1)), Clamp(std::min(y0, y1)),
                    Clamp(std::fabs(x1 - x0)), Clamp(std::fabs(y1 - y0)));
  }
  cairo_clip(cr_);
}

void Renderer::ResetClip() {
  // Only the current clip is dropped; one stored by SaveDc still comes back with RestoreDc.
  cairo_reset_clip(cr_);
}

}  // namespace logoconv::metafile

#endif  // !_WIN32
