// The records of an enhanced metafile, read field by field (every field beyond a record
// reads as 0) and handed to the drawing units; unknown records are skipped.
#if !defined(_WIN32)

#include <algorithm>

#include "picture/decoders/metafile/record_types.h"
#include "picture/decoders/metafile/renderer.h"

namespace logoconv::metafile {

namespace {

// Reads a counted point list: the count sits at countAt, and the points start at `at`, as pairs of
// 16-bit numbers when small is set and of 32-bit numbers otherwise. A list that does not fit is
// dropped whole, not cut short. With 44 bytes in the record and points from 28, 16 bytes remain,
// so four small points or two large ones pass, and a count of five small ones gives an empty list.
std::vector<std::pair<double, double>> Points(const Record& rec, size_t countAt, size_t at,
                                              bool small) {
  std::vector<std::pair<double, double>> pts;
  const uint32_t count = rec.U32(countAt);
  const size_t each = small ? 4 : 8;
  // The start is tested first so that the subtraction cannot wrap, and dividing the remaining
  // bytes avoids a product that could overflow. The test also bounds the reserve below by the
  // record's real size.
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

}  // namespace

// Carries out one record. Its own fields begin at byte 8, behind the type and the size, and many
// drawing records hold a bounds rectangle there, which puts their first useful field at 24.
// Records work through shared state (dc_, path_, the stored objects), so they must arrive in file
// order.
void Renderer::EnhancedRecord(const Record& rec) {
  const uint32_t type = rec.type();
  // Records that only store one 32-bit value are found in this table and never reach the switch.
  for (const DcSetter& setter : kDcSetters) {
    if (setter.emrType == type) return SetDcValue(setter.which, rec.U32(8));
  }
  switch (type) {
    case emr::kPolyBezier:
    case emr::kPolyBezier16:  // polybezier
      // The final flag is true only for the To forms, which go on from the current position
      // instead of starting at their own first point.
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
      // Among these four types the 16-bit ones have the higher numbers, so one comparison tells
      // the point size.
      const bool small = type >= emr::kPolyPolyline16;
      const bool polygon = type == emr::kPolyPolygon || type == emr::kPolyPolygon16;
      const uint32_t polys = rec.U32(24);
      const uint32_t total = rec.U32(28);
      const size_t each = small ? 4 : 8;
      // The table of counts starts at byte 32. Clamping makes the room 0 for a shorter record, so
      // the subtraction cannot wrap. In a record of 48 bytes up to four counts fit; with three of
      // them the points start at 32 + 12 = 44, leaving room for one small point.
      if (polys > (rec.size() - std::min<size_t>(rec.size(), 32)) / 4) break;
      const size_t pointsAt = 32 + size_t{polys} * 4;
      if (pointsAt > rec.size() || total > (rec.size() - pointsAt) / each) break;
      std::vector<std::vector<std::pair<double, double>>> figures;
      size_t next = 0;
      for (uint32_t i = 0; i < polys; ++i) {
        const uint32_t n = rec.U32(32 + size_t{i} * 4);
        // next never passes total, so the subtraction cannot wrap, and total was checked against
        // the record above. With a total of 10 and counts 4 and 7, the second exceeds the 6 left:
        // reading stops and the first figure is still drawn.
        if (n > total - next) break;  // counts beyond the points the record holds
        std::vector<std::pair<double, double>>& figure = figures.emplace_back();
        for (uint32_t k = 0; k < n; ++k) {
          const size_t p = pointsAt + (next + k) * each;
          figure.emplace_back(small ? rec.I16(p) : rec.I32(p),
                              small ? rec.I16(p + 2) : rec.I32(p + 4));
        }
        next += n;
      }
      PolyFigures(figures, polygon);
      break;
    }
    case emr::kSetWindowExtEx:
      SetWindowExt(rec.I32(8), rec.I32(12));
      break;
    case emr::kSetWindowOrgEx:
      SetWindowOrg(rec.I32(8), rec.I32(12));
      break;
    case emr::kSetViewportExtEx:
      SetViewportExt(rec.I32(8), rec.I32(12));
      break;
    case emr::kSetViewportOrgEx:
      SetViewportOrg(rec.I32(8), rec.I32(12));
      break;
    case emr::kSetMapMode: {
      const uint32_t mode = rec.U32(8);
      // A mode outside 1 to 8 leaves the current one in force.
      if (mode >= 1 && mode <= 8) dc_.mapMode = static_cast<int>(mode);
      break;
    }
    case emr::kMoveToEx:
      MoveTo(rec.I32(8), rec.I32(12));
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
      // The mode follows the six 4-byte numbers of the transform, 8 + 24 = 32.
      switch (rec.U32(32)) {
        case 1:
          dc_.world = Affine{};
          break;
        case 2:
          dc_.world = dc_.world.Compose(x);
          break;  // the new one applied first
        case 3:
          // The reverse order of mode 2: the present transform is applied first and the new one to
          // its result.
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
      // The width is stored as a point whose second half, at 20, is not read; the colour therefore
      // comes from 24.
      obj.pen = DecodePen(rec.U32(12), rec.I32(16), rec.U32(24), false);
      Store(rec.U32(8), obj);
      break;
    }
    case emr::kExtCreatePen: {  // extcreatepen
      Object obj;
      obj.kind = Object::Kind::kPen;
      const uint32_t style = rec.U32(28);
      const bool geometric = (style & 0x10000) != 0;
      // Only a geometric pen takes its width from the record; for the others the field at 32 is
      // ignored and 0 is passed.
      obj.pen = DecodePen(style, geometric ? rec.U32(32) : 0, rec.U32(40), true);
      obj.pen.geometric = geometric;
      // Must come after DecodePen, whose result would otherwise overwrite the style. StrokeOps
      // returns at once for this style.
      if (rec.U32(36) == 1) obj.pen.style = PenStyle::kNull;  // a null brush draws nothing
      Store(rec.U32(8), obj);
      break;
    }
    case emr::kCreateBrushIndirect: {  // createbrushindirect
      Object obj;
      obj.kind = Object::Kind::kBrush;
      obj.brush = DecodeBrush(rec.U32(12), rec.U32(16), rec.U32(20));
      Store(rec.U32(8), obj);
      break;
    }
    case emr::kCreateDibPatternBrushPt: {  // createdibpatternbrushpt
      Object obj;
      obj.kind = Object::Kind::kBrush;
      obj.brush.pattern = ReadPattern(rec, rec.U32(16), rec.U32(20), rec.U32(24), rec.U32(28));
      // Without a readable bitmap the brush becomes a solid one in colour 0, which is black, so
      // shapes are still filled.
      obj.brush.style = obj.brush.pattern ? BrushStyle::kPattern : BrushStyle::kSolid;
      obj.brush.colour = 0;
      Store(rec.U32(8), obj);
      break;
    }
    case emr::kExtCreateFontIndirectW: {  // extcreatefontindirectw
      Object obj;
      obj.kind = Object::Kind::kFont;
      obj.font = ReadLogFont(rec, 12, true);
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
      // The first four numbers are the box of the ellipse, the other four the two points that give
      // the directions in which the arc starts and ends.
      for (int i = 0; i < 8; ++i) v[i] = rec.I32(8 + 4 * static_cast<size_t>(i));
      // An arcto is joined to what came before. With no recorded path to go on from, a figure is
      // started at the current position to give it something to join.
      if (type == emr::kArcTo && (!recording_ || path_.empty())) StartFigure(dc_.curX, dc_.curY);
      AddArc(type == emr::kArc ? 0 : (type == emr::kChord ? 1 : (type == emr::kPie ? 2 : 3)), v);
      Emit(type == emr::kChord || type == emr::kPie, true);
      break;
    }
    case emr::kLineTo: {  // lineto
      DrawLineTo(rec.I32(8), rec.I32(12));
      break;
    }
    case emr::kSetArcDirection:
      // Any value but 2 means counter-clockwise.
      dc_.clockwise = rec.U32(8) == 2;
      break;
    case emr::kBeginPath:
      recording_ = true;
      path_.clear();
      figures_.clear();
      break;
    case emr::kEndPath:
      // path_ is kept here, because the fill, stroke and clip records that use it come after the
      // end of the path.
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
      // Painting uses the path up: after the swap path_ is empty, so a second paint record finds
      // nothing, and FillOps and StrokeOps return on an empty list.
      ops.swap(path_);
      // The fill goes first so that the outline lies on top of it.
      if (type != emr::kStrokePath) FillOps(ops);
      if (type != emr::kFillPath) StrokeOps(ops);
      break;
    }
    case emr::kSelectClipPath: {  // selectclippath
      if (recording_) break;
      ClipToPath();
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
        ResetClip();
        break;
      }
      const uint32_t count = rec.U32(16 + 8);
      // The region data starts at 16 with a 32-byte header, followed by 16 bytes a rectangle.
      // Testing size against 32 first keeps size - 32 from wrapping. A size of 64 allows two
      // rectangles, which also bounds the vector below.
      if (size < 32 || size > rec.size() - std::min<size_t>(rec.size(), 16) ||
          count > (size - 32) / 16) {
        break;
      }
      // Copying is a reset followed by the same call that mode 1 makes. It waits until the sizes
      // are checked, so a malformed record leaves the clip as it was.
      if (mode == 5) ResetClip();
      if (mode != 1 && mode != 5) break;  // and, copy: the others are left alone
      std::vector<std::array<int32_t, 4>> rects(count);
      for (uint32_t i = 0; i < count; ++i) {
        const size_t r = 16 + 32 + size_t{i} * 16;
        rects[i] = {rec.I32(r), rec.I32(r + 4), rec.I32(r + 8), rec.I32(r + 12)};
      }
      ClipToRegion(rects);
      break;
    }
    case emr::kBitBlt:
    case emr::kStretchBlt: {  // bitblt, stretchblt
      const double x = rec.I32(24), y = rec.I32(28), cx = rec.I32(32), cy = rec.I32(36);
      const uint32_t rop = rec.U32(40);
      const uint32_t cbBmi = rec.U32(88);
      // Without a bitmap there is no source, and only the brush and the picture take part.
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
      // Only the stretching record has a source size of its own; the plain one takes as much as it
      // draws.
      const double cxSrc = type == emr::kStretchBlt ? rec.I32(100) : cx;
      const double cySrc = type == emr::kStretchBlt ? rec.I32(104) : cy;
      // The position goes through the whole transform, the size only through its scales. With a =
      // 2, c = 0 and e = 10, an xSrc of 5 becomes 20 and a cxSrc of 30 becomes 60.
      const BlitSource src{xSrc * xf.a + ySrc * xf.c + xf.e, xSrc * xf.b + ySrc * xf.d + xf.f,
                           cxSrc * xf.a, cySrc * xf.d, true};
      DrawBitmap(rec, rec.U32(84), cbBmi, rec.U32(92), rec.U32(96), x, y, cx, cy, src, rop);
      break;
    }
    case emr::kSetDiBitsToDevice: {  // setdibitstodevice
      const double cx = rec.I32(40), cy = rec.I32(44);
      // This record neither stretches nor names a raster operation, so the source size repeats the
      // target size and a fixed operation is passed.
      DrawBitmap(rec, rec.U32(48), rec.U32(52), rec.U32(56), rec.U32(60), rec.I32(24), rec.I32(28),
                 cx, cy, {double(rec.I32(32)), double(rec.I32(36)), cx, cy, false}, 0x00CC0020);
      break;
    }
    case emr::kStretchDiBits: {  // stretchdibits
      // The target size stands at the end of the fixed fields, after the raster operation at 68,
      // apart from the target position at 24.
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
      // The length is multiplied in 64 bits, since a count of 0x80000000 at two bytes each would
      // wrap to 0 in 32. Text that does not fit in the record is not drawn.
      if (!rec.Slice(offString, static_cast<uint64_t>(count) * each, chars)) break;
      std::u32string text;
      for (uint32_t i = 0; i < count; ++i) {
        // Each stored unit gives exactly one element, low byte first for the wide form, so that
        // dx[i] belongs to text[i].
        text += each == 2 ? static_cast<char32_t>(chars[2 * i] | (chars[2 * i + 1] << 8))
                          : FromAnsi(chars[i]);
      }
      std::vector<int32_t> dx;
      std::span<const uint8_t> dxBytes;
      // The advances are optional: with a zero offset or a table that does not fit, dx stays empty
      // and the text is drawn all the same.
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

// Sets up a fresh state, works out the mapping onto the picture and then plays the records in
// order. The state must be ready first, as the records build on dc_ and the objects.
void Renderer::PlayEnhanced(const std::vector<uint8_t>& bytes, const EmfHeader& header) {
  windows_ = false;
  // The header's own count is capped, so a file cannot claim a table of unlimited size.
  objectCount_ = std::min<size_t>(header.handles, kMaxObjects);
  objects_.clear();
  dc_ = Dc{};
  dc_.pen = Pen{};
  dc_.brush = Brush{};
  // The reference device: pixels a millimetre, from the header.
  if (header.deviceX > 0 && header.deviceY > 0 && header.millimetresX > 0 &&
      header.millimetresY > 0) {
    // For example, 1920 pixels over 480 millimetres give 4. If one of the four values is not
    // positive, both ratios keep what they held before.
    refPxPerMmX_ = static_cast<double>(header.deviceX) / header.millimetresX;
    refPxPerMmY_ = static_cast<double>(header.deviceY) / header.millimetresY;
  }
  // Playing maps the picture frame (0.01 mm) onto the whole bitmap; a frame of no size
  // falls back to the bounds in device pixels.
  double fl = header.frame.left * refPxPerMmX_ / 100, ft = header.frame.top * refPxPerMmY_ / 100;
  // Widened before subtracting, as the difference of two 32-bit edges may not fit in 32 bits. A
  // frame 10000 units wide at 4 pixels a millimetre gives 400 pixels.
  double fw = (static_cast<double>(header.frame.right) - header.frame.left) * refPxPerMmX_ / 100;
  double fh = (static_cast<double>(header.frame.bottom) - header.frame.top) * refPxPerMmY_ / 100;
  if (!(fw > 0 && fh > 0)) {
    // The bounds are in device pixels already, so neither the ratio nor the division by 100
    // applies.
    fl = header.bounds.left;
    ft = header.bounds.top;
    fw = static_cast<double>(header.bounds.right) - header.bounds.left;
    fh = static_cast<double>(header.bounds.bottom) - header.bounds.top;
  }
  // Leaves before the divisions below; nothing is played.
  if (!(fw > 0 && fh > 0)) return;
  const double sx = width_ / fw, sy = height_ / fh;
  // Moves the frame's corner to 0, 0 and scales its size to the picture's. With fl = 20, fw = 400
  // and a width of 800, sx is 2: x = 20 lands on 0 and x = 420 on 800.
  playback_ = Affine{sx, 0, 0, sy, -fl * sx, -ft * sy};

  EachEnhancedRecord(bytes, [this](const Record& rec) {
    EnhancedRecord(rec);
    return Alive();
  });
}

}  // namespace logoconv::metafile

#endif  // !_WIN32
