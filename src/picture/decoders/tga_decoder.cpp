// Truevision TGA: colour-mapped, true-colour and grey pictures (image types 1, 2, 3), raw or
// run-length coded (9, 10, 11). Colour-mapped and grey pictures of 8 bits, true colour of
// 15, 16, 24 and 32 bits; rows bottom first or top first, pixels right to left, packets
// that run on across rows. The colour map is read with the entry size its header gives
// (15, 16, 24 or 32 bits) and placed from its first index. Refused: other image types and
// depths, grey or colour-mapped pictures of more than 8 bits, true colour of 8 bits.
// No library: the unit does the coding.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/checked_size.h"
#include "picture/decoders/byte_stream.h"
#include "picture/decoders/decoder_support.h"
#include "picture/decoders/registry.h"

namespace logoconv {

namespace {

namespace msg {
inline constexpr char kNotTga[] = "Not a TGA";
inline constexpr char kUnknownType[] = "Unknown TGA image type";
inline constexpr char kBadHeader[] = "bad TGA header";
inline constexpr char kCreateFailed[] = "TGA Create failed";
inline constexpr char kCorrupted[] = "corrupted TGA";
}  // namespace msg

constexpr size_t kHeaderSize = 18;
constexpr uint32_t kMaxMapLength = 256;
constexpr uint8_t kRightToLeft = 0x10;  // descriptor bit 4
constexpr uint8_t kTopFirst = 0x20;     // descriptor bit 5
constexpr uint32_t kPacketRun = 0x80;   // packet header bit 7: one value, repeated

enum ImageType : uint8_t {
  kMapped = 1,
  kTrueColour = 2,
  kGrey = 3,
  kRleMapped = 9,
  kRleTrueColour = 10,
  kRleGrey = 11,
};

struct TgaHeader {
  uint8_t idLength = 0;
  uint8_t mapType = 0;
  uint8_t imageType = 0;
  uint16_t mapFirst = 0;
  uint16_t mapLength = 0;
  uint8_t mapEntryBits = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  uint8_t depth = 0;
  uint8_t descriptor = 0;

