// PNM pictures for the JPEG 2000 family: P1 and P4 (bitmaps), P2 and P5 (grey), P3 and P6
// (colour). The precision of the samples is the bit length of the maxval and the samples
// keep their file values, masked to that many bits (a maxval-100 picture holds 0..100 in 7
// bits). A bitmap's 1 (black) is kept as 0 and its 0 (white) as 1.
//
// Header numbers: white space, an optional sign, digits, and exactly one white-space
// character after them. A "#" anywhere in the header or in a text raster starts a comment
// that runs to the next line feed or carriage return and swallows it, so a comment does not
// part two digits. The binary raster starts right after the white space that ends the last
// number.
//
// Grey and colour rasters that end early are zero-filled, a binary sample that lacks some of
// its bytes included (a text sample that cannot be read, a letter or a "-", counts 0 and
// only that character is used up); bitmaps that end early are refused. A file whose text
// raster ends early costs time by its length, never by the size it claims: the zero rows
// after the last sample read are never visited. P0, P7, P8 and P9 are refused; a negative
// maxval marks the samples signed.
#include <algorithm>
#include <vector>

#include "base/checked_size.h"
#include "picture/decoders/jpeg2000_family/jpeg2000_family.h"
#include "picture/kit_messages.h"
#include "picture/ximage.h"

namespace logoconv::family {

namespace {

// The file's characters with comments taken out.
class PnmText {
 public:
  explicit PnmText(CxFile& file) : file_(file) {}

  int Next() {
    int c = file_.GetC();
    while (c == '#') {
      do {
        c = file_.GetC();
      } while (c != EOF && c != '\n' && c != '\r');
      c = file_.GetC();
    }
    return c;
  }

  // A header number; false when it is not followed by exactly one white-space character
  // or does not fit in 31 bits.
  bool HeaderNumber(int64_t& value) {
    int c;
    do {
      c = Next();
    } while (IsBlank(c));
    bool negative = false;
    if (c == '+' || c == '-') {
      negative = c == '-';
      c = Next();
    }
    int64_t v = 0;
    while (c >= '0' && c <= '9') {
      v = v * 10 + (c - '0');
      if (v > INT32_MAX) return false;
      c = Next();
    }
    if (!IsBlank(c)) return false;
    value = negative ? -v : v;
    return true;
  }

  enum class Token { kValue, kEnd };
  // A text raster sample: its value (modulo 2^32), 0 for a token that cannot be read, or
  // kEnd when the file has no more characters.
  Token Sample(uint32_t& value) {
    int c;
    do {
      c = Next();
    } while (IsBlank(c));
    if (c == EOF) return Token::kEnd;
    value = 0;
    if (c == '-') return Token::kValue;  // unsigned: the "-" alone is used up
    if (c == '+') c = Next();
    uint32_t v = 0;
    while (c >= '0' && c <= '9') {
      v = v * 10 + static_cast<uint32_t>(c - '0');
      c = Next();
    }
    if (IsBlank(c)) value = v;
    return Token::kValue;
  }

  // The next "0" or "1" of a text bitmap, every other character skipped; -1 at the end.
  int Bit() {
    for (int c = Next(); c != EOF; c = Next()) {
      if (c == '0' || c == '1') return c - '0';
    }
    return -1;
  }

