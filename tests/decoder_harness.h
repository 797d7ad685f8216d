// What every decoder test shares: a little-endian byte builder and Cat to put small files
// together, a typed decode of bytes in memory as the loader makes it, the checks of its
// outcome (a picture of a given size, depth and colours, or a failure with its text), and
// one refusal table (DecoderRefusal) that each decoder test fills with its own rows.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "picture/cxfile.h"
#include "picture/format_codes.h"
#include "picture/ximage.h"
#include "test_support.h"

namespace logoconv::harness {

using testing_support::Decoded;
using testing_support::Pixels;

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

// The parts one after the other.
inline std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The characters of a text as bytes, without a terminating zero.
inline std::vector<uint8_t> Text(std::string_view s) {
  return std::vector<uint8_t>(s.begin(), s.end());
}

// Grey levels as colours, 0xRRGGBB.
inline std::vector<uint32_t> Greys(std::initializer_list<uint32_t> levels) {
  std::vector<uint32_t> out;
  for (uint32_t v : levels) out.push_back(v * 0x010101u);
  return out;
}

// A colour as the picture hands it over, given blue first.
inline RGBQUAD Bgra(uint8_t b, uint8_t g, uint8_t r, uint8_t a) {
  return RGBQUAD{b, g, r, a};
}

// Pixel (x, row) with the row counted from the top, as the files count rows.
inline RGBQUAD TopPixel(const CxImage& image, uint32_t x, uint32_t topRow, bool alpha = true) {
  return image.GetPixelColor(static_cast<long>(x),
                             static_cast<long>(image.GetHeight() - 1 - topRow), alpha);
}

// A typed decode with the format code, as CxImage::Decode makes it on an open file: the
// code's decoder alone, on a fresh picture that carries `limits`. On failure the picture
// stays empty and `error` holds the decoder's text.
inline Decoded Decode(uint32_t code, std::span<const uint8_t> bytes,
                      const DecodeLimits& limits = DecodeLimits{}) {
  Decoded d;
  d.image = std::make_unique<CxImage>();
  d.image->SetLimits(limits);
  CxMemFile file(bytes);
  d.ok = d.image->Decode(file, code);
  d.error = d.image->GetLastError();
  return d;
}

// The decode gave a picture of this format code, size and stored depth whose colours, top
// row first, are `topFirst` (0xRRGGBB).
inline void ExpectPicture(const Decoded& d, uint32_t code, uint32_t width, uint32_t height,
                          uint32_t bpp, const std::vector<uint32_t>& topFirst) {
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(d.image->GetType(), code);
  EXPECT_EQ(d.image->GetWidth(), width);
  EXPECT_EQ(d.image->GetHeight(), height);
  EXPECT_EQ(d.image->GetBpp(), bpp);
  EXPECT_EQ(Pixels(*d.image), topFirst);
}

// The decode failed with this text and left the picture empty.
inline void ExpectRefused(const Decoded& d, std::string_view text) {
  EXPECT_FALSE(d.ok);
  EXPECT_EQ(d.error, text);
  EXPECT_FALSE(d.image->IsValid());
}

// One row of a decoder's refusal table: a file that its decoder must refuse with `text`.
struct Refusal {
  std::string name;  // the row's test name: letters, digits and '_' only
  std::vector<uint8_t> bytes;
  std::string text;
  uint32_t code = CXIMAGE_FORMAT_UNKNOWN;  // set by Refusals()
};

inline void PrintTo(const Refusal& r, std::ostream* os) {
  *os << r.name;
}

// The rows of one decoder's table, each to be decoded with `code`.
inline std::vector<Refusal> Refusals(uint32_t code, std::vector<Refusal> rows) {
  for (Refusal& r : rows) r.code = code;
  return rows;
}

// A test name from a row's name.
struct RowName {
  template <typename Row>
  std::string operator()(const ::testing::TestParamInfo<Row>& info) const {
    return std::string(info.param.name);
  }
};

// The refusal table; its test is in decoder_harness.cpp. A decoder test instantiates it:
//   INSTANTIATE_TEST_SUITE_P(Bmp, DecoderRefusal,
//                            ::testing::ValuesIn(Refusals(CXIMAGE_FORMAT_BMP, {...})),
//                            RowName());
class DecoderRefusal : public ::testing::TestWithParam<Refusal> {};

}  // namespace logoconv::harness
