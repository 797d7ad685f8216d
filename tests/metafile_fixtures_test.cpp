// Named hostile metafiles (tests/fixtures/emf, tests/fixtures/wmf, written by
// tests/fixtures/emf/make_fixtures.py), each with the outcome it must keep: a failure text, or
// the size and pixel checksum of what the player draws before and around the fault.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "picture/decoders/registry.h"
#include "picture/ximage.h"
#include "test_support.h"

namespace logoconv {
namespace {

using testing_support::DecodeWith;
using testing_support::PixelChecksum;
using testing_support::ReadFile;

struct MetafileFixture {
  const char* file;   // below tests/fixtures
  const char* error;  // null: drawn
  uint32_t width;
  uint32_t height;
  uint64_t checksum;
};

class MetafileFixtures : public ::testing::TestWithParam<MetafileFixture> {};

TEST_P(MetafileFixtures, KeepTheirOutcome) {
  const MetafileFixture& c = GetParam();
  const std::vector<uint8_t> bytes = ReadFile(std::string(LOGOCONV_FIXTURE_DIR) + "/" + c.file);
  ASSERT_FALSE(bytes.empty()) << c.file;
  testing_support::Decoded d = DecodeWith(DecodeMetafile, CXIMAGE_FORMAT_WMF, bytes);
  if (c.error != nullptr) {
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(d.error, c.error);
    return;
  }
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(d.image->GetWidth(), c.width);
  EXPECT_EQ(d.image->GetHeight(), c.height);
  EXPECT_EQ(PixelChecksum(*d.image), c.checksum) << std::hex << PixelChecksum(*d.image);
}

// The enhanced fixtures draw an 8 x 4 picture, the Windows ones 80 x 40, mostly the left
// half red (a box of half the width) where the fault stops the playing or is skipped. Red
// everywhere where a fault would have kept the red away (the clip region that is skipped,
// the widest pen), white where a fault kept the red from being drawn (nothing selected, a
// path never ended, no bitmap).
constexpr uint64_t kLeftHalfRed = 4834488455572945711u;
constexpr uint64_t kAllRed = 6307822840196051727u;
constexpr uint64_t kAllWhite = 12557763333931040591u;
constexpr uint64_t kWmfLeftHalfRed = 17100165900095930075u;

const MetafileFixture kFixtures[] = {
    {"emf/record_size_zero.emf", nullptr, 8, 4, kLeftHalfRed},
    {"emf/record_size_under_minimum.emf", nullptr, 8, 4, kLeftHalfRed},
    {"emf/record_size_odd.emf", nullptr, 8, 4, kLeftHalfRed},
    {"emf/record_size_past_the_file.emf", nullptr, 8, 4, kLeftHalfRed},
    {"emf/object_index_beyond_table.emf", nullptr, 8, 4, kAllWhite},
    {"emf/object_deleted_then_selected.emf", nullptr, 8, 4, kAllWhite},
    {"emf/point_count_past_the_record.emf", nullptr, 8, 4, kLeftHalfRed},
    {"emf/polypolygon_counts_past_the_points.emf", nullptr, 8, 4, kLeftHalfRed},
    {"emf/bitmap_offset_outside_the_record.emf", nullptr, 8, 4, kAllWhite},
    {"emf/bitmap_size_outside_the_record.emf", nullptr, 8, 4, kAllWhite},
    {"emf/bounds_int_min_to_int_max.emf", nullptr, 4000, 4000, 10204380487514902675u},
    {"emf/many_tiny_records.emf", nullptr, 8, 4, kLeftHalfRed},
    {"emf/save_dc_nested_deeply.emf", nullptr, 8, 4, 11858080104756753534u},
    {"emf/path_never_ends.emf", nullptr, 8, 4, kAllWhite},
    {"emf/world_transform_not_finite.emf", nullptr, 8, 4, kLeftHalfRed},
    {"emf/pen_width_int_max.emf", nullptr, 8, 4, kAllRed},
    {"emf/text_count_past_the_record.emf", nullptr, 8, 4, kAllWhite},
    {"emf/clip_region_counts_past_the_record.emf", nullptr, 8, 4, kAllRed},
    // A fuzz campaign finding: two thousand one-pixel edges running far off a 4000 x 11
    // picture took seconds when every step off the picture was walked.
    {"emf/fuzz_long_lines_off_the_picture.emf", nullptr, 4000, 11, 15545570468353531881u},
    // Another: a hatched figure of two thousand corners running far outside a 3 x 4000
    // picture, every edge followed row by row, took seconds.
    {"emf/fuzz_figure_beside_a_narrow_picture.emf", nullptr, 3, 4000, 1223753526984133384u},
    {"wmf/record_size_zero.wmf", nullptr, 80, 40, kWmfLeftHalfRed},
    {"wmf/record_size_past_the_file.wmf", nullptr, 80, 40, kWmfLeftHalfRed},
    {"wmf/object_index_beyond_table.wmf", nullptr, 80, 40, 17589233154811855719u},
    {"wmf/polygon_count_past_the_record.wmf", nullptr, 80, 40, kWmfLeftHalfRed},
    {"wmf/bitmap_header_past_the_record.wmf", nullptr, 80, 40, kWmfLeftHalfRed},
    {"wmf/text_count_past_the_record.wmf", nullptr, 80, 40, kWmfLeftHalfRed},
    {"wmf/window_extent_zero.wmf", nullptr, 80, 40, kWmfLeftHalfRed},
    {"wmf/placeable_extent_negative.wmf", "empty WMF", 0, 0, 0},
    // A fuzz campaign finding: text in a font some twenty thousand units high, spaced as the
    // conversion spaces it, was measured at a size so large that cairo lost memory.
    {"wmf/fuzz_huge_font_spaced_by_the_conversion.wmf", nullptr, 32, 24, 11870428013058023035u},
};

INSTANTIATE_TEST_SUITE_P(Metafile, MetafileFixtures, ::testing::ValuesIn(kFixtures),
                         [](const auto& p) {
                           std::string name = p.param.file;
                           name = name.substr(0, name.find('.'));
                           for (char& ch : name) {
                             if (ch == '/') ch = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace logoconv
