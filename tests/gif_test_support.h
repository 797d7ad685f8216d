// Small GIF files built byte by byte in the tests: codes packed from the least significant
// bit, an LZW encoder as GIF encoders write the data, and a builder for the header, colour
// tables, extensions and images.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "decoder_harness.h"

namespace logoconv::giftest {

using harness::Bytes;

// Codes packed from the least significant bit upwards, each as wide as given.
class CodeWriter {
 public:
  CodeWriter& Put(uint32_t code, uint32_t bits) {
    acc_ |= uint64_t{code} << count_;
    count_ += bits;
    while (count_ >= 8) {
      out_.push_back(static_cast<uint8_t>(acc_));
      acc_ >>= 8;
      count_ -= 8;
    }
    return *this;
  }
  std::vector<uint8_t> Finish() {
    if (count_ > 0) out_.push_back(static_cast<uint8_t>(acc_));
    acc_ = 0;
    count_ = 0;
    return out_;
  }

 private:
  std::vector<uint8_t> out_;
  uint64_t acc_ = 0;
  uint32_t count_ = 0;
};

// LZW as GIF encoders write it: a clear code first, codes one bit wider each time the
// decoder's table reaches the next power of two, an end code last. With clearWhenFull the
// table starts over (clear code) when it is full; without, it stays full and codes stay 12
// bits wide.
inline std::vector<uint8_t> Lzw(uint32_t minCodeSize, const std::vector<uint8_t>& pixels,
                                bool clearWhenFull = true, bool endCode = true) {
  const uint32_t clear = 1u << minCodeSize;
  CodeWriter w;
  uint32_t bits = minCodeSize + 1;
  uint32_t next = clear + 2;
  std::map<std::pair<uint32_t, uint8_t>, uint32_t> table;
  auto emit = [&](uint32_t code) {
    w.Put(code, bits);
    if (next >= (1u << bits) && bits < 12) ++bits;
  };
  w.Put(clear, bits);
  int64_t current = -1;
  for (uint8_t p : pixels) {
    if (current < 0) {
      current = p;
      continue;
    }
    auto it = table.find({static_cast<uint32_t>(current), p});
    if (it != table.end()) {
      current = it->second;
      continue;
    }
    emit(static_cast<uint32_t>(current));
    if (next < 4096) table[{static_cast<uint32_t>(current), p}] = next++;
    if (clearWhenFull && next == 4096) {
      w.Put(clear, bits);
      bits = minCodeSize + 1;
      next = clear + 2;
      table.clear();
    }
    current = p;
  }
  if (current >= 0) emit(static_cast<uint32_t>(current));
  if (endCode) w.Put(clear + 1, bits);
  return w.Finish();
}

// Bytes as data sub-blocks of at most 255 bytes, closed by a block of size 0.
inline Bytes& SubBlocks(Bytes& b, const std::vector<uint8_t>& data, bool close = true) {
  for (size_t i = 0; i < data.size(); i += 255) {
    const size_t n = std::min<size_t>(255, data.size() - i);
    b.U8(static_cast<uint32_t>(n)).Raw(std::span<const uint8_t>(data.data() + i, n));
  }
  if (close) b.U8(0);
  return b;
}

// The size bits of a descriptor for a table of n entries (a power of two, 2 to 256).
inline uint32_t SizeBits(size_t n) {
  uint32_t bits = 0;
  while ((2u << bits) < n) ++bits;
  return bits;
}

struct ImageSpec {
  uint32_t left = 0;
  uint32_t top = 0;
  uint32_t width = 1;
  uint32_t height = 1;
  bool interlaced = false;
  std::vector<uint32_t> local{};  // 0xRRGGBB
  std::vector<uint8_t> pixels{};  // in the order the data gives them
  uint32_t minCodeSize = 2;
  std::vector<uint8_t> data{};  // the LZW bytes; empty: Lzw(minCodeSize, pixels)
};

// A GIF file: the header is written last, so that the global table may be set at any time.
class GifBuilder {
 public:
  GifBuilder(uint32_t width, uint32_t height, const char* signature = "GIF89a")
      : width_(width), height_(height), signature_(signature) {}

  GifBuilder& Global(std::vector<uint32_t> colours) {
    global_ = std::move(colours);
    flags_ = static_cast<uint8_t>(0x80 | SizeBits(global_.size()));
    return *this;
  }
  // The size bits alone, without a table.
  GifBuilder& ScreenSizeBits(uint32_t bits) {
    flags_ = static_cast<uint8_t>(bits & 7);
    return *this;
  }
  GifBuilder& Control(uint8_t flags, uint8_t index) {
    body_.Raw({0x21, 0xF9, 4}).U8(flags).U16(0).U8(index).U8(0);
    return *this;
  }
  GifBuilder& Image(const ImageSpec& s) {
    uint32_t flags = s.interlaced ? 0x40 : 0;
    if (!s.local.empty()) flags |= 0x80 | SizeBits(s.local.size());
    body_.U8(',').U16(s.left).U16(s.top).U16(s.width).U16(s.height).U8(flags);
    for (uint32_t c : s.local) body_.U8(c >> 16).U8(c >> 8).U8(c);
    body_.U8(s.minCodeSize);
    SubBlocks(body_, s.data.empty() ? Lzw(s.minCodeSize, s.pixels) : s.data);
    return *this;
  }
  GifBuilder& Raw(std::initializer_list<uint8_t> bytes) {
    body_.Raw(bytes);
    return *this;
  }
  GifBuilder& Trailer() { return Raw({';'}); }

  std::vector<uint8_t> Build() const {
    Bytes b;
    for (int i = 0; i < 6; ++i) b.U8(static_cast<uint8_t>(signature_[i]));
    b.U16(width_).U16(height_).U8(flags_).U8(0).U8(0);
    for (uint32_t c : global_) b.U8(c >> 16).U8(c >> 8).U8(c);
    b.Raw(body_);
    return b.vec();
  }

 private:
  uint32_t width_;
  uint32_t height_;
  const char* signature_;
  uint8_t flags_ = 0;
  std::vector<uint32_t> global_;
  Bytes body_;
};

}  // namespace logoconv::giftest
