/*
 * Pins down, through tables of inputs and expected strings, how path arguments become paths for
 * Windows and for POSIX. Both resolvers take the argument and the executable's directory. They
 * turn a /cygdrive/ prefix into a drive, settle on one kind of separator, and join only relative
 * names to the directory, canonicalising the result. Absolute paths keep their ".." segments. The
 * helpers behind these steps have tests of their own, and the last test uses the real directory of
 * the running binary.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cli/command_line.h"
#include "platform/path_resolution.h"

namespace logoconv::platform {
namespace {

// One input with its exact expected text; letter case and a trailing separator count.
struct PathCase {
  const char* arg;
  const char* want;
};

// The executable at C:\tools\conv.exe.
constexpr PathCase kWindowsCases[] = {
    {"/cygdrive/d/x/y.png", "d:\\x\\y.png"},
    {"/cygdrive/D/logo.bin", "D:\\logo.bin"},
    {"logo.png", "C:\\tools\\logo.png"},
    {"pics/logo.png", "C:\\tools\\pics\\logo.png"},
    {"../logo.png", "C:\\logo.png"},
    {"./out/logo.bin", "C:\\tools\\out\\logo.bin"},
    {"d:/work/a/../logo.png", "d:\\work\\a\\..\\logo.png"},
    // The prefix is compared with case: in capitals it is a rooted path like any other.
    {"/CYGDRIVE/d/x.png", "\\CYGDRIVE\\d\\x.png"},
    {"pics\\sub/logo.png", "C:\\tools\\pics\\sub\\logo.png"},
    {"d:\\a/b\\c.png", "d:\\a\\b\\c.png"},
    {"/cygdrive/e", "e:"},
    {"/cygdrive/", "\\cygdrive\\"},  // no drive letter: left as a rooted path
    {"\\\\server\\share\\..\\x", "\\\\server\\share\\..\\x"},
    {"../../../x.png", "C:\\x.png"},  // ".." never climbs above the drive
    {"a\\.\\b\\..\\c\\", "C:\\tools\\a\\c\\"},
    {"", "C:\\tools\\"},
};

// The directory is passed with its closing separator, the form DirectoryOfModulePath returns. For
// "../logo.png" the joined C:\tools\..\logo.png collapses to C:\logo.png.
TEST(ResolvePathTest, WindowsFormFollowsTheThreeSteps) {
  for (const PathCase& c : kWindowsCases) {
    EXPECT_EQ(ResolveWindowsPath(c.arg, "C:\\tools\\"), c.want) << c.arg;
  }
}

// A drive or a leading backslash is enough to make a path not relative, so even "c:a" must not be
// put behind the executable's directory. An empty path counts as relative, which is why resolving
// "" gives the directory itself.
TEST(ResolvePathTest, WindowsRelativeAndCanonicalRules) {
  const struct {
    const char* path;
    bool relative;
  } relative[] = {
      {"", true},     {"a", true},     {"a\\b", true}, {"..\\a", true},     {"c:", false},
      {"c:a", false}, {"c:\\", false}, {"\\a", false}, {"\\\\s\\x", false},
  };
  for (const auto& c : relative) EXPECT_EQ(WindowsPathIsRelative(c.path), c.relative) << c.path;

  // A ".." removes the segment before it and stops at the root: in the third row name_3 and name_4
  // both go, leaving A:\name_1\name_2.
  const PathCase canonical[] = {
      {"A:\\name_1\\.\\name_2\\..\\name_3", "A:\\name_1\\name_3"},
      {"A:\\name_1\\..\\name_2\\.\\name_3", "A:\\name_2\\name_3"},
      {"A:\\name_1\\.\\name_2\\.\\name_3\\..\\name_4\\..", "A:\\name_1\\name_2"},
      {"C:\\..", "C:\\"},
      {"C:\\tools\\..\\", "C:\\"},
      {"C:\\tools\\", "C:\\tools\\"},
      {"C:\\a\\\\b", "C:\\a\\\\b"},  // empty segments are the platform's business
      {"\\a\\..\\..\\b", "\\b"},
  };
  for (const PathCase& c : canonical) EXPECT_EQ(WindowsPathCanonicalize(c.arg), c.want) << c.arg;
}

// The executable at /opt/tools/conv.
constexpr PathCase kPosixCases[] = {
    {"/cygdrive/d/x/y.png", "/mnt/d/x/y.png"},
    {"/cygdrive/D/logo.bin", "/mnt/d/logo.bin"},
    {"logo.png", "/opt/tools/logo.png"},
    {"pics/logo.png", "/opt/tools/pics/logo.png"},
    {"../logo.png", "/opt/logo.png"},
    {"./out/logo.bin", "/opt/tools/out/logo.bin"},
    {"d:/work/a/../logo.png", "/mnt/d/work/a/../logo.png"},  // absolute: not canonicalised
    {"D:\\work\\logo.png", "/mnt/d/work/logo.png"},
    {"d:x.png", "/mnt/d/x.png"},
    {"/cygdrive/c", "/mnt/c"},
    {"/cygdrive/cx/y", "/mnt/c/x/y"},
    {"/CYGDRIVE/d/x.png", "/CYGDRIVE/d/x.png"},
    {"/cygdrive/", "/cygdrive/"},
    {"pics\\sub/logo.png", "/opt/tools/pics/sub/logo.png"},
    {"/tmp/a/../b", "/tmp/a/../b"},
    {"../../../../x", "/x"},
    {"a//b/./c/", "/opt/tools/a/b/c/"},
    {"1:/x", "/opt/tools/1:/x"},  // not a drive letter, so a relative name
    {"", "/opt/tools/"},
};

// Unlike the Windows form, the drive letter is lowered, since /mnt/d and /mnt/D would be different
// names. Only one letter is taken after the prefix, so "/cygdrive/cx/y" gives drive c and the rest
// "x/y".
TEST(ResolvePathTest, PosixFormMapsDrivesAndJoinsRelativePaths) {
  for (const PathCase& c : kPosixCases) {
    EXPECT_EQ(ResolvePosixPath(c.arg, "/opt/tools/"), c.want) << c.arg;
  }
}

// Works on the text alone, so the paths need not exist. Runs of slashes shrink to one, which the
// Windows form doesn't do. Above the root ".." is dropped, but a relative path keeps it: in
// "a/../.." the first cancels "a" and the second stays.
TEST(ResolvePathTest, PosixCanonicalIsLexical) {
  const PathCase cases[] = {
      {"/", "/"},
      {"/a/..", "/"},
      {"/a/../", "/"},
      {"//a///b", "/a/b"},
      {"/a/./b/../c", "/a/c"},
      {"/..", "/"},
      {"a/../..", ".."},
      {"a/..", "."},
      {"/a/b/", "/a/b/"},
      {"../x/./y", "../x/y"},
  };
  for (const PathCase& c : cases) EXPECT_EQ(PosixPathCanonicalize(c.arg), c.want) << c.arg;
}

TEST(ResolvePathTest, ModuleDirectoryKeepsTheLastSeparator) {
  EXPECT_EQ(DirectoryOfModulePath("C:\\tools\\conv.exe", '\\'), "C:\\tools\\");
  EXPECT_EQ(DirectoryOfModulePath("C:\\conv.exe", '\\'), "C:\\");
  // With no separator to cut at, the whole input comes back, not an empty string.
  EXPECT_EQ(DirectoryOfModulePath("conv.exe", '\\'), "conv.exe");
  EXPECT_EQ(DirectoryOfModulePath("", '\\'), "");
  EXPECT_EQ(DirectoryOfModulePath("/opt/tools/conv", '/'), "/opt/tools/");
  EXPECT_EQ(DirectoryOfModulePath("/conv", '/'), "/");
}

TEST(ResolvePathTest, ExecutableDirIsTheTestBinarysFolder) {
  // canonical() throws if the folder is missing, and resolves symbolic links.
  std::string want = std::filesystem::canonical(LOGOCONV_BINARY_DIR).string() + "/";
  EXPECT_EQ(GetExecutableDir(), want);
  EXPECT_EQ(ResolvePath("pics/../logo.png", GetExecutableDir()), want + "logo.png");
}

}  // namespace
}  // namespace logoconv::platform
