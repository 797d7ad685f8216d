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
#include "test_support.h"

namespace logoconv::dibtest {

using testing_support::Decoded;
using testing_support::DecodeWith;
using testing_support::Pixels;
using testing_support::ReadFile;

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

}  // namespace logoconv::dibtest
