// logoinspect's pictures: the logo as a PNG in each format, drawn on a screen, the safe
// replacement of the PNG file, and the comparison with a source picture.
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
#include <string>
#include <vector>

#include "logofile/logo_file.h"
#include "logoinspect/inspect_run.h"
#include "logoinspect/logo_check.h"
#include "logoinspect/logo_picture.h"
#include "logoinspect_test_support.h"
#include "picture/cxfile.h"
#include "picture/ximage.h"
#include "test_pictures.h"
#include "test_support.h"

namespace logoconv {
namespace {

using namespace inspect_testing;

// The picture as a PNG, for each format: RGB565 widened by repeating its top bits, the
// fourth XRGB8888 byte dropped unless alpha is asked for.
TEST(LogoInspectPng, WritesThePixelsOfEachFormat) {
  struct Case {
    const char* name;
    // The format code equals the bytes per pixel in these cases: six pixels take 12, 18 or 24
    // bytes for codes 2, 3 and 4.
    uint32_t format;
    Bytes pixels;  // 3 x 2, top row first
    bool alpha;
    uint32_t channels;
    Bytes want;
  };
  // RGB565 words are stored low byte first, so 0x10, 0x84 is 0x8410: red 16, green 32, blue 16.
  // Widening gives 16 << 3 | 16 >> 2 = 132 for red and blue, and 32 << 2 | 32 >> 4 = 130 for
  // green. The other formats store blue first, so 1, 2, 3 in the logo must come out as 3, 2, 1 in
  // the PNG.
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
    // The option goes in at the front, which leaves --png next to its value and the logo path
    // last.
    if (c.alpha) args.insert(args.begin(), "--alpha");
    const RunResult run = RunTool(args);
    EXPECT_EQ(run.status, kInspectSound) << c.name << run.err;
    // Only the tail of the report is pinned, so lines printed before the PNG line may change
    // without breaking this test.
    EXPECT_TRUE(run.out.ends_with("png:      " + pngPath + "\nresult:   sound\n")) << run.out;
    const PngPixels png = ReadPng(pngPath);
    EXPECT_EQ(png.width, 3u) << c.name;
    EXPECT_EQ(png.height, 2u) << c.name;
    EXPECT_EQ(png.channels, c.channels) << c.name;
    // The checks in this loop are EXPECT, not ASSERT, so a mismatch still reaches the two removals
    // below and the remaining formats are tried.
    EXPECT_EQ(png.bytes, c.want) << c.name;
    std::filesystem::remove(logoPath);
    std::filesystem::remove(pngPath);
  }
}

// A picture whose pixels are not all in the file is reported and no PNG is made.
TEST(LogoInspectPng, NoPictureFromATruncatedFile) {
  Bytes file = WorkedExample();
  // The raised header word makes the logo claim more pixel data than follows it.
  SetWord(file, 8, 300);
  Reseal(file);
  const std::string logoPath = TempFileFor("cut.bin", file);
  const std::string pngPath = testing_support::UniqueTempPath("none.png");
  const RunResult run = RunTool({logoPath, "--png", pngPath});
  // The status is kInspectProblems and not kInspectFailed: the missing picture is a finding about
  // the logo, while a PNG that cannot be written from a good logo is a failure of the run.
  EXPECT_EQ(run.status, kInspectProblems);
  EXPECT_NE(run.out.find("png:      " + pngPath + ", not written\n"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(pngPath));
  std::filesystem::remove(logoPath);
}

// The parent directory of the PNG is never created, so opening the file fails. The logo itself is
// good, which is why the expected status is kInspectFailed, and the message has to carry the
// system's own error text.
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
  // On Linux, /dev/full can be opened for writing but answers each write with "No space left on
  // device". The test is skipped where the path is missing or is not a character device.
  if (stat("/dev/full", &st) != 0 || !S_ISCHR(st.st_mode)) GTEST_SKIP() << "no /dev/full";
  const std::string logoPath = TempFileFor("dev.bin", WorkedExample());
  // The tool's own messages come back in run.err, so text caught here was written straight to the
  // process's standard error, as libpng's default error handler would do.
  testing::internal::CaptureStderr();
  const RunResult run = RunTool({"--png", "/dev/full", logoPath});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(run.status, kInspectFailed);
  EXPECT_EQ(run.err, "logoinspect: cannot write '/dev/full': No space left on device\n");
  struct stat after;
  ASSERT_EQ(stat("/dev/full", &after), 0);
  EXPECT_TRUE(S_ISCHR(after.st_mode));
  // An equal device number shows that the node is still the same device. Checking only that the
  // path exists would miss a regular file or another node put in its place.
  EXPECT_EQ(after.st_rdev, st.st_rdev);
  std::filesystem::remove(logoPath);
}

// A file-size limit stands in for a full disk: the PNG cannot be written, and an existing
// file, or the target of a link, keeps its content; the link stays a link.
TEST(LogoInspectPng, FullDiskKeepsTheOldFileAndTheLink) {
  // The 12288 bytes of noise hardly compress, so the PNG is sure to pass the 1000-byte limit set
  // below. A flat picture could shrink under the limit and be written successfully.
  Bytes pixels(64 * 64 * 3);
  uint32_t seed = 1;
  // A linear congruential generator whose unsigned arithmetic wraps modulo 2^32. Bits 16 to 23 are
  // used because the low bits repeat quickly; the first step gives 1103527590, whose byte is 198.
  // The fixed seed gives the same picture on each run.
  for (uint8_t& b : pixels) b = static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 16);
  const std::string logoPath = TempFileFor("noise.bin", MakeLogo(3, 64, 64, 0, 0, pixels));
  const std::string old = "an older preview\n";
  testing_support::TempDir dir;
  ASSERT_TRUE(testing_support::WriteFile(dir / "old.png", old));
  ASSERT_TRUE(testing_support::WriteFile(dir / "target.png", old));
  // The link's target is relative, so it resolves in the directory that holds the link, whatever
  // the working directory is.
  ASSERT_EQ(symlink("target.png", (dir / "link.png").c_str()), 0);
  for (const char* name : {"old.png", "link.png"}) {
    // Pending stdio output is flushed before the fork, or the child would inherit a copy of it and
    // could print it a second time.
    std::fflush(nullptr);
    // The size limit applies to a whole process, so it is set in a child and the test program
    // itself stays unrestricted.
    const pid_t pid = fork();
    if (pid == 0) {
      rlimit limit{};
      getrlimit(RLIMIT_FSIZE, &limit);
      // Only the soft limit is lowered; the hard limit keeps the value just read.
      limit.rlim_cur = 1000;
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
      const RunResult run = RunTool({"--png", dir / name, logoPath});
      // A failed expectation in the child would not reach the parent's test result, so the verdict
      // travels as the exit code: 0 for the expected failure, 1 for another outcome, 3 if the
      // limit could not be set. _exit also skips the exit handlers inherited from the parent.
      _exit(run.status == kInspectFailed &&
                    run.err == "logoinspect: cannot write '" + (dir / name) + "': File too large\n"
                ? 0
                : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // Writing past the limit raises SIGXFSZ, which ends a process by default. The write returns
    // "File too large" only if that signal is ignored, blocked or handled, so a normal exit is
    // checked before the exit code is read.
    ASSERT_TRUE(WIFEXITED(status)) << name << " ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << name;
  }
  EXPECT_EQ(testing_support::ReadText(dir / "old.png"), old);
  EXPECT_EQ(testing_support::ReadText(dir / "target.png"), old);
  struct stat st;
  // lstat looks at the link itself; stat would follow it and report the regular file behind it.
  ASSERT_EQ(lstat((dir / "link.png").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  // The full listing also catches a partly written temporary file left beside the old ones.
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
  // The headers stand at the start of a JPEG, so the first half still gives the picture's size,
  // while the missing image data makes libjpeg warn.
  jpeg.resize(jpeg.size() / 2);
  const std::string srcPath = TempFileFor("cut.jpg", jpeg);
  const std::string logoPath = TempFileFor("diff.bin", WorkedExample());
  testing::internal::CaptureStderr();
  const RunResult run = RunTool({"--diff", srcPath, logoPath});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // The problem reported is the size mismatch, 64 x 64 against 2 x 2, and not the damage to the
  // JPEG.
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
  // The extra "/./" gives the same file a different spelling, so comparing the two path strings
  // would not notice that they match.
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
  // A picture may touch the right and bottom edges: 0 + 16 fits a width of 16, but 15 + 2 = 17
  // does not. A negative coordinate and an overrun are separate findings, and when both hold the
  // negative one comes first.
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
    // Comparing whole lists fixes the wording, number and order of the problems; an empty list
    // means the placement is accepted.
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
  // In the second case the picture covers columns -1 and 0 and rows 2 and 3 of a 3 x 3 screen, so
  // only its green top-right pixel shows, at column 0 of row 2. The run reports problems but still
  // writes the clipped PNG. That case also shows that a capital X is taken in the size.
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

// XRGB8888 keeps all eight bits of each channel, so a logo built from the source's own pixels must
// compare as identical.
TEST(LogoInspectDiff, OwnXrgbLogoHasNoError) {
  const Bytes rgb = {200, 100, 50, 0, 0, 0, 255, 255, 255, 1, 2, 3, 9, 8, 7, 128, 64, 32};
  CxImage source;
  FillPicture(source, 3, 2, rgb);
  Bytes pixels;
  for (size_t i = 0; i < rgb.size(); i += 3) {
    // Each source pixel is turned from red, green, blue into the logo's blue, green, red order,
    // with 0xFF as the fourth byte.
    pixels.insert(pixels.end(), {rgb[i + 2], rgb[i + 1], rgb[i], 0xFF});
  }
  const Bytes file = MakeLogo(4, 3, 2, 0, 0, pixels);
  CxMemFile mem(file);
  LogoInspection logo;
  ASSERT_TRUE(InspectLogo(mem, logo));
  const std::string pngPath = testing_support::UniqueTempPath("zero.png");
  LogoDiff diff;
  // The order of calls matters: InspectLogo fills the description that DiffLogo takes, and
  // DiffLogo fills the result that WriteDiffPng takes.
  ASSERT_EQ(DiffLogo(mem, logo, source, diff), PictureResult::kOk);
  ASSERT_EQ(WriteDiffPng(mem, logo, source, diff, DiffPicture::kRaw, 0, pngPath),
            PictureResult::kOk);
  EXPECT_EQ(diff.meanError, (std::array<double, 3>{0, 0, 0}));
  EXPECT_EQ(diff.maxError, (std::array<uint32_t, 3>{0, 0, 0}));
  // With no error the mean squared error is zero, so the signal-to-noise ratio is infinite rather
  // than a large number.
  EXPECT_TRUE(std::isinf(diff.psnr));
  EXPECT_EQ(ReadPng(pngPath).bytes, Bytes(18, 0));
  std::filesystem::remove(pngPath);
}

// RGB565 loses the low bits: 250, 100, 3 comes back as 255, 101, 0.
TEST(LogoInspectDiff, MeasuresTheLoss) {
  CxImage source;
  FillPicture(source, 2, 1, {250, 100, 3, 16, 32, 16});
  // 0xFB20 holds red 31, green 25 and blue 0, which widen to 255, 101 and 0. 0x1102 holds 2, 8 and
  // 2, which widen to exactly 16, 32 and 16, so only the first pixel has an error.
  const Bytes file = MakeLogo(2, 2, 1, 0, 0, {0x20, 0xFB, 0x02, 0x11});  // 0xFB20, 0x1102
  CxMemFile mem(file);
  LogoInspection logo;
  ASSERT_TRUE(InspectLogo(mem, logo));
  const std::string pngPath = testing_support::UniqueTempPath("loss.png");
  LogoDiff diff;
  ASSERT_EQ(DiffLogo(mem, logo, source, diff), PictureResult::kOk);
  ASSERT_EQ(WriteDiffPng(mem, logo, source, diff, DiffPicture::kRaw, 0, pngPath),
            PictureResult::kOk);
  // Each mean is taken over both pixels, one of them exact: red is (5 + 0) / 2 = 2.5.
  EXPECT_EQ(diff.meanError, (std::array<double, 3>{2.5, 0.5, 1.5}));
  EXPECT_EQ(diff.maxError, (std::array<uint32_t, 3>{5, 1, 3}));
  // MSE (25 + 1 + 9) / 6.
  EXPECT_NEAR(diff.psnr, 10 * std::log10(65025.0 * 6 / 35), 1e-9);
  // The raw difference picture holds the absolute error per channel, unscaled: red came back 5 too
  // high and blue 3 too low, and both appear as positive values.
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
  // The skip returns from the test at once, so the source file has to be removed before it.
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
  // JSON has no way to write infinity, so the ratio that the text report prints as "inf
  // (identical)" appears here as null.
  EXPECT_NE(json.out.find("\"maxError\":{\"r\":0,\"g\":0,\"b\":0},\"psnr\":null}"),
            std::string::npos)
      << json.out;

  // A 1 x 1 logo against the 2 x 2 source: differing sizes count as a problem of the logo, with no
  // error figures printed, and not as a failed run.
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

}  // namespace
}  // namespace logoconv
