// logoinspect: the layout checks, the pixels it decodes, the pictures it writes, its report
// in both forms, its options, and the built tool itself.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "logoconv_version.h"
#include "logofile/logo_file.h"
#include "logoinspect/inspect_report.h"
#include "logoinspect/inspect_run.h"
#include "logoinspect/logo_check.h"
#include "logoinspect/logo_picture.h"
#include "picture/cxfile.h"
#include "picture/ximage.h"
#include "test_pictures.h"
#include "test_support.h"

namespace logoconv {
namespace {

using Bytes = std::vector<uint8_t>;

// A logo file exactly as the writer lays it out, made with the shared header and checksum.
Bytes MakeLogo(uint32_t format, uint32_t width, uint32_t height, int32_t x, int32_t y,
               const Bytes& pixels) {
  Bytes file(LogoFileLength(pixels.size()), 0);
  LogoHeader header;
  header.width = width;
  header.height = height;
  header.format = format;
  header.fileLength = static_cast<uint32_t>(file.size());
  header.x = x;
  header.y = y;
  StoreLogoHeader(header, file.data());
  std::copy(pixels.begin(), pixels.end(), file.begin() + kLogoHeaderSize);
  header.checksum = LogoChecksum(file.data() + 4, file.size() - 4);
  StoreLogoHeader(header, file.data());
  return file;
}

// The design's worked example: 2 x 2 RGB565, red and green over blue and white, at 10, 20.
Bytes WorkedExample() {
  return MakeLogo(2, 2, 2, 10, 20, {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0xFF, 0xFF});
}

void SetWord(Bytes& file, size_t offset, uint32_t value) {
  for (size_t i = 0; i < 4; ++i) file[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Stores a fresh checksum, so that a corrupted field is the file's only fault.
void Reseal(Bytes& file) {
  if (file.size() >= 4) SetWord(file, 0, LogoChecksum(file.data() + 4, file.size() - 4));
}

std::string TempFileFor(const std::string& stem, const Bytes& bytes) {
  const std::string path = testing_support::UniqueTempPath(stem);
  EXPECT_TRUE(testing_support::WriteFileBytes(path, bytes));
  return path;
}

LogoInspection Inspect(const Bytes& file) {
  CxMemFile mem(file);
  LogoInspection logo;
  EXPECT_TRUE(InspectLogo(mem, logo));
  return logo;
}

struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};

RunResult RunTool(const std::vector<std::string>& args) {
  std::ostringstream out;
  std::ostringstream err;
  RunResult r;
  r.status = RunLogoInspect(args, out, err);
  r.out = out.str();
  r.err = err.str();
  return r;
}

struct PngPixels {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t channels = 0;
  Bytes bytes;  // top row first, R G B (A)
};

// Read with libpng's own simple reader, so that the check does not lean on the project's
// decoder.
PngPixels ReadPng(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  PngPixels result;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return result;
  const bool alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  image.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  result.bytes.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, result.bytes.data(), 0, nullptr)) return {};
  result.width = image.width;
  result.height = image.height;
  result.channels = alpha ? 4 : 3;
  return result;
}

// A 24-bit kit picture from RGB triplets, top row first.
void FillPicture(CxImage& image, uint32_t width, uint32_t height, const Bytes& rgb) {
  ASSERT_NE(image.Create(width, height, 24, CXIMAGE_FORMAT_BMP), nullptr);
  for (uint32_t r = 0; r < height; ++r) {
    for (uint32_t x = 0; x < width; ++x) {
      const size_t at = (size_t{r} * width + x) * 3;
      RGBQUAD c;
      c.rgbRed = rgb[at];
      c.rgbGreen = rgb[at + 1];
      c.rgbBlue = rgb[at + 2];
      image.SetPixelColor(static_cast<long>(x), static_cast<long>(height - 1 - r), c);
    }
  }
}

TEST(LogoInspectPixels, DecodesEveryFormat) {
  struct Case {
    uint32_t format;
    std::array<uint8_t, 4> bytes;
    std::array<uint8_t, 4> rgba;
  };
  const Case cases[] = {
      {2, {0x00, 0xF8}, {255, 0, 0, 255}},      // red: 31 widens to 255
      {2, {0xE0, 0x07}, {0, 255, 0, 255}},      // green: 63 widens to 255
      {2, {0x1F, 0x00}, {0, 0, 255, 255}},      // blue
      {2, {0xFF, 0xFF}, {255, 255, 255, 255}},  // white
      {2, {0x10, 0x84}, {132, 130, 132, 255}},  // 16, 32, 16: top bits repeated below
      {2, {0x21, 0x08}, {8, 4, 8, 255}},        // the smallest step of each channel
      {3, {0x32, 0x64, 0xC8}, {0xC8, 0x64, 0x32, 255}},
      {4, {0x32, 0x64, 0xC8, 0x80}, {0xC8, 0x64, 0x32, 0x80}},
      {4, {0x01, 0x02, 0x03, 0x00}, {3, 2, 1, 0}},
  };
  for (const Case& c : cases) {
    const RGBQUAD q = DecodeLogoPixel(c.bytes.data(), c.format);
    EXPECT_EQ((std::array<uint8_t, 4>{q.rgbRed, q.rgbGreen, q.rgbBlue, q.rgbReserved}), c.rgba)
        << "format " << c.format << " bytes " << int{c.bytes[0]} << " " << int{c.bytes[1]};
  }
}

TEST(LogoInspectCheck, WorkedExampleIsSound) {
  const Bytes file = WorkedExample();
  ASSERT_EQ(file.size(), 512u);
  EXPECT_EQ((Bytes(file.begin(), file.begin() + 4)), (Bytes{0x43, 0xFA, 0xDF, 0x07}));
  const LogoInspection logo = Inspect(file);
  EXPECT_TRUE(logo.problems.empty());
  EXPECT_TRUE(logo.hasPixels);
  EXPECT_EQ(logo.pixelBytes, 8u);
  EXPECT_EQ(logo.computedChecksum, 0x07DFFA43u);

  const std::string path = TempFileFor("worked.bin", file);
  const RunResult text = RunTool({path});
  EXPECT_EQ(text.status, kInspectSound);
  EXPECT_EQ(text.out, "file:     " + path +
                          ", 512 bytes\n"
                          "picture:  2 x 2, RGB565 (format 2)\n"
                          "length:   512 bytes in the header\n"
                          "position: x 10, y 20\n"
                          "checksum: stored 0x07DFFA43, computed 0x07DFFA43\n"
                          "reserved: 0x00000000\n"
                          "result:   sound\n");
  EXPECT_EQ(text.err, "");

  const RunResult json = RunTool({"--json", path});
  EXPECT_EQ(json.status, kInspectSound);
  EXPECT_EQ(json.out, "{\"file\":" + JsonQuote(path) +
                          ",\"fileSize\":512,\"header\":{\"checksum\":132119107,\"width\":2,"
                          "\"height\":2,\"format\":2,\"formatName\":\"RGB565\",\"fileLength\":512,"
                          "\"x\":10,\"y\":20,\"reserved\":0},\"computedChecksum\":132119107,"
                          "\"problems\":[],\"sound\":true}\n");
  std::filesystem::remove(path);
}

// Each fault, made by damaging the worked example, gives exactly these lines.
TEST(LogoInspectCheck, ReportsEveryFault) {
  struct Case {
    const char* name;
    std::function<void(Bytes&)> damage;
    bool reseal;
    std::vector<std::string> problems;
  };
  const std::vector<Case> cases = {
      {"empty file",
       [](Bytes& f) { f.clear(); },
       false,
       {"file is 0 bytes long, shorter than the 32-byte header"}},
      {"31 bytes",
       [](Bytes& f) { f.resize(31); },
       false,
       {"file is 31 bytes long, shorter than the 32-byte header"}},
      {"cut to 500 bytes",
       [](Bytes& f) { f.resize(500); },
       true,
       {"file length 500 is not a multiple of 512",
        "file length 500 differs from the header's file length 512"}},
      {"a block too many",
       [](Bytes& f) { f.resize(1024); },
       true,
       {"file length 1024 differs from the header's file length 512"}},
      {"header length 1024",
       [](Bytes& f) { SetWord(f, 16, 1024); },
       true,
       {"file length 512 differs from the header's file length 1024",
        "header file length 1024 should be 512, 32 + 8 pixel bytes rounded up to 512"}},
      {"format 5",
       [](Bytes& f) { SetWord(f, 12, 5); },
       true,
       {"format 5 is not 2 (RGB565), 3 (RGB888) or 4 (XRGB8888)"}},
      {"format 0",
       [](Bytes& f) { SetWord(f, 12, 0); },
       true,
       {"format 0 is not 2 (RGB565), 3 (RGB888) or 4 (XRGB8888)"}},
      {"width 0", [](Bytes& f) { SetWord(f, 4, 0); }, true, {"width 0 is not positive"}},
      {"width -1", [](Bytes& f) { SetWord(f, 4, 0xFFFFFFFF); }, true, {"width -1 is not positive"}},
      {"height -5",
       [](Bytes& f) { SetWord(f, 8, 0xFFFFFFFB); },
       true,
       {"height -5 is not positive"}},
      {"pixels past the end",
       [](Bytes& f) { SetWord(f, 4, 1000); },
       true,
       {"pixels need 4000 bytes after the header but the file holds 480",
        "header file length 512 should be 4096, 32 + 4000 pixel bytes rounded up to 512"}},
      // The largest sizes a header can claim: worked out in 64 bits, nothing allocated.
      {"hostile size",
       [](Bytes& f) {
         SetWord(f, 4, 0x7FFFFFFF);
         SetWord(f, 8, 0x7FFFFFFF);
         SetWord(f, 12, 4);
       },
       true,
       {"pixels need 18446744056529682436 bytes after the header but the file holds 480",
        "header file length 512 should be 18446744056529682944, 32 + 18446744056529682436 "
        "pixel bytes rounded up to 512"}},
      {"fill not zero",
       [](Bytes& f) {
         f[100] = 0x5A;
         f[511] = 0x01;
       },
       true,
       {"2 fill bytes are not zero, the first at offset 100 (0x5A)"}},
      {"first fill byte",
       [](Bytes& f) { f[40] = 0xFF; },
       true,
       {"fill byte at offset 40 is 0xFF, not zero"}},
      {"reserved 7",
       [](Bytes& f) { SetWord(f, 28, 7); },
       true,
       {"reserved word is 0x00000007, not 0"}},
      {"checksum word",
       [](Bytes& f) { f[0] ^= 0x01; },
       false,
       {"checksum stored 0x07DFFA42 does not match computed 0x07DFFA43"}},
      {"pixel changed",
       [](Bytes& f) { f[32] = 0x01; },
       false,
       {"checksum stored 0x07DFFA43 does not match computed 0x07DFFA44"}},
      {"x changed",
       [](Bytes& f) { SetWord(f, 20, 0xFFFFFFFD); },
       false,
       {"checksum stored 0x07DFFA43 does not match computed 0x07DFFA36"}},
  };
  for (const Case& c : cases) {
    Bytes file = WorkedExample();
    c.damage(file);
    if (c.reseal) Reseal(file);
    EXPECT_EQ(Inspect(file).problems, c.problems) << c.name;

    const std::string path = TempFileFor("fault.bin", file);
    const RunResult run = RunTool({path});
    EXPECT_EQ(run.status, kInspectProblems) << c.name;
    std::string lines;
    for (const std::string& p : c.problems) lines += "problem:  " + p + "\n";
    lines += "result:   " + std::to_string(c.problems.size()) +
             (c.problems.size() == 1 ? " problem\n" : " problems\n");
    EXPECT_TRUE(run.out.ends_with(lines)) << c.name << "\n" << run.out;
    std::filesystem::remove(path);
  }
}

TEST(LogoInspectCheck, ShortFileJsonHasNoHeader) {
  const std::string path = TempFileFor("short.bin", Bytes(12, 0xAB));
  const RunResult run = RunTool({"--json", path});
  EXPECT_EQ(run.status, kInspectProblems);
  EXPECT_EQ(run.out, "{\"file\":" + JsonQuote(path) +
                         ",\"fileSize\":12,\"header\":null,\"computedChecksum\":null,\"problems\":"
                         "[\"file is 12 bytes long, shorter than the 32-byte header\"],\"sound\":"
                         "false}\n");
  std::filesystem::remove(path);
}

TEST(LogoInspectCheck, BudgetIsTheFileSize) {
  const std::string path = TempFileFor("budget.bin", WorkedExample());
  const RunResult over = RunTool({"--max-bytes", "511", path});
  EXPECT_EQ(over.status, kInspectProblems);
  EXPECT_TRUE(
      over.out.ends_with("budget:   511 bytes\n"
                         "problem:  file is 512 bytes, more than the budget of 511 bytes\n"
                         "result:   1 problem\n"))
      << over.out;
  const RunResult fits = RunTool({"--max-bytes=512", "--json", path});
  EXPECT_EQ(fits.status, kInspectSound);
  EXPECT_NE(fits.out.find(",\"maxBytes\":512,\"problems\":[],\"sound\":true}"), std::string::npos)
      << fits.out;
  std::filesystem::remove(path);
}

TEST(LogoInspectJson, QuotesEveryString) {
  struct Case {
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"", "\"\""},
      {"plain/path.bin", "\"plain/path.bin\""},
      {"say \"hi\"\\", "\"say \\\"hi\\\"\\\\\""},
      {"a\nb\rc\td\be\ff", "\"a\\nb\\rc\\td\\be\\ff\""},
      {std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\x7f\""},
      {std::string("nul\0end", 7), "\"nul\\u0000end\""},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x99\x82",
       "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x99\x82\""},
      {"bad\xFF", "\"bad\\ufffd\""},
      {"cut\xE2\x82", "\"cut\\ufffd\\ufffd\""},
      {"overlong\xC0\xAF", "\"overlong\\ufffd\\ufffd\""},
      {"surrogate\xED\xA0\x80", "\"surrogate\\ufffd\\ufffd\\ufffd\""},
      {"beyond\xF4\x90\x80\x80", "\"beyond\\ufffd\\ufffd\\ufffd\\ufffd\""},
  };
  for (const Case& c : cases) EXPECT_EQ(JsonQuote(c.in), c.want) << c.want;
}

