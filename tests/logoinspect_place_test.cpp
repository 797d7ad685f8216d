// logoinspect --place: the x and y that put a picture at an anchor of a screen, the margin,
// the rounding of odd leftovers, pictures that do not fit, and the options around it.
#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <string>
#include <vector>

#include "logoinspect/inspect_run.h"
#include "logoinspect/placement.h"
#include "logoinspect_test_support.h"
#include "test_pictures.h"
#include "test_support.h"

namespace logoconv {
namespace {

using namespace inspect_testing;

// A 1080 x 1920 panel, as a phone-shaped boot screen is. A 161 x 81 picture leaves 919 and
// 1839 pixels over: odd, so a centred picture goes half a pixel towards the top-left.
TEST(LogoInspectPlace, EveryAnchorAndMargin) {
  struct Case {
    uint32_t width, height;
    const char* anchor;
    uint32_t margin;
    int64_t x, y;
  };
  const ScreenSize panel{1080, 1920};
  const Case cases[] = {
      {161, 81, "center", 0, 459, 919},
      {161, 81, "top", 0, 459, 0},
      {161, 81, "bottom", 0, 459, 1839},
      {161, 81, "left", 0, 0, 919},
      {161, 81, "right", 0, 919, 919},
      {161, 81, "top-left", 0, 0, 0},
      {161, 81, "top-right", 0, 919, 0},
      {161, 81, "bottom-left", 0, 0, 1839},
      {161, 81, "bottom-right", 0, 919, 1839},
      // A margin keeps the picture from the anchored edges only; a centred axis stays centred.
      {161, 81, "top", 10, 459, 10},
      {161, 81, "bottom", 10, 459, 1829},
      {161, 81, "left", 10, 10, 919},
      {161, 81, "right", 10, 909, 919},
      {161, 81, "top-left", 10, 10, 10},
      {161, 81, "top-right", 10, 909, 10},
      {161, 81, "bottom-left", 10, 10, 1829},
      {161, 81, "bottom-right", 10, 909, 1829},
      {161, 81, "center", 0, 459, 919},
      // Even leftovers split evenly.
      {160, 80, "center", 0, 460, 920},
      // A leftover of one pixel: it goes to the right and the bottom.
      {1079, 1919, "center", 0, 0, 0},
      // Exactly the screen, with and without a margin that still fits.
      {1080, 1920, "center", 0, 0, 0},
      {1080, 1920, "bottom-right", 0, 0, 0},
      {1070, 1910, "bottom-right", 10, 0, 0},
      {1070, 1910, "top-left", 10, 10, 10},
      {1, 1, "bottom-right", 0, 1079, 1919},
  };
  for (const Case& c : cases) {
    Anchor anchor = Anchor::kCenter;
    ASSERT_TRUE(ParseAnchor(c.anchor, anchor)) << c.anchor;
    EXPECT_STREQ(AnchorName(anchor), c.anchor);
    const Placement place = PlacePicture(c.width, c.height, panel, anchor, c.margin);
    EXPECT_TRUE(place.fits) << c.anchor << " " << c.width << "x" << c.height << ": "
                            << place.problem;
    EXPECT_EQ(place.x, c.x) << c.anchor << " " << c.width << "x" << c.height << " m" << c.margin;
    EXPECT_EQ(place.y, c.y) << c.anchor << " " << c.width << "x" << c.height << " m" << c.margin;
    EXPECT_EQ(place.problem, "");
  }
}

TEST(LogoInspectPlace, PicturesThatDoNotFitSayByHowMuch) {
  struct Case {
    uint32_t width, height;
    ScreenSize screen;
    Anchor anchor;
    uint32_t margin;
    std::string problem;
  };
  const Case cases[] = {
      {1200,
       300,
       {1080, 1920},
       Anchor::kCenter,
       0,
       "picture of 1200 x 300 is larger than the 1080 x 1920 screen: 120 pixels too wide"},
      {1000,
       2000,
       {1080, 1920},
       Anchor::kTopLeft,
       0,
       "picture of 1000 x 2000 is larger than the 1080 x 1920 screen: 80 pixels too tall"},
      {1200,
       2000,
       {1080, 1920},
       Anchor::kBottomRight,
       0,
       "picture of 1200 x 2000 is larger than the 1080 x 1920 screen: 120 pixels too wide and "
       "80 pixels too tall"},
      // Too wide along the centred axis: the margin at the top plays no part.
      {1200,
       300,
       {1080, 1920},
       Anchor::kTop,
       10,
       "picture of 1200 x 300 is larger than the 1080 x 1920 screen: 120 pixels too wide"},
      // It fits alone; the margin pushes it off.
      {1075,
       81,
       {1080, 1920},
       Anchor::kLeft,
       10,
       "picture of 1075 x 81 with a margin of 10 runs off the 1080 x 1920 screen: 5 pixels too "
       "wide"},
      {161,
       1915,
       {1080, 1920},
       Anchor::kBottom,
       10,
       "picture of 161 x 1915 with a margin of 10 runs off the 1080 x 1920 screen: 5 pixels too "
       "tall"},
      {1075,
       1915,
       {1080, 1920},
       Anchor::kBottomRight,
       10,
       "picture of 1075 x 1915 with a margin of 10 runs off the 1080 x 1920 screen: 5 pixels too "
       "wide and 5 pixels too tall"},
      // Larger and with a margin: the margin counts in how far it runs off.
      {1100,
       81,
       {1080, 1920},
       Anchor::kRight,
       10,
       "picture of 1100 x 81 with a margin of 10 runs off the 1080 x 1920 screen: 30 pixels too "
       "wide"},
      // The largest numbers the options take.
      {65535,
       1,
       {65535, 65535},
       Anchor::kTopLeft,
       65535,
       "picture of 65535 x 1 with a margin of 65535 runs off the 65535 x 65535 screen: 65535 "
       "pixels too wide and 1 pixel too tall"},
      {4294967295u,
       4294967295u,
       {1, 1},
       Anchor::kCenter,
       0,
       "picture of 4294967295 x 4294967295 is larger than the 1 x 1 screen: 4294967294 pixels "
       "too wide and 4294967294 pixels too tall"},
  };
  for (const Case& c : cases) {
    const Placement place = PlacePicture(c.width, c.height, c.screen, c.anchor, c.margin);
    EXPECT_FALSE(place.fits) << c.problem;
    EXPECT_EQ(place.problem, c.problem);
  }
}

// A 7 x 3 PNG in a file of its own.
std::string PictureFile(const std::string& stem) {
  testpics::PngSpec params;
  params.width = 7;
  params.height = 3;
  params.colorType = PNG_COLOR_TYPE_RGB;
  params.rows = {Bytes(21, 0x40), Bytes(21, 0x80), Bytes(21, 0xC0)};
  return TempFileFor(stem, testpics::WritePng(params));
}

// Through the tool: what a script reads on standard output, and the one line on standard
// error when there is nothing to print.
TEST(LogoInspectPlace, PrintsForAScript) {
  const std::string picture = PictureFile("place.png");
  const std::string garbage = TempFileFor("garbage.png", Bytes(40, 0x11));
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"--place", "1080x1920", picture}, kInspectSound, "536 958\n", ""},
      {{picture, "--place=20x10", "--anchor", "bottom-right", "--margin", "2"},
       kInspectSound,
       "11 5\n",
       ""},
      {{"--place", "20x10", "--anchor=top", "--margin=1", "--json", picture},
       kInspectSound,
       "{\"width\":7,\"height\":3,\"x\":6,\"y\":1}\n",
       ""},
      {{"--place", "20x10", "--anchor", "center", "--margin", "0", picture},
       kInspectSound,
       "6 3\n",
       ""},
      {{"--place", "6x3", picture},
       kInspectProblems,
       "",
       "logoinspect: picture of 7 x 3 is larger than the 6 x 3 screen: 1 pixel too wide\n"},
      {{"--place", "8x4", "--anchor", "left", "--margin", "2", "--json", picture},
       kInspectProblems,
       "",
       "logoinspect: picture of 7 x 3 with a margin of 2 runs off the 8 x 4 screen: 1 pixel too "
       "wide\n"},
      {{"--place", "20x10", garbage},
       kInspectFailed,
       "",
       "logoinspect: cannot read picture '" + garbage + "'\n"},
      {{"--place", "20x10", "/no/such/picture.png"},
       kInspectFailed,
       "",
       "logoinspect: cannot read picture '/no/such/picture.png'\n"},
  };
  for (const Case& c : cases) {
    const RunResult run = RunTool(c.args);
    EXPECT_EQ(run.status, c.status) << c.out << c.err;
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
  }
  std::filesystem::remove(picture);
  std::filesystem::remove(garbage);
}

