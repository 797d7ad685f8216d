// Icons and cursors: the first picture of the directory, a device-independent bitmap of 1,
// 4, 8, 24 or 32 bits followed by its 1-bit AND mask.
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "picture/decoders/decoder_support.h"
#include "picture/decoders/dib/dib_reader.h"
#include "picture/decoders/registry.h"
#include "picture/kit_messages.h"

namespace logoconv {

namespace {

namespace msg {
// A file that is no icon directory fails without a text of its own: the last-error text
// stays as it was.
inline constexpr const char* kNotIcon = nullptr;
inline constexpr char kOffsetOutside[] = "ICO: image offset outside the file";
inline constexpr char kNoImageHeader[] = "ICO: image header unreadable";
inline constexpr char kPngImage[] = "ICO: PNG-compressed image not supported";
inline constexpr char kBitCount[] = "ICO: bit count not supported";
}  // namespace msg

constexpr size_t kIconHeaderSize = 6;
constexpr size_t kEntrySize = 16;
constexpr size_t kInfoHeaderSize = 40;
constexpr uint8_t kPngSignature[4] = {0x89, 'P', 'N', 'G'};

// The directory's header: reserved 0, type 1 (icon) or 2 (cursor), at least one picture.
bool IsDirectoryHeader(const uint8_t* header) {
  return Le16(header) == 0 && (Le16(header + 2) == 1 || Le16(header + 2) == 2) &&
         Le16(header + 4) != 0;
}

bool IsIconBitCount(uint32_t bits) {
  return bits == 1 || bits == 4 || bits == 8 || bits == 24 || bits == 32;
}

bool MaskBit(const std::vector<uint8_t>& mask, size_t rowBytes, uint32_t x, uint32_t y) {
  return ((mask[size_t{y} * rowBytes + (x >> 3)] >> (7 - (x & 7))) & 1) != 0;
}

// Every colour channel c becomes 255 - c. A palette that is exactly the ramp i = (i, i, i)
// keeps its entries and has each pixel's index i turned into (colours - 1 - i) instead.
void InvertColours(CxImage& image) {
  const uint32_t width = image.GetWidth();
  const uint32_t height = image.GetHeight();
  if (image.GetBpp() > 8) {
    for (uint32_t y = 0; y < height; ++y) {
      uint8_t* row = image.GetBits(y);
      for (size_t i = 0; i < size_t{3} * width; ++i) row[i] = static_cast<uint8_t>(255 - row[i]);
    }
    return;
  }
  const uint32_t colours = image.GetNumColors();
  RGBQUAD* palette = image.GetPalette();
  bool ramp = true;
  for (uint32_t i = 0; i < colours && ramp; ++i) {
    ramp = palette[i].rgbBlue == i && palette[i].rgbGreen == i && palette[i].rgbRed == i;
  }
  if (ramp) {
    for (uint32_t y = 0; y < height; ++y) {
      for (uint32_t x = 0; x < width; ++x) {
        const uint8_t index = image.GetPixelIndex(x, y);
        image.SetPixelIndex(x, y, static_cast<uint8_t>(colours - 1 - index));
      }
    }
    return;
  }
  for (uint32_t i = 0; i < colours; ++i) {
    palette[i].rgbBlue = static_cast<uint8_t>(255 - palette[i].rgbBlue);
    palette[i].rgbGreen = static_cast<uint8_t>(255 - palette[i].rgbGreen);
    palette[i].rgbRed = static_cast<uint8_t>(255 - palette[i].rgbRed);
  }
}

// Pixels under a set mask bit take the smallest palette index that no pixel uses, so they
// show that entry's colour; with every index in use they keep theirs.
void PaintMaskedWithUnusedIndex(CxImage& image, const std::vector<uint8_t>& mask, size_t rowBytes) {
  const uint32_t width = image.GetWidth();
  const uint32_t height = image.GetHeight();
  std::array<bool, 256> used{};
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) used[image.GetPixelIndex(x, y)] = true;
  }
  uint32_t unused = 0;
  while (unused < image.GetNumColors() && used[unused]) ++unused;
  if (unused == image.GetNumColors()) return;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      if (MaskBit(mask, rowBytes, x, y)) image.SetPixelIndex(x, y, static_cast<uint8_t>(unused));
    }
  }
}

}  // namespace

// The directory's header and its first entry must be there, the header as the decoder
// takes it.
bool ProbeIco(CxFile& file) {
  uint8_t head[kIconHeaderSize + kEntrySize];
  return decoder::Peek(file, head, sizeof head) == sizeof head && IsDirectoryHeader(head);
}

bool DecodeIco(CxFile& file, CxImage& image) {
  const int64_t start = file.Tell();
  uint8_t header[kIconHeaderSize];
  if (!file.ReadExact(header, sizeof header) || !IsDirectoryHeader(header)) {
    return decoder::Fail(image, msg::kNotIcon);
  }

  // The first entry is the picture; the others are never needed, so a count larger than
  // the file holds costs nothing.
  uint8_t entry[kEntrySize];
  if (!file.ReadExact(entry, sizeof entry)) return decoder::Fail(image, msg::kNotIcon);
  const uint32_t width = entry[0];
  const uint32_t height = entry[1];
  const uint32_t imageOffset = Le32(entry + 12);

  if (!file.Seek(start + int64_t{imageOffset}, SEEK_SET)) {
    return decoder::Fail(image, msg::kOffsetOutside);
  }
  uint8_t info[kInfoHeaderSize];
  const size_t got = file.Read(info, 1, sizeof info);
  if (got >= 4 && std::equal(kPngSignature, kPngSignature + 4, info)) {
    return decoder::Fail(image, msg::kPngImage);
  }
  if (got < sizeof info) return decoder::Fail(image, msg::kNoImageHeader);
  // Only the header's bit count is used: the size comes from the directory entry, and the
  // header's height counts the AND mask too.
  const uint32_t bitCount = Le16(info + 14);
  if (!IsIconBitCount(bitCount)) return decoder::Fail(image, msg::kBitCount);

  // A width or height byte of 0 fails here with the creation message.
  if (image.Create(width, height, bitCount, CXIMAGE_FORMAT_ICO) == nullptr) {
    return decoder::Fail(image);  // the picture object's own text
  }
  if (bitCount <= 8) dib::ReadPalette(file, image, image.GetNumColors(), 4, false);
  if (dib::ReadRows(file, image, bitCount, dib::kMasks555, dib::FourthByte::kToAlpha) ==
      dib::RowsResult::kNoMemory) {
    return decoder::Fail(image, kit::msg::kNoMemory);
  }

  // The AND mask: rows of whole 32-bit words, bottom row first. At most 32 x 255 bytes.
  const size_t rowBytes = size_t{4} * ((width + 31) / 32);
  std::vector<uint8_t> mask(rowBytes * height);
  if (!file.ReadExact(mask.data(), mask.size())) return true;

  bool allSet = true;
  for (uint8_t b : mask) allSet = allSet && b == 0xFF;
  if (allSet) {
    InvertColours(image);
  } else if (image.GetBpp() <= 8) {
    PaintMaskedWithUnusedIndex(image, mask, rowBytes);
  }
  return true;
}

}  // namespace logoconv