TEST(LogoInspectJson, CarriesEveryPart) {
  InspectReport r;
  r.path = "a\"b.bin";
  r.logo = Inspect(MakeLogo(4, 1, 1, -3, 4, {1, 2, 3, 4}));
  r.hasScreen = true;
  r.screen = {320, 240};
  r.hasBudget = true;
  r.maxBytes = 4096;
  r.hasDiff = true;
  r.diffSource = "src.png";
  r.sourceWidth = 1;
  r.sourceHeight = 1;
  r.compared = true;
  r.diff.meanError = {1.5, 0, 0.25};
  r.diff.maxError = {3, 0, 1};
  r.diff.psnr = 40.126;
  r.pngPath = "out.png";
  r.pngWritten = true;
  r.problems = {"picture is placed at a negative coordinate (x -3, y 4)"};
  EXPECT_EQ(FormatReportJson(r),
            "{\"file\":\"a\\\"b.bin\",\"fileSize\":512,\"header\":{\"checksum\":67306504,"
            "\"width\":1,\"height\":1,\"format\":4,\"formatName\":\"XRGB8888\",\"fileLength\":"
            "512,\"x\":-3,\"y\":4,\"reserved\":0},\"computedChecksum\":67306504,\"screen\":{"
            "\"width\":320,\"height\":240},\"maxBytes\":4096,\"diff\":{\"source\":\"src.png\","
            "\"width\":1,\"height\":1,\"compared\":true,\"meanError\":{\"r\":1.5000,\"g\":0.0000,"
            "\"b\":0.2500},\"maxError\":{\"r\":3,\"g\":0,\"b\":1},\"psnr\":40.13},\"png\":"
            "\"out.png\",\"pngWritten\":true,\"problems\":[\"picture is placed at a negative "
            "coordinate (x -3, y 4)\"],\"sound\":false}\n");
  EXPECT_EQ(FormatReportText(r),
            "file:     a\"b.bin, 512 bytes\n"
            "picture:  1 x 1, XRGB8888 (format 4)\n"
            "length:   512 bytes in the header\n"
            "position: x -3, y 4\n"
            "checksum: stored 0x04030408, computed 0x04030408\n"
            "reserved: 0x00000000\n"
            "screen:   320 x 240\n"
            "budget:   4096 bytes\n"
            "diff:     src.png, 1 x 1\n"
            "error:    mean R 1.5000 G 0.0000 B 0.2500, max R 3 G 0 B 1\n"
            "psnr:     40.13 dB\n"
            "png:      out.png\n"
            "problem:  picture is placed at a negative coordinate (x -3, y 4)\n"
            "result:   1 problem\n");
}