TEST(LogoInspectPlace, RejectsBadCommandLines) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"--place", "1080x1920"}, "no picture given (see --help)"},
      {{"--place", "8x8", "a.png", "b.png"}, "only one picture at a time, got 'a.png' and 'b.png'"},
      {{"--place", "1080", "a.png"}, "--place wants WIDTHxHEIGHT, each 1 to 65535, not '1080'"},
      {{"--place", "0x5", "a.png"}, "--place wants WIDTHxHEIGHT, each 1 to 65535, not '0x5'"},
      {{"--place", "8x8", "--place", "9x9", "a.png"}, "option --place given twice"},
      {{"--place", "8x8", "--anchor", "middle", "a.png"},
       "--anchor wants center, top, bottom, left, right, top-left, top-right, bottom-left or "
       "bottom-right, not 'middle'"},
      {{"--place", "8x8", "--anchor", "Top", "a.png"},
       "--anchor wants center, top, bottom, left, right, top-left, top-right, bottom-left or "
       "bottom-right, not 'Top'"},
      {{"--place", "8x8", "--margin", "-1", "a.png"},
       "--margin wants a number of pixels from 0 to 65535, not '-1'"},
      {{"--place", "8x8", "--margin", "65536", "a.png"},
       "--margin wants a number of pixels from 0 to 65535, not '65536'"},
      {{"--place", "8x8", "--margin", "4", "a.png"},
       "--margin keeps the picture from the anchored edges, and --anchor center has none"},
      {{"--place", "8x8", "--anchor", "center", "--margin", "4", "a.png"},
       "--margin keeps the picture from the anchored edges, and --anchor center has none"},
      {{"--anchor", "top", "a.bin"}, "--anchor only applies with --place"},
      {{"--margin", "0", "a.bin"}, "--margin only applies with --place"},
      {{"--place", "8x8", "--png", "o.png", "a.png"}, "--place and --png cannot be used together"},
      {{"--place", "8x8", "--screen", "8x8", "a.png"},
       "--place and --screen cannot be used together"},
      {{"--place", "8x8", "--max-bytes", "9", "a.png"},
       "--place and --max-bytes cannot be used together"},
      {{"--place", "8x8", "--diff", "s.png", "a.png"},
       "--place and --diff cannot be used together"},
  };
  for (const Case& c : cases) {
    const RunResult run = RunTool(c.args);
    EXPECT_EQ(run.status, kInspectFailed) << c.err;
    EXPECT_EQ(run.err, "logoinspect: " + c.err + "\n");
    EXPECT_EQ(run.out, "");
  }
}

// The line a build script writes, run by the shell: logoconv takes the x and y that
// logoinspect prints, and the logo file carries them.
TEST(LogoInspectPlace, FeedsLogoconvsCommandLine) {
  const std::string logoconv = LOGOCONV_BINARY_DIR "/logoconv";
  ASSERT_TRUE(std::filesystem::exists(kInspectExe)) << "build the logoinspect target";
  const std::string picture = PictureFile("feed.png");
  const std::string logo = testing_support::UniqueTempPath("feed.bin");
  const ProcessResult conv = RunProcess(logoconv + " -rgb565 $(" + kInspectExe +
                                        " --place 64x48 --anchor bottom-right --margin 4 '" +
                                        picture + "') '" + picture + "' '" + logo + "'");
  ASSERT_EQ(conv.status, 0);
  const ProcessResult check = RunProcess(kInspectExe + " --screen 64x48 '" + logo + "'");
  EXPECT_EQ(check.status, 0) << check.out;
  EXPECT_NE(check.out.find("position: x 53, y 41\n"), std::string::npos) << check.out;
  std::filesystem::remove(picture);
  std::filesystem::remove(logo);
}

}  // namespace
}  // namespace logoconv
