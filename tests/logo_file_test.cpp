/*
 * Pins the logo file byte for byte: a header of eight little-endian words, the pixels, then zeros
 * up to a multiple of 512. The parts are tested first, namely length, checksum and header, and
 * then whole files that WritePackedRaster writes from a raster MakeRaster has built in memory.
 * WorkedFile is the common yardstick: the hand-made raster, the destination cases and the full run
 * from a PNG through WriteLogoFile are compared with the same 512 bytes. Tests that write do so in
 * a TempDir, and stdout is captured around the call so that the message can be checked beside the
 * status.
 */
#include "logofile/logo_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cli/exit_status.h"
#include "cli/logo_writer.h"
#include "cli/run_options.h"
#include "convert/packed_raster.h"
#include "platform/file_output.h"
#include "test_support.h"

namespace logoconv {
namespace {

using testing_support::Entries;
using testing_support::Mode;
using testing_support::ReadFile;
using testing_support::ReadText;
using testing_support::TempDir;
using testing_support::WriteFile;
using Bytes = std::vector<uint8_t>;

// The 2x2 RGB565 picture of the worked example: red, green over blue, white.
const Bytes kWorkedPixels = {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0xFF, 0xFF};

// The worked example's file: format 2, x 10, y 20; 512 bytes, zero after offset 40.
Bytes WorkedFile() {
  // The first word, 0x07DFFA43, is the sum of the others. The header words give 2 + 2 + 2 + 512 +
  // 10 + 20 = 0x224, the two pixel words are 0x07E0F800 and 0xFFFF001F, and the carry out of 32
  // bits is dropped.
  Bytes file = {0x43, 0xFA, 0xDF, 0x07, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00,
                0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x0A, 0x00,
                0x00, 0x00, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  file.insert(file.end(), kWorkedPixels.begin(), kWorkedPixels.end());
  file.resize(512, 0);
  return file;
}

// A raster as packing hands it over: the whole file zeroed, the pixels at offset 32.
PackedRaster MakeRaster(int32_t width, int32_t height, const Bytes& pixels) {
  PackedRaster raster;
  raster.width = width;
  raster.height = height;
  raster.byteSize = static_cast<int32_t>(pixels.size());
  // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
  EXPECT_TRUE(raster.file.Allocate(static_cast<size_t>(LogoFileLength(pixels.size()))));
  // Points into raster.file's own buffer, so the pixels are valid only as long as that buffer is
  // neither freed nor allocated again.
  raster.pixels = raster.file.data() + kLogoHeaderSize;
  // An empty vector may hand out a null pointer, which memcpy must not be given even for zero
  // bytes.
  if (!pixels.empty()) std::memcpy(raster.pixels, pixels.data(), pixels.size());
  return raster;
}

// Writes the worked example to dst and returns the status; stdout goes to *out.
int WriteWorked(const std::string& dst, std::string* out) {
  PackedRaster raster = MakeRaster(2, 2, kWorkedPixels);
  testing::internal::CaptureStdout();
  int status = WritePackedRaster(10, 20, kRgb565, raster, dst);
  *out = testing::internal::GetCapturedStdout();
  return status;
}

TEST(LogoFileTest, FileLengthIsTheNextMultipleOf512) {
  // The 32 bytes of the header count too: 480 + 32 is exactly 512 and stays, while 481 + 32 = 513
  // moves on to 1024. The last row needs a 64-bit result: 0xFFFFFFFF + 32 rounds up to
  // 0x100000200.
  const struct {
    uint64_t byteSize;
    uint64_t want;
  } cases[] = {
      {0, 512},
      {4, 512},
      {8, 512},
      {480, 512},
      {481, 1024},
      {482, 1024},
      {483, 1024},
      {992, 1024},
      {993, 1536},
      {3840u * 2160u * 4u, 33178112},
      {uint64_t{0xFFFFFFFF}, uint64_t{0x100000200}},
  };
  for (const auto& c : cases) EXPECT_EQ(LogoFileLength(c.byteSize), c.want) << c.byteSize;
}

TEST(LogoFileTest, ChecksumAddsWholeLittleEndianWords) {
  const Bytes oneTwo = {0x01, 0, 0, 0, 0x02, 0, 0, 0, 0xFF, 0xFF, 0xFF};
  const Bytes big = {0x78, 0x56, 0x34, 0x12};
  const Bytes wrap = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  // Lengths are cut down to whole words, so 3 bytes add nothing, 7 count as 4 and the three 0xFF
  // bytes at the end of oneTwo are left out at 11. A null pointer gives 0 even with a length of 8.
  // The sum is taken modulo 2^32: twice 0xFFFFFFFF gives 0xFFFFFFFE.
  const struct {
    const uint8_t* words;
    size_t length;
    uint32_t want;
  } cases[] = {
      {nullptr, 0, 0},
      {nullptr, 8, 0},
      {oneTwo.data(), 0, 0},
      {oneTwo.data(), 3, 0},
      {oneTwo.data(), 4, 1},
      {oneTwo.data(), 7, 1},
      {oneTwo.data(), 8, 3},
      {oneTwo.data(), 11, 3},
      {big.data(), 4, 0x12345678},
      {wrap.data(), 8, 0xFFFFFFFE},
  };
  for (const auto& c : cases) EXPECT_EQ(LogoChecksum(c.words, c.length), c.want) << c.length;
}

TEST(LogoFileTest, HeaderIsEightLittleEndianWords) {
  LogoHeader header;
  header.checksum = 0x07DFFA43;
  header.width = 2;
  header.height = 0x01020304;
  header.format = 3;
  header.fileLength = 1024;
  header.x = -3;
  header.y = std::numeric_limits<int32_t>::min();
  // Filled with 0xEE so that a byte the store leaves out stands out, above all in the reserved
  // word, which must be written as zeros.
  Bytes bytes(32, 0xEE);
  StoreLogoHeader(header, bytes.data());
  const Bytes want = {0x43, 0xFA, 0xDF, 0x07, 0x02, 0x00, 0x00, 0x00, 0x04, 0x03, 0x02,
                      0x01, 0x03, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0xFD, 0xFF,
                      0xFF, 0xFF, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(bytes, want);
  // Reading back shows that the signed fields survive: x is stored as FD FF FF FF and must return
  // as -3, not as a large unsigned number.
  LogoHeader back = ParseLogoHeader(bytes.data());
  EXPECT_EQ(back.checksum, header.checksum);
  EXPECT_EQ(back.width, header.width);
  EXPECT_EQ(back.height, header.height);
  EXPECT_EQ(back.format, header.format);
  EXPECT_EQ(back.fileLength, header.fileLength);
  EXPECT_EQ(back.x, -3);
  EXPECT_EQ(back.y, header.y);
  EXPECT_EQ(back.reserved, 0u);
}

TEST(LogoFileTest, WorkedExampleByteForByte) {
  TempDir dir;
  std::string out;
  EXPECT_EQ(WriteWorked(dir / "logo.bin", &out), kStatusOk);
  EXPECT_EQ(out, "");
  EXPECT_EQ(ReadFile(dir / "logo.bin"), WorkedFile());
  // One entry in the folder also means that no temporary file was left beside the destination.
  EXPECT_EQ(Entries(dir.path()), std::set<std::string>{"logo.bin"});
}

// One raster and what its file must hold. x and y are signed because a logo may start left of or
// above the origin; checksum is the sum over the finished file without its first word.
struct RasterCase {
  const char* name;
  int32_t width;
  int32_t height;
  int32_t format;
  int32_t x;
  int32_t y;
  Bytes pixels;
  size_t fileLength;
  uint32_t checksum;
};

TEST(LogoFileTest, HeaderChecksumAndFillForEachShape) {
  // The pixel sizes sit around the first 512-byte limit. 240 RGB565 pixels are 480 bytes and fill
  // the file with the header, one more needs a second block, and 161 RGB888 pixels are 483 bytes,
  // which ends in the middle of a word. In the last row the pixels add 0xFFFFFFFF, which is the
  // same as taking away 1.
  const RasterCase cases[] = {
      // x = -3 is the word FFFFFFFD; with the red pixel FFFF0000 the sum wraps twice.
      {"negative x", 1, 1, kXrgb8888, -3, 0, {0x00, 0x00, 0xFF, 0xFF}, 512, 0xFFFF0203},
      // All-zero pixels: the checksum is the header words 1 to 7 alone.
      {"exactly 512", 240, 1, kRgb565, 0, 0, Bytes(480, 0), 512, 240 + 1 + 2 + 512},
      {"one more pixel", 241, 1, kRgb565, 0, 0, Bytes(482, 0), 1024, 241 + 1 + 2 + 1024},
      {"rgb888 odd", 161, 1, kRgb888, 0, 0, Bytes(483, 0), 1024, 161 + 1 + 3 + 1024},
      {"wrapping pixels", 1, 2, kRgb565, 0, 0, Bytes(4, 0xFF), 512, 1 + 2 + 2 + 512 + 0xFFFFFFFFu},
  };
  for (const RasterCase& c : cases) {
    TempDir dir;
    PackedRaster raster = MakeRaster(c.width, c.height, c.pixels);
    // Whatever packing left behind its pixels, the fill is written as zeros.
    size_t pixelsEnd = kLogoHeaderSize + c.pixels.size();
    // Spoils the last byte of the fill. The guard skips the 240-pixel case, where the pixels reach
    // the end of the file and there is no fill to spoil.
    if (pixelsEnd < raster.file.size()) raster.file.data()[raster.file.size() - 1] = 0xAA;
    testing::internal::CaptureStdout();
    EXPECT_EQ(WritePackedRaster(c.x, c.y, c.format, raster, dir / "o.bin"), kStatusOk) << c.name;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.name;
    Bytes file = ReadFile(dir / "o.bin");
    // Must stop the test on a short file, since the header and the ranges below are read without
    // further checks.
    ASSERT_EQ(file.size(), c.fileLength) << c.name;
    LogoHeader h = ParseLogoHeader(file.data());
    EXPECT_EQ(h.checksum, c.checksum) << c.name;
    EXPECT_EQ(h.width, static_cast<uint32_t>(c.width)) << c.name;
    EXPECT_EQ(h.height, static_cast<uint32_t>(c.height)) << c.name;
    EXPECT_EQ(h.format, static_cast<uint32_t>(c.format)) << c.name;
    EXPECT_EQ(h.fileLength, c.fileLength) << c.name;
    EXPECT_EQ(h.x, c.x) << c.name;
    EXPECT_EQ(h.y, c.y) << c.name;
    EXPECT_EQ(h.reserved, 0u) << c.name;
    EXPECT_EQ(Bytes(file.begin() + 32, file.begin() + static_cast<long>(pixelsEnd)), c.pixels)
        << c.name;
    EXPECT_EQ(Bytes(file.begin() + static_cast<long>(pixelsEnd), file.end()),
              Bytes(c.fileLength - pixelsEnd, 0))
        << c.name;
    // Recomputed from what is on disk, starting at offset 4 because the checksum does not cover
    // itself. The zero fill is part of the range but adds nothing.
    EXPECT_EQ(LogoChecksum(file.data() + 4, file.size() - 4), h.checksum) << c.name;
  }
}

TEST(LogoFileTest, IncompleteRasterIsNotWritten) {
  TempDir dir;
  // Each row breaks one thing in an otherwise sound 2 x 2 RGB565 raster. Read as RGB888 the
  // picture would need 2 * 2 * 3 = 12 bytes and not 8, and a buffer of 40 bytes has room for
  // header and pixels but not for the 512 of the file.
  const struct {
    const char* name;
    std::function<void(PackedRaster&)> spoil;
    int32_t format;
  } cases[] = {
      {"format differs from packing", [](PackedRaster&) {}, kRgb888},
      {"unknown format", [](PackedRaster&) {}, 5},
      {"byte size", [](PackedRaster& r) { r.byteSize = 4; }, kRgb565},
      {"zero width", [](PackedRaster& r) { r.width = 0; }, kRgb565},
      {"pixels elsewhere", [](PackedRaster& r) { r.pixels = r.file.data(); }, kRgb565},
      {"file buffer short", [](PackedRaster& r) { r.file.Allocate(40); }, kRgb565},
  };
  for (const auto& c : cases) {
    PackedRaster raster = MakeRaster(2, 2, kWorkedPixels);
    c.spoil(raster);
    testing::internal::CaptureStdout();
    EXPECT_EQ(WritePackedRaster(0, 0, c.format, raster, dir / "o.bin"), kStatusCannotWrite)
        << c.name;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "cannot write dstfile!\n") << c.name;
    // The folder is shared by the rows, so it stays empty only if no refusal creates the
    // destination or a temporary file.
    EXPECT_TRUE(Entries(dir.path()).empty()) << c.name;
  }
}

constexpr char kOld[] = "old destination content\n";

// What a folder holds, a line an entry: its name, what it is (the worked file, the old
// file, a folder, or other bytes) and its permission bits.
std::string FolderContent(const std::string& folder) {
  std::string text;
  for (const std::string& name : Entries(folder)) {
    const std::string path = folder + "/" + name;
    // The folder test comes first because a folder cannot be read as a file. The mask 07777 keeps
    // the permission and special bits and drops the file type, so an ordinary file prints as 0644.
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return text + name + ": missing\n";
    const std::string what = S_ISDIR(st.st_mode)              ? "folder"
                             : ReadFile(path) == WorkedFile() ? "worked file"
                             : ReadText(path) == kOld         ? "old file"
                                                              : "other bytes";
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    text += name + ": " + what + ", " + mode + "\n";
  }
  return text;
}

// The writer's statuses and messages at the destination: a read-only file is overwritten
// and no longer read-only, a longer one is cut; a folder loses its read-only bit and cannot
// be opened, a missing folder makes no file; a write that fails keeps the old file and says
// so. What the file replacement does in every other case is in file_output_test.cpp.
TEST(LogoFileTest, DestinationStatusesAndMessages) {
  // The permission bits in the table depend on the umask, so it is fixed: a new file asked for as
  // 0666 comes out as 0644.
  const mode_t savedMask = umask(022);
  // Passed as a setup step by two rows. The ASSERTs return from the lambda alone, so the loop and
  // the restoring of the umask still run.
  const auto readOnlyOldFile = [](const TempDir& d) {
    ASSERT_TRUE(WriteFile(d / "out.bin", kOld));
    ASSERT_EQ(chmod((d / "out.bin").c_str(), 0444), 0);
  };
  // The rows that do not end with the worked file still show the write bit being added: the folder
  // goes from 0555 to 0755, and the old file from 0444 to 0644 although its content is kept.
  const struct {
    const char* name;
    const char* dst;  // inside the case's folder
    std::function<void(const TempDir&)> setup;
    platform::FileOutputFaults faults;
    int status;
    const char* out;
    const char* folderAfter;  // FolderContent of the case's folder
  } cases[] = {
      {"read-only", "out.bin", readOnlyOldFile, {}, kStatusOk, "", "out.bin: worked file, 0644\n"},
      {"longer old file",
       "out.bin",
       [](const TempDir& d) { ASSERT_TRUE(WriteFile(d / "out.bin", std::string(3000, 'x'))); },
       {},
       kStatusOk,
       "",
       "out.bin: worked file, 0644\n"},
      {"a folder",
       "out.bin",
       [](const TempDir& d) { ASSERT_EQ(mkdir((d / "out.bin").c_str(), 0555), 0); },
       {},
       kStatusCannotOpen,
       "cannot open dstfile!\n",
       "out.bin: folder, 0755\n"},
      {"folder missing",
       "no/out.bin",
       [](const TempDir&) {},
       {},
       kStatusCannotOpen,
       "cannot open dstfile!\n",
       ""},
      {"write fails",
       "out.bin",
       readOnlyOldFile,
       {.failWrite = true},
       kStatusCannotWrite,
       "cannot write dstfile!\n",
       "out.bin: old file, 0644\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    c.setup(dir);
    platform::SetFileOutputFaultsForTesting(c.faults);
    std::string out;
    const int status = WriteWorked(dir / c.dst, &out);
    // The faults last beyond the call, so they are cleared before anything is checked; otherwise
    // the next row or a later test would fail to write as well.
    platform::SetFileOutputFaultsForTesting({});
    EXPECT_EQ(status, c.status) << c.name;
    EXPECT_EQ(out, c.out) << c.name;
    EXPECT_EQ(FolderContent(dir.path()), c.folderAfter) << c.name;
  }
  // The umask belongs to the whole process. The loop itself uses EXPECT only, so a failed row does
  // not skip this line.
  umask(savedMask);
}

TEST(LogoFileTest, PictureThatFailsLeavesTheDestinationAlone) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir / "bad.png", "this is not a picture\n"));
  ASSERT_TRUE(WriteFile(dir / "out.bin", kOld));
  ASSERT_EQ(chmod((dir / "out.bin").c_str(), 0444), 0);
  RunOptions options;
  options.srcFile = dir / "bad.png";
  options.dstFile = dir / "out.bin";
  testing::internal::CaptureStdout();
  EXPECT_EQ(WriteLogoFile(options), kStatusPictureError);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "add picture error!\n");
  EXPECT_EQ(ReadText(dir / "out.bin"), kOld);
  // Still 0444, unlike after a failed write: a picture that cannot be loaded ends the run before
  // the destination is made writable.
  EXPECT_EQ(Mode(dir / "out.bin"), 0444);
  EXPECT_EQ(Entries(dir.path()), (std::set<std::string>{"bad.png", "out.bin"}));
}

TEST(LogoFileTest, ConvertsAPictureIntoTheWorkedExample) {
  TempDir dir;
  RunOptions options;
  options.format = kRgb565;
  options.useBmpToRgb565 = 0;
  options.x = 10;
  options.y = 20;
  options.srcFile = LOGOCONV_FIXTURE_DIR "/e2e/rgbw.png";
  options.dstFile = dir / "out.bin";
  testing::internal::CaptureStdout();
  EXPECT_EQ(WriteLogoFile(options), kStatusOk);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // The same bytes as from the hand-made raster, so loading, packing and writing together match
  // the worked example.
  EXPECT_EQ(ReadFile(dir / "out.bin"), WorkedFile());
}

}  // namespace
}  // namespace logoconv