// The picture as a PNG, for each format: RGB565 widened by repeating its top bits, the
// fourth XRGB8888 byte dropped unless alpha is asked for.
TEST(LogoInspectPng, WritesThePixelsOfEachFormat) {
  struct Case {
    const char* name;
    uint32_t format;
    Bytes pixels;  // 3 x 2, top row first
    bool alpha;
    uint32_t channels;
    Bytes want;
  };
  const std::vector<Case> cases = {
      {"RGB565",
       2,
       {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x10, 0x84},
       false,
       3,
       {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 132, 130, 132}},
      {"RGB565 ignores --alpha",
       2,
       {0x21, 0x08, 0xE0, 0x07, 0x1F, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x10, 0x84},
       true,
       3,
       {8, 4, 8, 0, 255, 0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 132, 130, 132}},
      {"RGB888",
       3,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18},
       false,
       3,
       {3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10, 15, 14, 13, 18, 17, 16}},
      {"XRGB8888",
       4,
       {1, 2, 3, 0xFF, 4, 5, 6, 0x80, 7, 8, 9, 0, 10, 11, 12, 1, 13, 14, 15, 2, 16, 17, 18, 3},
       false,
       3,
       {3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10, 15, 14, 13, 18, 17, 16}},
      {"XRGB8888 with alpha",
       4,
       {1, 2, 3, 0xFF, 4, 5, 6, 0x80, 7, 8, 9, 0, 10, 11, 12, 1, 13, 14, 15, 2, 16, 17, 18, 3},
       true,
       4,
       {3, 2, 1, 0xFF, 6, 5, 4, 0x80, 9, 8, 7, 0, 12, 11, 10, 1, 15, 14, 13, 2, 18, 17, 16, 3}},
  };
  for (const Case& c : cases) {
    const std::string logoPath = TempFileFor("png.bin", MakeLogo(c.format, 3, 2, 0, 0, c.pixels));
    const std::string pngPath = testing_support::UniqueTempPath("out.png");
    std::vector<std::string> args = {"--png", pngPath, logoPath};
    if (c.alpha) args.insert(args.begin(), "--alpha");
    const RunResult run = RunTool(args);
    EXPECT_EQ(run.status, kInspectSound) << c.name << run.err;
    EXPECT_TRUE(run.out.ends_with("png:      " + pngPath + "\nresult:   sound\n")) << run.out;
    const PngPixels png = ReadPng(pngPath);
    EXPECT_EQ(png.width, 3u) << c.name;
    EXPECT_EQ(png.height, 2u) << c.name;
    EXPECT_EQ(png.channels, c.channels) << c.name;
    EXPECT_EQ(png.bytes, c.want) << c.name;
    std::filesystem::remove(logoPath);
    std::filesystem::remove(pngPath);
  }
}

