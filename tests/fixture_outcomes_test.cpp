// The named fixture files below tests/fixtures, each with the outcome its folder's
// outcomes.tsv pins: a typed decode with the folder's format code either fails with the
// row's text, leaving the picture empty, or gives a picture of the row's width, height and
// bits per pixel whose checksum (testing_support::PixelChecksum: FNV-1a of the size, every
// pixel top row first and the alpha plane) is the row's.
//
// A file without a row, a row without a file, and a folder that names no format fail the
// build's tests. On a mismatch the actual outcome is written under the build folder, in
// fixture-outcomes/<folder>/: the row as it would read (<file>.outcome) and the decoded
// picture as a PPM (<file>.ppm), to be looked at and, when right, copied into the table.
//
// outcomes.tsv: lines starting with '#' are comments; every other line is one file, its
// fields separated by tabs:
//   <file>  refused  <failure text, possibly empty>
//   <file>  <width>  <height>  <bits per pixel>  <checksum, 16 hex digits>
#include <gtest/gtest.h>

#include <cctype>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "decoder_harness.h"
#include "picture/decoders/format_manifest.h"
#include "picture/format_codes.h"
#include "picture/ximage.h"
#include "test_support.h"

namespace logoconv {
namespace {

namespace fs = std::filesystem;

// The fixture folders come from the format manifest: each row names its own, and their files
// are decoded with the row's first code (a family decoder recognises its formats by itself,
// so the code only becomes the picture's type, which the outcome does not show).
struct FixtureFolder {
  std::string folder;
  uint32_t code;
};

std::vector<FixtureFolder> Folders() {
  std::vector<FixtureFolder> folders;
  for (const FormatRow& row : FormatManifest()) {
    std::istringstream names(row.fixtures);
    for (std::string name; names >> name;) folders.push_back({name, row.firstCode});
  }
  return folders;
}

// The end-to-end cases own tests/fixtures/e2e; the walker leaves it alone.
constexpr const char* kNotWalked[] = {"e2e"};

constexpr char kOutcomes[] = "outcomes.tsv";

fs::path FixtureRoot() {
  return fs::path(LOGOCONV_FIXTURE_DIR);
}

// The fixture files of a folder: every file but its outcomes table and the Python scripts
// that write the files.
std::vector<std::string> FixtureFiles(const fs::path& folder) {
  std::vector<std::string> files;
  for (const std::string& name : testing_support::Entries(folder.string())) {
    if (name == kOutcomes || fs::path(name).extension() == ".py") continue;
    files.push_back(name);
  }
  return files;
}

struct FixtureFile {
  std::string folder;
  std::string file;
  uint32_t code;
};

void PrintTo(const FixtureFile& f, std::ostream* os) {
  *os << f.folder << "/" << f.file;
}

std::vector<FixtureFile> AllFixtureFiles() {
  std::vector<FixtureFile> all;
  for (const FixtureFolder& f : Folders()) {
    for (const std::string& file : FixtureFiles(FixtureRoot() / f.folder)) {
      all.push_back({f.folder, file, f.code});
    }
  }
  return all;
}

// A folder's table: each file's outcome as its row reads after the file name, and what is
// wrong with the table.
struct Rows {
  std::map<std::string, std::string> outcome;  // file -> the rest of its line
  std::vector<std::string> problems;
};

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, '\t')) fields.push_back(field);
  if (!line.empty() && line.back() == '\t') fields.emplace_back();
  return fields;
}

bool AllOf(const std::string& s, int (*is)(int)) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    if (is(c) == 0) return false;
  }
  return true;
}

// Reads a folder's table; a line that is neither a comment nor a well-formed row, and a
// file named twice, are problems.
Rows ReadRows(const fs::path& folder) {
  Rows rows;
  std::ifstream in(folder / kOutcomes);
  if (!in) {
    rows.problems.push_back(folder.filename().string() + ": no " + kOutcomes);
    return rows;
  }
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (line.empty() || line[0] == '#') continue;
    const std::vector<std::string> f = Fields(line);
    const bool refused = f.size() == 3 && f[1] == "refused";
    const bool picture = f.size() == 5 && AllOf(f[1], isdigit) && AllOf(f[2], isdigit) &&
                         AllOf(f[3], isdigit) && f[4].size() == 16 && AllOf(f[4], isxdigit);
    const std::string where =
        folder.filename().string() + "/" + kOutcomes + ":" + std::to_string(number) + ": ";
    if (!refused && !picture) {
      rows.problems.push_back(where + "not a row: " + line);
    } else if (!rows.outcome.emplace(f[0], line.substr(f[0].size() + 1)).second) {
      rows.problems.push_back(where + f[0] + " has a row already");
    }
  }
  return rows;
}

