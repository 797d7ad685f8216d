// What the logoinspect tests share: logo files made as the writer lays them out, runs of
// the tool in the process and as a program, and PNG files read back with libpng alone.
#pragma once

#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "logofile/logo_file.h"
#include "logoinspect/inspect_run.h"
#include "logoinspect/logo_check.h"
#include "picture/cxfile.h"
#include "picture/ximage.h"
#include "test_support.h"

namespace logoconv::inspect_testing {

using Bytes = std::vector<uint8_t>;

// A logo file exactly as the writer lays it out, made with the shared header and checksum.
inline Bytes MakeLogo(uint32_t format, uint32_t width, uint32_t height, int32_t x, int32_t y,
                      const Bytes& pixels) {
  Bytes file(LogoFileLength(pixels.size()), 0);
  LogoHeader header;
  header.width = width;
  header.height = height;
  header.format = format;
  header.fileLength = static_cast<uint32_t>(file.size());
  header.x = x;
  header.y = y;
  StoreLogoHeader(header, file.data());
  std::copy(pixels.begin(), pixels.end(), file.begin() + kLogoHeaderSize);
  header.checksum = LogoChecksum(file.data() + 4, file.size() - 4);
  StoreLogoHeader(header, file.data());
  return file;
}

inline void SetWord(Bytes& file, size_t offset, uint32_t value) {
  for (size_t i = 0; i < 4; ++i) file[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// The worked example of the logo file: 2 x 2 RGB565, red and green over blue and white, at 10, 20.
inline Bytes WorkedExample() {
  return MakeLogo(2, 2, 2, 10, 20, {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0xFF, 0xFF});
}

// Stores a fresh checksum, so that a corrupted field is the file's only fault.
inline void Reseal(Bytes& file) {
  if (file.size() >= 4) SetWord(file, 0, LogoChecksum(file.data() + 4, file.size() - 4));
}

inline LogoInspection Inspect(const Bytes& file) {
  CxMemFile mem(file);
  LogoInspection logo;
  EXPECT_TRUE(InspectLogo(mem, logo));
  return logo;
}

inline std::string TempFileFor(const std::string& stem, const Bytes& bytes) {
  const std::string path = testing_support::UniqueTempPath(stem);
  EXPECT_TRUE(testing_support::WriteFileBytes(path, bytes));
  return path;
}

struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};

inline RunResult RunTool(const std::vector<std::string>& args) {
  std::ostringstream out;
  std::ostringstream err;
  RunResult r;
  r.status = RunLogoInspect(args, out, err);
  r.out = out.str();
  r.err = err.str();
  return r;
}

struct PngPixels {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t channels = 0;
  Bytes bytes;  // top row first, R G B (A)
};

// Read with libpng's own simple reader, so that the check does not lean on the project's
// decoder.
inline PngPixels ReadPng(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  PngPixels result;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return result;
  const bool alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  image.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  result.bytes.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, result.bytes.data(), 0, nullptr)) return {};
  result.width = image.width;
  result.height = image.height;
  result.channels = alpha ? 4 : 3;
  return result;
}

// A 24-bit kit picture from RGB triplets, top row first.
inline void FillPicture(CxImage& image, uint32_t width, uint32_t height, const Bytes& rgb) {
  ASSERT_NE(image.Create(width, height, 24, CXIMAGE_FORMAT_BMP), nullptr);
  for (uint32_t r = 0; r < height; ++r) {
    for (uint32_t x = 0; x < width; ++x) {
      const size_t at = (size_t{r} * width + x) * 3;
      RGBQUAD c;
      c.rgbRed = rgb[at];
      c.rgbGreen = rgb[at + 1];
      c.rgbBlue = rgb[at + 2];
      image.SetPixelColor(static_cast<long>(x), static_cast<long>(height - 1 - r), c);
    }
  }
}

struct ProcessResult {
  int status = -1;
  std::string out;
};

// Runs a command through the shell, standard error dropped, and keeps its standard output.
inline ProcessResult RunProcess(const std::string& command) {
  ProcessResult r;
  std::FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return r;
  std::array<char, 4096> buffer{};
  size_t got = 0;
  while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
    r.out.append(buffer.data(), got);
  const int raw = pclose(pipe);
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return r;
}

inline const std::string kInspectExe = LOGOCONV_BINARY_DIR "/logoinspect";

}  // namespace logoconv::inspect_testing