// A picture whose pixels are not all in the file is reported and no PNG is made.
TEST(LogoInspectPng, NoPictureFromATruncatedFile) {
  Bytes file = WorkedExample();
  SetWord(file, 8, 300);
  Reseal(file);
  const std::string logoPath = TempFileFor("cut.bin", file);
  const std::string pngPath = testing_support::UniqueTempPath("none.png");
  const RunResult run = RunTool({logoPath, "--png", pngPath});
  EXPECT_EQ(run.status, kInspectProblems);
  EXPECT_NE(run.out.find("png:      " + pngPath + ", not written\n"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(pngPath));
  std::filesystem::remove(logoPath);
}

TEST(LogoInspectPng, UnwritablePathIsAFailure) {
  const std::string logoPath = TempFileFor("ok.bin", WorkedExample());
  const std::string pngPath = testing_support::UniqueTempPath("no_such_dir") + "/out.png";
  const RunResult run = RunTool({"--png", pngPath, logoPath});
  EXPECT_EQ(run.status, kInspectFailed);
  EXPECT_EQ(run.err, "logoinspect: cannot write '" + pngPath + "': No such file or directory\n");
  std::filesystem::remove(logoPath);
}

// A device is written as it is and never removed; the failure is the tool's one line, with
// nothing of libpng's own on standard error.
TEST(LogoInspectPng, DeviceThatCannotBeWrittenIsKept) {
  struct stat st;
  if (stat("/dev/full", &st) != 0 || !S_ISCHR(st.st_mode)) GTEST_SKIP() << "no /dev/full";
  const std::string logoPath = TempFileFor("dev.bin", WorkedExample());
  testing::internal::CaptureStderr();
  const RunResult run = RunTool({"--png", "/dev/full", logoPath});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(run.status, kInspectFailed);
  EXPECT_EQ(run.err, "logoinspect: cannot write '/dev/full': No space left on device\n");
  struct stat after;
  ASSERT_EQ(stat("/dev/full", &after), 0);
  EXPECT_TRUE(S_ISCHR(after.st_mode));
  EXPECT_EQ(after.st_rdev, st.st_rdev);
  std::filesystem::remove(logoPath);
}

// A file-size limit stands in for a full disk: the PNG cannot be written, and an existing
// file, or the target of a link, keeps its content; the link stays a link.
TEST(LogoInspectPng, FullDiskKeepsTheOldFileAndTheLink) {
  Bytes pixels(64 * 64 * 3);
  uint32_t seed = 1;
  for (uint8_t& b : pixels) b = static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 16);
  const std::string logoPath = TempFileFor("noise.bin", MakeLogo(3, 64, 64, 0, 0, pixels));
  const std::string old = "an older preview\n";
  testing_support::TempDir dir;
  ASSERT_TRUE(testing_support::WriteFile(dir / "old.png", old));
  ASSERT_TRUE(testing_support::WriteFile(dir / "target.png", old));
  ASSERT_EQ(symlink("target.png", (dir / "link.png").c_str()), 0);
  for (const char* name : {"old.png", "link.png"}) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      rlimit limit{};
      getrlimit(RLIMIT_FSIZE, &limit);
      limit.rlim_cur = 1000;
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
      const RunResult run = RunTool({"--png", dir / name, logoPath});
      _exit(run.status == kInspectFailed &&
                    run.err == "logoinspect: cannot write '" + (dir / name) + "': File too large\n"
                ? 0
                : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << name << " ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << name;
  }
  EXPECT_EQ(testing_support::ReadText(dir / "old.png"), old);
  EXPECT_EQ(testing_support::ReadText(dir / "target.png"), old);
  struct stat st;
  ASSERT_EQ(lstat((dir / "link.png").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(testing_support::Entries(dir.path()),
            (std::set<std::string>{"link.png", "old.png", "target.png"}));
  std::filesystem::remove(logoPath);
}

// A damaged --diff source that still decodes: libjpeg's warning does not reach standard
// error, so the run prints its report and nothing else.
TEST(LogoInspectDiff, LibraryWarningsStayOffStandardError) {
  testpics::JpegSpec params;
  params.width = 64;
  params.height = 64;
  params.components = 3;
  params.pixels.resize(64 * 64 * 3);
  for (size_t i = 0; i < params.pixels.size(); ++i) params.pixels[i] = static_cast<uint8_t>(i);
  std::vector<uint8_t> jpeg = testpics::WriteJpeg(params);
  jpeg.resize(jpeg.size() / 2);
  const std::string srcPath = TempFileFor("cut.jpg", jpeg);
  const std::string logoPath = TempFileFor("diff.bin", WorkedExample());
  testing::internal::CaptureStderr();
  const RunResult run = RunTool({"--diff", srcPath, logoPath});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(run.status, kInspectProblems);
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find("problem:  source picture is 64 x 64 but the logo is 2 x 2\n"),
            std::string::npos)
      << run.out;
  std::filesystem::remove(srcPath);
  std::filesystem::remove(logoPath);
}

// The preview never replaces the file it is made from.
TEST(LogoInspectPng, RefusesToOverwriteTheLogo) {
  const Bytes file = WorkedExample();
  const std::string logoPath = TempFileFor("keep.bin", file);
  const std::string alias = std::filesystem::path(logoPath).parent_path().string() + "/./" +
                            std::filesystem::path(logoPath).filename().string();
  const RunResult run = RunTool({"--png", alias, logoPath});
  EXPECT_EQ(run.status, kInspectFailed);
  EXPECT_EQ(run.err, "logoinspect: --png '" + alias + "' would overwrite an input file\n");
  std::ifstream in(logoPath, std::ios::binary);
  EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(in), {}), file);
  std::filesystem::remove(logoPath);
}

