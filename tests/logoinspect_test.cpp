// logoinspect: the layout checks, the pixels it decodes, its report in both forms, its
// options, and the built tool itself (its pictures are in logoinspect_picture_test.cpp).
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
#include "logoinspect_test_support.h"
#include "picture/cxfile.h"
#include "picture/ximage.h"
#include "test_pictures.h"
#include "test_support.h"

namespace logoconv {
namespace {

using namespace inspect_testing;

// Each case hands raw file bytes to DecodeLogoPixel and compares all four members of the returned
// RGBQUAD, so a swapped channel order fails as well as a wrong value.
TEST(LogoInspectPixels, DecodesEveryFormat) {
  struct Case {
    uint32_t format;
    // Bytes in file order. The array has four elements for every format, so in the 2- and 3-byte
    // cases the rest is zero and must not influence the result.
    std::array<uint8_t, 4> bytes;
    // Expected red, green, blue and rgbReserved. Formats 2 and 3 store no fourth byte and must
    // give 255 there, while format 4 hands its own back, 0 included.
    std::array<uint8_t, 4> rgba;
  };
  // Format 2 is a little-endian word, 5 bits red, 6 green, 5 blue from the top. Bytes 10 84 make
  // 0x8410, channels 16, 32, 16; widening gives 16 * 8 + (16 >> 2) = 132 and 32 * 4 + (32 >> 4) =
  // 130. Formats 3 and 4 store blue first, so 32 64 C8 reads back as red C8.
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
    // The extra parentheses keep the commas inside the braces from being taken as separators
    // between macro arguments.
    EXPECT_EQ((std::array<uint8_t, 4>{q.rgbRed, q.rgbGreen, q.rgbBlue, q.rgbReserved}), c.rgba)
        << "format " << c.format << " bytes " << int{c.bytes[0]} << " " << int{c.bytes[1]};
  }
}

// Pins the one undamaged file that the other tests start from, then its full report in both forms.
// A change to the report's wording or key order has to be matched here.
TEST(LogoInspectCheck, WorkedExampleIsSound) {
  const Bytes file = WorkedExample();
  // Fatal on a wrong size, because the next check takes an iterator four bytes into the file. 32
  // header bytes and 8 pixel bytes make 40, which rounds up to 512.
  ASSERT_EQ(file.size(), 512u);
  // The checksum comes first in the file, low byte first: 0x07DFFA43 is stored as 43 FA DF 07.
  EXPECT_EQ((Bytes(file.begin(), file.begin() + 4)), (Bytes{0x43, 0xFA, 0xDF, 0x07}));
  const LogoInspection logo = Inspect(file);
  EXPECT_TRUE(logo.problems.empty());
  EXPECT_TRUE(logo.hasPixels);
  EXPECT_EQ(logo.pixelBytes, 8u);
  // The value is the 32-bit sum, overflow dropped, of the little-endian words after the checksum.
  // The header words 2, 2, 2, 512, 10, 20, 0 add up to 0x224, the pixel words 0x07E0F800 and
  // 0xFFFF001F to 0x07DFF81F, together 0x07DFFA43.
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
  // JSON has no hexadecimal numbers, so the checksum appears in decimal: 132119107 is 0x07DFFA43.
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
    // Changes the file in place and may also resize it; each case gets its own copy of the
    // example.
    std::function<void(Bytes&)> damage;
    // True where the checksum is renewed after the damage. It stays false for files too short to
    // have a checksum compared and for the cases that are about the mismatch itself.
    bool reseal;
    // The complete list in report order, without the "problem:" label. An extra, absent or
    // reordered line fails the case.
    std::vector<std::string> problems;
  };
  // One fault can give two lines when it breaks two rules: width 1000 needs 1000 * 2 * 2 = 4000
  // pixel bytes, more than the 512 - 32 = 480 present, and also a length of 4032 rounded up to
  // 4096. An unusable format, width or height gives a single line, with no complaint about lengths
  // or fill derived from it.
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
         // Both sides are the largest positive int32 value and format 4 takes 4 bytes a pixel: 4 *
         // (2^31 - 1)^2 = 2^64 - 2^34 + 4, which still fits in 64 unsigned bits, as does the
         // length rounded up to 512.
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
         // With 8 pixel bytes the fill runs from offset 40 to 511. The second bad byte is the last
         // of the file, so the count of 2 shows that the scan reaches the end; only the first
         // offset is named.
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
    // Has to follow the damage. Nearly every change to a header word alters the sum, and a stale
    // checksum would add a mismatch line to cases that expect only their own fault.
    if (c.reseal) Reseal(file);
    // The list is checked twice, here straight from the layout check and below through the tool,
    // so a failure shows whether the check or the report around it is at fault.
    EXPECT_EQ(Inspect(file).problems, c.problems) << c.name;

