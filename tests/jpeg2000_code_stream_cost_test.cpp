// JPEG 2000 code streams checked before OpenJPEG decodes them: a last tile-part of length 0
// must leave the end marker as the stream's last two bytes, and a stream whose precinct and
// code-block records and planes would pass the memory ceiling is refused before one is made.
// The hostile streams are the ones tests/fixtures/j2k/make_fixtures.py writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "decoder_harness.h"
#include "jpeg2000_test_support.h"
#include "picture/decoders/jpeg2000_family/code_stream_survey.h"
#include "picture/kit_messages.h"
#include "picture/ximage.h"
#include "test_support.h"

namespace logoconv {
namespace {

using harness::Decode;
using harness::Decoded;
using harness::Pixels;
using j2ktest::CodeStreamSpec;
using j2ktest::EncodeCodeStream;
using j2ktest::Jp2Spec;
using j2ktest::MakeJp2;
using j2ktest::Plane;
using testing_support::CorpusFolder;
using testing_support::ReadFile;

constexpr char kCannotLoad[] = "error: cannot load image data";

CodeStreamSpec Grey3x2() {
  CodeStreamSpec s;
  s.components = {Plane(3, 2, 8, {0, 40, 80, 120, 160, 200})};
  return s;
}
const std::vector<uint32_t> kGrey3x2 = {0, 0x282828, 0x505050, 0x787878, 0xA0A0A0, 0xC8C8C8};

// The stream with its one tile-part's length set to 0 and its last two bytes (the end
// marker) replaced by `tail`.
std::vector<uint8_t> PsotZero(std::vector<uint8_t> stream, std::vector<uint8_t> tail) {
  for (size_t i = 0; i + 10 <= stream.size(); ++i) {
    if (stream[i] == 0xFF && stream[i + 1] == 0x90) {
      std::fill(stream.begin() + static_cast<std::ptrdiff_t>(i) + 6,
                stream.begin() + static_cast<std::ptrdiff_t>(i) + 10, uint8_t{0});
      break;
    }
  }
  stream.resize(stream.size() - 2);
  stream.insert(stream.end(), tail.begin(), tail.end());
  return stream;
}

// A JP2 around the stream: its code stream box of length 0 (it runs to the file's end), or
// of the stream's length and followed by another box.
std::vector<uint8_t> Jp2Around(const std::vector<uint8_t>& stream, bool toTheEnd) {
  Jp2Spec s;
  s.components = 1;
  s.enumerated = 17;
  s.codeStream = stream;
  std::vector<uint8_t> file = MakeJp2(s, 3, 2);
  if (!toTheEnd) {
    j2ktest::Boxes xml;
    xml.Box("xml ", {'<', 'a', '/', '>'});
    file.insert(file.end(), xml.vec().begin(), xml.vec().end());
    return file;
  }
  const size_t box = file.size() - stream.size() - 8;
  std::fill(file.begin() + static_cast<std::ptrdiff_t>(box),
            file.begin() + static_cast<std::ptrdiff_t>(box) + 4, uint8_t{0});
  return file;
}

TEST(CodeStreamEnd, LastTilePartOfLengthZeroMustEndInTheEndMarker) {
  const std::vector<uint8_t> whole = EncodeCodeStream(Grey3x2());
  ASSERT_FALSE(whole.empty());
  struct Row {
    const char* name;
    std::vector<uint8_t> tail;  // in place of the end marker
    bool decodes;
  };
  const Row rows[] = {
      {"end marker kept", {0xFF, 0xD9}, true},
      {"zeros where the end marker was", {0, 0, 0, 0, 0, 0}, false},
      {"nothing where the end marker was", {}, false},
      {"end marker followed by bytes", {0xFF, 0xD9, 0, 0}, false},
      {"end marker cut in half", {0xFF}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<uint8_t> stream = PsotZero(whole, row.tail);
    const std::vector<uint8_t> files[] = {stream, Jp2Around(stream, true),
                                          Jp2Around(stream, false)};
    for (const std::vector<uint8_t>& bytes : files) {
      SCOPED_TRACE(&bytes - files);  // 0: the stream; 1, 2: JP2 to the end, JP2 and a box
      Decoded d = Decode(&bytes == files ? CXIMAGE_FORMAT_JPC : CXIMAGE_FORMAT_JP2, bytes);
      if (row.decodes) {
        ASSERT_TRUE(d.ok) << d.error;
        EXPECT_EQ(Pixels(*d.image), kGrey3x2);
      } else {
        harness::ExpectRefused(d, kCannotLoad);
      }
    }
  }
}

// A JP2 whose code stream box runs to the end, padded with zeros and without the end
// marker: refused like every stream that ends early.
TEST(CodeStreamEnd, CorpusJp2PaddedWithZerosInsteadOfTheEndMarker) {
  const auto path = CorpusFolder("jp2") / "openjpeg-data/nonregression/file409752.jp2";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "corpus file absent: " << path;
  harness::ExpectRefused(Decode(CXIMAGE_FORMAT_JP2, ReadFile(path.string())), kCannotLoad);
}

// What the survey makes of each made stream, and the decode's outcome. Figures: tiles,
// precinct and code-block records over all tiles, the costliest tile's records in bytes and
// the planes in bytes. The first two would cost OpenJPEG gigabytes and minutes; the third
// fits in memory tile by tile but asks for more than 4 million records in all; the others
// stay within the ceiling (the 64 planes of 1000 x 1000 fill 244 MiB of its 256) and are
// decoded.
TEST(CodeStreamCost, MadeStreamsWeighedBeforeDecoding) {
  struct Row {
    const char* file;
    uint64_t tiles, records, tileStructureBytes, planeBytes;
    uint32_t width;  // 0: refused as past the memory ceiling
  };
  const Row rows[] = {
      {"hostile_2x2_precincts_8192.j2k", 1, 134119424, 38894632960, 268435456, 0},
      {"hostile_4x4_codeblocks_8192.j2k", 1, 4194320, 1761610240, 268435456, 0},
      {"hostile_4x4_codeblocks_16000_tiles.j2k", 16000, 4400000, 111340, 262160384, 0},
      {"hostile_64_components_1000.j2k", 1, 17600, 7125760, 256000000, 1000},
      {"tiles_16x16_4x4_codeblocks.j2k", 256, 798720, 1297920, 50528256, 2048},
      {"plain_header_4096x2160.j2k", 1, 6756, 2825040, 106168320, 4096},
  };
  const std::filesystem::path folder = std::filesystem::path(LOGOCONV_FIXTURE_DIR) / "j2k";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    const std::vector<uint8_t> bytes = ReadFile((folder / row.file).string());
    ASSERT_FALSE(bytes.empty());
    CxMemFile file(bytes);
    family::CodeStreamCost cost;
    ASSERT_TRUE(family::SurveyCodeStream(file, 0, int64_t(bytes.size()), cost));
    EXPECT_TRUE(cost.walked);
    EXPECT_FALSE(cost.cutShort);
    EXPECT_EQ(cost.tiles, row.tiles);
    EXPECT_EQ(cost.records, row.records);
    EXPECT_EQ(cost.tileStructureBytes, row.tileStructureBytes);
    EXPECT_EQ(cost.planeBytes, row.planeBytes);
    Decoded d = Decode(CXIMAGE_FORMAT_JPC, bytes);
    if (row.width == 0) {
      harness::ExpectRefused(d, kit::msg::kMaxMemory);
    } else {
      ASSERT_TRUE(d.ok) << d.error;
      EXPECT_EQ(d.image->GetWidth(), row.width);
    }
  }
}

// Tile-part headers may change the coding style of their tile: a main header of plain
// 64 x 64 code-blocks whose one tile asks for 4 x 4 ones (a COD) in one component (a COC)
// costs what the tile asks for.
TEST(CodeStreamCost, TilePartStylesCount) {
  j2ktest::Boxes b;
  auto siz = [&b] {
    b.U16(0xFF4F).U16(0xFF51).U16(38 + 3 * 2).U16(0);
    b.U32(4096).U32(4096).U32(0).U32(0).U32(4096).U32(4096).U32(0).U32(0).U16(2);
    for (int i = 0; i < 2; ++i) b.U8(7).U8(1).U8(1);
  };
  auto qcd = [&b] {
    b.U16(0xFF5C).U16(3 + 16).U8(0x40);
    for (int i = 0; i < 16; ++i) b.U8(9 << 3);
  };
  siz();
  b.U16(0xFF52).U16(12).U8(0).U8(0).U16(1).U8(0).U8(5).U8(4).U8(4).U8(0).U8(1);
  qcd();
  const size_t sot = b.vec().size();
  b.U16(0xFF90).U16(10).U16(0).U32(0).U8(0).U8(1);
  // COC for component 1: 4 x 4 code-blocks.
  b.U16(0xFF53).U16(9).U8(1).U8(0).U8(5).U8(0).U8(0).U8(0).U8(1);
  b.U16(0xFF93).U8(0).U16(0xFFD9);
  const std::vector<uint8_t> bytes = b.vec();
  ASSERT_GT(bytes.size(), sot);
  CxMemFile file(bytes);
  family::CodeStreamCost cost;
  ASSERT_TRUE(family::SurveyCodeStream(file, 0, int64_t(bytes.size()), cost));
  EXPECT_TRUE(cost.walked);
  // Component 0: 4096 code-blocks of 64 x 64 and 16 precincts (one a band); component 1:
  // 1048576 code-blocks of 4 x 4 and 16 precincts.
  EXPECT_EQ(cost.records, 4112u + 1048592u);
  EXPECT_EQ(cost.tileStructureBytes, 442127360u);
  harness::ExpectRefused(Decode(CXIMAGE_FORMAT_JPC, bytes), kit::msg::kMaxMemory);
}

}  // namespace
}  // namespace logoconv
