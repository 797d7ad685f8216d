// The records of a Windows Metafile, turned into the drawing model of the enhanced ones:
// read field by field (every field beyond a record reads as 0) and handed to the drawing
// units; unknown records are skipped.
#if !defined(_WIN32)

#include <algorithm>
#include <cmath>

#include "picture/decoders/metafile/record_types.h"
#include "picture/decoders/metafile/renderer.h"

namespace logoconv::metafile {

// Parameters are 16-bit words after a 6-byte record header, so word i sits at byte 6 + 2 * i. Most
// drawing records hold a call's arguments in reverse, y before x, which is why the indexes below
// mostly count down. A record whose counts or sizes do not fit its length is dropped, as fields
// beyond its end read as 0 and would otherwise draw false points.
void Renderer::WindowsRecord(const Record& rec) {
  const uint16_t fn = rec.Function();
  auto s = [&rec](size_t i) { return static_cast<double>(rec.Param(i)); };
  // Plain state setters are settled by the table and return here, so the switch never sees them.
  // Colours take two words; the alignment is a set of flags and is widened without its sign, while
  // the other values keep theirs.
  for (const DcSetter& setter : kDcSetters) {
    if (setter.metaFunction != fn) continue;
    const bool colour = setter.which == DcValue::kTextColour || setter.which == DcValue::kBkColour;
    const int64_t value =
        colour ? int64_t{rec.ParamU32(0)}
               : (setter.which == DcValue::kTextAlign ? int64_t{static_cast<uint16_t>(rec.Param(0))}
                                                      : int64_t{rec.Param(0)});
    return SetDcValue(setter.which, value);
  }
  switch (fn) {
    case meta::kSetWindowOrg:
      SetWindowOrg(s(1), s(0));
      break;
    case meta::kSetWindowExt:
      SetWindowExt(s(1), s(0));
      break;
    case meta::kOffsetWindowOrg:
      SetWindowOrg(dc_.winOrgX + s(1), dc_.winOrgY + s(0));
      break;
    case meta::kSetMapMode:
      dc_.mapMode = rec.Param(0);
      break;
    case meta::kMoveTo:
      MoveTo(s(1), s(0));
      break;
    case meta::kLineTo:
      DrawLineTo(s(1), s(0));
      break;
    case meta::kIntersectClipRect:
    case meta::kExcludeClipRect:  // intersectcliprect, excludecliprect
      // Stored as bottom, right, top, left; read backwards this gives left, top, right, bottom.
      ClipRect(s(3), s(2), s(1), s(0), fn == meta::kExcludeClipRect);
      break;
    case meta::kSaveDc:
      SaveDc();
      break;
    case meta::kRestoreDc:
      // The sign is kept: in GDI a negative number counts back from the current state.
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
      // With no free slot the record is passed over and nothing is stored.
      if (!TakeFreeSlot(slot)) break;
      Object obj;
      // Palettes, regions and kCreatePatternBrush keep this kind. They are stored all the same,
      // because later records name objects by slot number and a gap would shift every number after
      // it.
      obj.kind = Object::Kind::kOther;
      if (fn == meta::kCreatePenIndirect) {
        obj.kind = Object::Kind::kPen;
        // Word 2 is the unused y of the pen's width, so the colour starts at word 3.
        obj.pen =
            DecodePen(static_cast<uint16_t>(rec.Param(0)), rec.Param(1), rec.ParamU32(3), true);
      } else if (fn == meta::kCreateBrushIndirect) {
        obj.kind = Object::Kind::kBrush;
        obj.brush = DecodeBrush(static_cast<uint16_t>(rec.Param(0)), rec.ParamU32(1),
                                static_cast<uint16_t>(rec.Param(3)));
      } else if (fn == meta::kDibCreatePatternBrush) {
        obj.kind = Object::Kind::kBrush;
        // The record header, then two words before the packed bitmap.
        const size_t at = 6 + 4;
        if (rec.size() > at) {
          const uint32_t n = static_cast<uint32_t>(rec.size() - at);
          // The packed bitmap: header and colours, then the bits.
          const uint32_t header = rec.U32(at);
          const uint32_t bpp = rec.U16(at + 14);
          uint32_t colours = rec.U32(at + 32);
          // No colour count means a full table: 4 bits give 16 entries of 4 bytes, so with a
          // 40-byte header the bits start 104 bytes into the bitmap.
          if (bpp <= 8 && colours == 0) colours = 1u << bpp;
          // Summed in 64 bits so that a huge header or colour count cannot wrap round and pass the
          // check against n; that check also keeps n - infoSize from going below zero.
          const uint64_t infoSize = uint64_t{header} + (bpp <= 8 ? uint64_t{colours} * 4 : 0);
          if (header >= 40 && infoSize <= n) {
            obj.brush.pattern = ReadPattern(rec, at, static_cast<uint32_t>(infoSize),
                                            static_cast<uint32_t>(at + infoSize),
                                            static_cast<uint32_t>(n - infoSize));
          }
        }
        // When no pattern could be read the brush becomes solid black, and still fills its slot.
        obj.brush.style = obj.brush.pattern ? BrushStyle::kPattern : BrushStyle::kSolid;
        obj.brush.colour = 0;
      } else if (fn == meta::kCreateFontIndirect) {
        obj.kind = Object::Kind::kFont;
        obj.font = ReadLogFont(rec, 6, false);
      }
      Store(slot, obj);
      break;
    }
    case meta::kPolygon:
    case meta::kPolyline: {  // polygon, polyline
      const int16_t n = rec.Param(0);
      std::vector<std::pair<double, double>> pts;
      // One count word, then two words a point: 20 points need 41 words.
      if (n < 0 || static_cast<size_t>(n) > (rec.ParamCount() - 1) / 2) break;
      for (int16_t i = 0; i < n; ++i) pts.emplace_back(s(1 + 2 * i), s(2 + 2 * i));
      Polyline(pts, fn == meta::kPolygon, fn == meta::kPolygon, false);
      break;
    }
    case meta::kPolyPolygon: {  // polypolygon
      const int16_t polys = rec.Param(0);
      if (polys < 0 || static_cast<size_t>(polys) > rec.ParamCount() - 1) break;
      std::vector<std::vector<std::pair<double, double>>> figures;
      // The point counts come first, one word a polygon, then all the points in one run. With two
      // polygons of 3 and 4 points, the first takes words 3 to 8 and the second words 9 to 16.
      size_t at = 1 + static_cast<size_t>(polys);
      for (int16_t i = 0; i < polys; ++i) {
        const int16_t n = rec.Param(1 + i);
        // This leaves only the loop: the figures read before a count that does not fit are still
        // drawn.
        if (n < 0 || static_cast<size_t>(n) * 2 > rec.ParamCount() - at) break;
        std::vector<std::pair<double, double>>& figure = figures.emplace_back();
        for (int16_t k = 0; k < n; ++k, at += 2) figure.emplace_back(s(at), s(at + 1));
      }
      PolyFigures(figures, true);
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
      // The last two are the corner ellipse's width and height, stored first in the record.
      AddRoundRect(s(5), s(4), s(3), s(2), s(1), s(0));
      EmitBox();
      break;
    case meta::kArc:
    case meta::kChord:
    case meta::kPie: {  // arc, chord, pie
      // The whole list turned round: the box's left, top, right and bottom, then the start point
      // and the end point.
      const int32_t v[8] = {rec.Param(7), rec.Param(6), rec.Param(5), rec.Param(4),
                            rec.Param(3), rec.Param(2), rec.Param(1), rec.Param(0)};
      AddArc(fn == meta::kArc ? 0 : (fn == meta::kChord ? 1 : 2), v);
      // An arc encloses no area, so only chord and pie set the first flag.
      Emit(fn != meta::kArc, true);
      break;
    }
    case meta::kPatBlt:  // patblt
      PatBlt(s(5), s(4), s(3), s(2), rec.ParamU32(0));
      break;
    case meta::kTextOut: {  // textout
      const int16_t n = rec.Param(0);
      if (n < 0) break;
      // The string is padded to a whole word: 5 characters take 3 words, which puts y at word 4
      // and x at word 5.
      const size_t words = (static_cast<size_t>(n) + 1) / 2;
      if (rec.ParamCount() < 1 + words + 2) break;
      std::u32string text;
      for (int16_t i = 0; i < n; ++i) text += FromAnsi(rec.U8(8 + static_cast<size_t>(i)));
      // No spacing is passed, so Text works out the advances itself.
      Text(s(1 + words + 1), s(1 + words), text, {}, 0, nullptr);
      break;
    }
    case meta::kExtTextOut: {  // exttextout
      const double y = s(0), x = s(1);
      const int16_t n = rec.Param(2);
      const uint16_t options = static_cast<uint16_t>(rec.Param(3));
      size_t at = 4;
      int32_t rect[4] = {0, 0, 0, 0};
      // The rectangle is in the record only when the opaque (2) or clipped (4) bit is set; the
      // string then starts at word 8 instead of 4.
      const bool hasRect = (options & 6) != 0;
      if (hasRect) {
        // Unlike the other records' boxes, this one is stored left, top, right, bottom.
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
      // Spacing is taken whole or not at all. With a rectangle and 5 characters the string fills
      // words 8 to 10, so 16 words are needed; with fewer, dx stays empty and Text measures the
      // glyphs.
      if (rec.ParamCount() >= at + static_cast<size_t>(n)) {
        for (int16_t i = 0; i < n; ++i) dx.push_back(rec.Param(at + static_cast<size_t>(i)));
      }
      Text(x, y, text, dx, options, hasRect ? rect : nullptr);
      break;
    }
    case meta::kStretchDib: {  // stretchdib
      // Eleven words come first: the raster operation (two), the colour usage, then the source and
      // the destination boxes, each as height, width, y, x.
      const size_t at = 6 + 11 * 2;
      if (rec.size() <= at) break;
      const uint32_t n = static_cast<uint32_t>(rec.size() - at);
      const uint32_t header = rec.U32(at);
      const uint32_t bpp = rec.U16(at + 14);
      uint32_t colours = rec.U32(at + 32);
      // A count of 0, or one above what the bit depth can index, becomes the full table.
      if (bpp <= 8 && (colours == 0 || colours > (1u << bpp))) colours = 1u << bpp;
      // Above 8 bits, compression 3 puts three 4-byte colour masks after the header: 40 + 12 = 52
      // bytes before the bits.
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
      // The plain blit has two words fewer, as it stores one size for both source and destination.
      const size_t first = stretch ? 10 : 8;
      const size_t at = 6 + first * 2;
      if (rec.size() < at + 40) {
        // Without a bitmap: a pattern blit with the brush (a reserved word comes first).
        if (stretch) {
          PatBlt(s(9), s(8), s(7), s(6), rec.ParamU32(0));
        } else {
          // The reserved word moves the size and position up by one index from those of the blit
          // with a bitmap below.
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
        // Words 5 and 4 serve twice, as the destination's and the source's width and height.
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

// Resets the player's state, sets up the mapping, then plays the records in order. The bytes must
// reach at least through the object count at offset 10, which is read without a length check.
void Renderer::PlayWindows(const std::vector<uint8_t>& bytes, int mapMode, int32_t xExt,
                           int32_t yExt) {
  // Set before any record plays: Text looks at it to give unspaced text the conversion's spacing.
  windows_ = true;
  (void)mapMode;  // both modes map the metafile's window onto the whole picture
  const uint16_t objects = Le16(&bytes[10]);
  objectCount_ = objects;
  objects_.clear();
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
  // For example, a width of 2710 is 27.1 mm, or 102.4 screen pixels.
  const double refH = yExt / 100.0 * kScreenPixelsY / kScreenMillimetresY;
  // Extents of less than a pixel, zero or negative ones included, keep the viewport set above, so
  // the divisions below never meet zero.
  if (mapMode == kMapModeAnisotropic && refW >= 1 && refH >= 1) {
    dc_.vpExtX = std::floor(refW + 0.5);
    dc_.vpExtY = std::floor(refH + 0.5);
    // Divided by the unrounded size on purpose of scale: at 102.4 pixels the viewport is 102, and
    // on a picture 512 wide the factor is 5, so the window covers 510 pixels.
    playback_ = Affine{width_ / refW, 0, 0, height_ / refH, 0, 0};
  }
  // Alive() is asked after each record, so that drawing that has been stopped can end the walk
  // early.
  EachWindowsRecord(bytes, [this](const Record& rec) {
    WindowsRecord(rec);
    return Alive();
  });
}

}  // namespace logoconv::metafile

#endif  // !_WIN32