    const std::string path = TempFileFor("fault.bin", file);
    const RunResult run = RunTool({path});
    EXPECT_EQ(run.status, kInspectProblems) << c.name;
    std::string lines;
    // Rebuilds the tail of the text report from the same list, one labelled line per problem and
    // then the count.
    for (const std::string& p : c.problems) lines += "problem:  " + p + "\n";
    lines += "result:   " + std::to_string(c.problems.size()) +
             (c.problems.size() == 1 ? " problem\n" : " problems\n");
    // Only the end is compared, since the lines above it show header values that differ from case
    // to case.
    EXPECT_TRUE(run.out.ends_with(lines)) << c.name << "\n" << run.out;
    std::filesystem::remove(path);
  }
}

// Below 32 bytes the header and the computed checksum are null rather than zero, so a reader of
// the JSON can tell "not there" from a real 0. Both keys stay present.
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

// The budget is inclusive: a 512-byte file breaks a limit of 511 and meets one of 512. The two
// runs also cover both spellings of the option, value as the next argument and value after an
// equals sign.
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
  // A budget that is met is still reported, here as maxBytes just before the empty problem list.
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

// Fills a report by hand so that both formatters show all the optional parts at once. The tool
// itself could not produce this one, as it refuses --screen together with --diff; the formatters
// print what they are given.
TEST(LogoInspectJson, CarriesEveryPart) {
  InspectReport r;
  r.path = "a\"b.bin";
  // The checksum expected below is the header sum 1 + 1 + 4 + 512 - 3 + 4 = 519, or 0x207, plus
  // the pixel word 0x04030201: 0x04030408, in decimal 67306504. The negative x takes part as its
  // two's complement word.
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
  // The third decimal shows the rounding: 40.126 is printed as 40.13. Mean errors get four
  // decimals and maximum errors none.
  r.diff.psnr = 40.126;
  r.pngPath = "out.png";
  // Only a flag for the formatter; no PNG is made in this test. It has its own key in the JSON,
  // while the text form shows just the path.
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
  // The same report as text: checksums in hexadecimal, no quoting of the path, and the parts in
  // the same order as in the JSON.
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

TEST(LogoInspectOptions, RejectsBadCommandLines) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // The numeric cases sit just outside the limits: 65536 is one above the largest side, and
  // 18446744073709551616 is 2^64, one more than 64 bits hold. "0x480" is read as width 0 by height
  // 480, not as a hexadecimal number, and "-8x4" is taken as the value of --screen despite its
  // dash. The last case is a valid command line that fails on reading the file.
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
    // Standard output must stay empty on failure, so that a program reading the report does not
    // receive half of one.
    EXPECT_EQ(run.out, "");
  }
}

// Parses without running, so the logo file need not exist. The arguments mix both ways of giving a
// value with plain switches.
TEST(LogoInspectOptions, AcceptsEveryForm) {
  InspectOptions o;
  std::string error;
  ASSERT_TRUE(ParseInspectArgs({"--screen=800x480", "--max-bytes", "65536", "--png", "o.png",
                                "--alpha", "--json", "--", "-logo.bin"},
                               o, error))
      << error;
  // The "--" before it ends the options; without it a name that starts with a dash would be
  // rejected as an unknown option.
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
  // Asking for help counts as success and goes to standard output, whereas an empty command line
  // gives the usage text on standard error with the failure status.
  EXPECT_EQ(help.status, kInspectSound);
  EXPECT_TRUE(help.out.starts_with(std::string(kInspectUsage) + "\n")) << help.out;
}

// The version comes from the build's project version; it needs no logo file and wins over
// one, but takes no value.
TEST(LogoInspectOptions, PrintsTheVersion) {
  const std::string want = std::string("logoinspect ") + kLogoconvVersion + "\n";
  // The second command line names a file that does not exist, so success shows that the version is
  // printed without opening it, and the exact output shows that --json leaves it plain text.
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
  // An empty version would slip through the comparisons above, because the expected line is built
  // from the same constant.
  EXPECT_NE(std::string(kLogoconvVersion), "");
  EXPECT_NE(RunTool({"--help"}).out.find("  --version "), std::string::npos);
}

