// Windows and OS/2 bitmaps: file header optional, core, info, OS/2 2.x and later Windows
// info headers; 1, 2, 4, 8, 16, 24 and 32 bits; RLE8, RLE4 and 16-bit bit fields.
#include <cstdint>

#include "base/checked_size.h"
#include "picture/decoders/decoder_support.h"
#include "picture/decoders/dib/dib_reader.h"
#include "picture/decoders/registry.h"

namespace logoconv {

namespace {

namespace msg {
inline constexpr char kNotBmp[] = "Not a BMP";
inline constexpr char kBadInfo[] = "Error reading BMP info";
inline constexpr char kCannotCreate[] = "Can't allocate memory";
inline constexpr char kNoWorkBuffer[] = "can't allocate memory";
inline constexpr char kUnknownCompression[] = "unknown compression";
inline constexpr char kCompressionNotSupported[] = "compression type not supported";
}  // namespace msg

constexpr size_t kFileHeaderSize = 14;
constexpr uint32_t kCoreHeaderSize = 12;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kOs2HeaderSize = 64;

enum Compression : uint32_t { kNone = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3 };

// The info header as the decoder takes it, whatever size it had in the file.
struct BmpInfo {
  uint32_t headerSize = 0;
  int32_t width = 0;
  int32_t height = 0;  // negative: rows stored top row first
  uint16_t planes = 0;
  uint16_t bitCount = 0;
  uint32_t compression = kNone;
  uint32_t imageSize = 0;
  uint32_t colorsUsed = 0;
  uint32_t paletteEntrySize = 4;  // 3 after a core header
};

// The info header sizes the decoder reads: the core header, and the info header or any
// longer one (a longer one must then pass IsPlainLaterHeader).
bool IsHeaderSize(uint32_t size) {
  return size == kCoreHeaderSize || size >= kInfoHeaderSize;
}

bool IsKnownBitCount(uint32_t bits) {
  return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// Headers longer than 40 bytes (other than OS/2's 64) are taken only when they describe a
// plain uncompressed bitmap with no colour count and an image size that matches its rows
// exactly. The row size is exact in 64 bits (division rounding towards zero); the product
// with the height is checked, so no header value can wrap it into a match. A negative
// height (or width) gives a negative product, which no image size equals.
bool IsPlainLaterHeader(const BmpInfo& info) {
  if (info.planes != 1 || info.compression != kNone || info.colorsUsed != 0) return false;
  const int64_t rowBytes = 4 * ((int64_t{info.bitCount} * info.width + 31) / 32);
  const int64_t height = info.height;
  if (rowBytes == 0 || height == 0) return info.imageSize == 0;
  if ((rowBytes < 0) != (height < 0)) return false;
  const CheckedSize exact = CheckedSize(static_cast<uint64_t>(rowBytes < 0 ? -rowBytes : rowBytes))
                                .Mul(static_cast<uint64_t>(height < 0 ? -height : height))
                                .AtMost(UINT32_MAX);
  return exact.ok() && exact.value() == info.imageSize;
}

// Reads the info header and leaves the file right after it. Only as many bytes as the
// header has are read, so a small core-header bitmap is not refused for being short.
bool ReadInfoHeader(CxFile& file, BmpInfo& info) {
  uint8_t h[kInfoHeaderSize];
  if (!file.ReadExact(h, 4)) return false;
  info.headerSize = Le32(h);
  if (!IsHeaderSize(info.headerSize)) return false;
  if (info.headerSize == kCoreHeaderSize) {
    if (!file.ReadExact(h + 4, kCoreHeaderSize - 4)) return false;
    info.width = Le16(h + 4);
    info.height = Le16(h + 6);
    info.planes = Le16(h + 8);
    info.bitCount = Le16(h + 10);
    info.paletteEntrySize = 3;
  } else {
    if (!file.ReadExact(h + 4, kInfoHeaderSize - 4)) return false;
    info.width = static_cast<int32_t>(Le32(h + 4));
    info.height = static_cast<int32_t>(Le32(h + 8));
    info.planes = Le16(h + 12);
    info.bitCount = Le16(h + 14);
    info.compression = Le32(h + 16);
    info.imageSize = Le32(h + 20);
    info.colorsUsed = Le32(h + 32);
    if (info.headerSize != kInfoHeaderSize && info.headerSize != kOs2HeaderSize &&
        !IsPlainLaterHeader(info)) {
      return false;
    }
    // The palette follows the whole header; a header longer than the file is unreadable.
    if (!file.Skip(int64_t{info.headerSize} - kInfoHeaderSize)) return false;
  }
  if (!IsKnownBitCount(info.bitCount)) return false;
  if (info.colorsUsed == 0 && info.bitCount <= 8) info.colorsUsed = 1u << info.bitCount;
  return true;
}

// The refusal text for a compression this depth cannot have, or null.
const char* CompressionRefusal(uint32_t bitCount, uint32_t compression) {
  if (bitCount <= 8) {
    return compression <= kRle4 ? nullptr : msg::kCompressionNotSupported;
  }
  if (bitCount == 24) return compression == kNone ? nullptr : msg::kUnknownCompression;
  if (bitCount == 32) {
    return compression == kNone || compression == kBitFields ? nullptr : msg::kUnknownCompression;
  }
  return nullptr;  // 16 bits: any compression, bit fields only with 3
}

// The refusal text for an info header the decoder will not take, or null: no size, a size
// past the memory ceiling, a compression the depth cannot have. Decided before anything is
// made. The height is widened before it is negated: INT32_MIN has no positive 32-bit value.
const char* HeaderRefusal(const BmpInfo& info, const DecodeLimits& limits) {
  const int64_t height = info.height < 0 ? -int64_t{info.height} : int64_t{info.height};
  if (info.width < 1 || height < 1 ||
      !limits.Fits(static_cast<uint64_t>(info.width), static_cast<uint64_t>(height))) {
    return msg::kCannotCreate;
  }
  return CompressionRefusal(info.bitCount, info.compression);
}

}  // namespace

// A file of fewer bytes than a file header, or whose info header (after "BM", or at the
// start of a file without a file header) has a size the decoder does not read.
bool ProbeBmp(CxFile& file) {
  uint8_t h[kFileHeaderSize + 4];
  const size_t got = decoder::Peek(file, h, sizeof h);
  if (got < kFileHeaderSize) return false;
  if (h[0] == 'B' && h[1] == 'M') return got == sizeof h && IsHeaderSize(Le32(h + kFileHeaderSize));
  return IsHeaderSize(Le32(h));
}

bool DecodeBmp(CxFile& file, CxImage& image) {
  const int64_t start = file.Tell();
  uint8_t fileHeader[kFileHeaderSize];
  if (!file.ReadExact(fileHeader, sizeof fileHeader)) return decoder::Fail(image, msg::kNotBmp);
  uint32_t pixelOffset = 0;
  if (fileHeader[0] == 'B' && fileHeader[1] == 'M') {
    pixelOffset = Le32(fileHeader + 10);
  } else if (!file.Seek(start, SEEK_SET)) {
    // No file header: the bitmap starts with its info header.
    return decoder::Fail(image, msg::kNotBmp);
  }

  BmpInfo info;
  if (!ReadInfoHeader(file, info)) return decoder::Fail(image, msg::kBadInfo);

  if (const char* refusal = HeaderRefusal(info, image.Limits())) {
    return decoder::Fail(image, refusal);
  }
  const bool topDown = info.height < 0;
  const int64_t height = topDown ? -int64_t{info.height} : int64_t{info.height};
  if (image.Create(static_cast<uint32_t>(info.width), static_cast<uint32_t>(height), info.bitCount,
                   CXIMAGE_FORMAT_BMP) == nullptr) {
    return decoder::Fail(image, msg::kCannotCreate);
  }

  if (info.bitCount <= 8) {
    dib::ReadPalette(file, image, info.colorsUsed, info.paletteEntrySize, true);
  }
  dib::BitMasks masks = dib::kMasks555;
  if (info.bitCount == 16 && info.compression == kBitFields) {
    // Right after the info header; masks the file cannot supply stay 0 (black channels).
    uint32_t m[3] = {0, 0, 0};
    for (uint32_t& v : m) {
      if (!file.ReadU32LE(v)) break;
    }
    masks = dib::BitMasks{m[0] & 0xFFFF, m[1] & 0xFFFF, m[2] & 0xFFFF};
  }

  // A pixel offset beyond the end of the file is a file that ends early: the picture keeps
  // index 0 everywhere. Without an offset the pixels follow the header and palette.
  const bool havePixels = pixelOffset == 0 || file.Seek(start + pixelOffset, SEEK_SET);
  if (havePixels) {
    if (info.bitCount <= 8 && info.compression == kRle8) {
      dib::ReadRle(file, image, false);
    } else if (info.bitCount <= 8 && info.compression == kRle4) {
      dib::ReadRle(file, image, true);
    } else if (dib::ReadRows(file, image, info.bitCount, masks, dib::FourthByte::kDrop) ==
               dib::RowsResult::kNoMemory) {
      return decoder::Fail(image, msg::kNoWorkBuffer);
    }
  }
  if (topDown) decoder::FlipRows(image);
  return true;
}

}  // namespace logoconv
