// Runs the built tool through the shared case list (tests/e2e/cases.tsv), one test per case,
// with the same script that runs the list against other builds of the tool.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace logoconv {
namespace {

// The directory macro must expand to a string literal, since it is joined to the text after it at
// compile time.
const std::string kE2eDir = LOGOCONV_FIXTURE_DIR "/../e2e";

// LOGOCONV_EXE points the tests at another build; unset or empty, it gives way to the one in the
// build folder.
std::string ToolPath() {
  const char* exe = std::getenv("LOGOCONV_EXE");
  return exe != nullptr && *exe != '\0' ? exe : LOGOCONV_BINARY_DIR "/logoconv";
}

// The name is the text before the first tab, or the whole line if there is none. It also becomes
// the test's name, so it must be unique and made of letters, digits and underscores.
std::vector<std::string> CaseNames() {
  std::vector<std::string> names;
  std::ifstream in(kE2eDir + "/cases.tsv");
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    names.push_back(line.substr(0, line.find('\t')));
  }
  return names;
}

// The status stays -1 when the script could not be started or did not exit normally.
struct ScriptRun {
  int status = -1;
  std::string output;
};

ScriptRun RunScript(const std::string& prefix, const std::string& names) {
  // The prefix comes before bash so that it can set environment variables for the script. Names
  // stay unquoted so the shell splits them into separate arguments, and stderr is merged because
  // popen captures stdout alone.
  std::string command =
      prefix + "bash '" + kE2eDir + "/run_e2e.sh' '" + ToolPath() + "' " + names + " 2>&1";
  ScriptRun run;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  // Reading to the end before pclose keeps the script from blocking on a full pipe.
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    run.output.append(buffer, n);
  int raw = pclose(pipe);
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return run;
}

class EndToEndTest : public testing::TestWithParam<std::string> {};

TEST_P(EndToEndTest, Case) {
  ScriptRun run = RunScript("", GetParam());
  // A skipped case is recognised by the summary, before the checks that demand a pass.
  if (run.output.find("0 passed, 0 failed, 1 skipped") != std::string::npos) {
    GTEST_SKIP() << run.output;
  }
  EXPECT_EQ(run.status, 0) << run.output;
  // The summary proves that the case ran, which a zero status alone would not.
  EXPECT_NE(run.output.find("1 passed, 0 failed"), std::string::npos) << run.output;
}

INSTANTIATE_TEST_SUITE_P(Cases, EndToEndTest, testing::ValuesIn(CaseNames()),
                         [](const testing::TestParamInfo<std::string>& p) { return p.param; });

// The runner itself must notice a wrong status, a wrong output and a wrong file.
TEST(EndToEndRunnerTest, ReportsEveryKindOfMismatch) {
  testing_support::TempDir dir;
  // One row is right and four each carry one kind of mismatch, hence 1 passed and 4 failed below.
  ASSERT_TRUE(testing_support::WriteFile(
      dir / "cases.tsv",
      "right\t-\t-\t253\t{USAGE}\t-\n"
      "wrong_status\t-\t-\t0\t{USAGE}\t-\n"
      "wrong_output\t-\t-\t253\t-\t-\n"
      "wrong_file\t-\t-rgb888 0 0 {F}/rgbw.png {T}/o.bin\t0\t-\tsame={T}/o.bin>rgbw_8888_0_5.bin\n"
      "wrong_entries\t-\t-\t253\t{USAGE}\tfiles={T}>o.bin\n"));
  ScriptRun run = RunScript("LOGOCONV_E2E_CASES='" + (dir / "cases.tsv") + "' ", "");
  EXPECT_EQ(run.status, 1) << run.output;
  // The newlines around the summary pin the whole line, so a count such as 11 passed cannot match.
  EXPECT_NE(run.output.find("\n1 passed, 4 failed\n"), std::string::npos) << run.output;
  for (const char* name : {"wrong_status", "wrong_output", "wrong_file", "wrong_entries"}) {
    EXPECT_NE(run.output.find(std::string("FAIL ") + name + ":"), std::string::npos) << name;
  }
  // Naming cases limits the run to them, and an unknown name counts as a failure: 1 passed, 1
  // failed.
  run = RunScript("LOGOCONV_E2E_CASES='" + (dir / "cases.tsv") + "' ", "right no_such_case");
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("\n1 passed, 1 failed\n"), std::string::npos) << run.output;
}

}  // namespace
}  // namespace logoconv
