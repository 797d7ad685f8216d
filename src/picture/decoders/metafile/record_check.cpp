/*
 * Rebuilds a metafile as a new byte vector that holds its header, the records that pass a
 * structural check, and an end record. Each of the two formats has its own entry point and its own
 * check: enhanced records are tested by byte offsets, Windows records by counts of 16-bit
 * parameters. A record that fails is left out whole rather than repaired, and the walk goes on
 * with the next. Since dropping records changes the totals, the size and record fields of the
 * header are rewritten last, once the output is complete.
 */
#include "picture/decoders/metafile/record_check.h"

#include <algorithm>

#include "picture/decoders/metafile/record_types.h"
#include "picture/decoders/metafile/records.h"

namespace logoconv::metafile {

namespace {

// The smallest size of the records whose fields are read at fixed places.
uint32_t MinimumSize(uint32_t type) {
  // For the counted shapes the minimum ends where the array starts: 8 bytes of type and size, 16
  // of bounds and 4 of count make 28. The arrays themselves are measured in EnhancedRecordSound.
  switch (type) {
    case emr::kPolyBezier:
    case emr::kPolygon:
    case emr::kPolyline:
    case emr::kPolyBezierTo:
    case emr::kPolylineTo:
    case emr::kPolyBezier16:
    case emr::kPolygon16:
    case emr::kPolyline16:
    case emr::kPolyBezierTo16:
    case emr::kPolylineTo16:
      return 28;
    case emr::kPolyPolyline:
    case emr::kPolyPolygon:
    case emr::kPolyPolyline16:
    case emr::kPolyPolygon16:
      return 32;
    case emr::kSelectObject:
    case emr::kDeleteObject:
    case emr::kSelectPalette:
    case emr::kSaveDc:
      return type == emr::kSaveDc ? 8 : 12;
    case emr::kCreatePen:
      return 28;
    case emr::kCreateBrushIndirect:
      return 24;
    case emr::kEllipse:
    case emr::kRectangle:
      return 24;
    case emr::kRoundRect:
      return 32;
    case emr::kArc:
    case emr::kChord:
    case emr::kPie:
    case emr::kArcTo:
      return 40;
    case emr::kExtSelectClipRgn:
      return 16;
    case emr::kBitBlt:
      return 100;
    case emr::kStretchBlt:
      return 108;
    case emr::kSetDiBitsToDevice:
      return 76;
    case emr::kStretchDiBits:
      return 80;
    case emr::kExtCreateFontIndirectW:
      return 332;
    case emr::kExtTextOutA:
    case emr::kExtTextOutW:
      return 76;
    case emr::kCreateDibPatternBrushPt:
      return 32;
    case emr::kExtCreatePen:
      return 52;
    default:
      return 8;
  }
}

// Compares by subtraction so that no sum can wrap: with a size of 100, at 90 and n 20 fail because
// 20 is more than the 10 bytes left. The first test keeps that subtraction from going below zero.
bool Within(const Record& r, uint64_t at, uint64_t n) {
  return at <= r.size() && n <= r.size() - at;
}

// An object index that names a slot of the table (slot 0 is the metafile itself), or a
// stock object.
bool SlotOk(uint32_t index, uint16_t handles, bool stockAllowed) {
  // The top bit marks a stock object, which has no slot in the table. Otherwise, with handles at
  // 5, indices 1 to 4 pass.
  if (index & 0x80000000u) return stockAllowed;
  return index >= 1 && index < handles;
}

bool EnhancedRecordSound(const Record& r, uint16_t handles) {
  const uint32_t type = r.type();
  // Must come before the switch: for the types MinimumSize lists, it is what keeps the
  // fixed-offset reads below inside the record.
  if (r.size() < MinimumSize(type)) return false;
  switch (type) {
    case emr::kPolyBezier:
    case emr::kPolygon:
    case emr::kPolyline:
    case emr::kPolyBezierTo:
    case emr::kPolylineTo:
      // Multiplied in 64 bits, since a count of 0x20000000 times 8 would wrap to 0 in 32 bits and
      // pass.
      return Within(r, 28, uint64_t{r.U32(24)} * 8);
    case emr::kPolyBezier16:
    case emr::kPolygon16:
    case emr::kPolyline16:
    case emr::kPolyBezierTo16:
    case emr::kPolylineTo16:
      return Within(r, 28, uint64_t{r.U32(24)} * 4);
    case emr::kPolyPolyline:
    case emr::kPolyPolygon:
    case emr::kPolyPolyline16:
    case emr::kPolyPolygon16: {
      const uint64_t polys = r.U32(24);
      const uint64_t points = r.U32(28);
      // The array of counts has to fit before the loop reads it; this also bounds the loop by the
      // record's size.
      if (!Within(r, 32, polys * 4)) return false;
      uint64_t sum = 0;
      for (uint64_t i = 0; i < polys; ++i) sum += r.U32(32 + static_cast<size_t>(i) * 4);
      // The 32-bit types have the lower numbers and take 8 bytes a point, the 16-bit ones 4. Two
      // 16-bit polygons of 3 and 4 points need 32 + 8 + 28 = 68 bytes.
      return sum <= points &&
             Within(r, 32 + polys * 4, points * (type <= emr::kPolyPolygon ? 8 : 4));
    }
    case emr::kSelectObject:
    case emr::kDeleteObject:
      // A stock object may be selected but not deleted.
      return SlotOk(r.U32(8), handles, type == emr::kSelectObject);
    case emr::kSelectPalette:
      return SlotOk(r.U32(8), handles, true);
    case emr::kCreatePen:
    case emr::kCreateBrushIndirect:
    case emr::kCreatePalette:
    case emr::kExtCreateFontIndirectW:
    case emr::kExtCreatePen:
    case emr::kSetPaletteEntries:
    case emr::kResizePalette:
      return SlotOk(r.U32(8), handles, false);
    case emr::kExtSelectClipRgn: {
      const uint64_t size = r.U32(8);
      if (!Within(r, 16, size)) return false;
      if (size == 0) return true;
      // Region data is a 32-byte header, with its rectangle count 8 bytes in (24 in the record),
      // then 16 bytes a rectangle: two rectangles need 64.
      return size >= 32 && uint64_t{r.U32(24)} * 16 <= size - 32;
    }
    case emr::kBitBlt:
    case emr::kStretchBlt:
      // A bitmap header size of 0 means the operation has no source bitmap, so the offsets are not
      // looked at.
      return r.U32(88) == 0 || (Within(r, r.U32(84), r.U32(88)) && Within(r, r.U32(92), r.U32(96)));
    case emr::kSetDiBitsToDevice:
    case emr::kStretchDiBits:
      return Within(r, r.U32(48), r.U32(52)) && Within(r, r.U32(56), r.U32(60));
    case emr::kCreateMonoBrush:
    case emr::kCreateDibPatternBrushPt:
      return SlotOk(r.U32(8), handles, false) && Within(r, r.U32(16), r.U32(20)) &&
             Within(r, r.U32(24), r.U32(28));
    case emr::kExtTextOutA:
    case emr::kExtTextOutW: {
      const uint64_t count = r.U32(44);
      if (!Within(r, r.U32(48), count * (type == emr::kExtTextOutW ? 2 : 1))) return false;
      // An offset of 0 means no spacing array; otherwise there are 4 bytes for each character,
      // whatever the character width.
      return r.U32(72) == 0 || Within(r, r.U32(72), count * 4);
    }
    case emr::kPolyTextOutA:
    case emr::kPolyTextOutW:
      return false;  // poly text: rare, and its inner records unchecked
    default:
      return true;
  }
}

bool WindowsRecordSound(const Record& r, uint16_t objects) {
  const uint16_t fn = r.Function();
  const size_t params = r.ParamCount();
  // Going through uint16_t keeps a count within 0 to 65535, so a word of 0xFFFF cannot become a
  // negative number or a huge size_t.
  auto count = [&r](size_t i) { return static_cast<size_t>(static_cast<uint16_t>(r.Param(i))); };
  switch (fn) {
    case meta::kSelectObject:
    case meta::kDeleteObject:
    case meta::kSelectPalette:  // select, delete, select palette
      // Slots count from 0 here, unlike in enhanced metafiles.
      return params >= 1 && count(0) < objects;
    case meta::kPolygon:
    case meta::kPolyline:  // polygon, polyline
      return params >= 1 && count(0) * 2 <= params - 1;
    case meta::kPolyPolygon: {  // polypolygon
      // An empty record is refused first, because params - 1 is unsigned and would wrap.
      if (params < 1 || count(0) > params - 1) return false;
      size_t points = 0;
      for (size_t i = 0; i < count(0); ++i) points += count(1 + i);
      // Polygons of 3 and 4 points take 1 + 2 + 14 = 17 parameters.
      return points * 2 <= params - 1 - count(0);
    }
    case meta::kTextOut:  // textout
      // Text is padded to whole words, and the count and two coordinates add 3: five characters
      // need 6 parameters.
      return params >= 1 && (count(0) + 1) / 2 + 3 <= params;
    case meta::kExtTextOut: {  // exttextout
      if (params < 4) return false;
      // Either the opaque or the clipping option brings a rectangle of four words ahead of the
      // text.
      const size_t rect = (r.Param(3) & 6) != 0 ? 4 : 0;
      return 4 + rect + (count(2) + 1) / 2 <= params;
    }
    case meta::kStretchDib:
    case meta::kDibStretchBlt:
    case meta::kDibBitBlt:
    case meta::kSetDibToDev:
    case meta::kDibCreatePatternBrush:
    case meta::kCreatePatternBrush: {
      // Bitmaps: the info header must lie inside the record, wherever it starts.
      const size_t at =
          fn == meta::kStretchDib
              ? 11
              : (fn == meta::kDibStretchBlt
                     ? 10
                     : (fn == meta::kDibBitBlt ? 8 : (fn == meta::kSetDibToDev ? 9 : 2)));
      if (fn == meta::kDibStretchBlt && params == 10) return true;  // without a bitmap
      if (fn == meta::kDibBitBlt && params == 9) return true;
      // Six bytes of size and function precede the parameters, so a bitmap at parameter 11 starts
      // at byte 28 and the record needs at least 68 bytes.
      const size_t byte = 6 + 2 * at;
      return r.size() >= byte + 40 && r.U32(byte) >= 12 && r.U32(byte) <= r.size() - byte;
    }
    case meta::kCreateRegion:  // create region: rare, its scan lines unchecked
      return false;
    default:
      return true;
  }
}

}  // namespace

// Returns an empty vector when the header is refused. The order matters: header, kept records, end
// record if none was seen, then the totals.
std::vector<uint8_t> SoundEnhancedMetafile(std::span<const uint8_t> bytes) {
  EmfHeader header;
  if (!ReadEmfHeader(bytes, header)) return {};
  // A header whose size is not whole words or passes the end of the file can have no record
  // behind it: its first 88 bytes are kept, with no description or palette, and the end.
  uint32_t headerSize = Le32(&bytes[4]);
  const bool whole = headerSize >= 88 && headerSize <= bytes.size() && headerSize % 4 == 0;
  if (!whole) headerSize = 88;
  std::vector<uint8_t> out(bytes.begin(), bytes.begin() + headerSize);
  if (!whole) {
    PutLe32(&out[4], 88);
    std::fill(out.begin() + 60, out.begin() + 72, uint8_t{0});  // description, palette
  }
  uint32_t records = 1;
  bool ended = false;
  // Saves kept so far: no restore can go back further than that, nor to a level above it.
  // GDI refuses such a restore anyway, but Wine's GDI crashes on one of 2^31 levels back,
  // so they are dropped here.
  int64_t saves = 0;
  // An empty span gives the walk no records when the header's size cannot be relied on to find the
  // first one.
  EachEnhancedRecord(whole ? bytes : bytes.first(0), [&](const Record& r) {
    if (r.type() == emr::kHeader) return true;  // a second header
    if (r.type() == emr::kEof) {
      ended = true;
    } else if (!EnhancedRecordSound(r, header.handles)) {
      return true;
    } else if (r.type() == emr::kSaveDc) {
      ++saves;
    } else if (r.type() == emr::kRestoreDc) {
      const int64_t level = r.I32(8);
      // After two saves, levels -2, -1, 1 and 2 are kept, while 0, -3 and 3 are dropped.
      if (level == 0 || level < -saves || level > saves) return true;
    }
    std::span<const uint8_t> all;
    r.Slice(0, r.size(), all);
    out.insert(out.end(), all.begin(), all.end());
    ++records;
    return true;
  });
  if (!ended) {
    // An end record of type 14 and 20 bytes, with no palette entries; its last field repeats the
    // size.
    const uint8_t eof[20] = {14, 0, 0, 0, 20, 0, 0, 0, 0, 0, 0, 0, 16, 0, 0, 0, 20, 0, 0, 0};
    out.insert(out.end(), eof, eof + sizeof eof);
    ++records;
  }
  const uint32_t size = static_cast<uint32_t>(out.size());
  PutLe32(&out[48], size);
  PutLe32(&out[52], records);
  return out;
}

// Returns an empty vector for anything IsWindowsMetafile refuses. The 18-byte header is copied
// first and patched at the end.
std::vector<uint8_t> SoundWindowsMetafile(std::span<const uint8_t> bytes) {
  if (!IsWindowsMetafile(bytes)) return {};
  const uint16_t objects = Le16(&bytes[10]);
  std::vector<uint8_t> out(bytes.begin(), bytes.begin() + 18);
  // Sizes are in 16-bit words; 3 is the end record added below, so the largest is right even if
  // nothing else is kept.
  uint32_t largest = 3;
  EachWindowsRecord(bytes, [&](const Record& r) {
    if (WindowsRecordSound(r, objects)) {
      std::span<const uint8_t> all;
      r.Slice(0, r.size(), all);
      out.insert(out.end(), all.begin(), all.end());
      largest = std::max(largest, static_cast<uint32_t>(r.size() / 2));
    }
    return true;
  });
  const uint8_t end[6] = {3, 0, 0, 0, 0, 0};
  out.insert(out.end(), end, end + sizeof end);
  const uint32_t words = static_cast<uint32_t>(out.size() / 2);
  PutLe32(&out[6], words);
  PutLe32(&out[12], largest);
  return out;
}

}  // namespace logoconv::metafile
