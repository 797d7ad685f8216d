// Helpers for the bitmap and icon tests: a little-endian byte builder, a decode of bytes in
// memory, and the decoded colours as 0xRRGGBB values, top row first.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "picture/cxfile.h"
#include "picture/decoders/registry.h"
#include "picture/ximage.h"

namespace logoconv::dibtest {

class Bytes {
 public:
  Bytes& U8(uint32_t v) {
    b_.push_back(static_cast<uint8_t>(v));
    return *this;
  }
  Bytes& U16(uint32_t v) { return U8(v).U8(v >> 8); }
  Bytes& U32(uint32_t v) { return U16(v).U16(v >> 16); }
  Bytes& I32(int32_t v) { return U32(static_cast<uint32_t>(v)); }
  Bytes& Raw(std::initializer_list<uint8_t> v) {
    b_.insert(b_.end(), v.begin(), v.end());
    return *this;
  }
  Bytes& Raw(std::span<const uint8_t> v) {
    b_.insert(b_.end(), v.begin(), v.end());
    return *this;
  }
  Bytes& Fill(size_t n, uint8_t v) {
    b_.insert(b_.end(), n, v);
    return *this;
  }
  // Colours as 0xRRGGBB, written blue, green, red and (with four bytes) a fourth byte.
  Bytes& Bgr(uint32_t rgb) { return U8(rgb).U8(rgb >> 8).U8(rgb >> 16); }
  Bytes& Bgrx(uint32_t rgb, uint8_t fourth = 0) { return Bgr(rgb).U8(fourth); }
  size_t size() const { return b_.size(); }
  const std::vector<uint8_t>& vec() const { return b_; }
  operator std::span<const uint8_t>() const { return b_; }

 private:
  std::vector<uint8_t> b_;
};

struct Decoded {
  bool ok = false;
  std::string error;
  std::unique_ptr<CxImage> image;
};

// One decoder on bytes in memory, with a fresh picture as the loader hands it over.
inline Decoded DecodeWith(DecodeFn decode, uint32_t type, std::span<const uint8_t> bytes) {
  Decoded d;
  d.image = std::make_unique<CxImage>(type);
  CxMemFile file(bytes);
  d.ok = decode(file, *d.image);
  d.error = d.image->GetLastError();
  return d;
}

// The colour of every pixel as 0xRRGGBB (alpha switch off), top row first.
inline std::vector<uint32_t> Pixels(const CxImage& image) {
  std::vector<uint32_t> out;
  for (long y = static_cast<long>(image.GetHeight()) - 1; y >= 0; --y) {
    for (long x = 0; x < static_cast<long>(image.GetWidth()); ++x) {
      RGBQUAD c = image.GetPixelColor(x, y, false);
      out.push_back((uint32_t{c.rgbRed} << 16) | (uint32_t{c.rgbGreen} << 8) | c.rgbBlue);
    }
  }
  return out;
}

// FNV-1a over width, height and red, green, blue of every pixel, top row first.
inline uint64_t PixelChecksum(const CxImage& image) {
  uint64_t h = 1469598103934665603ull;
  auto mix = [&h](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) {
      h ^= (v >> (8 * i)) & 0xFF;
      h *= 1099511628211ull;
    }
  };
  mix(image.GetWidth(), 4);
  mix(image.GetHeight(), 4);
  for (uint32_t rgb : Pixels(image)) mix(rgb, 3);
  return h;
}

inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A named regression file and the outcome it must keep: a failure text, or the colours it
// decodes to, top row first.
struct FixtureCase {
  const char* file;
  const char* error;  // null: decodes to topFirst
  std::vector<uint32_t> topFirst;
};

// Decodes tests/fixtures/<folder>/<file> with one decoder and checks the pinned outcome.
inline void ExpectFixtureOutcome(DecodeFn decode, uint32_t type, const char* folder,
                                 const FixtureCase& c) {
  const std::vector<uint8_t> bytes =
      ReadFile(std::string(LOGOCONV_FIXTURE_DIR) + "/" + folder + "/" + c.file);
  ASSERT_FALSE(bytes.empty()) << c.file;
  Decoded d = DecodeWith(decode, type, bytes);
  if (c.error != nullptr) {
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(d.error, c.error);
  } else {
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(Pixels(*d.image), c.topFirst);
  }
}

// Test names from the fixture file names, without their extension.
inline std::string FixtureName(const ::testing::TestParamInfo<FixtureCase>& info) {
  std::string name = info.param.file;
  return name.substr(0, name.find('.'));
}

// Writes the bytes to a file of its own in the temporary folder and removes it at the end.
class TempFile {
 public:
  TempFile(const std::string& stem, std::span<const uint8_t> bytes) {
    const auto tick = std::chrono::steady_clock::now().time_since_epoch().count();
    path_ = (std::filesystem::temp_directory_path() /
             ("logoconv_dibtest_" + stem + "_" + std::to_string(tick)))
                .string();
    std::ofstream out(path_, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  ~TempFile() {
    std::error_code ec;
    std::filesystem::remove(path_, ec);
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const char* path() const { return path_.c_str(); }

 private:
  std::string path_;
};

}  // namespace logoconv::dibtest