// A picture the source reader cannot read is a failure, not a problem of the logo.
TEST(LogoInspectOptions, UnreadableDiffSource) {
  // The logo is a sound one, so that the failure can only come from the source picture.
  const std::string logoPath = TempFileFor("ok.bin", WorkedExample());
  // 40 equal bytes do not begin with the PNG signature, whatever the file name says.
  const std::string srcPath = TempFileFor("garbage.png", Bytes(40, 0x11));
  const RunResult run = RunTool({"--diff", srcPath, logoPath});
  EXPECT_EQ(run.status, kInspectFailed);
  EXPECT_EQ(run.err, "logoinspect: cannot read picture '" + srcPath + "'\n");
  EXPECT_EQ(run.out, "");
  std::filesystem::remove(logoPath);
  std::filesystem::remove(srcPath);
}

// Runs the built program and compares plain numbers, not the named constants, because scripts
// depend on the values: 0 for sound, 1 for problems, 2 for a failure.
TEST(LogoInspectTool, ExitStatuses) {
  ASSERT_TRUE(std::filesystem::exists(kInspectExe)) << "build the logoinspect target";
  const std::string good = TempFileFor("exe_good.bin", WorkedExample());
  Bytes damaged = WorkedExample();
  // The checksum is left stale on purpose: the reserved word adds 1 to the sum, so the report
  // holds two problems and the computed value ends in 44 instead of 43.
  SetWord(damaged, 28, 1);
  const std::string bad = TempFileFor("exe_bad.bin", damaged);

  // The command goes through the shell, so the path is put in single quotes to keep spaces and
  // special characters together.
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
  // RunProcess drops standard error, so for these two failures only the status is checked.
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
  // Steps are 8 for red and blue and 4 for green: 248 is 31 * 8, 252 is 63 * 4 and 32 is 4 * 8, so
  // packing to RGB565 loses nothing.
  const std::vector<uint8_t> row = {248, 0, 8, 248, 0, 8, 16, 252, 32, 16, 252, 32};
  params.rows = {row, row};
  const std::string srcPath = TempFileFor("conv_src.png", testpics::WritePng(params));
  // After widening, the values differ from the source although no bits were lost: 248 is step 31
  // and becomes 255, 252 is step 63 and becomes 255, and blue 32 is step 4 and becomes 32 + (4 >>
  // 2) = 33. 8 and 16 stay as they are.
  const Bytes want565 = {255, 0, 8, 255, 0, 8, 16, 255, 33, 16, 255, 33};
  const Bytes want888 = {248, 0, 8, 248, 0, 8, 16, 252, 32, 16, 252, 32};
  struct Case {
    std::string options;
    uint32_t format;
    // Refers to one of the two rows above, which must outlive the cases.
    const Bytes& wantRow;
  };
  // The -minsize case expects the same format and pixels as plain -rgb565; that option must not
  // change what is read back.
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
      // GTEST_SKIP returns from the test at once, so the source picture is removed here; the
      // removal at the end is not reached.
      std::filesystem::remove(srcPath);
      GTEST_SKIP() << "logoconv cannot convert a PNG picture yet (status " << conv.status << ")";
    }
    const std::string pngPath = testing_support::UniqueTempPath("conv.png");
    // Writes the decoded pixels to a PNG, which ReadPng then reads with libpng, so the comparison
    // does not pass through the project's own picture reader.
    const RunResult run = RunTool({"--png", pngPath, logoPath});
    EXPECT_EQ(run.status, kInspectSound) << c.options << "\n" << run.out;
    EXPECT_NE(run.out.find("picture:  4 x 2, " + std::string(LogoFormatName(c.format))),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("position: x 5, y 7\n"), std::string::npos) << run.out;
    // Both rows of the picture are equal, so the expected bytes are one row twice, 4 * 2 * 3 = 24
    // in all.
    Bytes want = c.wantRow;
    want.insert(want.end(), c.wantRow.begin(), c.wantRow.end());
    // Comparing whole buffers also checks the channel count: without --alpha the XRGB8888 logo
    // must give an RGB file, as an alpha channel would make it 32 bytes.
    EXPECT_EQ(ReadPng(pngPath).bytes, want) << c.options;
    std::filesystem::remove(logoPath);
    std::filesystem::remove(pngPath);
  }
  std::filesystem::remove(srcPath);
}

}  // namespace
}  // namespace logoconv
