// What GDI is handed on Windows: a metafile cut down to the records whose sizes, counts,
// offsets and object indices hold.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "metafile_test_support.h"
#include "picture/decoders/decoder_support.h"
#include "picture/decoders/metafile/record_check.h"

namespace logoconv {
namespace {

using metafile::SoundEnhancedMetafile;
using metafile::SoundWindowsMetafile;
using mftest::Emf;
using mftest::Wmf;

// The record types after the header, in order.
std::vector<uint32_t> EnhancedTypes(const std::vector<uint8_t>& b) {
  std::vector<uint32_t> types;
  for (size_t pos = 88; pos + 8 <= b.size();) {
    types.push_back(Le32(&b[pos]));
    pos += Le32(&b[pos + 4]);
  }
  return types;
}

TEST(SoundMetafile, EnhancedRecordsThatDoNotHoldAreDropped) {
  Emf e;
  e.Rec(mftest::emr::kRectangle, {0, 0, 2, 2});                    // kept
  e.Rec(mftest::emr::kSelectObject, {99});                         // beyond the table
  e.Rec(mftest::emr::kSelectObject, {mftest::stock::kNullPen});    // kept: stock
  e.Rec(mftest::emr::kCreateBrushIndirect, {0, 0, 0, 0});          // slot 0
  e.Rec(mftest::emr::kDeleteObject, {mftest::stock::kNullPen});    // stock
  e.Rec(mftest::emr::kPolygon16, {0, 0, 0, 0, 3, 0, 0});           // 3 points, 2 there
  e.Rec(mftest::emr::kPolygon16, {0, 0, 0, 0, 2, 0, 0x00010001});  // kept
  e.Rec(mftest::emr::kRectangle, {0, 0});                          // too short
  mftest::Bytes text;  // ExtTextOutW whose string lies past the record
  text.Fill(28, 0).U32(0).U32(0).U32(4).U32(0x7FFFFFF0).U32(0).Fill(16, 0).U32(0);
  e.RecBytes(mftest::emr::kExtTextOutW, text.vec());
  const std::vector<uint8_t> sound = SoundEnhancedMetafile(e.Build(0, 0, 4, 4, 8));
  ASSERT_FALSE(sound.empty());
  EXPECT_EQ(EnhancedTypes(sound),
            (std::vector<uint32_t>{mftest::emr::kRectangle, mftest::emr::kSelectObject,
                                   mftest::emr::kPolygon16, 14}));
  EXPECT_EQ(Le32(&sound[48]), sound.size());  // the file's bytes
  EXPECT_EQ(Le32(&sound[52]), 5u);            // header, three records, end
}

// Restores that no save before them can match are dropped: GDI refuses them, and Wine's
// GDI crashes on one that goes 2^31 levels back.
TEST(SoundMetafile, EnhancedRestoresBeyondTheSavesAreDropped) {
  Emf e;
  e.Rec(mftest::emr::kRestoreDc, {0xFFFFFFFFu});  // no save yet
  e.Rec(mftest::emr::kSaveDc, {});
  e.Rec(mftest::emr::kSaveDc, {});
  e.Rec(mftest::emr::kRestoreDc, {0x80000000u});  // 2^31 levels back
  e.Rec(mftest::emr::kRestoreDc, {0});            // level 0
  e.Rec(mftest::emr::kRestoreDc, {3});            // above the two saves
  e.Rec(mftest::emr::kRestoreDc, {0xFFFFFFFEu});  // two back: kept
  e.Rec(mftest::emr::kRestoreDc, {2});            // to level 2: kept
  EXPECT_EQ(EnhancedTypes(SoundEnhancedMetafile(e.Build(0, 0, 4, 4))),
            (std::vector<uint32_t>{mftest::emr::kSaveDc, mftest::emr::kSaveDc,
                                   mftest::emr::kRestoreDc, mftest::emr::kRestoreDc, 14}));
}

TEST(SoundMetafile, EnhancedWithoutItsEndGetsOne) {
  const std::vector<uint8_t> whole =
      Emf().Rec(mftest::emr::kRectangle, {0, 0, 2, 2}).Build(0, 0, 4, 4);
  std::vector<uint8_t> b(whole.begin(), whole.begin() + 88 + 24);  // the end record cut off
  b[48] = static_cast<uint8_t>(b.size());
  b[49] = static_cast<uint8_t>(b.size() >> 8);
  EXPECT_EQ(EnhancedTypes(SoundEnhancedMetafile(b)),
            (std::vector<uint32_t>{mftest::emr::kRectangle, 14}));
  EXPECT_TRUE(SoundEnhancedMetafile(Wmf().Bare()).empty());
}

// A header that claims more bytes than the file has keeps no record behind it, as the Linux
// player plays none: a blank picture on both systems.
TEST(SoundMetafile, HeaderSizePastTheFileKeepsNoRecord) {
  std::vector<uint8_t> b = Emf().Rec(mftest::emr::kRectangle, {0, 0, 2, 2}).Build(0, 0, 4, 4);
  b[4] = 0xF0;
  b[5] = 0xFF;
  const std::vector<uint8_t> sound = SoundEnhancedMetafile(b);
  ASSERT_EQ(sound.size(), size_t{88 + 20});
  EXPECT_EQ(Le32(&sound[4]), 88u);
  EXPECT_EQ(EnhancedTypes(sound), (std::vector<uint32_t>{14}));
}

TEST(SoundMetafile, WindowsRecordsThatDoNotHoldAreDropped) {
  Wmf w;
  w.Rec(mftest::meta::kSelectObject, {1});            // select slot 1 of 2: kept
  w.Rec(mftest::meta::kSelectObject, {2});            // beyond the table
  w.Rec(mftest::meta::kPolygon, {3, 0, 0, 5, 5});     // polygon of 3 points, 2 there
  w.Rec(mftest::meta::kTextOut, {40, 0x4141, 0, 0});  // text of 40 characters, 2 there
  w.Rec(mftest::meta::kRectangle, {4, 4, 0, 0});      // kept
  const std::vector<uint8_t> sound = SoundWindowsMetafile(w.Bare(2));
  ASSERT_EQ(sound.size(), size_t{18 + 8 + 14 + 6});
  EXPECT_EQ(Le16(&sound[18 + 4]), mftest::meta::kSelectObject);
  EXPECT_EQ(Le16(&sound[18 + 8 + 4]), mftest::meta::kRectangle);
  EXPECT_EQ(Le32(&sound[6]), sound.size() / 2);  // size in words
}

}  // namespace
}  // namespace logoconv