TEST(LogoInspectScreen, ReportsPlacement) {
  struct Case {
    int32_t x, y;
    uint32_t width, height;
    ScreenSize screen;
    std::vector<std::string> problems;
  };
  const Case cases[] = {
      {10, 20, 2, 2, {16, 24}, {}},
      {0, 0, 16, 24, {16, 24}, {}},
      {15, 20, 2, 2, {16, 24}, {"picture of 2 x 2 at x 15, y 20 runs off the 16 x 24 screen"}},
      {0, 23, 2, 2, {16, 24}, {"picture of 2 x 2 at x 0, y 23 runs off the 16 x 24 screen"}},
      {0, 0, 17, 1, {16, 24}, {"picture of 17 x 1 at x 0, y 0 runs off the 16 x 24 screen"}},
      {-1, 0, 2, 2, {16, 24}, {"picture is placed at a negative coordinate (x -1, y 0)"}},
      {3, -7, 2, 2, {16, 24}, {"picture is placed at a negative coordinate (x 3, y -7)"}},
      {-1,
       23,
       2,
       2,
       {16, 24},
       {"picture is placed at a negative coordinate (x -1, y 23)",
        "picture of 2 x 2 at x -1, y 23 runs off the 16 x 24 screen"}},
      // Far out: no 32-bit sum may wrap back onto the screen.
      {2147483647,
       2147483647,
       2,
       2,
       {16, 24},
       {"picture of 2 x 2 at x 2147483647, y 2147483647 runs off the 16 x 24 screen"}},
      // A picture without a size has been reported already.
      {0, 0, 0, 2, {16, 24}, {}},
  };
  for (const Case& c : cases) {
    LogoHeader h;
    h.x = c.x;
    h.y = c.y;
    h.width = c.width;
    h.height = c.height;
    EXPECT_EQ(CheckPlacement(h, c.screen), c.problems) << c.x << "," << c.y;
  }
}

