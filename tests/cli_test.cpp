/*
 * Tests the command line tool from number parsing up to the process status. Argument lists go
 * through the parser, which fills a RunOptions and checks that the source exists, then through
 * RunConversion, which answers an unusable line with the usage text, and RunProcess, which also
 * brings up the framework. Standard output is captured around the calls and compared exactly.
 * Files live in temporary folders, whose entries are listed afterwards where a run must leave
 * nothing behind. The last tests cover the file system helpers.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/exit_status.h"
#include "cli/run_driver.h"
#include "cli/run_options.h"
#include "platform/file_system.h"
#include "platform/framework.h"
#include "test_support.h"

namespace logoconv {
namespace {

using testing_support::Mode;
using testing_support::TempDir;

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

// Compared byte for byte with the program's output, so spelling, spacing and the blank before a
// line break all count. PROG marks where the program name goes.
constexpr char kUsage[] =
    "generate bootlogo pic\n"
    "   usage: PROG [format] [-minsize] x y srcFile dstFile\n"
    "   format : bin file RGB format, support: -rgb565, -rgb888, -xrgb8888, default is "
    "-xrgb8888 \n"
    "   -minsize : pic res has lower quarlity ,but take up less space,be available only in "
    "rgb565 format\n"
    "   x y:   x, y coordinate of picture in screen\n"
    "   srcFile: source picture file path\n"
    "   dstFile: destination bin file path\n";

std::string UsageFor(const std::string& program) {
  std::string usage = kUsage;
  // Replaces the first PROG only, and relies on the text containing one: replace throws if find
  // returns npos.
  usage.replace(usage.find("PROG"), 4, program);
  return usage;
}

// Replaces every {D} by dir and {X} by the executable directory.
std::string Expand(std::string text, const std::string& dir) {
  for (auto [key, value] : {std::pair<std::string, std::string>{"{D}", dir},
                            std::pair<std::string, std::string>{"{X}", GetExecutableDir()}}) {
    // Both keys are three characters long, hence the 3. The search restarts at the beginning each
    // time, so it ends only if the value does not contain its own key.
    for (size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, 3, value);
  }
  return text;
}

// The pointers borrow from the strings in args, which must outlive the result and stay unchanged.
// The closing null matches the argv of main but is not counted, so callers pass args.size() as
// argc.
std::vector<const char*> Argv(const std::vector<std::string>& args) {
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  return argv;
}

// Leading white space and a single sign are accepted, then digits up to the first other character:
// "0x10" stops at the x and gives 0, and "+-5" has no digit after its sign. Values beyond the
// range stick at the nearest limit, so 2147483648 gives 2147483647. A null pointer gives 0.
TEST(CliTest, DecimalConversionFollowsAtoiAndClamps) {
  const struct {
    const char* text;
    int32_t want;
  } cases[] = {
      {"0", 0},
      {"12abc", 12},
      {"abc", 0},
      {"-3", -3},
      {"+7", 7},
      {" \t\n\v\f\r42", 42},
      {"007", 7},
      {"1e5", 1},
      {"0x10", 0},
      {"- 5", 0},
      {"--5", 0},
      {"+-5", 0},
      {"", 0},
      {"-0", 0},
      {"2147483647", kMax},
      {"-2147483648", kMin},
      // Beyond 32 bits the library's result is undefined; the value is clamped instead.
      {"2147483648", kMax},
      {"-2147483649", kMin},
      {"99999999999999999999999999", kMax},
      {"-99999999999999999999999999x", kMin},
  };
  for (const auto& c : cases) EXPECT_EQ(DecimalToInt32(c.text), c.want) << '"' << c.text << '"';
  EXPECT_EQ(DecimalToInt32(nullptr), 0);
}

TEST(CliTest, UsageTextIsExact) {
  const char* const names[] = {"logoconv", "./bin/logoconv", "/usr/local/bin/logoconv", ""};
  for (const char* name : names) {
    testing::internal::CaptureStdout();
    PrintUsage(name);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), UsageFor(name));
  }
}

// One command line and the options expected after parsing, whether it was accepted or not. Formats
// are 2 for -rgb565, 3 for -rgb888 and 4 by default; useBmpToRgb565 starts at 1 and -minsize turns
// it to 0.
struct GrammarCase {
  std::vector<std::string> args;  // after the program name
  int ok;
  int32_t format;
  int useBmpToRgb565;
  int32_t x;
  int32_t y;
  const char* src;  // {D}: the test folder, which holds a.png; {X}: the executable's folder
  const char* dst;
  const char* out;  // standard output
};

// Options count only in their fixed order, format first and then -minsize. After "-minsize", the
// word "-rgb565" is therefore read as x and gives 0, and "10" becomes y. Refused lines keep what
// was read so far: with too few arguments the format is set but x and y stay 0, while a missing
// source leaves x, y and srcFile filled and dstFile empty. Arguments after the destination are
// ignored. Relative names are placed in the executable's folder, backslashes become slashes, and
// /cygdrive/q turns into /mnt/q.
TEST(CliTest, ArgumentGrammar) {
  const GrammarCase cases[] = {
      {{}, 0, 4, 1, 0, 0, "", "", ""},
      {{"1", "2", "{D}/a.png"}, 0, 4, 1, 0, 0, "", "", ""},
      {{"-rgb565", "10", "20", "{D}/a.png"}, 0, 2, 1, 0, 0, "", "", ""},
      {{"-rgb565", "-minsize", "10", "20", "{D}/a.png"}, 0, 2, 0, 0, 0, "", "", ""},
      {{"1", "2", "{D}/a.png", "{D}/b.bin"}, 1, 4, 1, 1, 2, "{D}/a.png", "{D}/b.bin", ""},
      {{"-rgb565", "-minsize", "0", "0", "{D}/a.png", "{D}/b.bin"},
       1,
       2,
       0,
       0,
       0,
       "{D}/a.png",
       "{D}/b.bin",
       ""},
      {{"-rgb888", "-minsize", "0", "0", "{D}/a.png", "{D}/b.bin"},
       1,
       3,
       0,
       0,
       0,
       "{D}/a.png",
       "{D}/b.bin",
       ""},
      {{"-XRGB8888", "5", "6", "{D}/a.png", "{D}/b.bin"},
       1,
       4,
       1,
       5,
       6,
       "{D}/a.png",
       "{D}/b.bin",
       ""},
      {{"-Rgb565", "5", "6", "{D}/a.png", "{D}/b.bin"},
       1,
       2,
       1,
       5,
       6,
       "{D}/a.png",
       "{D}/b.bin",
       ""},
      {{"-MinSize", "5", "6", "{D}/a.png", "{D}/b.bin"},
       1,
       4,
       0,
       5,
       6,
       "{D}/a.png",
       "{D}/b.bin",
       ""},
      // Not an option at its place: read as x.
      {{"-rgb565x", "5", "{D}/a.png", "{D}/b.bin"}, 1, 4, 1, 0, 5, "{D}/a.png", "{D}/b.bin", ""},
      {{"-rgb565", "-rgb888", "5", "{D}/a.png", "{D}/b.bin"},
       1,
       2,
       1,
       0,
       5,
       "{D}/a.png",
       "{D}/b.bin",
       ""},
      {{"-minsize", "-rgb565", "10", "{D}/a.png", "{D}/b.bin", "ignored"},
       1,
       4,
       0,
       0,
       10,
       "{D}/a.png",
       "{D}/b.bin",
       ""},
      // The design's own example: 20 becomes the source, a relative name beside the tool.
      {{"-minsize", "-rgb565", "10", "20", "{D}/a.png", "{D}/b.bin"},
       0,
       4,
       0,
       0,
       10,
       "{X}20",
       "",
       "file not found: {X}20\n"},
      {{"12abc", "abc", "{D}/a.png", "{D}/b.bin"}, 1, 4, 1, 12, 0, "{D}/a.png", "{D}/b.bin", ""},
      {{"-3", "+7", "{D}/a.png", "{D}/b.bin", "x", "y"},
       1,
       4,
       1,
       -3,
       7,
       "{D}/a.png",
       "{D}/b.bin",
       ""},
      {{"1", "2", "{D}", "{D}/b.bin"}, 1, 4, 1, 1, 2, "{D}", "{D}/b.bin", ""},
      {{"1", "2", "{D}/sub/../a.png", "{D}\\sub\\..\\b.bin"},
       1,
       4,
       1,
       1,
       2,
       "{D}/sub/../a.png",
       "{D}/sub/../b.bin",
       ""},
      {{"1", "2", "{D}/a.png", "out/../b.bin"}, 1, 4, 1, 1, 2, "{D}/a.png", "{X}b.bin", ""},
      {{"1", "2", "{D}/missing.png", "{D}/b.bin"},
       0,
       4,
       1,
       1,
       2,
       "{D}/missing.png",
       "",
       "file not found: {D}/missing.png\n"},
      {{"1", "2", "/cygdrive/q/no such/x.png", "{D}/b.bin"},
       0,
       4,
       1,
       1,
       2,
       "/mnt/q/no such/x.png",
       "",
       "file not found: /mnt/q/no such/x.png\n"},
  };
  TempDir dir;
  // The source has to exist for a line to be accepted, but one byte will do, because parsing does
  // not decode the picture.
  ASSERT_TRUE(testing_support::WriteFile(dir / "a.png", "a"));
  // The folder must really exist: the system resolves "sub/.." step by step, so the path to a.png
  // through it would otherwise fail.
  ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
  for (const GrammarCase& c : cases) {
    std::vector<std::string> args = {"prog"};
    std::string joined;
    for (const std::string& a : c.args) {
      args.push_back(Expand(a, dir.path()));
      joined += a + ' ';
    }
    std::vector<const char*> argv = Argv(args);
    testing::internal::CaptureStdout();
    // A new object for each case, so that fields the parser leaves alone show their defaults and
    // not the previous case's values.
    RunOptions o;
    int ok = ParseCommandLine(static_cast<int>(args.size()), argv.data(), o);
    // Capture ends before the checks, so that their failure messages reach the real output. Only
    // one capture of standard output can be active at a time.
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(ok, c.ok) << joined;
    EXPECT_EQ(o.format, c.format) << joined;
    EXPECT_EQ(o.useBmpToRgb565, c.useBmpToRgb565) << joined;
    EXPECT_EQ(o.x, c.x) << joined;
    EXPECT_EQ(o.y, c.y) << joined;
    EXPECT_EQ(o.srcFile, Expand(c.src, dir.path())) << joined;
    EXPECT_EQ(o.dstFile, Expand(c.dst, dir.path())) << joined;
    EXPECT_EQ(out, Expand(c.out, dir.path())) << joined;
  }
  // Parsing names the destination but does not create it: b.bin must not appear.
  EXPECT_EQ(testing_support::Entries(dir.path()), (std::set<std::string>{"a.png", "sub"}));
}

// When the source is missing, the parser's own message comes first and the usage text follows it.
// No destination file is created in that case.
TEST(CliTest, UnusableCommandLinesPrintUsageAndGiveMinusThree) {
  TempDir dir;
  const struct {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"logoconv"}, UsageFor("logoconv")},
      {{"/opt/x/logoconv", "-rgb565", "10", "20", "a.png"}, UsageFor("/opt/x/logoconv")},
      {{"./logoconv", "1", "2", dir / "missing.png", dir / "out.bin"},
       "file not found: " + (dir / "missing.png") + "\n" + UsageFor("./logoconv")},
  };
  for (const auto& c : cases) {
    std::vector<const char*> argv = Argv(c.args);
    testing::internal::CaptureStdout();
    EXPECT_EQ(RunConversion(static_cast<int>(c.args.size()), argv.data()), kStatusUsage);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
  }
  EXPECT_TRUE(testing_support::Entries(dir.path()).empty());
  // With an argument count of 0 there is no program name, and the usage text is printed with an
  // empty one.
  const char* none[] = {nullptr};
  testing::internal::CaptureStdout();
  EXPECT_EQ(RunConversion(0, none), kStatusUsage);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), UsageFor(""));
}

TEST(CliTest, FrameworkFailureStopsTheRun) {
  TempDir dir;
  ASSERT_TRUE(testing_support::WriteFile(dir / "a.png", "a"));
  std::vector<std::string> args = {"logoconv", "1", "2", dir / "a.png", dir / "out.bin"};
  std::vector<const char*> argv = Argv(args);
  // The switch stays on until it is turned off again. No ASSERT stands between the two calls,
  // since one that failed would return early and leave it on for later tests.
  platform::SetFrameworkFailsForTesting(true);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  int status = RunProcess(static_cast<int>(args.size()), argv.data());
  std::string err = testing::internal::GetCapturedStderr();
  std::string out = testing::internal::GetCapturedStdout();
  platform::SetFrameworkFailsForTesting(false);
  // The arguments are valid, so the status comes from the framework alone. The message goes to
  // standard error, standard output stays empty, and no out.bin is made.
  EXPECT_EQ(status, kStatusFrameworkFailed);
  EXPECT_EQ(err, "Fatal Error: MFC initialization failed\n");
  EXPECT_EQ(out, "");
  EXPECT_EQ(testing_support::Entries(dir.path()), std::set<std::string>{"a.png"});
}

// The file exists, so parsing succeeds and the failure comes only when its text is read as a
// picture. The status comes back through RunProcess, and no usage text is added.
TEST(CliTest, RunProcessHandsOnTheWritersStatus) {
  TempDir dir;
  ASSERT_TRUE(testing_support::WriteFile(dir / "bad.png", "this is not a picture\n"));
  std::vector<std::string> args = {"logoconv", "1", "2", dir / "bad.png", dir / "out.bin"};
  std::vector<const char*> argv = Argv(args);
  testing::internal::CaptureStdout();
  EXPECT_EQ(RunProcess(static_cast<int>(args.size()), argv.data()), kStatusPictureError);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "add picture error!\n");
}

// A folder counts as existing, in line with the grammar table, where a folder is accepted as the
// source. An empty path does not exist.
TEST(CliTest, PathFileExistsSeesFilesAndFolders) {
  TempDir dir;
  ASSERT_TRUE(testing_support::WriteFile(dir / "f", "x"));
  EXPECT_TRUE(platform::PathFileExists(dir / "f"));
  EXPECT_TRUE(platform::PathFileExists(dir.path()));
  EXPECT_FALSE(platform::PathFileExists(dir / "missing"));
  EXPECT_FALSE(platform::PathFileExists(""));
}

// The result is the old mode with 0200 added: 0444 becomes 0644, and 04555 becomes 04755 with its
// set-user-ID bit kept. Group and others gain no write permission.
TEST(CliTest, ClearReadOnlyAddsOwnerWriteOnly) {
  TempDir dir;
  const struct {
    int before;
    int after;
  } cases[] = {{0444, 0644}, {0400, 0600}, {0555, 0755},
               {0640, 0640}, {0000, 0200}, {04555, 04755}};
  for (const auto& c : cases) {
    std::string path = dir / "f";
    ASSERT_TRUE(testing_support::WriteFile(path, "x"));
    // Sets the mode explicitly, because the mode of a newly created file depends on the process's
    // umask.
    ASSERT_EQ(chmod(path.c_str(), static_cast<mode_t>(c.before)), 0);
    EXPECT_EQ(platform::ClearReadOnly(path), 1);
    EXPECT_EQ(Mode(path), c.after) << std::oct << c.before;
    // Removes the file so that the next case starts with a new one and not with the mode left by
    // this case.
    ASSERT_EQ(unlink(path.c_str()), 0);
  }
  // Unlike chmod, mkdir applies the umask, so the expected 0755 needs a mask that leaves 0555
  // whole, as 022 does.
  ASSERT_EQ(mkdir((dir / "d").c_str(), 0555), 0);
  EXPECT_EQ(platform::ClearReadOnly(dir / "d"), 1);
  EXPECT_EQ(Mode(dir / "d"), 0755);
  // A missing path also reports 1 and is not created; the -1 from Mode shows that there is still
  // nothing there.
  EXPECT_EQ(platform::ClearReadOnly(dir / "missing"), 1);
  EXPECT_EQ(Mode(dir / "missing"), -1);
}

}  // namespace
}  // namespace logoconv
