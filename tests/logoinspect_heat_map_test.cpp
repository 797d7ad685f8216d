// logoinspect --diff --png: the heat map's colour ramp and levels, its legend strip, the
// side-by-side picture and the raw difference, pinned pixel by pixel on a picture whose
// errors are known.
#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <string>
#include <vector>

#include "logoinspect/heat_map.h"
#include "logoinspect/inspect_run.h"
#include "logoinspect/logo_picture.h"
#include "logoinspect_test_support.h"
#include "test_pictures.h"
#include "test_support.h"

namespace logoconv {
namespace {

using namespace inspect_testing;

TEST(LogoInspectHeatMap, RampAndLevels) {
  struct Colour {
    uint32_t level;
    Rgb8 want;
  };
  // The rows fit straight lines between the colours at 0, 64, 128, 192 and 255, rounded to the
  // nearest number. Level 32 is halfway from {0, 0, 0} to {87, 16, 110}, which gives {44, 8, 55}.
  // Level 300 gets the colour of 255, so a level above the ramp is held at its end.
  const Colour colours[] = {
      {0, {0, 0, 0}},         {1, {1, 0, 2}},         {13, {18, 3, 22}},      {32, {44, 8, 55}},
      {63, {86, 16, 108}},    {64, {87, 16, 110}},    {77, {108, 24, 105}},   {96, {138, 36, 97}},
      {128, {188, 55, 84}},   {160, {219, 99, 47}},   {192, {249, 142, 9}},   {223, {250, 198, 85}},
      {254, {252, 253, 162}}, {255, {252, 255, 164}}, {300, {252, 255, 164}},
  };
  for (const Colour& c : colours) EXPECT_EQ(HeatColour(c.level), c.want) << c.level;
  EXPECT_EQ(HeatColour(0), kHeatZero);
  EXPECT_EQ(HeatColour(255), kHeatTop);

  struct Level {
    uint32_t error, scale, want;
  };
  // The level is error * 255 / scale, rounded with halves going up and held at 255: 6 of 20 is
  // 76.5 and becomes 77, and 21 of 20 stops at 255. A scale of 0 gives 0, so nothing is divided by
  // it.
  const Level levels[] = {
      {0, 20, 0},      {1, 20, 13},     {6, 20, 77},     {7, 20, 89}, {13, 20, 166},
      {20, 20, 255},   {21, 20, 255},   {1, 13, 20},     {1, 2, 128}, {1, 255, 1},
      {128, 255, 128}, {254, 255, 254}, {255, 255, 255}, {5, 0, 0},
  };
  for (const Level& l : levels) {
    EXPECT_EQ(HeatLevel(l.error, l.scale), l.want) << l.error << " of " << l.scale;
  }
}

TEST(LogoInspectHeatMap, LegendLayout) {
  struct Case {
    uint32_t pictureWidth, scale;
    uint32_t unit, width, height, barLeft, barWidth, topLeft;
  };
  // In units, the strip is 2 of padding, 3 for the "0", 2 of gap, the bar, 2 of gap, the number
  // and 2 of padding, and it is 9 high. A number of n digits takes 4 * n - 1, so with the shortest
  // bar of 16 the width is 26 + 4 * n: 34 for "20". A wider picture stretches the bar: for 160 and
  // "13" the unit is 2, the number starts at 160 - 4 - 14 = 142 and the bar is 142 - 4 - 14 = 124
  // wide.
  const Case cases[] = {
      // Narrow pictures get the narrowest legend: pads, "0", a 16-dot bar, the number.
      {3, 20, 1, 34, 9, 7, 16, 25},
      {1, 0, 1, 30, 9, 7, 16, 25},
      {1, 255, 1, 38, 9, 7, 16, 25},
      {79, 255, 1, 79, 9, 7, 57, 66},
      {80, 13, 1, 80, 9, 7, 62, 71},
      // One unit more for every 80 pixels of width, up to 4.
      {160, 13, 2, 160, 18, 14, 124, 142},
      {255, 255, 3, 255, 27, 21, 189, 216},
      {320, 255, 4, 320, 36, 28, 232, 268},
      {1080, 13, 4, 1080, 36, 28, 1008, 1044},
      {8192, 13, 4, 8192, 36, 28, 8120, 8156},
  };
  for (const Case& c : cases) {
    const LegendLayout l = PlanLegend(c.pictureWidth, c.scale);
    EXPECT_EQ(l.unit, c.unit) << c.pictureWidth;
    EXPECT_EQ(l.width, c.width) << c.pictureWidth;
    EXPECT_EQ(l.height, c.height) << c.pictureWidth;
    EXPECT_EQ(l.barLeft, c.barLeft) << c.pictureWidth;
    EXPECT_EQ(l.barWidth, c.barWidth) << c.pictureWidth;
    EXPECT_EQ(l.topLeft, c.topLeft) << c.pictureWidth;
    EXPECT_EQ(l.top, std::to_string(c.scale));
  }
}

// The legend drawn as text: '.' background, '#' the digits' ink, 'b' the ramp bar.
std::vector<std::string> LegendArt(const LegendLayout& legend, uint32_t columns,
                                   std::vector<Rgb8>* barRow = nullptr) {
  std::vector<std::string> art;
  // Holds one row at a time and is filled anew for each. A caller's columns must not exceed
  // legend.width, as the loop reads that many pixels from it.
  std::vector<uint8_t> rgb(size_t{legend.width} * 3);
  for (uint32_t row = 0; row < legend.height; ++row) {
    FillLegendRow(legend, row, rgb.data());
    std::string line;
    for (uint32_t x = 0; x < columns; ++x) {
      const Rgb8 c{rgb[x * 3], rgb[x * 3 + 1], rgb[x * 3 + 2]};
      const bool inBar = x >= legend.barLeft && x < legend.barLeft + legend.barWidth;
      // A colour outside the bar that is neither background nor ink becomes '?', so a stray pixel
      // breaks the comparison with the expected art.
      line += c == kHeatBackground ? '.' : c == kHeatInk ? '#' : inBar ? 'b' : '?';
      // One row is enough, as the bar changes from left to right; the middle one is taken, row 4
      // of 9.
      if (inBar && barRow != nullptr && row == legend.height / 2) barRow->push_back(c);
    }
    art.push_back(line);
  }
  return art;
}

TEST(LogoInspectHeatMap, LegendShowsZeroAndTheTop) {
  std::vector<Rgb8> bar;
  // The 16 dots of the bar spread the levels 0 to 255 evenly, 255 / 15 = 17 a dot. The second dot
  // has level 17, which is 87 * 17 / 64 = 23 in red, 4 in green and 29 in blue, as in the second
  // colour listed below.
  const LegendLayout legend = PlanLegend(3, 20);
  const std::string b16(16, 'b');
  EXPECT_EQ(LegendArt(legend, legend.width, &bar), (std::vector<std::string>{
                                                       std::string(34, '.'),
                                                       std::string(34, '.'),
                                                       "..###.." + b16 + "..###.###..",
                                                       "..#.#.." + b16 + "....#.#.#..",
                                                       "..#.#.." + b16 + "..###.#.#..",
                                                       "..#.#.." + b16 + "..#...#.#..",
                                                       "..###.." + b16 + "..###.###..",
                                                       std::string(34, '.'),
                                                       std::string(34, '.'),
                                                   }));
  // From the colour of 0 at the left end to the colour of the top at the right.
  EXPECT_EQ(bar, (std::vector<Rgb8>{{0, 0, 0},
                                    {23, 4, 29},
                                    {46, 9, 58},
                                    {69, 13, 88},
                                    {93, 18, 108},
                                    {120, 29, 101},
                                    {147, 39, 95},
                                    {174, 50, 88},
                                    {196, 66, 75},
                                    {212, 89, 55},
                                    {228, 112, 35},
                                    {244, 135, 15},
                                    {250, 164, 39},
                                    {250, 194, 80},
                                    {251, 225, 122},
                                    {252, 255, 164}}));

  // A unit of two: every dot two pixels square; the digits 1 to 9 too.
  const LegendLayout wide = PlanLegend(160, 123456789);
  // The row and column numbers below are written for this unit. Two units of padding are rows 0 to
  // 3, the digits take rows 4 to 13, and row 14 is padding again.
  ASSERT_EQ(wide.unit, 2u);
  const std::vector<std::string> art = LegendArt(wide, 12);
  EXPECT_EQ(art[3], "............");
  EXPECT_EQ(art[4], "....######..");
  EXPECT_EQ(art[5], "....######..");
  EXPECT_EQ(art[6], "....##..##..");
  EXPECT_EQ(art[13], "....######..");
  EXPECT_EQ(art[14], "............");
  std::vector<uint8_t> rgb(size_t{wide.width} * 3);
  std::vector<std::string> digits(5);
  for (uint32_t dotRow = 0; dotRow < 5; ++dotRow) {
    // Reads one pixel row out of each pair, beginning at the digits' top row 4.
    FillLegendRow(wide, 4 + dotRow * 2, rgb.data());
    // Steps dot by dot through the number and stops at the right padding of 4 pixels. Nine digits
    // of 3 dots with 8 gaps make the 35 characters of each expected line.
    for (uint32_t x = wide.topLeft; x < wide.width - 4; x += 2) {
      // The red channel alone tells ink from background here.
      digits[dotRow] += rgb[size_t{x} * 3] == 255 ? '#' : '.';
    }
  }
  EXPECT_EQ(digits, (std::vector<std::string>{
                        ".#..###.###.#.#.###.###.###.###.###",
                        "##....#...#.#.#.#...#.....#.#.#.#.#",
                        ".#..###.###.###.###.###...#.###.###",
                        ".#..#.....#...#...#.#.#...#.#.#...#",
                        "###.###.###...#.###.###...#.###.###",
                    }));
}

// A 3 x 2 source and an XRGB8888 logo of it whose largest channel errors are
//   0  1 13
//   6  7 20
// (the 13 and the 20 in one channel of several that differ).
struct KnownErrors {
  std::string source;
  std::string logo;
  KnownErrors() {
    testpics::PngSpec params;
    params.width = 3;
    params.height = 2;
    params.colorType = PNG_COLOR_TYPE_RGB;
    params.rows = {Bytes(9, 100), Bytes(9, 100)};
    source = TempFileFor("heat_src.png", testpics::WritePng(params));
    // Red, green, blue for each pixel against a source of 100 throughout. The third pixel, {99,
    // 113, 102}, differs by 1, 13 and 2, so its largest error is 13.
    const Bytes rgb = {100, 100, 100, 101, 100, 99,  99,  113, 102,
                       94,  100, 100, 100, 107, 100, 100, 100, 120};
    Bytes pixels;
    for (size_t i = 0; i < rgb.size(); i += 3) {
      // The logo's bytes run blue, green, red and then the unused byte, the little-endian form of
      // an XRGB8888 word.
      pixels.insert(pixels.end(), {rgb[i + 2], rgb[i + 1], rgb[i], 0xFF});
    }
    logo = TempFileFor("heat.bin", MakeLogo(4, 3, 2, 0, 0, pixels));
  }
  // The files live as long as this object, so a test has to keep it until the tool has finished
  // with both paths.
  ~KnownErrors() {
    std::filesystem::remove(source);
    std::filesystem::remove(logo);
  }
};

// Cuts count pixels out of one row, three bytes each. Nothing is checked here, so a test must
// first make sure that the picture is large enough and has three channels.
Bytes Row(const PngPixels& png, uint32_t row, uint32_t from, uint32_t count) {
  const auto at = png.bytes.begin() + (size_t{row} * png.width + from) * 3;
  return Bytes(at, at + size_t{count} * 3);
}

Bytes Repeat(Rgb8 c, uint32_t count) {
  Bytes out;
  for (uint32_t i = 0; i < count; ++i) out.insert(out.end(), {c.red, c.green, c.blue});
  return out;
}

// The legend as FillLegendRow draws it alone. The tests below use it to check where the strip lies
// in the PNG, while LegendShowsZeroAndTheTop pins what the strip looks like.
Bytes LegendRow(const LegendLayout& legend, uint32_t row) {
  Bytes rgb(size_t{legend.width} * 3);
  FillLegendRow(legend, row, rgb.data());
  return rgb;
}

TEST(LogoInspectHeatMap, HeatMapOfKnownErrors) {
  const KnownErrors files;
  struct Case {
    std::vector<std::string> extra;
    uint32_t top;
    Bytes row0, row1;
  };
  const Case cases[] = {
      // Scaled to the largest error, 20: levels 0 13 166 / 77 89 255.
      {{}, 20, {0, 0, 0, 18, 3, 22, 224, 107, 39}, {108, 24, 105, 126, 31, 100, 252, 255, 164}},
      // A fixed scale of 10: levels 0 26 255 / 153 179 255, the errors above 10 at the top.
      {{"--scale", "10"},
       10,
       {0, 0, 0, 35, 7, 45, 252, 255, 164},
       {212, 89, 55, 237, 124, 24, 252, 255, 164}},
  };
  for (const Case& c : cases) {
    const std::string pngPath = testing_support::UniqueTempPath("heat.png");
    std::vector<std::string> args = {"--diff", files.source, "--png", pngPath};
    // The extra options go before the logo's path, which stays the last argument.
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    args.push_back(files.logo);
    const RunResult run = RunTool(args);
    EXPECT_EQ(run.status, kInspectSound) << run.err;
    // The figures follow from the known errors. Red differs by 1, 1 and 6, so its mean is 8 / 6 =
    // 1.3333. The squares of all 18 differences add up to 661, a mean of 36.72, and 10 * log10(255
    // * 255 / 36.72) is 32.48 dB. They are the same in both rows of the table: a fixed scale
    // changes the colours, not the measurement.
    EXPECT_TRUE(run.out.ends_with("diff:     " + files.source +
                                  ", 3 x 2\n"
                                  "error:    mean R 1.3333 G 3.3333 B 3.8333, max R 6 G 13 B 20\n"
                                  "psnr:     32.48 dB\n"
                                  "png:      " +
                                  pngPath + "\nresult:   sound\n"))
        << run.out;
    const PngPixels png = ReadPng(pngPath);
    const LegendLayout legend = PlanLegend(3, c.top);
    // The legend is wider than the 3-pixel picture, so it sets the width of the whole PNG. The
    // comparisons below rely on these sizes.
    ASSERT_EQ(png.width, legend.width);
    ASSERT_EQ(png.height, 2 + legend.height);
    EXPECT_EQ(png.channels, 3u);
    EXPECT_EQ(Row(png, 0, 0, 3), c.row0) << c.top;
    EXPECT_EQ(Row(png, 1, 0, 3), c.row1) << c.top;
    // Beside a picture narrower than its legend: the background.
    for (uint32_t r = 0; r < 2; ++r) {
      EXPECT_EQ(Row(png, r, 3, png.width - 3), Repeat(kHeatBackground, png.width - 3));
    }
    for (uint32_t r = 0; r < legend.height; ++r) {
      EXPECT_EQ(Row(png, 2 + r, 0, png.width), LegendRow(legend, r)) << r;
    }
    // The legend's number is the top of the scale: the top row of its "2" or "1" has ink
    // in the middle dot.
    EXPECT_EQ(Row(png, 2 + 2, legend.topLeft + 1, 1), Repeat(kHeatInk, 1));
    std::filesystem::remove(pngPath);
  }
}

TEST(LogoInspectHeatMap, SideBySide) {
  const KnownErrors files;
  const std::string pngPath = testing_support::UniqueTempPath("side.png");
  const RunResult run =
      RunTool({"--diff", files.source, "--png", pngPath, "--side-by-side", files.logo});
  EXPECT_EQ(run.status, kInspectSound) << run.err;
  const PngPixels png = ReadPng(pngPath);
  // source (3) | gap (2) | logo (3) | gap (2) | heat map, widened to its 34-pixel legend.
  ASSERT_EQ(png.width, 44u);
  // Two rows of picture above nine of legend.
  ASSERT_EQ(png.height, 11u);
  const Bytes gap = Repeat(kHeatBackground, 2);
  Bytes row0 = Bytes(9, 100);
  row0.insert(row0.end(), gap.begin(), gap.end());
  row0.insert(row0.end(), {100, 100, 100, 101, 100, 99, 99, 113, 102});
  row0.insert(row0.end(), gap.begin(), gap.end());
  row0.insert(row0.end(), {0, 0, 0, 18, 3, 22, 224, 107, 39});
  // The 13 columns are source, gap, logo, gap and heat map: 3 + 2 + 3 + 2 + 3. The remaining 31 of
  // the 44 are the background beside the narrow heat map.
  EXPECT_EQ(Row(png, 0, 0, 13), row0);
  Bytes row1 = Bytes(9, 100);
  row1.insert(row1.end(), gap.begin(), gap.end());
  row1.insert(row1.end(), {94, 100, 100, 100, 107, 100, 100, 100, 120});
  row1.insert(row1.end(), gap.begin(), gap.end());
  row1.insert(row1.end(), {108, 24, 105, 126, 31, 100, 252, 255, 164});
  EXPECT_EQ(Row(png, 1, 0, 13), row1);
  EXPECT_EQ(Row(png, 0, 13, 31), Repeat(kHeatBackground, 31));
  // The legend lies under the heat map only.
  const LegendLayout legend = PlanLegend(3, 20);
  for (uint32_t r = 0; r < legend.height; ++r) {
    // The first 10 columns belong to source, logo and the two gaps, so the legend begins at column
    // 10.
    EXPECT_EQ(Row(png, 2 + r, 0, 10), Repeat(kHeatBackground, 10)) << r;
    EXPECT_EQ(Row(png, 2 + r, 10, 34), LegendRow(legend, r)) << r;
  }
  std::filesystem::remove(pngPath);
}

// For scripts that want the numbers: the absolute difference per channel, as before.
TEST(LogoInspectHeatMap, RawDifference) {
  const KnownErrors files;
  const std::string pngPath = testing_support::UniqueTempPath("raw.png");
  const RunResult run =
      RunTool({"--diff", files.source, "--png", pngPath, "--raw-diff", files.logo});
  EXPECT_EQ(run.status, kInspectSound) << run.err;
  const PngPixels png = ReadPng(pngPath);
  // No legend is added here: the PNG has exactly the size of the picture, and its bytes can be
  // compared as a whole.
  EXPECT_EQ(png.width, 3u);
  EXPECT_EQ(png.height, 2u);
  // The differences have no sign and are not scaled. The second pixel is 101, 100, 99 against 100,
  // giving 1, 0, 1.
  EXPECT_EQ(png.bytes, (Bytes{0, 0, 0, 1, 0, 1, 1, 13, 2, 6, 0, 0, 0, 7, 0, 0, 0, 20}));
  std::filesystem::remove(pngPath);
}

// Identical pictures: all black, and a legend from 0 to 0.
TEST(LogoInspectHeatMap, IdenticalPicturesAreBlack) {
  const Bytes rgb = {200, 100, 50, 0, 0, 0, 255, 255, 255, 1, 2, 3};
  CxImage source;
  FillPicture(source, 2, 2, rgb);
  Bytes pixels;
  for (size_t i = 0; i < rgb.size(); i += 3) {
    // The same colours in the logo's byte order, so that no channel differs from the source.
    pixels.insert(pixels.end(), {rgb[i + 2], rgb[i + 1], rgb[i], 0xFF});
  }
  const Bytes file = MakeLogo(4, 2, 2, 0, 0, pixels);
  CxMemFile mem(file);
  LogoInspection logo;
  // The order matters: the inspection fills logo, DiffLogo needs it to compare with the source,
  // and WriteDiffPng takes the results of both. ASSERT stops the test before a step works on what
  // a failed one left behind.
  ASSERT_TRUE(InspectLogo(mem, logo));
  LogoDiff diff;
  ASSERT_EQ(DiffLogo(mem, logo, source, diff), PictureResult::kOk);
  const std::string pngPath = testing_support::UniqueTempPath("same.png");
  ASSERT_EQ(WriteDiffPng(mem, logo, source, diff, DiffPicture::kHeatMap, 0, pngPath),
            PictureResult::kOk);
  const PngPixels png = ReadPng(pngPath);
  // The largest error is 0 and so is the top of the scale, the case in which HeatLevel gives 0
  // without dividing. A number of one digit makes the legend 26 + 4 = 30 wide.
  const LegendLayout legend = PlanLegend(2, 0);
  EXPECT_EQ(legend.top, "0");
  ASSERT_EQ(png.width, 30u);
  ASSERT_EQ(png.height, 11u);
  EXPECT_EQ(Row(png, 0, 0, 2), Bytes(6, 0));
  EXPECT_EQ(Row(png, 1, 0, 2), Bytes(6, 0));
  for (uint32_t r = 0; r < legend.height; ++r) {
    EXPECT_EQ(Row(png, 2 + r, 0, 30), LegendRow(legend, r)) << r;
  }
  std::filesystem::remove(pngPath);
}

TEST(LogoInspectHeatMap, RejectsBadCommandLines) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // The faults are in the arguments themselves, so the named files need not exist. 0 and 256 lie
  // just outside the accepted range of 1 to 255. --scale may be written with an equals sign, but
  // --raw-diff takes no value, so --raw-diff=1 is reported as unknown even though --diff and --png
  // are absent too.
  const std::vector<Case> cases = {
      {{"--side-by-side", "a.bin"}, "--side-by-side only applies with --diff and --png"},
      {{"--diff", "s.png", "--side-by-side", "a.bin"},
       "--side-by-side only applies with --diff and --png"},
      {{"--png", "o.png", "--raw-diff", "a.bin"}, "--raw-diff only applies with --diff and --png"},
      {{"--diff", "s.png", "--scale", "9", "a.bin"}, "--scale only applies with --diff and --png"},
      {{"--diff", "s.png", "--png", "o.png", "--raw-diff", "--side-by-side", "a.bin"},
       "--side-by-side and --raw-diff cannot be used together"},
      {{"--diff", "s.png", "--png", "o.png", "--raw-diff", "--scale", "9", "a.bin"},
       "--raw-diff and --scale cannot be used together"},
      {{"--diff", "s.png", "--png", "o.png", "--scale", "0", "a.bin"},
       "--scale wants a number from 1 to 255, not '0'"},
      {{"--diff", "s.png", "--png", "o.png", "--scale", "256", "a.bin"},
       "--scale wants a number from 1 to 255, not '256'"},
      {{"--diff", "s.png", "--png", "o.png", "--scale=1", "--scale=2", "a.bin"},
       "option --scale given twice"},
      {{"--diff", "s.png", "--png", "o.png", "--side-by-side", "--side-by-side", "a.bin"},
       "option --side-by-side given twice"},
      {{"--raw-diff=1", "a.bin"}, "unknown option '--raw-diff=1' (see --help)"},
  };
  for (const Case& c : cases) {
    const RunResult run = RunTool(c.args);
    EXPECT_EQ(run.status, kInspectFailed) << c.err;
    // The whole of stderr is compared, so one message is printed per command line, and stdout
    // stays empty for scripts that read it.
    EXPECT_EQ(run.err, "logoinspect: " + c.err + "\n");
    EXPECT_EQ(run.out, "");
  }
}

}  // namespace
}  // namespace logoconv
