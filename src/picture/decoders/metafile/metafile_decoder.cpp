// Windows Metafiles in their placeable form and Enhanced Metafiles (code 10), drawn by the
// platform's metafile player into a 24-bit picture filled with the window colour. Refused:
// a file that is neither a placeable metafile (key, checksum, units per inch 1..2540, type 1
// or 2, size within the file) nor an enhanced one, and a picture of no size. Pictures wider
// or higher than 4000 pixels are drawn at 4000, keeping their proportions. Bitmaps inside a
// metafile are read by the same hardened bitmap reader as BMP files.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "base/checked_size.h"
#include "picture/decoders/decoder_support.h"
#include "picture/decoders/dib/dib_reader.h"
#include "picture/decoders/registry.h"
#include "platform/metafile_player.h"

namespace logoconv {

namespace {

namespace msg {
inline constexpr char kCorrupted[] = "corrupted WMF";
inline constexpr char kEmpty[] = "empty WMF";
inline constexpr char kCancelled[] = "Cancelled";
}  // namespace msg

constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr size_t kPlaceableSize = 22;
constexpr size_t kWmfHeaderSize = 18;
constexpr int64_t kLimit = 4000;

struct Placeable {
  int16_t left = 0;
  int16_t top = 0;
  int16_t right = 0;
  int16_t bottom = 0;
  uint16_t inch = 0;
};

// The placeable header at the start of the file, when its key, checksum and units per inch
// are right.
bool ReadPlaceable(CxFile& file, Placeable& p) {
  uint8_t h[kPlaceableSize];
  if (!file.ReadExact(h, sizeof h) || Le32(h) != kPlaceableKey) return false;
  uint16_t sum = 0;
  for (size_t i = 0; i < 20; i += 2) sum ^= Le16(h + i);
  if (sum != Le16(h + 20)) return false;
  p.left = static_cast<int16_t>(Le16(h + 6));
  p.top = static_cast<int16_t>(Le16(h + 8));
  p.right = static_cast<int16_t>(Le16(h + 10));
  p.bottom = static_cast<int16_t>(Le16(h + 12));
  p.inch = Le16(h + 14);
  return p.inch >= 1 && p.inch <= 2540;
}

// The Windows Metafile behind an accepted placeable header, read from offset 22: its type
// must be 1 or 2 and its size in words, doubled, must not pass the file's size. A size that
// reaches past the end of the file gets the bytes that are there.
bool ReadWindowsMetafile(CxFile& file, std::vector<uint8_t>& bytes) {
  uint8_t h[kWmfHeaderSize];
  if (!file.ReadExact(h, sizeof h)) return false;
  const uint16_t type = Le16(h);
  const uint64_t size = uint64_t{Le32(h + 6)} * 2;
  if ((type != 1 && type != 2) || size > static_cast<uint64_t>(file.Size())) return false;
  if (size < kWmfHeaderSize) return false;
  const uint64_t available = static_cast<uint64_t>(file.Size()) - kPlaceableSize;
  bytes.resize(static_cast<size_t>(std::min(size, available)));
  std::copy(h, h + kWmfHeaderSize, bytes.begin());
  return file.ReadExact(bytes.data() + kWmfHeaderSize, bytes.size() - kWmfHeaderSize);
}

std::vector<uint8_t> ReadWholeFile(CxFile& file) {
  std::vector<uint8_t> bytes;
  if (!file.Seek(0, SEEK_SET) || file.Size() <= 0) return bytes;
  bytes.resize(static_cast<size_t>(file.Size()));
  if (!file.ReadExact(bytes.data(), bytes.size())) bytes.clear();
  return bytes;
}

// The picture extents handed with a Windows Metafile: both multiplied by 10 while both are
// below 6554, so that they keep their proportion at a finer grain. Only positive extents are
// multiplied, since no number of steps would ever lift a zero or a negative one.
void RefineExtents(int64_t& x, int64_t& y) {
  while (x > 0 && y > 0 && x < 6554 && y < 6554) {
    x *= 10;
    y *= 10;
  }
}

// Pictures wider or higher than the limit are drawn at it, keeping their proportion: the
// width first, then the height.
void ApplyLimit(int64_t& width, int64_t& height) {
  if (width > kLimit) {
    height = height * kLimit / width;
    width = kLimit;
  }
  if (height > kLimit) {
    width = width * kLimit / height;
    height = kLimit;
  }
}

constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiRle8 = 1;
constexpr uint32_t kBiRle4 = 2;
constexpr uint32_t kBiBitFields = 3;

// A bitmap inside a metafile: a BITMAPINFOHEADER (or the 12-byte core header), its colours,
// then its bits, read by the bitmap decoder's row reader. Every size is weighed against the
// bytes the record holds, and the pixels against `maxPixels`.
bool ReadMetafileBitmap(std::span<const uint8_t> info, std::span<const uint8_t> bits,
                        uint64_t maxPixels, platform::MetafileBitmap& out) {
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
    width = static_cast<int32_t>(Le32(info.data() + 4));
    height = static_cast<int32_t>(Le32(info.data() + 8));
    bitCount = Le16(info.data() + 14);
    compression = Le32(info.data() + 16);
    colours = Le32(info.data() + 32);
  } else {
    return false;
  }
  const bool topDown = height < 0;
  height = height < 0 ? -height : height;
  if (width <= 0 || height <= 0) return false;
  if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 &&
      bitCount != 32) {
    return false;
  }
  const bool rle = compression == kBiRle8 || compression == kBiRle4;
  if (rle && (topDown || bitCount > 8)) return false;
  if (!rle && compression != kBiRgb && compression != kBiBitFields) return false;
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
    const uint32_t palette =
        colours == 0 || colours > (1u << bitCount) ? (1u << bitCount) : colours;
    const size_t at = std::min<size_t>(headerSize, info.size());
    CxMemFile colourFile(info.subspan(at));
    dib::ReadPalette(colourFile, image, palette, entrySize, true);
  }
  dib::BitMasks masks = dib::kMasks555;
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
    image.GetRowColors(out.height - 1 - r, false, row.data());
    for (uint32_t x = 0; x < out.width; ++x) {
      const RGBQUAD c = row[x];
      out.pixels[size_t{r} * out.width + x] =
          (uint32_t{c.rgbRed} << 16) | (uint32_t{c.rgbGreen} << 8) | c.rgbBlue;
    }
  }
  return true;
}

}  // namespace

