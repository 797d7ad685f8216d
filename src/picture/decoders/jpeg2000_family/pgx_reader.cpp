// PGX pictures for the JPEG 2000 family: one grey component. The header is "PG", one
// white-space character, the byte order ("ML" big-endian, "LM" little-endian), the sign
// ("+" or "-", a token of its own: whatever follows it in the same token is skipped), then
// precision, width and height, each ended by one white-space character; "#" comments may
// stand between the tokens. Samples take (precision + 7) / 8 bytes, are masked to the
// precision and, when signed, sign-extended. Precisions of 1 to 32 bits; a raster that ends
// early is refused.
#include "base/checked_size.h"
#include "picture/decoders/jpeg2000_family/jpeg2000_family.h"
#include "picture/kit_messages.h"
#include "picture/ximage.h"

namespace logoconv::family {

namespace {

// The first character of the next token: white space and comments skipped.
int TokenStart(CxFile& file) {
  for (;;) {
    int c = file.GetC();
    if (c == '#') {
      do {
        c = file.GetC();
      } while (c != EOF && c != '\n' && c != '\r');
      continue;
    }
    if (!IsBlank(c)) return c;
  }
}

void SkipRestOfToken(CxFile& file) {
  for (int c = file.GetC(); c != EOF; c = file.GetC()) {
    if (IsBlank(c)) return;
  }
}

bool Number(CxFile& file, uint32_t& value) {
  int c = TokenStart(file);
  uint64_t v = 0;
  while (c >= '0' && c <= '9') {
    v = v * 10 + static_cast<uint64_t>(c - '0');
    if (v > UINT32_MAX) return false;
    c = file.GetC();
  }
  if (!IsBlank(c)) return false;
  value = static_cast<uint32_t>(v);
  return true;
}

// An 8-bit raster, known to be whole, into the picture object row by row.
bool ReadBytesStraight(CxFile& file, Image& image, uint32_t width, uint32_t height) {
  CxImage* picture = StartPicture(image, width, height, 1);
  if (picture == nullptr) return false;
  for (uint32_t y = 0; y < height; ++y) {
    if (!file.ReadExact(picture->GetBits(height - 1 - y), width)) return false;
  }
  return true;
}

}  // namespace

bool ReadPgx(CxFile& file, Image& image) {
  uint8_t head[3];
  if (!file.ReadExact(head, 3) || head[0] != 'P' || head[1] != 'G' || !IsBlank(head[2])) {
    return false;
  }
  const int first = TokenStart(file);
  const int second = file.GetC();
  bool bigEndian;
  if (first == 'M' && second == 'L') {
    bigEndian = true;
  } else if (first == 'L' && second == 'M') {
    bigEndian = false;
  } else {
    return false;
  }
  SkipRestOfToken(file);
  const int sign = TokenStart(file);
  if (sign != '+' && sign != '-') return false;
  SkipRestOfToken(file);
  uint32_t precision = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  if (!Number(file, precision) || !Number(file, width) || !Number(file, height)) return false;
  if (precision == 0 || precision > 32 || width == 0 || height == 0) return false;

  const uint32_t sampleBytes = (precision + 7) / 8;
  // The whole raster must be there: refused before anything is made when it is not.
  if (!CheckedSize(width).Mul(height).Mul(sampleBytes).AtMost(uint64_t(file.Remaining())).ok()) {
    return false;
  }
  if (!image.limits.Fits(width, height, 4)) {
    image.failure = kit::msg::kMaxMemory;
    return false;
  }
  // 8-bit samples, signed or not, keep their byte as the picture's grey index.
  if (precision == 8 && image.picture != nullptr) {
    return ReadBytesStraight(file, image, width, height);
  }
  Component c;
  c.width = width;
  c.height = height;
  c.precision = precision;
  c.isSigned = sign == '-';
  c.type = 0;
  int32_t* samples = image.AddPlane(c);
  if (samples == nullptr) {
    image.failure = kit::msg::kMaxMemory;
    return false;
  }
  image.space = ColourSpace::kSgray;

  uint8_t bytes[4];
  const size_t count = size_t{width} * height;
  for (size_t i = 0; i < count; ++i) {
    if (!file.ReadExact(bytes, sampleBytes)) return false;
    uint32_t v = 0;
    for (uint32_t k = 0; k < sampleBytes; ++k) {
      const uint32_t b = bytes[bigEndian ? k : sampleBytes - 1 - k];
      v = (v << 8) | b;
    }
    samples[i] = KeepBits(v, precision, c.isSigned);
  }
  return true;
}

}  // namespace logoconv::family