  bool Rle() const { return imageType >= kRleMapped; }
  uint8_t BaseType() const { return Rle() ? static_cast<uint8_t>(imageType - 8) : imageType; }
  uint32_t BytesPerPixel() const { return (depth + 7u) / 8u; }
  bool HasMap() const { return mapType != 0 && mapLength != 0; }
  uint32_t MapEntryBytes() const { return (mapEntryBits + 7u) / 8u; }
};

bool IsKnownType(uint8_t type) {
  return type == kMapped || type == kTrueColour || type == kGrey || type == kRleMapped ||
         type == kRleTrueColour || type == kRleGrey;
}

bool IsTrueColourDepth(uint8_t depth) {
  return depth == 15 || depth == 16 || depth == 24 || depth == 32;
}

// Zero sizes, an unknown depth, a depth the image type cannot have (grey and colour-mapped
// pictures are 8 bits, true colour is more), a colour map longer than 256 entries or one
// whose entries are not 15, 16, 24 or 32 bits.
bool IsSaneHeader(const TgaHeader& h) {
  if (h.width == 0 || h.height == 0 || h.depth == 0 || h.mapLength > kMaxMapLength) return false;
  if (h.BaseType() == kTrueColour ? !IsTrueColourDepth(h.depth) : h.depth != 8) return false;
  return !h.HasMap() || IsTrueColourDepth(h.mapEntryBits);
}

// The refusal text for a header the decoder will not take, or null. Decided on the header
// alone, before anything is made.
const char* HeaderRefusal(const TgaHeader& h, const DecodeLimits& limits) {
  if (!IsKnownType(h.imageType)) return msg::kUnknownType;
  if (!IsSaneHeader(h)) return msg::kBadHeader;
  if (!limits.Fits(h.width, h.height)) return msg::kCreateFailed;
  return nullptr;
}

// Blue, green and red of a 5-5-5 word, each channel shifted to the top; bit 15 is unused.
void Expand555(uint16_t w, uint8_t* bgr) {
  bgr[0] = static_cast<uint8_t>((w & 0x1F) << 3);
  bgr[1] = static_cast<uint8_t>(((w >> 5) & 0x1F) << 3);
  bgr[2] = static_cast<uint8_t>(((w >> 10) & 0x1F) << 3);
}

// The colour map, entry k at palette index first + k; entries past the palette are read
// and dropped.
void ReadColourMap(decoder::ByteStream& in, const TgaHeader& h, CxImage& image) {
  const uint32_t entryBytes = h.MapEntryBytes();
  uint8_t entry[4];
  for (uint32_t k = 0; k < h.mapLength; ++k) {
    in.Take(entry, entryBytes);
    RGBQUAD c{};
    if (entryBytes == 2) {
      uint8_t bgr[3];
      Expand555(Le16(entry), bgr);
      c = RGBQUAD{bgr[0], bgr[1], bgr[2], 0};
    } else {
      c = RGBQUAD{entry[0], entry[1], entry[2], 0};
    }
    image.SetPaletteColor(uint32_t{h.mapFirst} + k, c);
  }
}

// Writes n file pixels from src into the stored row from column x on (and their alpha
// into alphaRow for 32 bits).
void StorePixels(const uint8_t* src, uint32_t n, uint32_t depth, uint32_t x, uint8_t* row,
                 uint8_t* alphaRow) {
  switch (depth) {
    case 8:
      std::memcpy(row + x, src, n);
      break;
    case 15:
    case 16:
      for (uint32_t i = 0; i < n; ++i) Expand555(Le16(src + 2 * i), row + 3 * (x + i));
      break;
    case 24:
      std::memcpy(row + 3 * size_t{x}, src, 3 * size_t{n});
      break;
    default:  // 32
      for (uint32_t i = 0; i < n; ++i) {
        std::memcpy(row + 3 * size_t{x + i}, src + 4 * size_t{i}, 3);
        alphaRow[x + i] = src[4 * size_t{i} + 3];
      }
      break;
  }
}

// Writes one file pixel n times from column x on.
void RepeatPixel(const uint8_t* value, uint32_t n, uint32_t depth, uint32_t x, uint8_t* row,
                 uint8_t* alphaRow) {
  if (depth == 8) {
    std::memset(row + x, value[0], n);
    return;
  }
  StorePixels(value, 1, depth, x, row, alphaRow);
  uint8_t* first = row + 3 * size_t{x};
  for (uint32_t i = 1; i < n; ++i) std::memcpy(first + 3 * size_t{i}, first, 3);
  if (depth == 32) std::memset(alphaRow + x, value[3], n);
}

// The packet that the previous row left unfinished: run packets and raw packets both run on
// across rows.
struct PacketState {
  uint32_t left = 0;  // pixels of the current packet not yet placed
  bool run = false;
  uint8_t value[4] = {0, 0, 0, 0};
  bool cut = false;  // the file ended inside the data
};

void DecodeRleRow(decoder::ByteStream& in, PacketState& p, uint32_t width, uint32_t depth,
                  uint32_t bytesPerPixel, uint8_t* scratch, uint8_t* row, uint8_t* alphaRow) {
  uint32_t x = 0;
  while (x < width) {
    if (p.left == 0) {
      const int header = in.Next();
      if (header < 0) {
        p.cut = true;
        return;  // the rest of the row stays black
      }
      p.run = (static_cast<uint32_t>(header) & kPacketRun) != 0;
      p.left = (static_cast<uint32_t>(header) & 0x7F) + 1;
      if (p.run && !in.Take(p.value, bytesPerPixel)) p.cut = true;
    }
    const uint32_t n = std::min(p.left, width - x);
    if (p.run) {
      RepeatPixel(p.value, n, depth, x, row, alphaRow);
    } else {
      if (!in.Take(scratch, size_t{n} * bytesPerPixel)) p.cut = true;
      StorePixels(scratch, n, depth, x, row, alphaRow);
    }
    x += n;
    p.left -= n;
    if (p.cut) {
      p.left = 0;
      return;
    }
  }
}

// Reverses the pixels of every stored row, and the alpha plane's.
void MirrorRows(CxImage& image) {
  const uint32_t width = image.GetWidth();
  for (uint32_t y = 0; y < image.GetHeight(); ++y) {
    uint8_t* row = image.GetBits(y);
    if (image.GetBpp() == 8) {
      std::reverse(row, row + width);
    } else {
      for (uint32_t l = 0, r = width - 1; l < r; ++l, --r) {
        std::swap_ranges(row + 3 * size_t{l}, row + 3 * size_t{l} + 3, row + 3 * size_t{r});
      }
    }
    if (image.HasAlpha()) {
      uint8_t* alpha = image.AlphaGetPointer(0, y);
      std::reverse(alpha, alpha + width);
    }
  }
}

// The fewest bytes of pixel data with which decoding can reach the last row: a raw file
// must hold every row before it and one byte of it; a run-length file gives at most 128
// pixels for a byte. A file with less is certain to fail, so it fails before anything is
// allocated.
uint64_t LeastPixelBytes(const TgaHeader& h) {
  const CheckedSize before = CheckedSize(h.width).Mul(h.height - 1u);
  if (!h.Rle()) return CheckedSize(before.value()).Mul(h.BytesPerPixel()).Add(1).value();
  return std::max<uint64_t>(1, (before.value() + 127) / 128);
}

}  // namespace

bool DecodeTga(CxFile& file, CxImage& image) {
  uint8_t b[kHeaderSize];
  if (!file.ReadExact(b, sizeof b)) return decoder::Fail(image, msg::kNotTga);
  TgaHeader h;
  h.idLength = b[0];
  h.mapType = b[1];
  h.imageType = b[2];
  h.mapFirst = Le16(b + 3);
  h.mapLength = Le16(b + 5);
  h.mapEntryBits = b[7];
  h.width = Le16(b + 12);
  h.height = Le16(b + 14);
  h.depth = b[16];
  h.descriptor = b[17];

  if (const char* refusal = HeaderRefusal(h, image.Limits())) {
    return decoder::Fail(image, refusal);
  }
  const uint64_t mapBytes = h.mapType != 0 ? uint64_t{h.mapLength} * h.MapEntryBytes() : 0;
  const int64_t dataStart = file.Tell() + h.idLength + static_cast<int64_t>(mapBytes);
  const uint64_t available =
      file.Size() > dataStart ? static_cast<uint64_t>(file.Size() - dataStart) : 0;
  if (available < LeastPixelBytes(h)) return decoder::Fail(image, msg::kCorrupted);

  if (image.Create(h.width, h.height, h.depth, CXIMAGE_FORMAT_TGA) == nullptr) {
    return decoder::Fail(image, msg::kCreateFailed);
  }
  if (h.depth == 32 && !image.AlphaCreate()) return decoder::Fail(image, msg::kCreateFailed);

  decoder::ByteStream in(file);
  uint8_t id[255];
  in.Take(id, h.idLength);
  if (h.mapType != 0) ReadColourMap(in, h, image);
  if (h.BaseType() == kGrey) image.SetGrayPalette();

  const uint32_t width = h.width;
  const uint32_t height = h.height;
  const uint32_t bytesPerPixel = h.BytesPerPixel();
  std::vector<uint8_t> scratch(size_t{width} * bytesPerPixel);
  PacketState packet;
  for (uint32_t y = 0; y < height; ++y) {
    const bool pendingRun = packet.left > 0 && packet.run;
    if (packet.cut || (!pendingRun && in.AtEnd())) return decoder::Fail(image, msg::kCorrupted);
    const uint32_t target = (h.descriptor & kTopFirst) != 0 ? height - 1 - y : y;
    uint8_t* row = image.GetBits(target);
    uint8_t* alphaRow = image.HasAlpha() ? image.AlphaGetPointer(0, target) : nullptr;
    if (h.Rle()) {
      DecodeRleRow(in, packet, width, h.depth, bytesPerPixel, scratch.data(), row, alphaRow);
    } else {
      packet.cut = !in.Take(scratch.data(), scratch.size());
      StorePixels(scratch.data(), width, h.depth, 0, row, alphaRow);
    }
  }
  if ((h.descriptor & kRightToLeft) != 0) MirrorRows(image);
  return true;
}

}  // namespace logoconv
