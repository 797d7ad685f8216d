/*
 * Turns the palette and pixel bytes of a device-independent bitmap into the rows of a picture the
 * caller has already created. The file is read strictly forward, so the palette comes first, then
 * the caller places the file at the pixels and runs either ReadRows or ReadRle. ReadRows loads
 * matching layouts straight into the picture and converts the others row by row through a work
 * buffer, while ReadRle places indices singly. Data that runs out is not fatal: what was decoded
 * stays.
 */
#include "picture/decoders/dib/dib_reader.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "base/checked_size.h"
#include "platform/zeroed_buffer.h"

namespace logoconv::dib {

uint8_t MaskedChannel(uint32_t word, uint32_t mask) {
  if (mask == 0) return 0;
  // Mask 0x07E0 has its top bit at 10, so the field moves right by 3 and a full field of 0x07E0
  // becomes 252.
  const int top = std::bit_width(mask) - 1;  // 0..31
  const uint32_t field = word & mask;
  const uint32_t moved = top >= 7 ? field >> (top - 7) : field << (7 - top);
  return static_cast<uint8_t>(moved & 0xFF);
}

void ReadPalette(CxFile& file, CxImage& image, uint32_t count, uint32_t entrySize,
                 bool clearReserved) {
  const uint32_t entries = std::min(count, image.GetNumColors());
  for (uint32_t i = 0; i < entries; ++i) {
    // entrySize must not exceed these 4 bytes; with 3, the reserved byte stays 0.
    uint8_t e[4] = {0, 0, 0, 0};
    if (!file.ReadExact(e, entrySize)) return;
    image.SetPaletteColor(i, RGBQUAD{e[0], e[1], e[2], clearReserved ? uint8_t{0} : e[3]});
  }
}

namespace {

void BitFieldRow(const uint8_t* src, uint8_t* dst, uint32_t width, const BitMasks& masks) {
  for (uint32_t x = 0; x < width; ++x) {
    const uint32_t word = Le16(src + 2 * size_t{x});
    dst[3 * size_t{x}] = MaskedChannel(word, masks.blue);
    dst[3 * size_t{x} + 1] = MaskedChannel(word, masks.green);
    dst[3 * size_t{x} + 2] = MaskedChannel(word, masks.red);
  }
}

void FourByteRow(const uint8_t* src, uint8_t* dst, uint8_t* alpha, uint32_t width) {
  for (uint32_t x = 0; x < width; ++x) {
    const uint8_t* p = src + 4 * size_t{x};
    dst[3 * size_t{x}] = p[0];
    dst[3 * size_t{x} + 1] = p[1];
    dst[3 * size_t{x} + 2] = p[2];
    if (alpha != nullptr) alpha[x] = p[3];
  }
}

}  // namespace

RowsResult ReadRows(CxFile& file, CxImage& image, uint32_t fileBpp, const BitMasks& masks,
                    FourthByte fourth) {
  const uint32_t width = image.GetWidth();
  const uint32_t height = image.GetHeight();
  if (fileBpp == 1 || fileBpp == 4 || fileBpp == 8 || fileBpp == 24) {
    // The stored rows are laid out exactly as the file's, one after the other.
    const size_t bytes = size_t{image.GetEffWidth()} * height;
    return decoder::ReadZeroFilled(file, image.GetBits(0), bytes) ? RowsResult::kComplete
                                                                  : RowsResult::kShort;
  }

  // The other depths go through one work row of the file's layout.
  const CheckedSize rowSize =
      fileBpp == 32 ? CheckedSize(width).Mul(4) : PaddedStride(width, fileBpp);
  ZeroedBuffer row;
  if (!rowSize.ok() || rowSize.value() > SIZE_MAX ||
      !row.Allocate(static_cast<size_t>(rowSize.value()))) {
    return RowsResult::kNoMemory;
  }
  // If the alpha plane cannot be made, the colours are still read and the fourth byte is dropped.
  const bool toAlpha = fourth == FourthByte::kToAlpha && fileBpp == 32 && image.AlphaCreate();
  for (uint32_t y = 0; y < height; ++y) {
    const bool whole = decoder::ReadZeroFilled(file, row.data(), row.size());
    uint8_t* dst = image.GetBits(y);
    switch (fileBpp) {
      case 2:
        decoder::WidenTwoBitRow(row.data(), dst, width);
        break;
      case 16:
        BitFieldRow(row.data(), dst, width, masks);
        break;
      default:
        FourByteRow(row.data(), dst, toAlpha ? image.AlphaGetPointer(0, y) : nullptr, width);
        break;
    }
    // Tested after the conversion, so the pixels of a partly supplied row are kept.
    if (!whole) return RowsResult::kShort;
  }
  return RowsResult::kComplete;
}

void ReadRle(CxFile& file, CxImage& image, bool rle4) {
  const uint64_t width = image.GetWidth();
  const uint64_t height = image.GetHeight();
  // Pixel places in one stored row, padding included: a repeated RLE8 run ends decoding
  // when it reaches this.
  const uint64_t slots = uint64_t{image.GetEffWidth()} * 8 / image.GetBpp();
  // x and y only grow, by at most 255 per two bytes read, so 64 bits never wrap.
  uint64_t x = 0;
  uint64_t y = 0;
  // x advances even when nothing is written, which keeps later moves in step with the data. y
  // needs no test here because it changes only between runs, and the loop condition then checks
  // it.
  auto put = [&](uint8_t index) {
    if (x < width) image.SetPixelIndex(static_cast<long>(x), static_cast<long>(y), index);
    ++x;
  };
  while (y < height) {
    const int count = file.GetC();
    const int value = file.GetC();
    if (count == EOF || value == EOF) return;
    if (count > 0) {
      for (int i = 0; i < count; ++i) {
        if (rle4) {
          // The two halves of the byte alternate, high one first: count 5 with value 0x12 gives 1,
          // 2, 1, 2, 1.
          put(static_cast<uint8_t>((i & 1) ? (value & 0x0F) : (value >> 4)));
        } else {
          if (x >= slots) return;
          put(static_cast<uint8_t>(value));
        }
      }
      continue;
    }
    switch (value) {
      case 0:  // end of line
        x = 0;
        ++y;
        break;
      case 1:  // end of bitmap
        return;
      case 2: {  // move right and up
        const int dx = file.GetC();
        const int dy = file.GetC();
        if (dx == EOF || dy == EOF) return;
        // The move is relative and x is not reset. A y moved past the top ends the loop before
        // another pixel is put.
        x += static_cast<uint64_t>(dx);
        y += static_cast<uint64_t>(dy);
        break;
      }
      default: {  // absolute run of `value` pixels, padded to an even number of bytes
        // Values 0 to 2 are taken above, so a run has at least 3 pixels. Five RLE4 pixels fill 3
        // bytes, and one padding byte follows.
        const int bytes = rle4 ? (value + 1) / 2 : value;
        int byte = 0;
        for (int i = 0; i < value; ++i) {
          if (!rle4 || (i & 1) == 0) {
            byte = file.GetC();
            if (byte == EOF) return;
          }
          put(static_cast<uint8_t>(rle4 ? ((i & 1) ? (byte & 0x0F) : (byte >> 4)) : byte));
        }
        if ((bytes & 1) != 0 && file.GetC() == EOF) return;
        break;
      }
    }
  }
}

}  // namespace logoconv::dib