bool DecodeMetafile(CxFile& file, CxImage& image) {
  const platform::ScreenCaps screen = platform::Screen();
  const int64_t start = file.Tell();
  std::unique_ptr<platform::EnhancedMetafile> metafile;
  int64_t width = 0;
  int64_t height = 0;

  Placeable p;
  std::vector<uint8_t> wmf;
  if (ReadPlaceable(file, p) && ReadWindowsMetafile(file, wmf)) {
    width = (int64_t{p.right} - p.left) * screen.dpiX / p.inch;
    height = (int64_t{p.bottom} - p.top) * screen.dpiY / p.inch;
    int64_t xExt = width;
    int64_t yExt = height;
    RefineExtents(xExt, yExt);
    const auto x = static_cast<int32_t>(std::clamp<int64_t>(xExt, INT32_MIN, INT32_MAX));
    const auto y = static_cast<int32_t>(std::clamp<int64_t>(yExt, INT32_MIN, INT32_MAX));
    metafile =
        platform::EnhancedMetafile::FromWindowsMetafile(wmf, platform::kMapModeAnisotropic, x, y);
    if (!metafile) {
      metafile = platform::EnhancedMetafile::FromWindowsMetafile(wmf, platform::kMapModeText, x, y);
    }
  }
  if (!metafile) {
    file.Seek(start, SEEK_SET);
    metafile = platform::EnhancedMetafile::FromBytes(ReadWholeFile(file));
    if (!metafile) return decoder::Fail(image, msg::kCorrupted);
    const platform::MetafileBounds b = metafile->Bounds();
    width = int64_t{b.right} - b.left;
    height = int64_t{b.bottom} - b.top;
  }
  // A picture of no size, or of a negative one (bounds given the wrong way round).
  if (width <= 0 || height <= 0) return decoder::Fail(image, msg::kEmpty);
  ApplyLimit(width, height);

  if (image.Create(static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                   static_cast<uint32_t>(std::max(screen.bitsPerPixel, 24)),
                   CXIMAGE_FORMAT_WMF) == nullptr) {
    return decoder::Fail(image);
  }
  switch (metafile->Play(image.GetWidth(), image.GetHeight(), image.GetDIB(), image.GetDIBSize(),
                         ReadMetafileBitmap)) {
    case platform::PlayOutcome::kDrawn:
      return true;
    case platform::PlayOutcome::kNoPaletteMemory:
      return decoder::Fail(image, msg::kCancelled);
    case platform::PlayOutcome::kFailed:
      break;
  }
  return decoder::Fail(image);
}

}  // namespace logoconv