 private:
  CxFile& file_;
};

uint32_t BitLength(uint32_t v) {
  uint32_t n = 0;
  while (v != 0) {
    ++n;
    v >>= 1;
  }
  return n;
}

}  // namespace

bool ReadPnm(CxFile& file, Image& image) {
  uint8_t magic[2];
  if (!file.ReadExact(magic, 2) || magic[0] != 'P') return false;
  const int kind = magic[1] - '0';
  if (kind < 1 || kind > 6) return false;
  const bool bitmap = kind == 1 || kind == 4;
  const bool text = kind <= 3;
  const uint32_t channels = kind == 3 || kind == 6 ? 3 : 1;

  PnmText reader(file);
  int64_t width = 0;
  int64_t height = 0;
  int64_t maxval = 1;
  if (!reader.HeaderNumber(width) || !reader.HeaderNumber(height)) return false;
  if (!bitmap && !reader.HeaderNumber(maxval)) return false;
  if (width <= 0 || height <= 0 || maxval == 0) return false;
  const bool isSigned = maxval < 0;
  const uint32_t precision = BitLength(static_cast<uint32_t>(isSigned ? -maxval : maxval));

  if (!image.limits.Fits(uint64_t(width), uint64_t(height), 4 * uint64_t{channels})) {
    image.failure = kit::msg::kMaxMemory;
    return false;
  }
  const uint32_t w = static_cast<uint32_t>(width);
  const uint32_t h = static_cast<uint32_t>(height);
  // A binary bitmap must be whole: refused before anything is made when it cannot be.
  const uint64_t bitmapRow = (uint64_t{w} + 7) / 8;
  if (kind == 4 && !CheckedSize(bitmapRow).Mul(h).AtMost(uint64_t(file.Remaining())).ok()) {
    return false;
  }

  Component c;
  c.width = w;
  c.height = h;
  c.precision = precision;
  c.isSigned = isSigned;
  int32_t* planes[3] = {};
  if (!image.AddPlanes(c, channels, planes)) return false;
  image.space = channels == 3 ? ColourSpace::kSrgb : ColourSpace::kSgray;
  const size_t rowSamples = size_t{w};

  if (kind == 1) {
    for (uint32_t y = 0; y < h; ++y) {
      int32_t* row = planes[0] + y * rowSamples;
      for (uint32_t x = 0; x < w; ++x) {
        const int bit = reader.Bit();
        if (bit < 0) return false;
        row[x] = bit == 1 ? 0 : 1;
      }
    }
    return true;
  }
  if (kind == 4) {
    std::vector<uint8_t> bytes(static_cast<size_t>(bitmapRow));
    for (uint32_t y = 0; y < h; ++y) {
      if (!file.ReadExact(bytes.data(), bytes.size())) return false;
      int32_t* row = planes[0] + y * rowSamples;
      for (uint32_t x = 0; x < w; ++x) row[x] = ((bytes[x >> 3] >> (7 - (x & 7))) & 1) != 0 ? 0 : 1;
    }
    return true;
  }
  if (text) {
    for (uint32_t y = 0; y < h; ++y) {
      for (uint32_t x = 0; x < w; ++x) {
        for (uint32_t i = 0; i < channels; ++i) {
          uint32_t v = 0;
          if (reader.Sample(v) == PnmText::Token::kEnd) {
            image.filledRows = y + 1;  // the rest stays zero
            return true;
          }
          planes[i][y * rowSamples + x] = KeepBits(v, precision, false);
        }
      }
    }
    return true;
  }

  // P5 and P6: big-endian samples of one to four bytes, zero where the file ends.
  const uint32_t sampleBytes = (precision + 7) / 8;
  const CheckedSize rowBytes = CheckedSize(w).Mul(channels).Mul(sampleBytes);
  if (!rowBytes.ok() || rowBytes.value() > SIZE_MAX) return false;
  std::vector<uint8_t> bytes(static_cast<size_t>(rowBytes.value()));
  for (uint32_t y = 0; y < h; ++y) {
    // A sample cut inside its bytes cannot be read: it is zero like the rest.
    const size_t got = file.Read(bytes.data(), 1, bytes.size()) / sampleBytes * sampleBytes;
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(got), bytes.end(), uint8_t{0});
    const uint8_t* p = bytes.data();
    for (uint32_t x = 0; x < w; ++x) {
      for (uint32_t i = 0; i < channels; ++i) {
        uint32_t v = 0;
        for (uint32_t k = 0; k < sampleBytes; ++k) v = (v << 8) | *p++;
        planes[i][y * rowSamples + x] = KeepBits(v, precision, false);
      }
    }
    if (got < bytes.size()) {
      image.filledRows = y + 1;
      return true;
    }
  }
  return true;
}

}  // namespace logoconv::family