// The screen as the bootloader paints it: black, the picture at its place, clipped.
TEST(LogoInspectScreen, DrawsThePictureOnTheScreen) {
  const Bytes pixels = {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0xFF, 0xFF};  // R G / B W
  struct Case {
    int32_t x, y;
    const char* screen;
    uint32_t width, height;
    int status;
    Bytes want;
  };
  const Case cases[] = {
      {1, 1, "4x3", 4, 3, kInspectSound, {0, 0, 0, 0,   0, 0,   0,   0,   0,   0, 0, 0,    //
                                          0, 0, 0, 255, 0, 0,   0,   255, 0,   0, 0, 0,    //
                                          0, 0, 0, 0,   0, 255, 255, 255, 255, 0, 0, 0}},  //
      {-1, 2, "3X3", 3, 3, kInspectProblems, {0, 0,   0, 0, 0, 0, 0, 0, 0,                 //
                                              0, 0,   0, 0, 0, 0, 0, 0, 0,                 //
                                              0, 255, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    const std::string logoPath = TempFileFor("screen.bin", MakeLogo(2, 2, 2, c.x, c.y, pixels));
    const std::string pngPath = testing_support::UniqueTempPath("screen.png");
    const RunResult run = RunTool({"--screen", c.screen, "--png", pngPath, logoPath});
    EXPECT_EQ(run.status, c.status) << run.out;
    const PngPixels png = ReadPng(pngPath);
    EXPECT_EQ(png.width, c.width);
    EXPECT_EQ(png.height, c.height);
    EXPECT_EQ(png.bytes, c.want) << c.screen;
    std::filesystem::remove(logoPath);
    std::filesystem::remove(pngPath);
  }
}

TEST(LogoInspectDiff, OwnXrgbLogoHasNoError) {
  const Bytes rgb = {200, 100, 50, 0, 0, 0, 255, 255, 255, 1, 2, 3, 9, 8, 7, 128, 64, 32};
  CxImage source;
  FillPicture(source, 3, 2, rgb);
  Bytes pixels;
  for (size_t i = 0; i < rgb.size(); i += 3) {
    pixels.insert(pixels.end(), {rgb[i + 2], rgb[i + 1], rgb[i], 0xFF});
  }
  const Bytes file = MakeLogo(4, 3, 2, 0, 0, pixels);
  CxMemFile mem(file);
  LogoInspection logo;
  ASSERT_TRUE(InspectLogo(mem, logo));
  const std::string pngPath = testing_support::UniqueTempPath("zero.png");
  LogoDiff diff;
  ASSERT_EQ(DiffLogo(mem, logo, source, pngPath, diff), PictureResult::kOk);
  EXPECT_EQ(diff.meanError, (std::array<double, 3>{0, 0, 0}));
  EXPECT_EQ(diff.maxError, (std::array<uint32_t, 3>{0, 0, 0}));
  EXPECT_TRUE(std::isinf(diff.psnr));
  EXPECT_EQ(ReadPng(pngPath).bytes, Bytes(18, 0));
  std::filesystem::remove(pngPath);
}

// RGB565 loses the low bits: 250, 100, 3 comes back as 255, 101, 0.
TEST(LogoInspectDiff, MeasuresTheLoss) {
  CxImage source;
  FillPicture(source, 2, 1, {250, 100, 3, 16, 32, 16});
  const Bytes file = MakeLogo(2, 2, 1, 0, 0, {0x20, 0xFB, 0x02, 0x11});  // 0xFB20, 0x1102
  CxMemFile mem(file);
  LogoInspection logo;
  ASSERT_TRUE(InspectLogo(mem, logo));
  const std::string pngPath = testing_support::UniqueTempPath("loss.png");
  LogoDiff diff;
  ASSERT_EQ(DiffLogo(mem, logo, source, pngPath, diff), PictureResult::kOk);
  EXPECT_EQ(diff.meanError, (std::array<double, 3>{2.5, 0.5, 1.5}));
  EXPECT_EQ(diff.maxError, (std::array<uint32_t, 3>{5, 1, 3}));
  // MSE (25 + 1 + 9) / 6.
  EXPECT_NEAR(diff.psnr, 10 * std::log10(65025.0 * 6 / 35), 1e-9);
  EXPECT_EQ(ReadPng(pngPath).bytes, (Bytes{5, 1, 3, 0, 0, 0}));
  std::filesystem::remove(pngPath);
}

// Through the tool with a PNG source read by the project's loader.
TEST(LogoInspectDiff, ComparesWithASourcePicture) {
  testpics::PngSpec params;
  params.width = 2;
  params.height = 2;
  params.colorType = PNG_COLOR_TYPE_RGB;
  params.rows = {{200, 100, 50, 0, 0, 0}, {255, 255, 255, 1, 2, 3}};
  const std::string srcPath = TempFileFor("src.png", testpics::WritePng(params));
  CxImage probe;
  if (!probe.Load(srcPath.c_str(), CXIMAGE_FORMAT_UNKNOWN)) {
    std::filesystem::remove(srcPath);
    GTEST_SKIP() << "the loader does not read PNG pictures yet";
  }
  const Bytes same = {50, 100, 200, 0xFF, 0, 0, 0, 0xFF, 255, 255, 255, 0xFF, 3, 2, 1, 0xFF};
  const std::string logoPath = TempFileFor("same.bin", MakeLogo(4, 2, 2, 0, 0, same));
  const RunResult run = RunTool({"--diff", srcPath, logoPath});
  EXPECT_EQ(run.status, kInspectSound) << run.err;
  EXPECT_TRUE(run.out.ends_with("diff:     " + srcPath +
                                ", 2 x 2\n"
                                "error:    mean R 0.0000 G 0.0000 B 0.0000, max R 0 G 0 B 0\n"
                                "psnr:     inf (identical)\n"
                                "result:   sound\n"))
      << run.out;
  const RunResult json = RunTool({"--json", "--diff", srcPath, logoPath});
  EXPECT_NE(json.out.find("\"maxError\":{\"r\":0,\"g\":0,\"b\":0},\"psnr\":null}"),
            std::string::npos)
      << json.out;

  const std::string smallPath = TempFileFor("small.bin", MakeLogo(4, 1, 1, 0, 0, {0, 0, 0, 0xFF}));
  const RunResult mismatch = RunTool({"--diff", srcPath, smallPath});
  EXPECT_EQ(mismatch.status, kInspectProblems);
  EXPECT_TRUE(mismatch.out.ends_with("diff:     " + srcPath +
                                     ", 2 x 2, not compared\n"
                                     "problem:  source picture is 2 x 2 but the logo is 1 x 1\n"
                                     "result:   1 problem\n"))
      << mismatch.out;
  for (const std::string& p : {srcPath, logoPath, smallPath}) std::filesystem::remove(p);
}

TEST(LogoInspectOptions, RejectsBadCommandLines) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{}, std::string(kInspectUsage) + "\n"},
      {{"--json"}, "logoinspect: no logo file given (see --help)\n"},
      {{"a.bin", "b.bin"}, "logoinspect: only one logo file at a time, got 'a.bin' and 'b.bin'\n"},
      {{"--bogus", "a.bin"}, "logoinspect: unknown option '--bogus' (see --help)\n"},
      {{"-j", "a.bin"}, "logoinspect: unknown option '-j' (see --help)\n"},
      {{"--json=yes", "a.bin"}, "logoinspect: unknown option '--json=yes' (see --help)\n"},
      {{"a.bin", "--png"}, "logoinspect: option --png needs a value\n"},
      {{"--png=", "a.bin"}, "logoinspect: option --png needs a value\n"},
      {{"--json", "--json", "a.bin"}, "logoinspect: option --json given twice\n"},
      {{"--png", "x.png", "--png=y.png", "a.bin"}, "logoinspect: option --png given twice\n"},
      {{"--screen", "800", "a.bin"},
       "logoinspect: --screen wants WIDTHxHEIGHT, each 1 to 65535, not '800'\n"},
      {{"--screen", "0x480", "a.bin"},
       "logoinspect: --screen wants WIDTHxHEIGHT, each 1 to 65535, not '0x480'\n"},
      {{"--screen", "65536x1", "a.bin"},
       "logoinspect: --screen wants WIDTHxHEIGHT, each 1 to 65535, not '65536x1'\n"},
      {{"--screen", "-8x4", "a.bin"},
       "logoinspect: --screen wants WIDTHxHEIGHT, each 1 to 65535, not '-8x4'\n"},
      {{"--max-bytes", "1k", "a.bin"},
       "logoinspect: --max-bytes wants a number of bytes, not '1k'\n"},
      {{"--max-bytes", "18446744073709551616", "a.bin"},
       "logoinspect: --max-bytes wants a number of bytes, not '18446744073709551616'\n"},
      {{"--alpha", "a.bin"}, "logoinspect: --alpha only applies with --png\n"},
      {{"--screen", "8x8", "--diff", "s.png", "a.bin"},
       "logoinspect: --screen and --diff cannot be used together\n"},
      {{"/no/such/logo.bin"}, "logoinspect: cannot read '/no/such/logo.bin'\n"},
  };
  for (const Case& c : cases) {
    const RunResult run = RunTool(c.args);
    EXPECT_EQ(run.status, kInspectFailed) << c.err;
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "");
  }
}

