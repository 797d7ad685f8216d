// The format manifest, its probes and the loader that walks it: the parsers of CMake and
// the scripts see the compiled rows; every code and every folder belongs to one row; a
// probe never rules out a file its decoder reads; the loader keeps its last-error rules.
#include "picture/decoders/format_manifest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "picture/cxfile.h"
#include "picture/kit_messages.h"
#include "picture/loader.h"
#include "picture/ximage.h"
#include "test_pictures.h"
#include "test_support.h"

namespace logoconv {
namespace {

namespace fs = std::filesystem;
using testing_support::FilesUnder;
using testing_support::TempFile;

std::vector<std::string> Words(const char* list) {
  std::istringstream in(list);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

const FormatRow& Row(const std::string& name) {
  for (const FormatRow& row : FormatManifest()) {
    if (name == row.name) return row;
  }
  throw std::runtime_error("no manifest row " + name);
}

// A compiled row as the parsers print it: its spelled fields, string quotes dropped,
// joined by tabs.
std::string AsTsv(const FormatRow& row) {
  std::string line;
  std::string spelled = row.spelled;
  size_t from = 0;
  for (;;) {
    const size_t comma = spelled.find(", ", from);
    std::string field = spelled.substr(from, comma - from);
    if (field.size() >= 2 && field.front() == '"' && field.back() == '"') {
      field = field.substr(1, field.size() - 2);
    }
    line += field;
    if (comma == std::string::npos) break;
    line += '\t';
    from = comma + 2;
  }
  return line;
}

std::string CompiledTsv() {
  std::string tsv;
  for (const FormatRow& row : FormatManifest()) tsv += AsTsv(row) + "\n";
  return tsv;
}

TEST(FormatManifest, ParsersSeeTheCompiledRows) {
  EXPECT_EQ(AsTsv(Row("wmf")),
            "wmf\tCXIMAGE_FORMAT_WMF\tCXIMAGE_FORMAT_WMF\tDecodeMetafile\tCXIMAGE_FORMAT_WMF\t"
            "ProbeMetafile\twmf emf\twmf emf\twmf emf");
  const std::string compiled = CompiledTsv();

  // scripts/formats.sh, as the fuzz campaign runs it.
  const std::string command = "bash '" LOGOCONV_SOURCE_DIR "/scripts/formats.sh'";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string shell;
  char buffer[512];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) shell.append(buffer, n);
  EXPECT_EQ(pclose(pipe), 0);
  EXPECT_EQ(shell, compiled);

  // cmake/formats.cmake, as the configuration that built these tests read it.
  std::ifstream cmake(LOGOCONV_FORMATS_TSV, std::ios::binary);
  ASSERT_TRUE(cmake.good()) << LOGOCONV_FORMATS_TSV;
  std::stringstream read;
  read << cmake.rdbuf();
  EXPECT_EQ(read.str(), compiled);
}

TEST(FormatManifest, RecognitionOrderAndNames) {
  std::string order;
  for (const FormatRow& row : FormatManifest()) order += std::string(row.name) + " ";
  EXPECT_EQ(order, "bmp jpeg ico gif png tiff tga pcx wbmp wmf jp2 ");
}

// Every code from 1 to 15 is served by exactly one row, and a typed attempt reaches it;
// 0 and 16 by none.
TEST(FormatManifest, EveryCodeHasExactlyOneRow) {
  for (uint32_t code = 1; code < CMAX_IMAGE_FORMATS; ++code) {
    int serving = 0;
    for (const FormatRow& row : FormatManifest()) serving += row.Serves(code) ? 1 : 0;
    EXPECT_EQ(serving, 1) << code;
    ASSERT_NE(FormatRowForCode(code), nullptr) << code;
    EXPECT_TRUE(FormatRowForCode(code)->Serves(code));
  }
  EXPECT_EQ(FormatRowForCode(CXIMAGE_FORMAT_UNKNOWN), nullptr);
  EXPECT_EQ(FormatRowForCode(CMAX_IMAGE_FORMATS), nullptr);
  EXPECT_STREQ(FormatRowForCode(CXIMAGE_FORMAT_PGX)->name, "jp2");
}

// The folders that are there belong to exactly one row each, so a new folder without a row
// (or a row that lost one) is caught; a folder a row names may be absent.
TEST(FormatManifest, EveryFolderBelongsToOneRow) {
  struct Kind {
    const char* FormatRow::*list;
    fs::path root;
    std::set<std::string> notFormats;
  };
  const Kind kinds[] = {
      {&FormatRow::fixtures, LOGOCONV_FIXTURE_DIR, {"e2e"}},
      {&FormatRow::seeds, fs::path(LOGOCONV_SOURCE_DIR) / "fuzz" / "seeds", {}},
      {&FormatRow::corpus, testing_support::CorpusFolder(), {"LICENSES"}},
  };
  for (const Kind& kind : kinds) {
    std::map<std::string, int> owners;
    for (const FormatRow& row : FormatManifest()) {
      for (const std::string& folder : Words(row.*kind.list)) ++owners[folder];
    }
    for (const auto& [folder, count] : owners) EXPECT_EQ(count, 1) << folder;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(kind.root, ec)) {
      const std::string name = entry.path().filename().string();
      if (!entry.is_directory() || kind.notFormats.count(name) != 0) continue;
      EXPECT_EQ(owners.count(name), 1u) << entry.path().string() << " belongs to no row";
    }
  }
}

// --- probes --------------------------------------------------------------------------------

std::vector<uint8_t> Text(const std::string& s) {
  return std::vector<uint8_t>(s.begin(), s.end());
}

std::vector<uint8_t> Padded(std::vector<uint8_t> bytes, size_t size) {
  bytes.resize(size, 0);
  return bytes;
}

std::vector<uint8_t> EmfHead(size_t size) {
  std::vector<uint8_t> b(size, 0);
  b[0] = 1;
  const uint8_t signature[4] = {0x20, 0x45, 0x4D, 0x46};  // " EMF"
  std::copy(signature, signature + 4, b.begin() + 40);
  return b;
}

TEST(FormatProbes, SayNoOnlyWhereTheDecoderCannotRead) {
  const std::vector<uint8_t> pngSignature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  const struct {
    const char* row;
    std::vector<uint8_t> bytes;
    bool maybe;
  } cases[] = {
      {"bmp", Padded(Text("BM"), 18), false},  // info header size 0
      {"bmp", Padded(Text("BM"), 17), false},  // no room for its size
      {"bmp", Padded({'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 40}, 18), true},
      {"bmp", Padded({'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 12}, 18), true},
      {"bmp", Padded({40}, 14), true},  // no file header
      {"bmp", Padded({12}, 14), true},
      {"bmp", Padded({39}, 14), false},
      {"bmp", Padded({40}, 13), false},  // shorter than a file header
      {"jpeg", {0xFF, 0xD8}, true},
      {"jpeg", {0xFF, 0xD9}, false},
      {"jpeg", {}, false},
      {"jpeg", {0x00}, true},  // libjpeg warns of the early end before it refuses the file
      {"ico", Padded({0, 0, 1, 0, 1, 0}, 22), true},
      {"ico", Padded({0, 0, 2, 0, 1, 0}, 22), true},
      {"ico", Padded({0, 0, 1, 0, 1, 0}, 21), false},
      {"ico", Padded({0, 0, 3, 0, 1, 0}, 22), false},
      {"ico", Padded({0, 0, 1, 0, 0, 0}, 22), false},
      {"ico", Padded({1, 0, 1, 0, 1, 0}, 22), false},
      {"gif", Padded(Text("GIF89a"), 13), true},
      {"gif", Padded(Text("GIF87a"), 12), false},
      {"gif", Padded(Text("GIF9"), 13), false},
      {"png", pngSignature, true},
      {"png", Padded({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A}, 7), false},
      {"png", Padded({0x89, 'P', 'N', 'G', 0x0A, 0x0A, 0x1A, 0x0A}, 8), false},
      {"tiff", {'I', 'I', 42, 0}, true},
      {"tiff", {'M', 'M', 0, 42}, true},
      {"tiff", {'I', 'I', 43, 0}, true},
      {"tiff", {'M', 'M', 0, 43}, true},
      {"tiff", {'I', 'I', 0, 42}, false},
      {"tiff", {'I', 'M', 42, 0}, false},
      {"tiff", {'I', 'I', 42}, false},
      {"wmf", {0xD7, 0xCD, 0xC6, 0x9A}, true},
      {"wmf", {0xD7, 0xCD, 0xC6, 0x9B}, false},
      {"wmf", EmfHead(88), true},
      {"wmf", EmfHead(87), false},
      {"wmf", Padded(EmfHead(88), 2), false},
      {"jp2", Text("P6"), true},
      {"jp2", Text("P0"), true},  // the family claims P0 to P9 and refuses them itself
      {"jp2", Text("PG"), true},
      {"jp2", Text("BM"), true},
      {"jp2", Text("MIF\n"), true},
      {"jp2", {0xFF, 0x4F}, true},
      {"jp2", {0xFF, 0xD8}, true},  // the family's notice that it has no JPEG reader
      {"jp2", {0x59, 0xA6, 0x6A, 0x95}, true},
      {"jp2", Padded({0, 0, 0, 12, 'j', 'P', ' ', ' '}, 16), true},
      {"jp2", Padded({0, 0, 0, 12, 'j', 'P', ' ', ' '}, 15), false},
      {"jp2", Text("PX"), false},
      {"jp2", Text("P"), false},
  };
  for (const auto& c : cases) {
    const FormatRow& row = Row(c.row);
    ASSERT_NE(row.probe, nullptr) << c.row;
    CxMemFile file(c.bytes);
    EXPECT_EQ(row.probe(file), c.maybe) << c.row << " case of " << c.bytes.size() << " bytes";
    EXPECT_EQ(file.Tell(), 0);
  }
  for (const char* weak : {"tga", "pcx", "wbmp"}) EXPECT_EQ(Row(weak).probe, nullptr) << weak;
}

// Why the JPEG probe lets a file of one byte through: libjpeg warns of its early end before
// it refuses it, and skipping the decoder would lose that line.
TEST(FormatProbes, OneByteReachesLibjpegWhichWarns) {
  const std::vector<uint8_t> one = {0x00};
  CxMemFile file(one);
  CxImage image(CXIMAGE_FORMAT_JPG);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(DecodeJpeg(file, image));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Premature end of JPEG file\n");
  EXPECT_STREQ(image.GetLastError(), "Not a JPEG file: starts with 0x00 0xff");
}

// A probe leaves the file where it found it, wherever that is.
TEST(FormatProbes, LeaveTheFileWhereItWas) {
  const std::vector<uint8_t> bytes = Padded(EmfHead(100), 200);
  for (const FormatRow& row : FormatManifest()) {
    if (row.probe == nullptr) continue;
    for (int64_t at : {0, 1, 150, 200}) {
      CxMemFile file(bytes);
      ASSERT_TRUE(file.Seek(at, SEEK_SET));
      (void)row.probe(file);
      EXPECT_EQ(file.Tell(), at) << row.name;
    }
  }
}

// The proof that probes cannot change what recognition finds, nor what it prints: over every
// fixture, seed and (when present) corpus file of every row, wherever a probe rules a file
// out, that row's decoder refuses it too, and says nothing on standard error.
class ProbeSweep : public ::testing::TestWithParam<std::string> {};

std::vector<fs::path> Folders(const std::string& kind) {
  std::vector<fs::path> folders;
  for (const FormatRow& row : FormatManifest()) {
    if (kind == "fixtures") {
      for (const std::string& f : Words(row.fixtures))
        folders.push_back(fs::path(LOGOCONV_FIXTURE_DIR) / f);
    } else if (kind == "seeds") {
      for (const std::string& f : Words(row.seeds)) {
        folders.push_back(fs::path(LOGOCONV_SOURCE_DIR) / "fuzz" / "seeds" / f);
      }
    } else {
      for (const std::string& f : Words(row.corpus))
        folders.push_back(testing_support::CorpusFolder(f));
    }
  }
  return folders;
}

TEST_P(ProbeSweep, AProbeRulesOutOnlyFilesItsDecoderRefuses) {
  size_t files = 0;
  for (const fs::path& folder : Folders(GetParam())) {
    for (const fs::path& path : FilesUnder(folder)) {
      ++files;
      const std::vector<uint8_t> bytes = testing_support::ReadFile(path.string());
      ::testing::internal::CaptureStderr();
      for (const FormatRow& row : FormatManifest()) {
        if (row.probe == nullptr) continue;
        CxMemFile probed(bytes);
        if (row.probe(probed)) continue;
        CxMemFile file(bytes);
        CxImage image(row.recognitionType);
        EXPECT_FALSE(row.decode(file, image)) << path.string() << " read by " << row.name;
      }
      EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << path.string();
    }
  }
  if (files == 0) GTEST_SKIP() << "no " << GetParam() << " folders present";
}

INSTANTIATE_TEST_SUITE_P(Folders, ProbeSweep, ::testing::Values("fixtures", "seeds", "corpus"),
                         [](const auto& p) { return p.param; });

// --- the loader ----------------------------------------------------------------------------

std::vector<uint8_t> SmallPng() {
  testpics::PngSpec spec;
  spec.width = 2;
  spec.height = 1;
  spec.colorType = 2;
  spec.rows = {{10, 20, 30, 40, 50, 60}};
  return testpics::WritePng(spec);
}

// The last-error rules of a load, row by row of the loader's failure table.
TEST(Loader, LastErrorRules) {
  const std::vector<uint8_t> png = SmallPng();
  const std::vector<uint8_t> junk = {1, 2, 3};
  TempFile pngFile("loader_png", png);
  TempFile junkFile("loader_junk", junk);
  ASSERT_TRUE(pngFile.ok() && junkFile.ok());
  const struct {
    const char* what;
    const char* path;
    uint32_t code;
    bool loads;
    uint32_t type;      // when it loads
    const char* error;  // when it does not
  } cases[] = {
      {"missing file", "/nonexistent/dir/picture.png", CXIMAGE_FORMAT_PNG, false, 0, "before"},
      {"missing file, by content", "/nonexistent/dir/picture", 0, false, 0, "before"},
      {"junk by content", junkFile.path(), 0, false, 0, kit::msg::kUnknownFormat},
      {"junk typed TGA", junkFile.path(), CXIMAGE_FORMAT_TGA, false, 0, "Not a TGA"},
      {"junk typed WBMP", junkFile.path(), CXIMAGE_FORMAT_WBMP, false, 0, "Not a WBMP"},
      // No typed attempt is made for a code past 15, yet the text from before the load is
      // put back, as after any failed load with a code other than 0.
      {"junk with code 16", junkFile.path(), CMAX_IMAGE_FORMATS, false, 0, "before"},
      {"PNG typed JPEG", pngFile.path(), CXIMAGE_FORMAT_JPG, true, CXIMAGE_FORMAT_PNG, ""},
      {"PNG typed PGX", pngFile.path(), CXIMAGE_FORMAT_PGX, true, CXIMAGE_FORMAT_PNG, ""},
      {"PNG by content", pngFile.path(), 0, true, CXIMAGE_FORMAT_PNG, ""},
  };
  for (const auto& c : cases) {
    CxImage image;
    image.SetLastError("before");
    EXPECT_EQ(LoadPicture(image, c.path, c.code), c.loads) << c.what;
    if (c.loads) {
      EXPECT_EQ(image.GetType(), c.type) << c.what;
      EXPECT_EQ(testing_support::Pixels(image), (std::vector<uint32_t>{0x0A141E, 0x28323C}));
    } else {
      EXPECT_STREQ(image.GetLastError(), c.error) << c.what;
      EXPECT_FALSE(image.IsValid()) << c.what;
    }
  }
}

// A failed load leaves the picture that was held; a typed decode runs its decoder alone,
// probe or no probe, and its text is the decoder's own.
TEST(Loader, FailedAttemptsLeaveThePictureAndTypedOnesSkipNoDecoder) {
  const std::vector<uint8_t> png = SmallPng();
  CxImage image;
  CxMemFile good(png);
  ASSERT_TRUE(DecodePicture(image, good, 0));
  const std::vector<uint8_t> junk = {0, 0, 0};
  for (uint32_t code : {0u, 1u, 3u, 6u, 10u, 11u, 16u}) {
    CxMemFile bad(junk);
    EXPECT_FALSE(DecodePicture(image, bad, code)) << code;
    EXPECT_EQ(image.GetType(), CXIMAGE_FORMAT_PNG);
    EXPECT_EQ(image.GetWidth(), 2u);
  }
  CxMemFile bad(junk);
  EXPECT_FALSE(DecodePicture(image, bad, CXIMAGE_FORMAT_WMF));
  EXPECT_STREQ(image.GetLastError(), "corrupted WMF");
}

// Every attempt decodes with the limits of the picture it loads into.
TEST(Loader, AttemptsCarryThePicturesLimits) {
  const std::vector<uint8_t> png = SmallPng();
  DecodeLimits small;
  small.memoryCeiling = 7;  // 2 x 1 pixels at 4 bytes need 8
  for (uint32_t code : {0u, uint32_t{CXIMAGE_FORMAT_PNG}}) {
    CxImage image;
    image.SetLimits(small);
    CxMemFile file(png);
    EXPECT_FALSE(DecodePicture(image, file, code)) << code;
    EXPECT_STREQ(image.GetLastError(), code == 0 ? kit::msg::kUnknownFormat : kit::msg::kMaxMemory);
  }
}

}  // namespace
}  // namespace logoconv
