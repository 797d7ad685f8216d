/*
 * Turns a bitmap stored in a metafile record into plain top-first 0xRRGGBB pixels. The header is
 * parsed and checked against the record and the pixel limit first, the rows are then decoded into
 * a temporary CxImage by the shared dib readers, and the image is copied out last. The output is
 * written only once decoding has succeeded, so a false return leaves it as it was.
 */
#include "picture/decoders/metafile/bitmap_reader.h"

#include <algorithm>

#include "base/checked_size.h"
#include "picture/decoders/decoder_support.h"
#include "picture/decoders/dib/dib_reader.h"

namespace logoconv::metafile {

namespace {

constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiRle8 = 1;
constexpr uint32_t kBiRle4 = 2;
constexpr uint32_t kBiBitFields = 3;

}  // namespace

// A bitmap inside a metafile: a BITMAPINFOHEADER (or the 12-byte core header), its colours,
// then its bits, read by the bitmap decoder's row reader. Every size is weighed against the
// bytes the record holds, and the pixels against `maxPixels`.
bool ReadMetafileBitmap(std::span<const uint8_t> info, std::span<const uint8_t> bits,
                        uint64_t maxPixels, MetafileBitmap& out) {
  // Twelve bytes cover the whole core header, so the reads of the first branch below need no
  // further check.
  if (info.size() < 12) return false;
  const uint32_t headerSize = Le32(info.data());
  int64_t width = 0;
  int64_t height = 0;
  uint32_t bitCount = 0;
  uint32_t compression = kBiRgb;
  uint32_t colours = 0;
  uint32_t entrySize = 4;
  if (headerSize == 12) {
    width = Le16(info.data() + 4);
    height = Le16(info.data() + 6);
    bitCount = Le16(info.data() + 10);
    entrySize = 3;
  } else if (headerSize >= 40 && headerSize <= info.size()) {
    // Signed here, unlike the 16-bit fields of the core header: a negative height marks rows
    // stored top first.
    width = static_cast<int32_t>(Le32(info.data() + 4));
    height = static_cast<int32_t>(Le32(info.data() + 8));
    bitCount = Le16(info.data() + 14);
    compression = Le32(info.data() + 16);
    colours = Le32(info.data() + 32);
  } else {
    return false;
  }
  const bool topDown = height < 0;
  // The height is held in 64 bits, so negating even -2^31 cannot overflow.
  height = height < 0 ? -height : height;
  if (width <= 0 || height <= 0) return false;
  if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 &&
      bitCount != 32) {
    return false;
  }
  const bool rle = compression == kBiRle8 || compression == kBiRle4;
  if (rle && (topDown || bitCount > 8)) return false;
  if (!rle && compression != kBiRgb && compression != kBiBitFields) return false;
  // For run-length data this is the only bound on size, because the packed length says nothing
  // about the unpacked one.
  if (!CheckedSize(width).Mul(height).AtMost(maxPixels).ok()) return false;
  if (!rle) {
    // Uncompressed rows must all be in the record: no picture larger than its data.
    const CheckedSize need = PaddedStride(width, bitCount).Mul(height);
    if (!need.ok() || need.value() > bits.size()) return false;
  }

  CxImage image(CXIMAGE_FORMAT_BMP);
  if (image.Create(static_cast<uint32_t>(width), static_cast<uint32_t>(height), bitCount,
                   CXIMAGE_FORMAT_BMP) == nullptr) {
    return false;
  }
  if (bitCount <= 8) {
    // A count of zero or one too large means a full table: at 4 bits, 0 and 300 both give 16
    // entries, while 10 stays 10.
    const uint32_t palette =
        colours == 0 || colours > (1u << bitCount) ? (1u << bitCount) : colours;
    const size_t at = std::min<size_t>(headerSize, info.size());
    CxMemFile colourFile(info.subspan(at));
    dib::ReadPalette(colourFile, image, palette, entrySize, true);
  }
  dib::BitMasks masks = dib::kMasks555;
  // The three masks follow the 40-byte header at offsets 40, 44 and 48, hence the 52 bytes;
  // otherwise 5-5-5 stands.
  if (bitCount == 16 && compression == kBiBitFields && headerSize == 40 && info.size() >= 52) {
    masks = dib::BitMasks{Le32(info.data() + 40) & 0xFFFF, Le32(info.data() + 44) & 0xFFFF,
                          Le32(info.data() + 48) & 0xFFFF};
  }
  CxMemFile bitsFile(bits);
  if (rle) {
    dib::ReadRle(bitsFile, image, compression == kBiRle4);
  } else if (dib::ReadRows(bitsFile, image, bitCount, masks, dib::FourthByte::kDrop) ==
             dib::RowsResult::kNoMemory) {
    return false;
  }
  if (topDown) decoder::FlipRows(image);

  out.width = static_cast<uint32_t>(width);
  out.height = static_cast<uint32_t>(height);
  out.pixels.resize(static_cast<size_t>(width * height));
  std::vector<RGBQUAD> row(static_cast<size_t>(width));
  for (uint32_t r = 0; r < out.height; ++r) {
    // CxImage keeps its bottom row first, so in a picture 3 rows high output row 0 is taken from
    // image row 2.
    image.GetRowColors(out.height - 1 - r, false, row.data());
    for (uint32_t x = 0; x < out.width; ++x) {
      const RGBQUAD c = row[x];
      out.pixels[size_t{r} * out.width + x] =
          (uint32_t{c.rgbRed} << 16) | (uint32_t{c.rgbGreen} << 8) | c.rgbBlue;
    }
  }
  return true;
}

}  // namespace logoconv::metafile
