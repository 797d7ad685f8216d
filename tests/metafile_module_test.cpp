// The metafile player as a module of its own: the tests link it in and find it without
// loading anything; the program finds logoconv-metafile.so beside itself or where the
// install puts it, does without it for every other format, and refuses a metafile with a
// message when the module is missing, cannot be loaded or belongs to another build.
#if !defined(_WIN32)  // GDI draws there, linked in

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "picture/decoders/metafile/player.h"
#include "picture/decoders/metafile/player_table.h"
#include "test_support.h"

namespace logoconv {
namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::ReadText;
using testing_support::TempDir;

const std::string kFixtures = LOGOCONV_FIXTURE_DIR "/e2e";
constexpr char kMissing[] =
    "metafile support not installed: logoconv-metafile.so is neither beside the program nor "
    "in " LOGOCONV_PLAYER_RELATIVE_DIR " from it";
constexpr char kUnloadable[] =
    "metafile support unusable: logoconv-metafile.so could not be loaded";
constexpr char kOtherBuild[] =
    "metafile support unusable: logoconv-metafile.so belongs to another build of logoconv";
constexpr int kPictureError = 252;

std::string ToolPath() {
  const char* exe = std::getenv("LOGOCONV_EXE");
  return exe != nullptr && *exe != '\0' ? exe : LOGOCONV_BINARY_DIR "/logoconv";
}

std::string ModulePath() {
  return (fs::path(ToolPath()).parent_path() / metafile::kPlayerModuleName).string();
}

TEST(MetafilePlayerTableTest, LinkedPlayerIsFoundWithoutLoading) {
  EXPECT_EQ(metafile::PlayerFailure(), nullptr);
  const metafile::PlayerTable* table = logoconv_metafile_player();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->version, metafile::kPlayerTableVersion);
  EXPECT_NE(table->play, nullptr);
}

// A play the player cannot make (no picture size) fails without touching the rows.
TEST(MetafilePlayerTableTest, PlayOfNoSizeFails) {
  const std::vector<uint8_t> wmf = ReadFile(kFixtures + "/rgbw.wmf");
  std::vector<uint8_t> bytes(wmf.begin() + 22, wmf.end());
  metafile::PlayRequest request;
  request.bytes = &bytes;
  request.windows = true;
  request.readBitmap = &metafile::ReadMetafileBitmap;
  std::vector<uint8_t> dib(64, 0xAB);
  request.dib = dib.data();
  request.dibSize = dib.size();
  EXPECT_EQ(logoconv_metafile_player()->play(request), metafile::PlayOutcome::kFailed);
  EXPECT_EQ(dib, std::vector<uint8_t>(64, 0xAB));
}

struct ToolRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs a copy of the program placed in `dir` (relative names are taken beside it).
ToolRun RunCopy(const TempDir& work, const std::string& dir, const std::string& args,
                const std::string& program = "logoconv") {
  const std::string exe = dir + "/" + program;
  const std::string command = "'" + exe + "' " + args + " >'" + (work / "out.txt") + "' 2>'" +
                              (work / "err.txt") + "' </dev/null";
  ToolRun run;
  const int raw = std::system(command.c_str());
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.out = ReadText(work / "out.txt");
  run.err = ReadText(work / "err.txt");
  return run;
}

class ModuleLayoutTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(ModulePath())) GTEST_SKIP() << "no module beside " << ToolPath();
    fs::create_directories(bin_);
    fs::copy_file(ToolPath(), bin_ + "/logoconv");
  }
  void PutModule(const std::string& from, const std::string& folder) {
    fs::create_directories(folder);
    fs::copy_file(from, folder + "/" + metafile::kPlayerModuleName);
  }
  // A WMF and an EMF drawn into -rgb888 logo files, as the build's own program draws them.
  void ExpectMetafilesDrawn() {
    for (const char* name : {"rgbw.wmf", "rgbw.emf"}) {
      SCOPED_TRACE(name);
      const std::string out = work_ / (std::string(name) + ".bin");
      const ToolRun run = RunCopy(work_, bin_, "-rgb888 0 0 " + kFixtures + "/" + name + " " + out);
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(ReadFile(out), ReadFile(kFixtures + "/expected/rgbw_888_0_0.bin"));
    }
  }
  // A metafile refused with the reason, one line on standard error (with the module's path
  // and the loader's words when `cause` is given); a PNG still converts.
  void ExpectMetafileRefused(const std::string& reason, const std::string& cause = "") {
    const ToolRun wmf =
        RunCopy(work_, bin_, "-rgb888 0 0 " + kFixtures + "/rgbw.wmf " + (work_ / "w.bin"));
    EXPECT_EQ(wmf.status, kPictureError);
    EXPECT_EQ(wmf.out, "add picture error!\n");
    if (cause.empty()) {
      EXPECT_EQ(wmf.err, reason + "\n");
    } else {
      // The loader's own words follow, after the file's path.
      EXPECT_TRUE(wmf.err.starts_with(reason + " (" + cause + ": ")) << wmf.err;
      EXPECT_TRUE(wmf.err.ends_with(")\n")) << wmf.err;
      EXPECT_EQ(wmf.err.find('\n'), wmf.err.size() - 1) << wmf.err;
    }
    EXPECT_FALSE(fs::exists(work_ / "w.bin"));
    const ToolRun png = RunCopy(
        work_, bin_, "-rgb565 -minsize 10 20 " + kFixtures + "/rgbw.png " + (work_ / "p.bin"));
    EXPECT_EQ(png.status, 0) << png.err;
    EXPECT_EQ(png.out + png.err, "");
    EXPECT_EQ(ReadFile(work_ / "p.bin"), ReadFile(kFixtures + "/expected/rgbw_565_10_20.bin"));
  }

  TempDir work_;
  const std::string bin_ = work_ / "bin";
};

TEST_F(ModuleLayoutTest, WithoutModuleMetafileIsRefusedAndPngConverts) {
  ExpectMetafileRefused(kMissing);
}

TEST_F(ModuleLayoutTest, ModuleBesideProgramDrawsMetafiles) {
  PutModule(ModulePath(), bin_);
  ExpectMetafilesDrawn();
}

TEST_F(ModuleLayoutTest, ModuleWhereInstallPutsItDrawsMetafiles) {
  PutModule(ModulePath(), bin_ + "/" LOGOCONV_PLAYER_RELATIVE_DIR);
  ExpectMetafilesDrawn();
}

TEST_F(ModuleLayoutTest, DamagedModuleIsRefused) {
  ASSERT_TRUE(testing_support::WriteFile(bin_ + "/" + metafile::kPlayerModuleName, "not a module"));
  ExpectMetafileRefused(kUnloadable, bin_ + "/" + metafile::kPlayerModuleName);
}

TEST_F(ModuleLayoutTest, ModuleOfAnotherBuildIsRefused) {
  PutModule(LOGOCONV_OTHER_PLAYER, bin_);
  ExpectMetafileRefused(kOtherBuild);
}

// logoinspect reads pictures with the same loader, and says why it could not.
TEST_F(ModuleLayoutTest, LogoinspectSaysWhatIsMissing) {
  fs::copy_file(fs::path(ToolPath()).parent_path() / "logoinspect", bin_ + "/logoinspect");
  const std::string wmf = kFixtures + "/rgbw.wmf";
  const ToolRun without = RunCopy(work_, bin_, "--place 800x600 " + wmf, "logoinspect");
  EXPECT_EQ(without.status, 2);
  EXPECT_EQ(without.out, "");
  EXPECT_EQ(without.err, "logoinspect: cannot read picture '" + wmf + "': " + kMissing + "\n");
  PutModule(ModulePath(), bin_);
  const ToolRun with = RunCopy(work_, bin_, "--place 800x600 " + wmf, "logoinspect");
  EXPECT_EQ(with.status, 0) << with.err;
  EXPECT_EQ(with.out, "399 299\n");
}

// The program itself needs none of the drawing libraries: only the module does.
TEST_F(ModuleLayoutTest, ProgramLoadsNoDrawingLibraries) {
  const std::string listing = work_ / "ldd.txt";
  ASSERT_EQ(std::system(("ldd '" + ToolPath() + "' >'" + listing + "' 2>&1").c_str()), 0);
  const std::string libraries = ReadText(listing);
  for (const char* name : {"libcairo", "libfontconfig", "libfreetype", "libX11"}) {
    EXPECT_EQ(libraries.find(name), std::string::npos) << name << " in\n" << libraries;
  }
  ASSERT_EQ(std::system(("ldd '" + ModulePath() + "' >'" + listing + "' 2>&1").c_str()), 0);
  EXPECT_NE(ReadText(listing).find("libcairo"), std::string::npos);
}

}  // namespace
}  // namespace logoconv

#endif  // !_WIN32
