// The PNG fast path: its unfiltering against the plain version, and its pictures against
// libpng's on files built here, on damaged files (which it must hand back untouched, so that
// the outcome stays libpng's, messages included) and on the public corpus.
#include "picture/decoders/png/png_fast_path.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "picture/cxfile.h"
#include "picture/decoders/png/png_unfilter.h"
#include "picture/decoders/registry.h"
#include "picture/ximage.h"
#include "picture_compare.h"
#include "test_pictures.h"
#include "test_support.h"

namespace logoconv {
namespace {

using testing_support::PictureDifference;
using testpics::PngChunk;

// --- unfiltering -------------------------------------------------------------------------

TEST(PngUnfilterTest, FastRowsMatchPlainRowsForEveryFilterAndPixelSize) {
  // The fixed seed makes mt19937 give the same rows on each run, so a failure can be reproduced
  // from the trace alone.
  std::mt19937 random(16);
  // PNG pixels take 1, 2, 3, 4, 6 or 8 whole bytes; 5 and 7 are run as well, so the two versions
  // must agree on distances between a byte and its left neighbour that no PNG file has.
  for (size_t bpp = 1; bpp <= 8; ++bpp) {
    for (size_t pixels : {1, 2, 5, 37, 1000}) {
      for (size_t extra : {size_t{0}, size_t{1}}) {  // a row that ends inside a pixel
        const size_t n = pixels * bpp + extra;
        std::vector<uint8_t> prev(n);
        std::vector<uint8_t> raw(n);
        for (uint8_t& b : prev) b = static_cast<uint8_t>(random());
        for (uint8_t& b : raw) b = static_cast<uint8_t>(random());
        // Filter types end at 4. Type 5 is included to show that both versions refuse it, and a
        // refused row's bytes are left uncompared.
        for (uint8_t filter = 0; filter <= 5; ++filter) {
          SCOPED_TRACE(testing::Message()
                       << "bpp " << bpp << " bytes " << n << " filter " << int{filter});
          // Unfiltering works in place, so each version needs its own copy of the raw row; a
          // shared buffer would feed the second one bytes that are already unfiltered.
          std::vector<uint8_t> plain = raw;
          std::vector<uint8_t> fast = raw;
          const bool plainOk =
              png_unfilter::UnfilterRowPlain(filter, plain.data(), prev.data(), n, bpp);
          const bool fastOk = png_unfilter::UnfilterRow(filter, fast.data(), prev.data(), n, bpp);
          EXPECT_EQ(plainOk, filter <= 4);
          EXPECT_EQ(fastOk, plainOk);
          if (plainOk) {
            EXPECT_EQ(fast, plain);
          }
        }
      }
    }
  }
}

// Values chosen so that Paeth picks the upper, the upper-left and the left byte in turn.
TEST(PngUnfilterTest, KnownRows) {
  // With 3 bytes a pixel, the second pixel exercises the three Paeth choices. Byte 3 has left 84,
  // up 200, upper-left 90: the estimate 84+200-90=194 is nearest 200, giving 1+200=201. Byte 4 has
  // 10, 20, 15: the estimate 15 hits the upper-left, giving 2+15=17. Byte 5 has 200, 50, 100: the
  // estimate 150 is 50 away from both left and upper-left, and the tie goes to the left, giving
  // 3+200=203.
  const std::vector<uint8_t> prev = {90, 15, 100, 200, 20, 50};
  const std::vector<uint8_t> raw = {250, 251, 100, 1, 2, 3};
  struct Case {
    uint8_t filter;
    std::vector<uint8_t> want;
  };
  // The first pixel has no left neighbour, which counts as 0, and sums wrap at 256. Under filter 2
  // byte 0 is 250+90=340, so 84. Under filter 3 it is 250+45=295, so 39, and byte 3 is then
  // 1+(39+200)/2 with the half rounded down, so 120. Averages use bytes already unfiltered, which
  // is why 39 and not 250 enters here.
  for (const Case& c : {Case{0, {250, 251, 100, 1, 2, 3}}, Case{1, {250, 251, 100, 251, 253, 103}},
                        Case{2, {84, 10, 200, 201, 22, 53}}, Case{3, {39, 2, 150, 120, 13, 103}},
                        Case{4, {84, 10, 200, 201, 17, 203}}}) {
    // The random test proves no more than that the two versions agree; checking both against
    // worked figures catches an error they share.
    for (auto unfilter : {png_unfilter::UnfilterRowPlain, png_unfilter::UnfilterRow}) {
      std::vector<uint8_t> row = raw;
      ASSERT_TRUE(unfilter(c.filter, row.data(), prev.data(), row.size(), 3));
      EXPECT_EQ(row, c.want) << "filter " << int{c.filter};
    }
  }
}

// --- files built here --------------------------------------------------------------------

struct Built {
  // Several damage cases count on these defaults: a 7 pixel RGB row is 1 filter byte and 21
  // samples, 22 bytes, and five rows make 110. Changing the size or colour type moves the offsets
  // those cases edit.
  uint32_t width = 7;
  uint32_t height = 5;
  int colorType = PNG_COLOR_TYPE_RGB;
  std::vector<uint8_t> filters = {0, 1, 2, 3, 4};  // row y takes filters[y % size]
  int level = 9;                                   // zlib level
  std::vector<size_t> idatSizes;                   // how the stream is cut into IDATs
  bool oneByteIdats = false;                       // or every byte an IDAT of its own
  size_t lastIdat = 0;                       // or the stream's last bytes in an IDAT of their own
  std::vector<std::vector<uint8_t>> before;  // chunks between IHDR and IDAT
  std::vector<std::vector<uint8_t>> after;   // chunks between IDAT and IEND
  // Runs before compression, so the zlib stream and its Adler-32 are correct for the edited rows
  // and the damage shows up only once the rows are read.
  std::function<void(std::vector<uint8_t>&)> editRaw;     // on the filtered rows
  // Runs after compression but before the stream is cut into chunks, so the IDAT CRCs match the
  // edited bytes and the fault lies in the stream alone.
  std::function<void(std::vector<uint8_t>&)> editStream;  // on the zlib stream
};

// PNG stores its integers with the high byte first.
std::vector<uint8_t> Be32Bytes(uint32_t v) {
  return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}

void Append(std::vector<uint8_t>& to, const std::vector<uint8_t>& from) {
  to.insert(to.end(), from.begin(), from.end());
}

// Assembles the PNG by hand: rows, zlib stream, IDAT cuts, then the chunks in file order. The
// samples are not really filtered; a filter byte is just put in front of them, so the decoded
// pixels are whatever unfiltering makes of them. That is enough here, because the tests compare
// two decoders with each other and not with known pixels.
std::vector<uint8_t> Build(const Built& b) {
  // Any colour type other than RGBA is laid out as three channels, so a new type in Built needs
  // its own count here.
  const size_t channels = b.colorType == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : 3;
  // Seeding from the size keeps the file the same from run to run, so failure texts and offsets
  // stay put.
  std::mt19937 random(b.width * 31 + b.height);
  std::vector<uint8_t> raw;
  for (uint32_t y = 0; y < b.height; ++y) {
    // The list of filters must not be empty, or the remainder would divide by zero.
    raw.push_back(b.filters[y % b.filters.size()]);
    // Smooth samples with a little noise, so that every filter meets carries and wraps.
    for (size_t i = 0; i < b.width * channels; ++i) {
      raw.push_back(static_cast<uint8_t>(i * 7 + y * 13 + random() % 5));
    }
  }
  if (b.editRaw) b.editRaw(raw);
  // compressBound gives the worst-case size; compress2 then overwrites it with the real length,
  // and the buffer is trimmed to that before editStream sees it. Without the trim, an edit of the
  // last byte would miss the Adler-32.
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8_t> stream(size);
  // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and cannot be
  // used in a function that returns a vector.
  EXPECT_EQ(compress2(stream.data(), &size, raw.data(), static_cast<uLong>(raw.size()), b.level),
            Z_OK);
  stream.resize(size);
  if (b.editStream) b.editStream(stream);

  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> ihdr = Be32Bytes(b.width);
  Append(ihdr, Be32Bytes(b.height));
  // Bit depth 8, the colour type, then compression, filter method and interlace all 0.
  Append(ihdr, {8, static_cast<uint8_t>(b.colorType), 0, 0, 0});
  Append(png, PngChunk("IHDR", ihdr));
  for (const auto& c : b.before) Append(png, c);
  size_t at = 0;
  // The cuts come from one source: lastIdat replaces oneByteIdats, which replaces idatSizes.
  std::vector<size_t> cuts = b.idatSizes;
  if (b.oneByteIdats) cuts.assign(stream.size(), 1);
  if (b.lastIdat > 0) cuts = {stream.size() - b.lastIdat};
  for (size_t cut : cuts) {
    // A cut is limited to what is left of the stream; a size of 0 writes an empty IDAT, which PNG
    // allows.
    cut = std::min(cut, stream.size() - at);
    Append(png, PngChunk("IDAT", std::span(stream).subspan(at, cut)));
    at += cut;
  }
  // Whatever the cuts leave over goes into one final IDAT. With no cuts that is the whole stream,
  // so the file gets an IDAT in any case; with cuts that use up the stream no empty chunk is
  // added.
  if (at < stream.size() || cuts.empty()) {
    Append(png, PngChunk("IDAT", std::span(stream).subspan(at)));
  }
  for (const auto& c : b.after) Append(png, c);
  Append(png, PngChunk("IEND", {}));
  return png;
}

// The +1 takes the keyword's terminating zero along, which tEXt uses as the separator. The text
// itself goes in without its zero.
std::vector<uint8_t> Text(const char* keyword, const char* text) {
  std::vector<uint8_t> data(keyword, keyword + std::strlen(keyword) + 1);
  data.insert(data.end(), text, text + std::strlen(text));
  return PngChunk("tEXt", data);
}

// One file's two readings side by side, with what each wrote to standard error kept apart.
struct TwoWays {
  testing_support::Decoded fast;  // DecodePng: the fast path where it applies
  testing_support::Decoded slow;  // libpng alone
  std::string fastStderr;
  std::string slowStderr;
  bool taken = false;  // the fast path took the file
};

// DecodePng does not tell which way it went, so the fast path is first called directly on a
// picture of its own to fill in taken. The two full decodes follow, each from the same bytes.
TwoWays DecodeBothWays(const std::vector<uint8_t>& bytes) {
  TwoWays t;
  {
    CxMemFile file(bytes);
    CxImage probe(CXIMAGE_FORMAT_PNG);
    t.taken = DecodePngFastPath(file, probe);
    // A refusal must leave no trace: libpng reads the same file next and needs its position at the
    // start and the picture still empty.
    if (!t.taken) {
      EXPECT_EQ(file.Tell(), 0) << "handed back away from the start";
      EXPECT_FALSE(probe.IsValid()) << "handed back with a picture";
    }
  }
  // gtest allows one stderr capture at a time, so each capture is fetched before the next begins.
  testing::internal::CaptureStderr();
  t.fast = testing_support::DecodeWith(DecodePng, CXIMAGE_FORMAT_PNG, bytes);
  t.fastStderr = testing::internal::GetCapturedStderr();
  testing::internal::CaptureStderr();
  t.slow = testing_support::DecodeWith(DecodePngWithLibpng, CXIMAGE_FORMAT_PNG, bytes);
  t.slowStderr = testing::internal::GetCapturedStderr();
  return t;
}

// The two readings agree in outcome, failure text, standard error and picture.
void ExpectSameOutcome(const TwoWays& t) {
  EXPECT_EQ(t.fast.ok, t.slow.ok);
  EXPECT_EQ(t.fast.error, t.slow.error);
  EXPECT_EQ(t.fastStderr, t.slowStderr);
  // The pictures are compared after failed decodes too, so both results must hold an image object
  // even when ok is false. What a failed decode leaves behind has to agree as well.
  EXPECT_EQ(PictureDifference(*t.fast.image, *t.slow.image), "");
}

// Holds a function instead of finished bytes, so the file is built while its test runs and a
// failed EXPECT in Build is reported under that case. The name becomes part of the gtest name, so
// it must be unique and made of letters and digits.
struct TakenCase {
  const char* name;
  std::function<std::vector<uint8_t>()> make;
};

class PngFastPathTakesTest : public testing::TestWithParam<TakenCase> {};

TEST_P(PngFastPathTakesTest, SamePictureAsLibpng) {
  if (!PngFastPathBuilt()) GTEST_SKIP() << "no fast path in this build";
  const std::vector<uint8_t> bytes = GetParam().make();
  const TwoWays t = DecodeBothWays(bytes);
  // Without this check a fast path that refused everything would still pass, since both decodes
  // would then be libpng's.
  EXPECT_TRUE(t.taken);
  EXPECT_TRUE(t.slow.ok) << t.slow.error;
  EXPECT_EQ(t.slowStderr, "");
  ExpectSameOutcome(t);
}

Built Rgb(uint32_t width, uint32_t height, std::vector<uint8_t> filters = {0, 1, 2, 3, 4}) {
  Built b;
  b.width = width;
  b.height = height;
  b.filters = std::move(filters);
  return b;
}

Built Rgba(uint32_t width, uint32_t height) {
  Built b = Rgb(width, height);
  b.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
  return b;
}

// The array reference admits only types of four letters plus the closing zero, checked when
// compiling, and the vector parameter accepts a braced list of bytes.
std::vector<uint8_t> Chunk(const char (&type)[5], const std::vector<uint8_t>& data) {
  return PngChunk(type, data);
}

// Complements Build: here libpng does the filtering and compressing, so the rows hold real
// samples. The first pixel of the top row is 5, 42, 79, which the TransparentColour case relies
// on.
testpics::PngSpec WrittenByLibpng(int colorType, uint32_t width, uint32_t height) {
  testpics::PngSpec p;
  p.width = width;
  p.height = height;
  p.colorType = colorType;
  const size_t channels = colorType == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : 3;
  for (uint32_t y = 0; y < height; ++y) {
    std::vector<uint8_t> row(width * channels);
    for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(i * 37 + y * 91 + 5);
    p.rows.push_back(row);
  }
  return p;
}

INSTANTIATE_TEST_SUITE_P(
    Files, PngFastPathTakesTest,
    testing::Values(
        TakenCase{"RgbEveryFilter", [] { return Build(Built{}); }},
        TakenCase{"RgbaEveryFilter", [] { return Build(Rgba(6, 5)); }},
        TakenCase{"OnePixel", [] { return Build(Rgb(1, 1, {4})); }},
        TakenCase{"WideOddRows",
                  [] {
                    // A row is 333*3=999 sample bytes, which no block size of 2, 4, 8 or 16
                    // divides, so a tail is left over. The first row uses Paeth with no row above
                    // it, and rows 5 and 6 are both Paeth because the six filters start again.
                    return Build(Rgb(333, 9, {4, 3, 1, 2, 0, 4}));
                  }},
        TakenCase{"StoredBlocks",
                  [] {
                    Built b = Rgb(50, 40);
                    // Level 0 makes zlib store the data in uncompressed blocks, a different route
                    // through the inflater.
                    b.level = 0;
                    return Build(b);
                  }},
        TakenCase{"ManySmallIdats",
                  [] {
                    Built b = Rgba(9, 6);
                    // The first chunk ends between the two bytes of the zlib header, and an empty
                    // IDAT follows before the second byte arrives. These cuts cover 25 bytes; the
                    // rest of the stream goes into one last chunk.
                    b.idatSizes = {1, 0, 1, 2, 3, 0, 7, 11};
                    return Build(b);
                  }},
        TakenCase{"OneByteIdats",
                  [] {
                    Built b = Rgb(5, 4);
                    // Header, compressed data and the four Adler-32 bytes are all split, so no
                    // step may count on finding its input in one chunk.
                    b.oneByteIdats = true;
                    return Build(b);
                  }},
        TakenCase{"RgbaBackgroundColour",
                  [] {
                    Built b = Rgba(4, 3);
                    // bKGD samples are 16 bits wide even in an 8-bit file, with the value in the
                    // low byte. PictureDifference compares the background colour, so skipping this
                    // chunk would fail the case.
                    b.before = {Chunk("bKGD", {0, 0x12, 0, 0x34, 0, 0x56})};
                    return Build(b);
                  }},
        TakenCase{"RgbWithColourChunksAndText",
                  [] {
                    Built b;
                    // The order matters: gAMA and sRGB belong before PLTE, and bKGD after it. A
                    // misplaced chunk would draw a libpng warning, and this test wants its
                    // standard error empty. In an RGB file PLTE is only a suggestion and must not
                    // alter the stored picture.
                    b.before = {PngChunk("gAMA", Be32Bytes(45455)),
                                Chunk("sRGB", {0}),
                                Chunk("PLTE", {1, 2, 3, 4, 5, 6}),
                                Chunk("bKGD", {0, 1, 0, 2, 0, 3}),
                                Text("Title", "logo"),
                                Chunk("pHYs", {0, 0, 11, 19, 0, 0, 11, 19, 1})};
                    b.after = {Text("Comment", "after the image"),
                               Chunk("tIME", {7, 234, 12, 15, 11, 0, 0})};
                    return Build(b);
                  }},
        TakenCase{"WrittenByLibpngRgb",
                  [] { return testpics::WritePng(WrittenByLibpng(PNG_COLOR_TYPE_RGB, 160, 80)); }},
        TakenCase{
            "WrittenByLibpngRgba",
            [] { return testpics::WritePng(WrittenByLibpng(PNG_COLOR_TYPE_RGB_ALPHA, 128, 72)); }}),
    [](const testing::TestParamInfo<TakenCase>& p) { return std::string(p.param.name); });

// Files the fast path hands back: other kinds of picture, and damage of every sort. The
// outcome stays libpng's, pinned here: success or its failure text, and what it printed.
struct HandedBackCase {
  const char* name;
  std::function<std::vector<uint8_t>()> make;
  bool ok;
  // Checked only when ok is false; on success the comparison of the two readings still covers the
  // text.
  const char* error;  // libpng's failure text ("" on success)
  const char* stderrText;
};

class PngFastPathHandsBackTest : public testing::TestWithParam<HandedBackCase> {};

TEST_P(PngFastPathHandsBackTest, OutcomeStaysLibpngs) {
  const HandedBackCase& c = GetParam();
  const TwoWays t = DecodeBothWays(c.make());
  // Unlike the test of taken files, this one needs no skip when the fast path is not built,
  // because not being taken is what it expects.
  EXPECT_FALSE(t.taken);
  EXPECT_EQ(t.slow.ok, c.ok);
  if (!c.ok) {
    EXPECT_EQ(t.slow.error, c.error);
  }
  EXPECT_EQ(t.slowStderr, c.stderrText);
  ExpectSameOutcome(t);
}

uint32_t Be32At(const std::vector<uint8_t>& png, size_t at) {
  // The bytes are widened to uint32_t before shifting, so a top byte of 0x80 or more does not run
  // into the sign bit of an int.
  return uint32_t{png[at]} << 24 | uint32_t{png[at + 1]} << 16 | uint32_t{png[at + 2]} << 8 |
         png[at + 3];
}

// Where the first IDAT chunk starts (its length field).
size_t FirstIdat(const std::vector<uint8_t>& png) {
  // Starts behind the 8 byte signature. Each chunk is its data plus 12 bytes of length, type and
  // CRC, so for a default Built the walk passes the 25 byte IHDR and stops at 33. Without an IDAT
  // the result lies near or past the end and must not be used as an index.
  size_t at = 8;
  while (at + 8 <= png.size() && std::memcmp(&png[at + 4], "IDAT", 4) != 0) {
    at += 12 + Be32At(png, at);
  }
  return at;
}

INSTANTIATE_TEST_SUITE_P(
    Files, PngFastPathHandsBackTest,
    testing::Values(
        HandedBackCase{"Interlaced",
                       [] {
                         auto p = WrittenByLibpng(PNG_COLOR_TYPE_RGB, 9, 9);
                         p.interlace = true;
                         return testpics::WritePng(p);
                       },
                       true, "", ""},
        HandedBackCase{"TransparentColour",
                       [] {
                         auto p = WrittenByLibpng(PNG_COLOR_TYPE_RGB, 4, 4);
                         // Equals the top-left pixel, so the transparency really applies to a
                         // pixel of the picture.
                         p.transColor = testpics::PngColor{0, 5, 42, 79, 0};
                         return testpics::WritePng(p);
                       },
                       true, "", ""},
        HandedBackCase{"SixteenBit",
                       [] {
                         auto p = WrittenByLibpng(PNG_COLOR_TYPE_RGB, 4, 2);
                         p.bitDepth = 16;
                         for (auto& row : p.rows) row.insert(row.end(), row.begin(), row.end());
                         return testpics::WritePng(p);
                       },
                       true, "", ""},
        HandedBackCase{"SmallZlibWindow",
                       [] {
                         Built b;
                         b.editStream = [](std::vector<uint8_t>& s) {
                           s[0] = 0x68;  // 8 KiB window
                           // Read as a 16-bit number, the zlib header must be a multiple of 31.
                           // The upper three bits of the second byte are kept and the lower five
                           // recomputed: for 0xDA, 0x68C0 is 26816, remainder 1, so 30 is added
                           // and the byte becomes 0xDE. The outer remainder turns 31 into 0 when
                           // nothing is needed. The rows are just 110 bytes, so the smaller window
                           // is still enough for libpng.
                           s[1] = static_cast<uint8_t>(
                               (s[1] & 0xE0) | (31 - (0x68 * 256 + (s[1] & 0xE0)) % 31) % 31);
                         };
                         return Build(b);
                       },
                       true, "", ""},
        HandedBackCase{"UnknownChunkAfterImage",
                       [] {
                         Built b;
                         // A lower-case first letter marks a chunk as ancillary, so libpng may
                         // pass over it without complaint.
                         b.after = {Chunk("prVt", {1, 2, 3})};
                         return Build(b);
                       },
                       true, "", ""},
        HandedBackCase{"DamagedIdatCrc",
                       [] {
                         std::vector<uint8_t> png = Build(Built{});
                         const size_t idat = FirstIdat(png);
                         // The CRC lies behind the length field, the type and the data, hence 8
                         // plus the length.
                         png[idat + 8 + Be32At(png, idat)] ^= 1;  // its CRC
                         return png;
                       },
                       false, "IDAT: CRC error", ""},
        HandedBackCase{"DamagedTextCrcAfterImage",
                       [] {
                         Built b;
                         b.after = {Text("Comment", "x")};
                         std::vector<uint8_t> png = Build(b);
                         // IEND takes the last 12 bytes, so the byte before it ends the text
                         // chunk's CRC. Such damage in an ancillary chunk gets a warning from
                         // libpng, where in IDAT it is an error.
                         png[png.size() - 12 - 1] ^= 1;  // the tEXt chunk's CRC
                         return png;
                       },
                       true, "", "libpng warning: tEXt: CRC error\n"},
        HandedBackCase{"NoIend",
                       [] {
                         std::vector<uint8_t> png = Build(Built{});
                         png.erase(png.end() - 12, png.end());
                         return png;
                       },
                       false, "Read Error", ""},
        HandedBackCase{"RowMissing",
                       [] {
                         Built b;
                         b.editRaw = [](std::vector<uint8_t>& raw) {
                           // Removes exactly the last row, filter byte included. The stream still
                           // ends properly with a matching Adler-32, so the lack shows only in the
                           // row count.
                           raw.erase(raw.end() - 22, raw.end());
                         };
                         return Build(b);
                       },
                       false, "Not enough image data", ""},
        HandedBackCase{"RowTooMany",
                       [] {
                         Built b;
                         b.editRaw = [](std::vector<uint8_t>& raw) {
                           // Adds a sixth row of filter type 0 and 21 zero samples inside a valid
                           // stream.
                           raw.insert(raw.end(), 22, uint8_t{0});
                         };
                         return Build(b);
                       },
                       true, "", "libpng warning: IDAT: Too much image data\n"},
        HandedBackCase{"BadFilterType",
                       [] {
                         Built b;
                         // Offset 22 is the filter byte of the second row; the first row fills 0
                         // to 21.
                         b.editRaw = [](std::vector<uint8_t>& raw) { raw[22] = 5; };
                         return Build(b);
                       },
                       false, "bad adaptive filter value", ""},
        HandedBackCase{"WrongAdler32",
                       [] {
                         Built b;
                         // The stream ends with its Adler-32, so the rows inflate correctly and
                         // only the final check fails.
                         b.editStream = [](std::vector<uint8_t>& s) { s.back() ^= 1; };
                         return Build(b);
                       },
                       false, "IDAT: incorrect data check", ""},
        HandedBackCase{"ByteAfterStream",
                       [] {
                         Built b;
                         b.editStream = [](std::vector<uint8_t>& s) { s.push_back(0); };
                         return Build(b);
                       },
                       true, "", "libpng warning: IDAT: Extra compressed data\n"},
        // One or two bytes behind the stream end up in the inflater's bit buffer. In an IDAT
        // of their own libpng lets them pass silently; the fast path gives up all the same.
        HandedBackCase{"TwoBytesAfterStreamOfWideRows",
                       [] {
                         Built b = Rgb(40, 30, {0, 1, 4});
                         b.editStream = [](std::vector<uint8_t>& s) {
                           s.insert(s.end(), {0x61, 0x62});
                         };
                         return Build(b);
                       },
                       true, "", "libpng warning: IDAT: Extra compressed data\n"},
        HandedBackCase{"ByteAfterStreamInItsOwnIdat",
                       [] {
                         Built b = Rgb(40, 30, {0, 1, 4});
                         b.editStream = [](std::vector<uint8_t>& s) { s.push_back(0x61); };
                         // The added byte is the last one of the stream by the time it is cut, so
                         // it lands alone in the second IDAT, behind a first one that holds the
                         // complete stream.
                         b.lastIdat = 1;
                         return Build(b);
                       },
                       true, "", ""},
        // Extra bytes in IDATs of their own after the stream's end: libpng lets them
        // pass silently, the fast path gives up all the same.
        HandedBackCase{"BytesAfterStreamInOneByteIdats",
                       [] {
                         Built b;
                         b.oneByteIdats = true;
                         b.editStream = [](std::vector<uint8_t>& s) {
                           s.insert(s.end(), 3, uint8_t{0});
                         };
                         return Build(b);
                       },
                       true, "", ""},
        HandedBackCase{"ManyBytesAfterStream",
                       [] {
                         Built b;
                         b.editStream = [](std::vector<uint8_t>& s) {
                           // Far more than a bit buffer can hold, so here most of the surplus
                           // stays behind as unread input.
                           s.insert(s.end(), 300, uint8_t{7});
                         };
                         return Build(b);
                       },
                       true, "", "libpng warning: IDAT: Extra compressed data\n"},
        HandedBackCase{"IdatAfterText",
                       [] {
                         Built b;
                         b.idatSizes = {20};
                         std::vector<uint8_t> png = Build(b);
                         // The first IDAT holds 20 data bytes and 12 of framing, so this is where
                         // the second one starts. IDATs must follow one another directly; libpng
                         // ends the image data at the text chunk and runs short.
                         const size_t second = FirstIdat(png) + 12 + 20;
                         const std::vector<uint8_t> text = Text("Comment", "between");
                         png.insert(png.begin() + static_cast<std::ptrdiff_t>(second), text.begin(),
                                    text.end());
                         return png;
                       },
                       false, "Not enough image data", ""},
        HandedBackCase{"IdatAfterImageEnd",
                       [] {
                         Built b;
                         // Here the image is already complete when the stray IDAT comes, so libpng
                         // warns and keeps the picture.
                         b.after = {Text("Comment", "x"), Chunk("IDAT", {0})};
                         return Build(b);
                       },
                       true, "", "libpng warning: IDAT: ..Too many IDATs found\n"},
        HandedBackCase{"IendWithData",
                       [] {
                         std::vector<uint8_t> png = Build(Built{});
                         // IEND must be empty. The replacement carries one byte of data, and the
                         // picture before it is untouched.
                         png.erase(png.end() - 12, png.end());
                         Append(png, Chunk("IEND", {0}));
                         return png;
                       },
                       true, "", "libpng warning: IEND: invalid\n"}),
    [](const testing::TestParamInfo<HandedBackCase>& p) { return std::string(p.param.name); });

// --- the public corpus -------------------------------------------------------------------

// Every PNG file of the corpus read both ways: the same outcome, failure text, standard
// error and picture; and where the fast path takes a file, libpng reads it silently.
TEST(PngFastPathCorpusTest, EveryCorpusPngReadsAsWithLibpng) {
  const std::filesystem::path corpus = testing_support::CorpusFolder();
  if (!std::filesystem::is_directory(corpus)) GTEST_SKIP() << "corpus folder absent";
  static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  int files = 0;
  int taken = 0;
  for (const auto& path : testing_support::FilesUnder(corpus)) {
    const std::vector<uint8_t> bytes = testing_support::ReadFile(path.string());
    // Files are chosen by their signature, not by their name. The length test comes first so that
    // memcmp stays inside short files.
    if (bytes.size() < 8 || std::memcmp(bytes.data(), kSignature, 8) != 0) continue;
    SCOPED_TRACE(path.string());
    const TwoWays t = DecodeBothWays(bytes);
    ExpectSameOutcome(t);
    if (t.taken) {
      EXPECT_TRUE(t.slow.ok);
      // A file on which libpng warns has to be handed back, or its warning would be lost.
      EXPECT_EQ(t.slowStderr, "");
      ++taken;
    }
    ++files;
  }
  // Keeps a corpus without PNG files from passing with nothing compared; the check on taken does
  // the same for the fast path.
  EXPECT_GT(files, 0);
  if (PngFastPathBuilt()) {
    EXPECT_GT(taken, 0);
  }
  // The counts make a drop in the fast path's coverage visible even while the test passes.
  std::printf("corpus PNG files: %d, taken by the fast path: %d\n", files, taken);
}

}  // namespace
}  // namespace logoconv