// What a decode gave, as its row in the table reads after the file name.
std::string OutcomeOf(const harness::Decoded& d) {
  if (!d.ok) return "refused\t" + d.error;
  char checksum[17];
  std::snprintf(checksum, sizeof checksum, "%016" PRIx64, testing_support::PixelChecksum(*d.image));
  return std::to_string(d.image->GetWidth()) + "\t" + std::to_string(d.image->GetHeight()) + "\t" +
         std::to_string(d.image->GetBpp()) + "\t" + checksum;
}

// The actual outcome, and the picture as a PPM (top row first), where they can be looked
// at; returns the outcome's path.
std::string WriteActual(const FixtureFile& f, const harness::Decoded& d) {
  const fs::path dir = fs::path(LOGOCONV_BINARY_DIR) / "fixture-outcomes" / f.folder;
  std::error_code ec;
  fs::create_directories(dir, ec);
  const fs::path outcome = dir / (f.file + ".outcome");
  std::ofstream(outcome) << f.file << "\t" << OutcomeOf(d) << "\n";
  if (!d.ok) return outcome.string();
  std::ofstream ppm(dir / (f.file + ".ppm"), std::ios::binary);
  ppm << "P6\n" << d.image->GetWidth() << " " << d.image->GetHeight() << "\n255\n";
  for (uint32_t rgb : testing_support::Pixels(*d.image)) {
    const char px[3] = {static_cast<char>(rgb >> 16), static_cast<char>(rgb >> 8),
                        static_cast<char>(rgb)};
    ppm.write(px, 3);
  }
  return outcome.string();
}

class FixtureOutcome : public ::testing::TestWithParam<FixtureFile> {};

TEST_P(FixtureOutcome, KeepsItsRow) {
  const FixtureFile& f = GetParam();
  const Rows rows = ReadRows(FixtureRoot() / f.folder);
  const std::vector<uint8_t> bytes =
      testing_support::ReadFile((FixtureRoot() / f.folder / f.file).string());
  const harness::Decoded d = harness::Decode(f.code, bytes);
  if (!d.ok) {
    EXPECT_FALSE(d.image->IsValid());
  }
  const std::string actual = OutcomeOf(d);
  const auto row = rows.outcome.find(f.file);
  if (row == rows.outcome.end()) {
    ADD_FAILURE() << f.folder << "/" << f.file << " has no row in " << kOutcomes;
  } else {
    EXPECT_EQ(actual, row->second) << f.folder << "/" << f.file;
  }
  if (row == rows.outcome.end() || actual != row->second) {
    ADD_FAILURE() << "the actual outcome is in " << WriteActual(f, d);
  }
}

// A test name from the folder and the file name.
std::string TestName(const ::testing::TestParamInfo<FixtureFile>& p) {
  std::string name = p.param.folder + "_" + p.param.file;
  for (char& c : name) {
    if (std::isalnum(static_cast<unsigned char>(c)) == 0) c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureOutcome, ::testing::ValuesIn(AllFixtureFiles()),
                         TestName);

// Every folder is one a manifest row names (or one the walker leaves alone), every file has a row,
// every row a file, and every line of a table is a comment or a row.
TEST(FixtureOutcomes, EveryFileHasARowAndEveryRowAFile) {
  std::map<std::string, bool> known;
  for (const FixtureFolder& f : Folders()) known[f.folder] = true;
  for (const char* folder : kNotWalked) known[folder] = false;
  std::vector<std::string> problems;
  for (const std::string& name : testing_support::Entries(FixtureRoot().string())) {
    if (!fs::is_directory(FixtureRoot() / name)) {
      // Beside the folders only the Python module their scripts share.
      if (fs::path(name).extension() != ".py") problems.push_back(name + ": not in a folder");
      continue;
    }
    const auto k = known.find(name);
    if (k == known.end()) {
      problems.push_back(name + ": a folder of no known format");
      continue;
    }
    if (!k->second) continue;
    const fs::path folder = FixtureRoot() / name;
    Rows rows = ReadRows(folder);
    problems.insert(problems.end(), rows.problems.begin(), rows.problems.end());
    for (const std::string& file : FixtureFiles(folder)) {
      if (fs::is_directory(folder / file)) {
        problems.push_back(name + "/" + file + ": a folder inside a fixture folder");
      } else if (rows.outcome.erase(file) == 0) {
        problems.push_back(name + "/" + file + ": no row in " + kOutcomes);
      }
    }
    for (const auto& [file, outcome] : rows.outcome) {
      problems.push_back(name + "/" + kOutcomes + ": a row for " + file + ", which is not there");
    }
  }
  EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
}

}  // namespace
}  // namespace logoconv
