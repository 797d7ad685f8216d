// The JPEG 2000 family's own bitmap reader, which the family reaches for a file beginning
// with "BM" (in recognition by content only after the kit's bitmap decoder refused it).
// It reads the plain kind alone: a 40-byte info header, one plane, no compression, 8 or 24
// bits, rows bottom first and padded to 4 bytes. 24 bits give three colour components;
// 8 bits the palette's colours, or one grey component when every palette entry is grey
// (an index beyond the palette is black). Anything else, and rasters that end early, are
// refused.
#include <vector>

#include "base/checked_size.h"
#include "picture/decoders/decoder_support.h"
#include "picture/decoders/jpeg2000_family/jpeg2000_family.h"
#include "picture/kit_messages.h"
#include "picture/ximage.h"

namespace logoconv::family {

bool ReadFamilyBmp(CxFile& file, Image& image) {
  const int64_t start = file.Tell();
  uint8_t head[14 + 40];
  if (!file.ReadExact(head, sizeof head) || head[0] != 'B' || head[1] != 'M') return false;
  const uint32_t offset = Le32(head + 10);
  const uint8_t* info = head + 14;
  const int32_t width = static_cast<int32_t>(Le32(info + 4));
  const int32_t height = static_cast<int32_t>(Le32(info + 8));
  const uint16_t planes = Le16(info + 12);
  const uint16_t depth = Le16(info + 14);
  const uint32_t compression = Le32(info + 16);
  uint32_t colours = Le32(info + 32);
  if (Le32(info) != 40 || planes != 1 || compression != 0 || (depth != 8 && depth != 24) ||
      width <= 0 || height <= 0) {
    return false;
  }
  if (colours == 0 && depth == 8) colours = 256;
  if (colours > 256) return false;

  std::vector<uint8_t> palette(size_t{colours} * 4);
  if (!file.ReadExact(palette.data(), palette.size())) return false;
  const int64_t here = file.Tell() - start;
  if (here > int64_t{offset} || !file.Seek(start + offset, SEEK_SET)) return false;

  const uint32_t w = static_cast<uint32_t>(width);
  const uint32_t h = static_cast<uint32_t>(height);
  const CheckedSize stride = PaddedStride(w, depth);
  if (!stride.ok() || !CheckedSize(stride.value()).Mul(h).AtMost(uint64_t(file.Remaining())).ok()) {
    return false;
  }
  bool grey = depth == 8;
  for (uint32_t i = 0; grey && i < colours; ++i) {
    const uint8_t* e = &palette[size_t{i} * 4];
    grey = e[0] == e[1] && e[1] == e[2];
  }
  const uint32_t channels = grey ? 1 : 3;
  if (!image.limits.Fits(w, h, 4 * uint64_t{channels})) {
    image.failure = kit::msg::kMaxMemory;
    return false;
  }
  Component c;
  c.width = w;
  c.height = h;
  c.precision = 8;
  int32_t* out[3] = {};
  if (!image.AddPlanes(c, channels, out)) return false;
  image.space = grey ? ColourSpace::kSgray : ColourSpace::kSrgb;

  std::vector<uint8_t> row(static_cast<size_t>(stride.value()));
  for (uint32_t fileRow = 0; fileRow < h; ++fileRow) {
    if (!file.ReadExact(row.data(), row.size())) return false;
    const size_t base = size_t{h - 1 - fileRow} * w;
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t bgr[3] = {0, 0, 0};
      if (depth == 24) {
        bgr[0] = row[3 * size_t{x}];
        bgr[1] = row[3 * size_t{x} + 1];
        bgr[2] = row[3 * size_t{x} + 2];
      } else if (row[x] < colours) {
        const uint8_t* e = &palette[size_t{row[x]} * 4];
        bgr[0] = e[0];
        bgr[1] = e[1];
        bgr[2] = e[2];
      }
      if (grey) {
        out[0][base + x] = bgr[2];
      } else {
        out[0][base + x] = bgr[2];
        out[1][base + x] = bgr[1];
        out[2][base + x] = bgr[0];
      }
    }
  }
  return true;
}

}  // namespace logoconv::family
