/*
 * Turns bottom-up Blue, Green, Red triplets into top-down RGB565 words, smoothing flat 2x2 blocks
 * with an ordered pattern. LoadBgrTriplets decodes a file and lets ExtractBgrTriplets fill the
 * caller's buffer; BmpToRgb565 takes such a buffer, splits it into three planes, flips them,
 * dithers them in place and packs the words. The flip has to precede the dither, because block
 * pairing and phase count from the top row.
 */
#include "convert/bmp_to_rgb565.h"

#include <cstring>
#include <vector>

#include "base/checked_size.h"
#include "convert/file_extension.h"
#include "platform/message_box.h"

namespace logoconv {

namespace {

// Which of s0..s3 are raised by one step, by remainder class (1 to 3) and phase. Class 0
// raises none. Class 1 at phase 3 repeats phase 0 on purpose: that is the pattern stored
// logo files were made with.
constexpr uint8_t kPattern[3][4][4] = {
    {{0, 0, 1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}},
    {{0, 1, 1, 0}, {1, 0, 0, 1}, {0, 1, 1, 0}, {1, 0, 0, 1}},
    {{1, 1, 1, 0}, {1, 0, 1, 1}, {1, 1, 0, 1}, {0, 1, 1, 1}},
};

// baseMask keeps the bits that RGB565 stores, and classShift selects two of the dropped bits as
// the remainder class. Five-bit channels drop three bits, so their shift of 1 ignores the lowest
// one.
struct ChannelRule {
  int step;
  int tolerance;  // bound on |4 * s - sum|, four times the allowed distance from the mean
  int baseMask;
  int classShift;
  int ceiling;
};

constexpr ChannelRule kFiveBits{8, 28, 0xF8, 1, 248};
constexpr ChannelRule kSixBits{4, 12, 0xFC, 0, 252};

// A flat block is rebuilt from its mean alone. Five-bit samples 100, 101, 102, 103 give sum 406,
// mean 101, base 96 and class 2; at phase 1 that yields 104, 96, 96, 104.
Block Dither(const Block& s, int phase, const ChannelRule& rule) {
  int sum = s[0] + s[1] + s[2] + s[3];
  for (uint8_t v : s) {
    int distance = 4 * v - sum;
    if (distance < 0) distance = -distance;
    if (distance > rule.tolerance) return s;  // the block has detail: keep it
  }
  int mean = sum / 4;
  int base = mean & rule.baseMask;
  int cls = (mean >> rule.classShift) & 3;
  Block out;
  for (int k = 0; k < 4; ++k) {
    int v = base;
    if (cls != 0) v += rule.step * kPattern[cls - 1][phase & 3][k];
    // A mean of 255 has class 3, and 248 + 8 = 256 would wrap to 0 in a byte, turning white black.
    out[static_cast<size_t>(k)] = static_cast<uint8_t>(v > rule.ceiling ? rule.ceiling : v);
  }
  return out;
}

// The block spans two rows, so top + width + 1 must still lie inside the plane.
void DitherPlaneBlock(uint8_t* plane, size_t top, size_t width, int phase, bool sixBits) {
  uint8_t* a = plane + top;
  uint8_t* b = a + width;
  Block in{a[0], a[1], b[0], b[1]};
  Block out = sixBits ? Dither(in, phase, kSixBits) : Dither(in, phase, kFiveBits);
  a[0] = out[0];
  a[1] = out[1];
  b[0] = out[2];
  b[1] = out[3];
}

}  // namespace

Block DitherBlock5(const Block& samples, int phase) {
  return Dither(samples, phase, kFiveBits);
}
Block DitherBlock6(const Block& samples, int phase) {
  return Dither(samples, phase, kSixBits);
}

void SplitChannel(const uint8_t* triplets, size_t n, uint8_t* plane, int offset) {
  for (size_t i = 0; i < n / 3; ++i) plane[i] = triplets[3 * i + static_cast<size_t>(offset)];
}

int FlipRows(uint8_t* plane, int64_t planeSize, int32_t rowWidth, int32_t rowCount) {
  if (planeSize <= 0) return 0;
  // Unusable arguments also return 1, with the plane untouched; the 64-bit product keeps large
  // dimensions from overflowing.
  if (plane == nullptr || rowWidth <= 0 || rowCount <= 0 ||
      int64_t{rowWidth} * rowCount > planeSize) {
    return 1;
  }
  // Swapping row pairs through one row of scratch gives the same plane as a full copy.
  size_t w = static_cast<size_t>(rowWidth);
  std::vector<uint8_t> row(w);
  // rowCount is at least 1 here, so bottom cannot wrap below zero; an odd middle row stays in
  // place.
  for (size_t top = 0, bottom = static_cast<size_t>(rowCount) - 1; top < bottom; ++top, --bottom) {
    std::memcpy(row.data(), plane + top * w, w);
    std::memcpy(plane + top * w, plane + bottom * w, w);
    std::memcpy(plane + bottom * w, row.data(), w);
  }
  return 1;
}

int BmpToRgb565(const uint8_t* triplets, int32_t width, int32_t height, uint16_t* words) {
  platform::MessageBox(kBmpToRgb565Text, kBmpToRgb565Title);
  if (triplets == nullptr || words == nullptr || width <= 0 || height <= 0) return 0;
  CheckedSize count = CheckedSize(static_cast<uint64_t>(width)).Mul(static_cast<uint64_t>(height));
  CheckedSize planesSize = CheckedSize(count.value()).Mul(3);
  // Both products are tested before n is used, so the three planes fit one allocation.
  if (!count.ok() || !planesSize.ok() || planesSize.value() > SIZE_MAX) return 0;
  size_t n = static_cast<size_t>(count.value());
  ZeroedBuffer planes;
  if (!planes.Allocate(static_cast<size_t>(planesSize.value()))) return 0;
  uint8_t* red = planes.data();
  uint8_t* green = red + n;
  uint8_t* blue = green + n;
  SplitChannel(triplets, 3 * n, blue, 0);
  SplitChannel(triplets, 3 * n, green, 1);
  SplitChannel(triplets, 3 * n, red, 2);
  // The triplets run bottom row first, as the kit keeps pictures; blocks count from the top.
  FlipRows(red, static_cast<int64_t>(n), width, height);
  FlipRows(green, static_cast<int64_t>(n), width, height);
  FlipRows(blue, static_cast<int64_t>(n), width, height);

  size_t w = static_cast<size_t>(width);
  // An odd last row or column belongs to no block and is only truncated when packed. Row pair k
  // starts at phase (k + 1) & 3, so the pattern shifts by one from pair to pair.
  for (size_t k = 0; 2 * k + 1 < static_cast<size_t>(height); ++k) {
    int phase = static_cast<int>((k + 1) & 3);
    for (size_t j = 0; j < w / 2; ++j) {
      size_t top = 2 * k * w + 2 * j;
      DitherPlaneBlock(red, top, w, phase, false);
      DitherPlaneBlock(green, top, w, phase, true);
      DitherPlaneBlock(blue, top, w, phase, false);
      phase = (phase + 1) & 3;
    }
  }
  // The masks still matter for undithered samples, whose low bits would spill into the
  // neighbouring field.
  for (size_t p = 0; p < n; ++p) {
    words[p] =
        static_cast<uint16_t>(((red[p] & 0xF8) << 8) | ((green[p] & 0xFC) << 3) | (blue[p] >> 3));
  }
  return 1;
}

uint64_t ExtractBgrTriplets(const CxImage& image, ZeroedBuffer& triplets) {
  triplets.Reset();
  uint32_t w = image.GetWidth();
  uint32_t h = image.GetHeight();
  CheckedSize bytes = CheckedSize(w).Mul(h).Mul(3);
  if (!bytes.ok() || bytes.value() == 0 || bytes.value() > SIZE_MAX ||
      !triplets.Allocate(static_cast<size_t>(bytes.value()))) {
    return 0;
  }
  // Rows are written without padding, since SplitChannel steps through the triplets in threes.
  std::vector<RGBQUAD> row(w);
  uint8_t* out = triplets.data();
  for (uint32_t y = 0; y < h; ++y) {
    image.GetRowColors(y, false, row.data());
    for (const RGBQUAD& c : row) {
      *out++ = c.rgbBlue;
      *out++ = c.rgbGreen;
      *out++ = c.rgbRed;
    }
  }
  return bytes.value();
}

uint64_t LoadBgrTriplets(const std::string& path, const DecodeLimits& limits,
                         ZeroedBuffer& triplets) {
  const uint32_t code = FormatFromExtension(GetFileExtension(path));
  CxImage image(code);
  // Limits are set before Load so that they bind the decoding. Load's result is not tested: a
  // picture without pixels makes ExtractBgrTriplets return 0.
  image.SetLimits(limits);
  image.Load(path.c_str(), code);
  return ExtractBgrTriplets(image, triplets);
}

}  // namespace logoconv