TEST(LogoInspectOptions, AcceptsEveryForm) {
  InspectOptions o;
  std::string error;
  ASSERT_TRUE(ParseInspectArgs({"--screen=800x480", "--max-bytes", "65536", "--png", "o.png",
                                "--alpha", "--json", "--", "-logo.bin"},
                               o, error))
      << error;
  EXPECT_EQ(o.logoPath, "-logo.bin");
  EXPECT_TRUE(o.hasScreen);
  EXPECT_EQ(o.screen.width, 800u);
  EXPECT_EQ(o.screen.height, 480u);
  EXPECT_TRUE(o.hasMaxBytes);
  EXPECT_EQ(o.maxBytes, 65536u);
  EXPECT_EQ(o.pngPath, "o.png");
  EXPECT_TRUE(o.alpha);
  EXPECT_TRUE(o.json);

  const RunResult help = RunTool({"--help"});
  EXPECT_EQ(help.status, kInspectSound);
  EXPECT_TRUE(help.out.starts_with(std::string(kInspectUsage) + "\n")) << help.out;
}

// The version comes from the build's project version; it needs no logo file and wins over
// one, but takes no value.
TEST(LogoInspectOptions, PrintsTheVersion) {
  const std::string want = std::string("logoinspect ") + kLogoconvVersion + "\n";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--version"}, {"--json", "--version", "/no/such/logo.bin"}}) {
    const RunResult run = RunTool(args);
    EXPECT_EQ(run.status, kInspectSound);
    EXPECT_EQ(run.out, want);
    EXPECT_EQ(run.err, "");
  }
  const RunResult withValue = RunTool({"--version=2", "a.bin"});
  EXPECT_EQ(withValue.status, kInspectFailed);
  EXPECT_EQ(withValue.err, "logoinspect: unknown option '--version=2' (see --help)\n");
  EXPECT_NE(std::string(kLogoconvVersion), "");
  EXPECT_NE(RunTool({"--help"}).out.find("  --version "), std::string::npos);
}

