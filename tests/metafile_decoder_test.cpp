// The metafile decoder: the placeable header's rules, the sizes and the limit of 4000, the
// texts, and what the player draws for small metafiles built record by record (shapes are
// drawn without antialiasing on GDI's pixel grid, so their pixels are pinned exactly).
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "metafile_test_support.h"
#include "picture/decoders/registry.h"
#include "picture/kit_messages.h"
#include "picture/ximage.h"
#include "test_support.h"

namespace logoconv {
namespace {

using mftest::Emf;
using mftest::Wmf;
using testing_support::Decoded;
using testing_support::DecodeWith;
using testing_support::Pixels;

Decoded Decode(const std::vector<uint8_t>& bytes) {
  return DecodeWith(DecodeMetafile, CXIMAGE_FORMAT_WMF, bytes);
}

// A picture written as rows of letters, top row first: W white, R red, B blue, K black,
// G green.
std::vector<uint32_t> Picture(std::initializer_list<const char*> rows) {
  std::vector<uint32_t> out;
  for (const char* row : rows) {
    for (const char* c = row; *c != 0; ++c) {
      switch (*c) {
        case 'R':
          out.push_back(0xFF0000);
          break;
        case 'B':
          out.push_back(0x0000FF);
          break;
        case 'K':
          out.push_back(0x000000);
          break;
        case 'G':
          out.push_back(0x00FF00);
          break;
        default:
          out.push_back(0xFFFFFF);
          break;
      }
    }
  }
  return out;
}

constexpr uint32_t kRed = 0x0000FF;  // COLORREF: red in the low byte
constexpr uint32_t kBlue = 0xFF0000;

// A solid red brush in handle 1, selected, with the null pen.
Emf RedNoOutline() {
  Emf e;
  e.Rec(mftest::emr::kCreateBrushIndirect, {1, 0, kRed, 0});
  e.Rec(mftest::emr::kSelectObject, {1});
  e.Rec(mftest::emr::kSelectObject, {mftest::stock::kNullPen});
  return e;
}

// --- sizes and texts -----------------------------------------------------------------------

TEST(MetafileDecoder, PlaceableMetafileOfAnInchAndAHalfIsDrawnAtTheScreensResolution) {
  // 1000 x 500 units at 1000 units an inch on a 96 dpi screen; the left half red.
  Wmf w;
  w.Rec(mftest::meta::kSetWindowOrg, {0, 0}).Rec(mftest::meta::kSetWindowExt, {500, 1000});
  w.Rec(mftest::meta::kCreateBrushIndirect, {0, kRed & 0xFFFF, kRed >> 16, 0})
      .Rec(mftest::meta::kSelectObject, {0});
  w.Rec(mftest::meta::kCreatePenIndirect, {5, 0, 0, 0, 0}).Rec(mftest::meta::kSelectObject, {1});
  w.Rec(mftest::meta::kRectangle, {500, 500, 0, 0});
  Decoded d = Decode(w.Placeable(0, 0, 1000, 500, 1000));
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(d.image->GetWidth(), 96u);
  EXPECT_EQ(d.image->GetHeight(), 48u);
  EXPECT_EQ(d.image->GetBpp(), 24u);
  EXPECT_EQ(d.image->GetType(), uint32_t{CXIMAGE_FORMAT_WMF});
  const std::vector<uint32_t> px = Pixels(*d.image);
  for (uint32_t y = 0; y < 48; ++y) {
    for (uint32_t x = 0; x < 96; ++x) {
      ASSERT_EQ(px[y * 96 + x], x < 48 ? 0xFF0000u : 0xFFFFFFu) << x << "," << y;
    }
  }
}

struct SizeCase {
  const char* name;
  int32_t l, t, r, b;
  uint32_t width, height;  // 0, 0: refused with `error`
  const char* error;
};

class MetafileSizes : public ::testing::TestWithParam<SizeCase> {};

// Enhanced metafiles are as large as their bounds; beyond 4000 they keep their proportion,
// the width limited first.
TEST_P(MetafileSizes, FollowTheBoundsAndTheLimit) {
  const SizeCase& c = GetParam();
  Decoded d = Decode(Emf().Build(c.l, c.t, c.r, c.b));
  if (c.error != nullptr) {
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(d.error, c.error);
    EXPECT_FALSE(d.image->IsValid());
    return;
  }
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(d.image->GetWidth(), c.width);
  EXPECT_EQ(d.image->GetHeight(), c.height);
  // Filled with the window colour, nothing drawn over it.
  EXPECT_EQ(d.image->GetPixelColor(0, 0, false).rgbRed, 255);
  EXPECT_EQ(
      d.image->GetPixelColor(static_cast<long>(c.width) - 1, static_cast<long>(c.height) - 1, false)
          .rgbBlue,
      255);
}

INSTANTIATE_TEST_SUITE_P(
    Metafile, MetafileSizes,
    ::testing::Values(SizeCase{"plain", 0, 0, 3, 2, 3, 2, nullptr},
                      SizeCase{"offset_bounds", -10, 20, 5, 27, 15, 7, nullptr},
                      SizeCase{"wide_10000x5000", 0, 0, 10000, 5000, 4000, 2000, nullptr},
                      SizeCase{"high_5000x10000", 0, 0, 5000, 10000, 2000, 4000, nullptr},
                      SizeCase{"both_over_9000x8000", 0, 0, 9000, 8000, 4000, 3555, nullptr},
                      SizeCase{"no_width", 5, 0, 5, 10, 0, 0, "empty WMF"},
                      SizeCase{"no_height", 0, 7, 10, 7, 0, 0, "empty WMF"},
                      SizeCase{"bounds_turned_round", 10, 0, 0, 10, 0, 0, "empty WMF"},
                      // INT_MIN..INT_MAX is 2^32 - 1 wide: worked out in 64 bits, limited to 4000.
                      SizeCase{"bounds_int_min_to_int_max", INT_MIN, INT_MIN, INT_MAX, INT_MAX,
                               4000, 4000, nullptr},
                      SizeCase{"limit_leaves_no_height", 0, 0, 10000, 2, 0, 0,
                               "CxImage::Create : width and height must be greater than zero"}),
    [](const auto& p) { return std::string(p.param.name); });

struct RefusalCase {
  const char* name;
  std::vector<uint8_t> bytes;
  const char* error;
};

std::vector<uint8_t> WithWord(std::vector<uint8_t> b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
  return b;
}

class MetafileRefusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(MetafileRefusals, FailWithTheirText) {
  Decoded d = Decode(GetParam().bytes);
  EXPECT_FALSE(d.ok);
  EXPECT_EQ(d.error, GetParam().error);
  EXPECT_FALSE(d.image->IsValid());
}

std::vector<RefusalCase> Refusals() {
  const Wmf w;
  const std::vector<uint8_t> good = w.Placeable(0, 0, 100, 100, 96);
  std::vector<uint8_t> cut = good;
  cut.resize(30);
  std::vector<uint8_t> emfNoSignature = Emf().Build(0, 0, 4, 4);
  emfNoSignature[40] = 'X';
  const std::vector<uint8_t> emf = Emf().Build(0, 0, 4, 4);
  const uint16_t emfBytes = static_cast<uint16_t>(emf.size());
  return {
      // The wrong checksum: not taken as placeable, then not an enhanced metafile either.
      {"placeable_wrong_checksum", w.Placeable(0, 0, 100, 100, 96, false), "corrupted WMF"},
      {"windows_metafile_without_placeable_header", w.Bare(), "corrupted WMF"},
      {"units_per_inch_0", w.Placeable(0, 0, 100, 100, 0), "corrupted WMF"},
      {"units_per_inch_2541", w.Placeable(0, 0, 100, 100, 2541), "corrupted WMF"},
      {"metafile_type_3", WithWord(good, 22, 3), "corrupted WMF"},
      {"metafile_size_past_the_file", WithWord(good, 22 + 6, 0x7FFF), "corrupted WMF"},
      {"cut_in_the_metafile_header", cut, "corrupted WMF"},
      {"placeable_of_no_width", w.Placeable(50, 0, 50, 100, 96), "empty WMF"},
      {"placeable_turned_round", w.Placeable(100, 0, 0, 100, 96), "empty WMF"},
      {"enhanced_without_signature", emfNoSignature, "corrupted WMF"},
      // The header's count of the file's bytes: past the end, or not whole 32-bit words.
      {"enhanced_file_size_past_the_end", WithWord(emf, 48, emfBytes + 4), "corrupted WMF"},
      {"enhanced_file_size_not_whole_words", WithWord(emf, 48, emfBytes - 2), "corrupted WMF"},
      {"empty_file", {}, "corrupted WMF"},
  };
}

INSTANTIATE_TEST_SUITE_P(Metafile, MetafileRefusals, ::testing::ValuesIn(Refusals()),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(MetafileDecoder, PlaceableUnitsPerInchScaleThePicture) {
  // 2540 units an inch (hundredths of a millimetre): 2540 x 1270 units are 96 x 48 pixels;
  // 1 unit an inch makes every unit 96 pixels.
  const Wmf w;
  Decoded fine = Decode(w.Placeable(0, 0, 2540, 1270, 2540));
  ASSERT_TRUE(fine.ok) << fine.error;
  EXPECT_EQ(fine.image->GetWidth(), 96u);
  EXPECT_EQ(fine.image->GetHeight(), 48u);
  Decoded coarse = Decode(w.Placeable(-1, -1, 2, 1, 1));
  ASSERT_TRUE(coarse.ok) << coarse.error;
  EXPECT_EQ(coarse.image->GetWidth(), 288u);
  EXPECT_EQ(coarse.image->GetHeight(), 192u);
}

// --- what the player draws -----------------------------------------------------------------

struct DrawCase {
  const char* name;
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> want;
};

class MetafileDrawing : public ::testing::TestWithParam<DrawCase> {};

TEST_P(MetafileDrawing, GivesThePinnedPixels) {
  Decoded d = Decode(GetParam().bytes);
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(Pixels(*d.image), GetParam().want);
}

// A 2 x 1 bitmap of 24 bits, red then blue, as StretchDIBits carries it: the record's
// fields, then the info header at 80 and the bits at 120. The source is the whole bitmap
// unless another width is asked for.
std::vector<uint8_t> StretchRecord(int32_t x, int32_t y, int32_t cx, int32_t cy,
                                   uint32_t rop = 0x00CC0020, int32_t cxSrc = 2) {
  mftest::Bytes r;
  r.I32(0).I32(0).I32(0).I32(0);                    // bounds
  r.I32(x).I32(y).I32(0).I32(0).I32(cxSrc).I32(1);  // dest x, y; source x, y, cx, cy
  r.U32(80).U32(40).U32(120).U32(8).U32(0).U32(rop);
  r.I32(cx).I32(cy);
  r.U32(40).I32(2).I32(1).U16(1).U16(24).U32(0).U32(8).U32(0).U32(0).U32(0).U32(0);
  r.Bgr(0xFF0000).Bgr(0x0000FF).U16(0);
  return r.vec();
}

std::vector<DrawCase> DrawCases() {
  std::vector<DrawCase> cases;
  cases.push_back({"rectangle_filled_without_outline",
                   RedNoOutline().Rec(mftest::emr::kRectangle, {0, 0, 2, 2}).Build(0, 0, 4, 2),
                   Picture({"RRWW", "RRWW"})});
  // The fill leaves the box's right and bottom edge out; the default pen (black, one pixel)
  // outlines the box on its edges, right and bottom included, as GDI draws when it plays a
  // metafile (the advanced graphics mode).
  cases.push_back({"rectangle_outlined_by_the_default_pen",
                   Emf()
                       .Rec(mftest::emr::kSelectObject, {mftest::stock::kBlackBrush})
                       .Rec(mftest::emr::kRectangle, {1, 1, 5, 4})
                       .Build(0, 0, 7, 5),
                   Picture({"WWWWWWW", "WKKKKKW", "WKKKKKW", "WKKKKKW", "WKKKKKW"})});
  cases.push_back({"rectangle_filled_without_outline_leaves_its_edges",
                   Emf()
                       .Rec(mftest::emr::kSelectObject, {mftest::stock::kBlackBrush})
                       .Rec(mftest::emr::kSelectObject, {mftest::stock::kNullPen})
                       .Rec(mftest::emr::kRectangle, {1, 1, 5, 4})
                       .Build(0, 0, 7, 5),
                   Picture({"WWWWWWW", "WKKKKWW", "WKKKKWW", "WKKKKWW", "WWWWWWW"})});
  cases.push_back({"world_transform_doubles",
                   RedNoOutline()
                       .Rec(mftest::emr::kSetWorldTransform,
                            {0x40000000, 0, 0, 0x40000000, 0, 0})  // floats 2, 0, 0, 2, 0, 0
                       .Rec(mftest::emr::kRectangle, {1, 0, 2, 1})
                       .Build(0, 0, 4, 2),
                   Picture({"WWRR", "WWRR"})});
  cases.push_back({"anisotropic_window_onto_viewport",
                   RedNoOutline()
                       .Rec(mftest::emr::kSetMapMode, {8})
                       .Rec(mftest::emr::kSetWindowExtEx, {4, 2})
                       .Rec(mftest::emr::kSetViewportExtEx, {2, 2})
                       .Rec(mftest::emr::kRectangle, {0, 0, 4, 1})
                       .Build(0, 0, 4, 2),
                   Picture({"RRWW", "WWWW"})});
  cases.push_back({"clip_rectangle",
                   RedNoOutline()
                       .Rec(mftest::emr::kIntersectClipRect, {1, 0, 3, 1})
                       .Rec(mftest::emr::kRectangle, {0, 0, 4, 2})
                       .Build(0, 0, 4, 2),
                   Picture({"WRRW", "WWWW"})});
  // What is selected after a save is forgotten by the restore: the white stock brush again.
  cases.push_back({"restore_forgets_the_brush",
                   Emf()
                       .Rec(mftest::emr::kSelectObject, {mftest::stock::kNullPen})
                       .Rec(mftest::emr::kSaveDc, {})
                       .Rec(mftest::emr::kCreateBrushIndirect, {1, 0, kRed, 0})
                       .Rec(mftest::emr::kSelectObject, {1})
                       .Rec(mftest::emr::kRestoreDc, {static_cast<uint32_t>(-1)})
                       .Rec(mftest::emr::kSelectObject, {mftest::stock::kBlackBrush})
                       .Rec(mftest::emr::kSaveDc, {})
                       .Rec(mftest::emr::kSelectObject, {1})
                       .Rec(mftest::emr::kRestoreDc, {static_cast<uint32_t>(-1)})
                       .Rec(mftest::emr::kRectangle, {0, 0, 2, 1})
                       .Build(0, 0, 2, 1),
                   Picture({"KK"})});
  cases.push_back({"rop2_nop_draws_nothing",
                   RedNoOutline()
                       .Rec(mftest::emr::kSetRop2, {11})
                       .Rec(mftest::emr::kRectangle, {0, 0, 2, 1})
                       .Build(0, 0, 2, 1),
                   Picture({"WW"})});
  cases.push_back({"polygon_16",
                   RedNoOutline()
                       .Rec(mftest::emr::kPolygon16,
                            {0, 0, 0, 0, 4, 0x00000001, 0x00000003, 0x00020003, 0x00020001})
                       .Build(0, 0, 4, 2),
                   Picture({"WRRW", "WRRW"})});
  cases.push_back(
      {"stretched_bitmap",
       Emf().RecBytes(mftest::emr::kStretchDiBits, StretchRecord(0, 0, 4, 2)).Build(0, 0, 4, 2),
       Picture({"RRBB", "RRBB"})});
  // A curve in the straight pieces GDI halves it into (the pixels GDI under Wine draws).
  cases.push_back(
      {"curve_in_gdis_pieces",
       Emf()
           .Rec(mftest::emr::kPolyBezier16,
                {0, 0, 0, 0, 4, 0x00010001, 0x0001000E, 0x000A000E, 0x000A0001})
           .Build(0, 0, 16, 12),
       Picture({"WWWWWWWWWWWWWWWW", "WKKKKWWWWWWWWWWW", "WWWWWKKKKWWWWWWW", "WWWWWWWWWKWWWWWW",
                "WWWWWWWWWKWWWWWW", "WWWWWWWWWWKWWWWW", "WWWWWWWWWWWKWWWW", "WWWWWWWWWWKWWWWW",
                "WWWWWWWWWKWWWWWW", "WWWWWKKKKWWWWWWW", "WWKKKWWWWWWWWWWW", "WWWWWWWWWWWWWWWW"})});
  // A source rectangle that runs past the bitmap draws only the part on the bitmap.
  cases.push_back(
      {"bitmap_source_past_its_edge",
       Emf()
           .RecBytes(mftest::emr::kStretchDiBits, StretchRecord(0, 0, 4, 1, 0x00CC0020, 4))
           .Build(0, 0, 4, 1),
       Picture({"RBWW"})});
  // A destination ending half way through a pixel (4.5) ends on a whole one (5), and the
  // bitmap is spread over the whole pixels, as GDI draws it.
  cases.push_back({"bitmap_on_whole_pixels",
                   Emf()
                       .Rec(mftest::emr::kSetWorldTransform, {0x3FC00000, 0, 0, 0x3FC00000, 0, 0})
                       .RecBytes(mftest::emr::kStretchDiBits, StretchRecord(0, 0, 3, 1))
                       .Build(0, 0, 5, 1),
                   Picture({"RRRBB"})});
  // Raster operations work bit by bit on the colours: red and red, red and blue.
  cases.push_back({"bitmap_anded_with_the_picture",
                   RedNoOutline()
                       .Rec(mftest::emr::kRectangle, {0, 0, 4, 1})
                       .RecBytes(mftest::emr::kStretchDiBits, StretchRecord(0, 0, 4, 1, 0x008800C6))
                       .Build(0, 0, 4, 1),
                   Picture({"RRKK"})});
  cases.push_back({"brush_xored_with_the_picture",
                   RedNoOutline()
                       .Rec(mftest::emr::kRectangle, {0, 0, 4, 1})
                       .Rec(mftest::emr::kSetRop2, {7})
                       .Rec(mftest::emr::kRectangle, {0, 0, 2, 1})
                       .Build(0, 0, 4, 1),
                   Picture({"KKRR"})});
  // A horizontal hatch lies on the fourth row of every eight; its background is the one it
  // was first drawn with until it is selected again.
  cases.push_back({"hatch_keeps_its_first_background",
                   Emf()
                       .Rec(mftest::emr::kCreateBrushIndirect, {1, 2, kBlue, 0})
                       .Rec(mftest::emr::kSelectObject, {1})
                       .Rec(mftest::emr::kSelectObject, {mftest::stock::kNullPen})
                       .Rec(mftest::emr::kSetBkMode, {2})
                       .Rec(mftest::emr::kSetBkColor, {kRed})
                       .Rec(mftest::emr::kRectangle, {0, 0, 1, 8})
                       .Rec(mftest::emr::kSetBkColor, {0x00FF00})
                       .Rec(mftest::emr::kRectangle, {1, 0, 2, 8})
                       .Rec(mftest::emr::kSelectObject, {1})
                       .Rec(mftest::emr::kRectangle, {2, 0, 3, 8})
                       .Build(0, 0, 3, 8),
                   Picture({"RRG", "RRG", "RRG", "BBB", "RRG", "RRG", "RRG", "RRG"})});
  // A gradient across four pixels from black to red, in sixteen-bit steps of 0xFF00 / 4;
  // a rectangle naming a vertex that is not there is passed over.
  {
    mftest::Bytes r;
    r.I32(0).I32(0).I32(-1).I32(-1).U32(2).U32(2).U32(0);  // bounds, 2 vertices, 2 rects, across
    r.I32(0).I32(0).U16(0).U16(0).U16(0).U16(0);
    r.I32(4).I32(1).U16(0xFF00).U16(0).U16(0).U16(0);
    r.U32(0).U32(5).U32(0).U32(1);
    cases.push_back({"gradient_across",
                     Emf().RecBytes(mftest::emr::kGradientFill, r.vec()).Build(0, 0, 4, 1),
                     {0x000000, 0x3F0000, 0x7F0000, 0xBF0000}});
  }
  // Objects: a deleted handle, and handles beyond the table, select nothing.
  cases.push_back({"deleted_and_missing_objects_select_nothing",
                   Emf()
                       .Rec(mftest::emr::kSelectObject, {mftest::stock::kNullPen})
                       .Rec(mftest::emr::kCreateBrushIndirect, {1, 0, kRed, 0})
                       .Rec(mftest::emr::kDeleteObject, {1})
                       .Rec(mftest::emr::kSelectObject, {1})
                       .Rec(mftest::emr::kCreateBrushIndirect, {9, 0, kBlue, 0})
                       .Rec(mftest::emr::kSelectObject, {9})
                       .Rec(mftest::emr::kSelectObject, {0x7FFFFFFF})
                       .Rec(mftest::emr::kRectangle, {0, 0, 2, 1})
                       .Build(0, 0, 2, 1, 8),
                   Picture({"WW"})});
  // A path that is begun and never ended draws nothing.
  cases.push_back({"path_never_ended",
                   RedNoOutline()
                       .Rec(mftest::emr::kBeginPath, {})
                       .Rec(mftest::emr::kRectangle, {0, 0, 2, 1})
                       .Build(0, 0, 2, 1),
                   Picture({"WW"})});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Metafile, MetafileDrawing, ::testing::ValuesIn(DrawCases()),
                         [](const auto& p) { return std::string(p.param.name); });

// --- hostile metafiles ---------------------------------------------------------------------

// Each draws what comes before the fault and stops there, or skips the faulty record.
TEST(MetafileDecoder, RecordSizesThatCannotBeRightEndThePlaying) {
  struct Case {
    const char* name;
    uint32_t size;
  };
  for (const Case& c : {Case{"size_0", 0}, Case{"under_8", 4}, Case{"not_a_multiple_of_4", 14},
                        Case{"past_the_file", 4096}}) {
    SCOPED_TRACE(c.name);
    Emf e = RedNoOutline();
    e.Rec(mftest::emr::kRectangle, {0, 0, 1, 1});
    e.RecSized(mftest::emr::kRectangle, c.size, {0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0});
    e.Rec(mftest::emr::kRectangle, {0, 0, 2, 1});  // never reached
    Decoded d = Decode(e.Build(0, 0, 2, 1));
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(Pixels(*d.image), Picture({"RW"}));
  }
}

// A header record whose size passes the end of the file is still a header (GDI takes it);
// no record can follow it, so the picture stays blank.
TEST(MetafileDecoder, HeaderSizePastTheFileGivesABlankPicture) {
  std::vector<uint8_t> bytes =
      RedNoOutline().Rec(mftest::emr::kRectangle, {0, 0, 2, 1}).Build(0, 0, 2, 1);
  bytes = WithWord(bytes, 4, 0xFFF0);
  Decoded d = Decode(bytes);
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(Pixels(*d.image), Picture({"WW"}));
}

TEST(MetafileDecoder, PointCountsPastTheRecordSkipTheRecord) {
  Decoded d = Decode(RedNoOutline()
                         .Rec(mftest::emr::kPolygon16, {0, 0, 0, 0, 0x40000000, 0, 0x00000002})
                         .Rec(mftest::emr::kRectangle, {0, 0, 1, 1})
                         .Build(0, 0, 2, 1));
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(Pixels(*d.image), Picture({"RW"}));
}

TEST(MetafileDecoder, BitmapOffsetsOutsideTheRecordDrawNoBitmap) {
  for (size_t field : {size_t{48}, size_t{52}, size_t{56}, size_t{60}}) {
    SCOPED_TRACE(field);
    std::vector<uint8_t> rec = StretchRecord(0, 0, 2, 1);
    // One field pushed out of the record: offsets and sizes of the info and the bits.
    rec[field - 8 + 1] = 0xFF;
    rec[field - 8 + 3] = 0x7F;
    Decoded d = Decode(Emf().RecBytes(mftest::emr::kStretchDiBits, rec).Build(0, 0, 2, 1));
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(Pixels(*d.image), Picture({"WW"}));
  }
}

// A text record with a character that is none (a lone surrogate, as a damaged file has)
// draws what it can, and the records after it are still drawn.
TEST(MetafileDecoder, TextWithALoneSurrogateLeavesTheRestDrawn) {
  mftest::Bytes text;  // ExtTextOutW of two characters far right of the picture
  text.Fill(28, 0).U32(1000).U32(0).U32(2).U32(76).U32(0).Fill(16, 0).U32(0);
  text.U16(0xDF54).U16('A');
  Decoded d = Decode(RedNoOutline()
                         .RecBytes(mftest::emr::kExtTextOutW, text.vec())
                         .Rec(mftest::emr::kRectangle, {0, 0, 1, 1})
                         .Build(0, 0, 2, 1));
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(Pixels(*d.image), Picture({"RW"}));
}

// The records of a bold Arial font in handle 1, and of ExtTextOutW of text at (x, y) in
// the given graphics mode (1 compatible, 2 advanced).
std::vector<uint8_t> FontRecord(int32_t height, bool underline, bool strikeOut) {
  mftest::Bytes font;
  font.U32(1).I32(height).I32(0).I32(0).I32(0).I32(700);  // handle, height, width, angles, weight
  font.U8(0).U8(underline ? 1 : 0).U8(strikeOut ? 1 : 0).U8(0).U8(0).U8(0).U8(0).U8(0);
  for (char c : std::string("Arial")) font.U16(static_cast<uint16_t>(c));
  font.Fill(64 - 10, 0);
  return font.vec();
}

std::vector<uint8_t> TextRecord(int32_t x, int32_t y, const std::string& chars, uint32_t mode) {
  mftest::Bytes text;
  text.Fill(16, 0).U32(mode).U32(0x3F800000).U32(0x3F800000);
  text.I32(x).I32(y).U32(static_cast<uint32_t>(chars.size())).U32(76).U32(0);
  text.I32(0).I32(0).I32(-1).I32(-1).U32(0);
  for (char c : chars) text.U16(static_cast<uint16_t>(c));
  if (chars.size() % 2 != 0) text.U16(0);
  return text.vec();
}

// Underline and strike-out are centred on the heights the font's tables give, in whole
// pixels: for Arial (Liberation Sans) bold at 64 pixels on a baseline at row 100, rows 97
// to 103 and 82 to 84, as GDI draws them. Looked at left of the glyph's ink.
TEST(MetafileDecoder, UnderlineAndStrikeOutSitWhereTheFontPutsThem) {
  const std::vector<uint8_t> font = FontRecord(-64, true, true);
  const std::vector<uint8_t> text = TextRecord(20, 100, "M", 1);
  Decoded d = Decode(Emf()
                         .RecBytes(mftest::emr::kExtCreateFontIndirectW, font)
                         .Rec(mftest::emr::kSelectObject, {1})
                         .Rec(mftest::emr::kSetTextAlign, {24})
                         .RecBytes(mftest::emr::kExtTextOutW, text)
                         .Build(0, 0, 60, 110));
  ASSERT_TRUE(d.ok) << d.error;
  const std::vector<uint32_t> pixels = Pixels(*d.image);
  std::vector<int> dark;
  for (int y = 0; y < 110; ++y) {
    if (pixels[static_cast<size_t>(y) * 60 + 23] == 0) dark.push_back(y);
  }
  EXPECT_EQ(dark, (std::vector<int>{82, 83, 84, 97, 98, 99, 100, 101, 102, 103}));
}

// Under a mapping turned 60 degrees, text in the advanced graphics mode turns with it (its
// ink runs down the picture more than across), and in the compatible mode stays level.
TEST(MetafileDecoder, TextTurnsWithTheMappingOnlyInTheAdvancedMode) {
  for (uint32_t mode : {1u, 2u}) {
    // Floats: cos 60, sin 60, -sin 60, cos 60; 100 across.
    const std::initializer_list<uint32_t> turn = {0x3F000000, 0x3F5DB3D7, 0xBF5DB3D7,
                                                  0x3F000000, 0x42C80000, 0};
    Decoded d =
        Decode(Emf()
                   .Rec(mftest::emr::kSetWorldTransform, turn)
                   .RecBytes(mftest::emr::kExtCreateFontIndirectW, FontRecord(-20, false, false))
                   .Rec(mftest::emr::kSelectObject, {1})
                   .RecBytes(mftest::emr::kExtTextOutW, TextRecord(10, 10, "MMMMMMMM", mode))
                   .Build(0, 0, 200, 200));
    ASSERT_TRUE(d.ok) << d.error;
    const std::vector<uint32_t> pixels = Pixels(*d.image);
    int left = 200, right = -1, top = 200, bottom = -1;
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 200; ++x) {
        if (pixels[static_cast<size_t>(y) * 200 + x] != 0xFFFFFF) {
          left = std::min(left, x);
          right = std::max(right, x);
          top = std::min(top, y);
          bottom = std::max(bottom, y);
        }
      }
    }
    ASSERT_GE(right, left) << mode;
    if (mode == 2) {
      EXPECT_GT(bottom - top, right - left) << "advanced";
    } else {
      EXPECT_GT(right - left, 3 * (bottom - top)) << "compatible";
    }
  }
}

// Grey glyph edges take only the levels GDI gives black text on white.
TEST(MetafileDecoder, TextEdgesTakeGdisGreyLevels) {
  Decoded d =
      Decode(Emf()
                 .RecBytes(mftest::emr::kExtCreateFontIndirectW, FontRecord(-64, false, false))
                 .Rec(mftest::emr::kSelectObject, {1})
                 .RecBytes(mftest::emr::kExtTextOutW, TextRecord(10, 10, "Mae", 1))
                 .Build(0, 0, 160, 90));
  ASSERT_TRUE(d.ok) << d.error;
  std::set<uint32_t> levels;
  for (uint32_t p : Pixels(*d.image)) levels.insert(p & 0xFF);
  const std::set<uint32_t> gdi = {0,   77,  104, 124, 140, 154, 167, 178,
                                  189, 199, 208, 217, 225, 233, 240, 255};
  EXPECT_TRUE(std::includes(gdi.begin(), gdi.end(), levels.begin(), levels.end()));
  EXPECT_GT(levels.size(), 8u);  // the edges are grey, not black and white
}

// A font of 63.6 pixels is sized at 63, as GDI sizes it: the "e" of "Me" starts a pixel
// sooner than at 64 (columns 55 and 105, as GDI under Wine draws them).
TEST(MetafileDecoder, FontsAreSizedInWholePixelsTheFractionDropped) {
  Decoded d =
      Decode(Emf()
                 .Rec(mftest::emr::kSetMapMode, {8})
                 .Rec(mftest::emr::kSetWindowExtEx, {1000, 1000})
                 .Rec(mftest::emr::kSetViewportExtEx, {1000, 994})
                 .RecBytes(mftest::emr::kExtCreateFontIndirectW, FontRecord(-64, false, false))
                 .Rec(mftest::emr::kSelectObject, {1})
                 .Rec(mftest::emr::kSetTextAlign, {24})
                 .RecBytes(mftest::emr::kExtTextOutW, TextRecord(50, 500, "Me", 1))
                 .Build(0, 0, 200, 600));
  ASSERT_TRUE(d.ok) << d.error;
  const std::vector<uint32_t> pixels = Pixels(*d.image);
  std::vector<int> starts;
  bool inked = false;
  for (int x = 0; x < 200; ++x) {
    bool dark = false;
    for (int y = 400; y < 520; ++y)
      dark = dark || (pixels[static_cast<size_t>(y) * 200 + x] & 0xFF) < 100;
    if (dark && !inked) starts.push_back(x);
    inked = dark;
  }
  EXPECT_EQ(starts, (std::vector<int>{55, 105}));
}

TEST(MetafileDecoder, ManyTinyRecordsAndDeepSavesArePlayedToTheEnd) {
  Emf e = RedNoOutline();
  for (int i = 0; i < 100000; ++i) e.Rec(mftest::emr::kSaveDc, {});
  for (int i = 0; i < 100000; ++i) e.Rec(mftest::emr::kRestoreDc, {static_cast<uint32_t>(-1)});
  e.Rec(mftest::emr::kRectangle, {0, 0, 1, 1});
  Decoded d = Decode(e.Build(0, 0, 2, 1));
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(Pixels(*d.image), Picture({"RW"}));
}

// Drawing work is bounded by the picture: a flood of full-picture fills stops early
// instead of running for minutes, and what was drawn stays.
TEST(MetafileDecoder, DrawingWorkIsBoundedByThePicture) {
  Emf e = RedNoOutline();
  for (int i = 0; i < 400; ++i) e.Rec(mftest::emr::kRectangle, {0, 0, 4000, 4000});
  Decoded d = Decode(e.Build(0, 0, 4000, 4000));
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(d.image->GetPixelColor(0, 0, false).rgbBlue, 0);
  EXPECT_EQ(d.image->GetPixelColor(3999, 3999, false).rgbRed, 255);
}

// A one-pixel polyline that runs back and forth along the diagonal many times gives more
// pixel runs than one cairo path is given: they are gathered in a mask, the line is drawn,
// and what comes after it is drawn too. Through R2_NOT the pixels it passes again and again
// are inverted once.
struct RetracedLineCase {
  const char* name;
  uint32_t rop2;
  uint32_t lineOverWhite, lineOverRed;
};

class RetracedThinLine : public testing::TestWithParam<RetracedLineCase> {};

TEST_P(RetracedThinLine, DrawsTheLineAndWhatComesAfterIt) {
  constexpr int kSize = 300, kSegments = 600;
  Emf e = RedNoOutline();
  e.Rec(mftest::emr::kRectangle, {0, 0, 50, 50});
  e.Rec(mftest::emr::kSelectObject, {mftest::stock::kBlackPen});
  e.Rec(mftest::emr::kSetRop2, {GetParam().rop2});
  dibtest::Bytes line;
  line.I32(0).I32(0).I32(kSize - 1).I32(kSize - 1).U32(kSegments + 1);
  for (int i = 0; i <= kSegments; ++i) {
    const uint16_t at = i % 2 == 0 ? 0 : kSize - 1;
    line.U16(at).U16(at);
  }
  e.RecBytes(mftest::emr::kPolyline16, line.vec());
  e.Rec(mftest::emr::kSetRop2, {13});
  e.Rec(mftest::emr::kSelectObject, {mftest::stock::kNullPen});
  e.Rec(mftest::emr::kRectangle, {250, 0, 300, 50});
  Decoded d = Decode(e.Build(0, 0, kSize, kSize));
  ASSERT_TRUE(d.ok) << d.error;
  std::vector<uint32_t> want(size_t{kSize} * kSize, 0xFFFFFF);
  for (int y = 0; y < 50; ++y) {
    for (int x = 0; x < 50; ++x) want[size_t{kSize} * y + x] = 0xFF0000;
    for (int x = 250; x < 300; ++x) want[size_t{kSize} * y + x] = 0xFF0000;
  }
  for (int i = 0; i < kSize; ++i) {
    want[size_t{kSize} * i + i] = i < 50 ? GetParam().lineOverRed : GetParam().lineOverWhite;
  }
  EXPECT_EQ(Pixels(*d.image), want);
}

INSTANTIATE_TEST_SUITE_P(Metafile, RetracedThinLine,
                         testing::Values(RetracedLineCase{"CopyPen", 13, 0x000000, 0x000000},
                                         RetracedLineCase{"Not", 6, 0x000000, 0x00FFFF}),
                         [](const auto& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace logoconv
