// Reading the pixel rows of a Windows device-independent bitmap, shared by the bitmap and
// the icon decoders: palettes, uncompressed rows of every depth, 16-bit bit fields and the
// row reversal of top-down pictures. Everything reads through CxFile and writes only
// inside the picture that CxImage::Create made.
#pragma once

#include <cstdint>

#include "picture/cxfile.h"
#include "picture/decoders/decoder_support.h"
#include "picture/ximage.h"

namespace logoconv::dib {

// The red, green and blue masks of 16-bit pixels.
struct BitMasks {
  uint32_t red = 0;
  uint32_t green = 0;
  uint32_t blue = 0;
};

// 5 bits per channel, as 16-bit bitmaps without masks are stored.
inline constexpr BitMasks kMasks555{0x7C00, 0x03E0, 0x001F};

// One channel of a 16-bit pixel: the bits of `word` under `mask`, moved as a group so that
// the mask's highest bit lands on bit 7. Bits below the field stay 0 (a 5-bit 31 gives
// 248), bits that would fall below bit 0 are dropped, and a mask of 0 gives 0. For
// contiguous red, green and blue fields this is the usual reading; for any other mask it is
// still a defined value, with no shift by a negative or an oversized amount.
uint8_t MaskedChannel(uint32_t word, uint32_t mask);

// Reads up to `count` palette entries of `entrySize` bytes (3: blue, green, red; 4: the same
// and a reserved byte) into the picture's palette from entry 0. Never writes beyond the
// palette; entries the file does not supply keep their colour (black in a fresh picture).
// With clearReserved the fourth byte of every entry becomes 0, otherwise it is kept as read.
void ReadPalette(CxFile& file, CxImage& image, uint32_t count, uint32_t entrySize,
                 bool clearReserved);

enum class RowsResult {
  kComplete,  // every row was in the file
  kShort,     // the file ended early; rows it did not supply keep index 0 / black
  kNoMemory,  // a work row could not be had
};

// How the 32-bit pixels' fourth byte is used.
enum class FourthByte { kDrop, kToAlpha };

// Reads height rows of uncompressed pixel data, bottom row first, of `fileBpp` bits per
// pixel into the picture, which Create made with that depth:
//   1, 4, 8, 24  the file's rows are the picture's rows, byte for byte;
//   2            rows padded to 4 bytes, each index widened to the picture's 4 bits;
//   16           rows padded to 4 bytes, each word turned into blue, green, red by `masks`;
//   32           rows of width x 4 bytes blue, green, red and a fourth byte.
RowsResult ReadRows(CxFile& file, CxImage& image, uint32_t fileBpp, const BitMasks& masks,
                    FourthByte fourth);

// Run-length compressed pixel data of 8-bit (rle4 false) or 4-bit (rle4 true) indices.
// Decoding starts at the bottom row and ends at end of bitmap, at the end of the file, or
// once it has moved above the top row. Pixels outside the picture are never written: a
// repeated RLE8 run that would pass the row's stored bytes ends decoding; absolute RLE8
// runs and all RLE4 runs that pass the end of the row are clipped there and decoding goes
// on. Pixels the data passes over keep index 0, and indices wider than the picture's depth
// (RLE8 data in a 1- or 4-bit bitmap) keep their low bits.
void ReadRle(CxFile& file, CxImage& image, bool rle4);

}  // namespace logoconv::dib
