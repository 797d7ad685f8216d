// Sun raster pictures for the JPEG 2000 family. The header is eight big-endian 32-bit words:
// magic, width, height, depth, length (not used), type, map type, map length. Depths 24 and
// 32 give three 8-bit colour components (stored blue, green, red; 32 bits with a first byte
// that is skipped); any other depth from 1 to 32 one grey component of that precision
// holding the raw pixel values (bits most significant first; a set bit of a 1-bit raster
// is 1, white). Rows are padded to 16 bits.
//
// Only the old and the standard type are read (no run-length coding). A colour map of
// equal red, green and blue planes is read past and not applied: a colour-mapped raster is
// the grey picture of its indices; deeper than 8 bits it is refused. Without a map type the
// map length is not skipped, so its bytes are read as pixels. Raw maps, other map types and
// rasters that end early are refused.
#include <cstring>
#include <vector>

#include "base/checked_size.h"
#include "picture/decoders/decoder_support.h"
#include "picture/decoders/jpeg2000_family/jpeg2000_family.h"
#include "picture/kit_messages.h"
#include "picture/ximage.h"

namespace logoconv::family {

namespace {

constexpr uint32_t kMagic = 0x59A66A95;
enum : uint32_t { kTypeOld = 0, kTypeStandard = 1 };
enum : uint32_t { kMapNone = 0, kMapEqualRgb = 1 };

// 8-bit grey and 24- or 32-bit colour rasters, known to be whole, into the picture object:
// the file's blue, green, red order is the picture's own.
bool ReadBytesStraight(CxFile& file, Image& image, uint32_t w, uint32_t h, uint32_t bits,
                       size_t rowBytes) {
  const uint32_t channels = bits == 8 ? 1 : 3;
  CxImage* picture = StartPicture(image, w, h, channels);
  if (picture == nullptr) return false;
  std::vector<uint8_t> row(rowBytes);
  for (uint32_t y = 0; y < h; ++y) {
    if (!file.ReadExact(row.data(), row.size())) return false;
    uint8_t* out = picture->GetBits(h - 1 - y);
    if (bits == 32) {
      const uint8_t* p = row.data() + 1;
      for (uint32_t x = 0; x < w; ++x, p += 4, out += 3) std::memcpy(out, p, 3);
    } else {
      std::memcpy(out, row.data(), size_t{w} * channels);
    }
  }
  return true;
}

}  // namespace

bool ReadSunRaster(CxFile& file, Image& image) {
  uint8_t head[32];
  if (!file.ReadExact(head, sizeof head) || Be32(head) != kMagic) return false;
  const int32_t width = static_cast<int32_t>(Be32(head + 4));
  const int32_t height = static_cast<int32_t>(Be32(head + 8));
  const int32_t depth = static_cast<int32_t>(Be32(head + 12));
  const uint32_t type = Be32(head + 20);
  const uint32_t mapType = Be32(head + 24);
  const uint32_t mapLength = Be32(head + 28);
  if (width <= 0 || height <= 0 || depth <= 0 || depth > 32) return false;
  if (type != kTypeOld && type != kTypeStandard) return false;
  if (mapType == kMapEqualRgb) {
    // Three planes of at most 2^depth entries; deeper rasters have no such map.
    if (depth > 8 || mapLength % 3 != 0 || mapLength > (uint32_t{3} << depth)) return false;
    if (!file.Skip(mapLength)) return false;
  } else if (mapType != kMapNone) {
    return false;
  }

  const bool colour = depth == 24 || depth == 32;
  const uint32_t w = static_cast<uint32_t>(width);
  const uint32_t h = static_cast<uint32_t>(height);
  const uint32_t bits = static_cast<uint32_t>(depth);
  const CheckedSize rowBits = CheckedSize(w).Mul(bits).Add(15);
  if (!rowBits.ok()) return false;
  const uint64_t rowBytes = rowBits.value() / 16 * 2;
  if (!CheckedSize(rowBytes).Mul(h).AtMost(uint64_t(file.Remaining())).ok()) return false;
  const uint32_t channels = colour ? 3 : 1;
  if (!image.limits.Fits(w, h, 4 * uint64_t{channels})) {
    image.failure = kit::msg::kMaxMemory;
    return false;
  }

  if ((colour || bits == 8) && image.picture != nullptr) {
    return ReadBytesStraight(file, image, w, h, bits, static_cast<size_t>(rowBytes));
  }

  Component c;
  c.width = w;
  c.height = h;
  c.precision = colour ? 8 : bits;
  int32_t* planes[3] = {};
  if (!image.AddPlanes(c, channels, planes)) return false;
  image.space = colour ? ColourSpace::kSrgb : ColourSpace::kSgray;

  std::vector<uint8_t> row(static_cast<size_t>(rowBytes));
  for (uint32_t y = 0; y < h; ++y) {
    if (!file.ReadExact(row.data(), row.size())) return false;
    const size_t base = size_t{y} * w;
    if (colour) {
      const size_t step = bits / 8;
      const uint8_t* p = row.data() + (bits == 32 ? 1 : 0);
      for (uint32_t x = 0; x < w; ++x, p += step) {
        planes[0][base + x] = p[2];
        planes[1][base + x] = p[1];
        planes[2][base + x] = p[0];
      }
    } else if (bits == 8) {
      for (uint32_t x = 0; x < w; ++x) planes[0][base + x] = row[x];
    } else {
      uint64_t bitPos = 0;
      for (uint32_t x = 0; x < w; ++x) {
        uint32_t v = 0;
        for (uint32_t k = 0; k < bits; ++k, ++bitPos) {
          v = (v << 1) | ((row[bitPos >> 3] >> (7 - (bitPos & 7))) & 1u);
        }
        planes[0][base + x] = static_cast<int32_t>(v);
      }
    }
  }
  return true;
}

}  // namespace logoconv::family
