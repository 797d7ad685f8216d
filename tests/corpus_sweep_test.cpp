// Every file of every corpus folder the format manifest names, good or hostile, through the
// loader with recognition by content: it either loads into a whole picture whose every
// pixel can be read, or fails with the loader's own text and leaves the picture empty. One
// rule for all formats: a file its own decoder refuses must fail cleanly rather than be
// misread by a decoder with a weak signature. A folder that is absent is skipped, as on a
// user's machine.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "picture/decoders/format_manifest.h"
#include "picture/kit_messages.h"
#include "picture/ximage.h"
#include "test_support.h"

namespace logoconv {
namespace {

namespace fs = std::filesystem;
using testing_support::CorpusFolder;
using testing_support::FilesUnder;

// The corpus folders of every manifest row, in recognition order.
std::vector<std::string> CorpusFolders() {
  std::vector<std::string> folders;
  for (const FormatRow& row : FormatManifest()) {
    std::istringstream names(row.corpus);
    for (std::string name; names >> name;) folders.push_back(name);
  }
  return folders;
}

void ExpectLoadsOrFailsCleanly(const fs::path& path) {
  SCOPED_TRACE(path.string());
  CxImage image;
  if (image.Load(path.string().c_str(), CXIMAGE_FORMAT_UNKNOWN)) {
    ASSERT_TRUE(image.IsValid());
    EXPECT_GE(image.GetWidth(), 1u);
    EXPECT_GE(image.GetHeight(), 1u);
    const uint32_t bpp = image.GetBpp();
    EXPECT_TRUE(bpp == 1 || bpp == 4 || bpp == 8 || bpp == 24) << bpp;
    EXPECT_GE(image.GetType(), uint32_t{CXIMAGE_FORMAT_UNKNOWN});
    EXPECT_LT(image.GetType(), uint32_t{CMAX_IMAGE_FORMATS});
    // Hostile files may claim millions of pixels (all black); their corners will do.
    const uint64_t pixels = uint64_t{image.GetWidth()} * image.GetHeight();
    if (pixels <= (uint64_t{1} << 20)) {
      (void)testing_support::PixelChecksum(image);
    } else {
      const long right = static_cast<long>(image.GetWidth()) - 1;
      const long top = static_cast<long>(image.GetHeight()) - 1;
      (void)image.GetPixelColor(right, top, true);
      (void)image.GetPixelColor(0, 0, true);
    }
  } else {
    EXPECT_FALSE(image.IsValid());
    EXPECT_EQ(image.GetWidth(), 0u);
    EXPECT_STREQ(image.GetLastError(), kit::msg::kUnknownFormat);
  }
}

class CorpusSweep : public ::testing::TestWithParam<std::string> {};

TEST_P(CorpusSweep, EveryFileLoadsOrFailsCleanly) {
  const fs::path folder = CorpusFolder(GetParam());
  if (!fs::is_directory(folder)) GTEST_SKIP() << "corpus folder absent: " << folder.string();
  for (const fs::path& path : FilesUnder(folder)) ExpectLoadsOrFailsCleanly(path);
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusSweep, ::testing::ValuesIn(CorpusFolders()),
                         [](const auto& p) { return p.param; });

}  // namespace
}  // namespace logoconv