// A picture the source reader cannot read is a failure, not a problem of the logo.
TEST(LogoInspectOptions, UnreadableDiffSource) {
  const std::string logoPath = TempFileFor("ok.bin", WorkedExample());
  const std::string srcPath = TempFileFor("garbage.png", Bytes(40, 0x11));
  const RunResult run = RunTool({"--diff", srcPath, logoPath});
  EXPECT_EQ(run.status, kInspectFailed);
  EXPECT_EQ(run.err, "logoinspect: cannot read picture '" + srcPath + "'\n");
  EXPECT_EQ(run.out, "");
  std::filesystem::remove(logoPath);
  std::filesystem::remove(srcPath);
}

struct ProcessResult {
  int status = -1;
  std::string out;
};

// Runs a command through the shell, standard error dropped, and keeps its standard output.
ProcessResult RunProcess(const std::string& command) {
  ProcessResult r;
  std::FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return r;
  std::array<char, 4096> buffer{};
  size_t got = 0;
  while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
    r.out.append(buffer.data(), got);
  const int raw = pclose(pipe);
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return r;
}

const std::string kInspectExe = LOGOCONV_BINARY_DIR "/logoinspect";

TEST(LogoInspectTool, ExitStatuses) {
  ASSERT_TRUE(std::filesystem::exists(kInspectExe)) << "build the logoinspect target";
  const std::string good = TempFileFor("exe_good.bin", WorkedExample());
  Bytes damaged = WorkedExample();
  SetWord(damaged, 28, 1);
  const std::string bad = TempFileFor("exe_bad.bin", damaged);

  const ProcessResult sound = RunProcess(kInspectExe + " '" + good + "'");
  EXPECT_EQ(sound.status, 0);
  EXPECT_TRUE(
      sound.out.ends_with("checksum: stored 0x07DFFA43, computed 0x07DFFA43\n"
                          "reserved: 0x00000000\n"
                          "result:   sound\n"))
      << sound.out;
  const ProcessResult problems = RunProcess(kInspectExe + " --json '" + bad + "'");
  EXPECT_EQ(problems.status, 1);
  EXPECT_TRUE(problems.out.ends_with(
      "\"problems\":[\"reserved word is 0x00000001, not 0\",\"checksum stored 0x07DFFA43 does "
      "not match computed 0x07DFFA44\"],\"sound\":false}\n"))
      << problems.out;
  EXPECT_EQ(RunProcess(kInspectExe).status, 2);
  EXPECT_EQ(RunProcess(kInspectExe + " --screen 1x '" + good + "'").status, 2);
  std::filesystem::remove(good);
  std::filesystem::remove(bad);
}

// Logo files made by logoconv itself in each of its modes read back as sound, with the
// header it was given and the pixels it packed.
TEST(LogoInspectTool, ReadsWhatLogoconvWrites) {
  const std::string logoconv = LOGOCONV_BINARY_DIR "/logoconv";
  ASSERT_TRUE(std::filesystem::exists(kInspectExe)) << "build the logoinspect target";
  // Two flat 2 x 2 blocks whose channels sit on RGB565 steps, so that dithering and
  // truncation agree and every mode has one exact answer.
  testpics::PngSpec params;
  params.width = 4;
  params.height = 2;
  params.colorType = PNG_COLOR_TYPE_RGB;
  const std::vector<uint8_t> row = {248, 0, 8, 248, 0, 8, 16, 252, 32, 16, 252, 32};
  params.rows = {row, row};
  const std::string srcPath = TempFileFor("conv_src.png", testpics::WritePng(params));
  const Bytes want565 = {255, 0, 8, 255, 0, 8, 16, 255, 33, 16, 255, 33};
  const Bytes want888 = {248, 0, 8, 248, 0, 8, 16, 252, 32, 16, 252, 32};
  struct Case {
    std::string options;
    uint32_t format;
    const Bytes& wantRow;
  };
  const Case cases[] = {
      {"-rgb565", 2, want565},
      {"-rgb565 -minsize", 2, want565},
      {"-rgb888", 3, want888},
      {"-xrgb8888", 4, want888},
  };
  for (const Case& c : cases) {
    const std::string logoPath = testing_support::UniqueTempPath("conv.bin");
    const ProcessResult conv =
        RunProcess(logoconv + " " + c.options + " 5 7 '" + srcPath + "' '" + logoPath + "'");
    if (conv.status != 0) {
      std::filesystem::remove(srcPath);
      GTEST_SKIP() << "logoconv cannot convert a PNG picture yet (status " << conv.status << ")";
    }
    const std::string pngPath = testing_support::UniqueTempPath("conv.png");
    const RunResult run = RunTool({"--png", pngPath, logoPath});
    EXPECT_EQ(run.status, kInspectSound) << c.options << "\n" << run.out;
    EXPECT_NE(run.out.find("picture:  4 x 2, " + std::string(LogoFormatName(c.format))),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("position: x 5, y 7\n"), std::string::npos) << run.out;
    Bytes want = c.wantRow;
    want.insert(want.end(), c.wantRow.begin(), c.wantRow.end());
    EXPECT_EQ(ReadPng(pngPath).bytes, want) << c.options;
    std::filesystem::remove(logoPath);
    std::filesystem::remove(pngPath);
  }
  std::filesystem::remove(srcPath);
}

}  // namespace
}  // namespace logoconv
