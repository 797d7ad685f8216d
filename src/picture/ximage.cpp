/*
 * Keeps a picture as one memory block laid out as a device-independent bitmap, with an optional
 * alpha plane beside it. Create sizes and zeroes the block and sets the dimensions; the pixel,
 * palette and row accessors then work out addresses from those dimensions, so they give nothing
 * useful before Create or after Destroy. Pixels are palette indexes at 1, 4 or 8 bits and blue,
 * green, red bytes at 24. Transfer hands the whole content to another object without copying
 * pixels.
 */
#include "picture/ximage.h"

#include <cstring>

#include "base/byte_order.h"
#include "base/checked_size.h"
#include "picture/kit_messages.h"

namespace logoconv {

namespace {

// Rounds a requested depth up to one that is stored: 2 becomes 4, 5 becomes 8, and anything above
// 8, 32 included, becomes 24.
uint32_t StoredBpp(uint32_t bpp) {
  if (bpp <= 1) return 1;
  if (bpp <= 4) return 4;
  if (bpp <= 8) return 8;
  return 24;
}

}  // namespace

CxImage::CxImage(uint32_t imagetype) : type_(imagetype) {}

CxImage::CxImage(const char* filename, uint32_t imagetype) : type_(imagetype) {
  // The result is dropped here, so a caller learns of a failure from the picture's validity or its
  // last-error text.
  Load(filename, imagetype);
}

CxImage::~CxImage() = default;

void CxImage::SetLastError(const char* text) {
  lastError_.assign(text == nullptr ? "" : text);
  if (lastError_.size() > kMaxErrorLength) lastError_.resize(kMaxErrorLength);
}

// The type, the settings and the last-error text survive; the pixels, palette, alpha and
// dimensions go.
void CxImage::Destroy() {
  block_.Reset();
  alpha_.Reset();
  width_ = height_ = bpp_ = stride_ = numColors_ = 0;
}

uint8_t* CxImage::Create(uint32_t width, uint32_t height, uint32_t bpp, uint32_t imagetype) {
  // The old content goes first, so a refused Create leaves an empty picture rather than the
  // previous one.
  Destroy();
  if (width == 0 || height == 0) {
    SetLastError(kit::msg::kZeroSize);
    return nullptr;
  }
  if (!FitsMemoryCeiling(width, height)) {
    SetLastError(kit::msg::kMaxMemory);
    return nullptr;
  }
  uint32_t stored = StoredBpp(bpp);
  // Two entries at 1 bit, 16 at 4, 256 at 8 and none at 24.
  uint32_t colors = stored == 24 ? 0 : (1u << stored);
  CheckedSize stride = PaddedStride(width, stored);
  CheckedSize image = CheckedSize(stride.value()).Mul(height);
  CheckedSize total = CheckedSize(image.value()).Add(kInfoHeaderSize).Add(uint64_t{4} * colors);
  // An overflow in any of the three sums is caught before anything is allocated. The rows must
  // also fit 32 bits, because the header stores their size in a 32-bit field. For 100 x 50 at 8
  // bits the rows take 5000 bytes and the palette 1024, plus the header.
  if (!stride.ok() || !image.ok() || !total.ok() || image.value() > UINT32_MAX ||
      total.value() > SIZE_MAX || !block_.Allocate(static_cast<size_t>(total.value()))) {
    SetLastError(kit::msg::kNoMemory);
    return nullptr;
  }
  // Set once the allocation has succeeded, so a failure above leaves the dimensions at zero.
  width_ = width;
  height_ = height;
  bpp_ = stored;
  stride_ = static_cast<uint32_t>(stride.value());
  numColors_ = colors;
  type_ = imagetype;

  // The block is a device-independent bitmap: header, zeroed palette, rows. The rows are
  // zeroed too, so a damaged file that never supplies a pixel leaves it black rather
  // than leaking whatever the memory held before.
  uint8_t* h = block_.data();
  PutLe32(h + 0, kInfoHeaderSize);
  PutLe32(h + 4, width);
  PutLe32(h + 8, height);
  h[12] = 1;  // planes
  h[14] = static_cast<uint8_t>(stored);
  PutLe32(h + 20, static_cast<uint32_t>(image.value()));
  PutLe32(h + 32, colors);
  // This is the start of the header, not of the pixels; GetBits gives the rows.
  return block_.data();
}

uint8_t* CxImage::GetBits(uint32_t y) {
  return const_cast<uint8_t*>(static_cast<const CxImage*>(this)->GetBits(y));
}

const uint8_t* CxImage::GetBits(uint32_t y) const {
  // Row 0 is the first row in memory, which in a bitmap of positive height is the bottom of the
  // picture. At 8 bits with a stride of 100, row 2 starts 1024 + 200 bytes after the header.
  if (!IsValid() || y >= height_) return nullptr;
  return block_.data() + kInfoHeaderSize + size_t{4} * numColors_ + size_t{y} * stride_;
}

RGBQUAD* CxImage::GetPalette() {
  // The cast relies on RGBQUAD being four single bytes in the order blue, green, red, reserved, as
  // in a bitmap's colour table.
  return numColors_ == 0 ? nullptr : reinterpret_cast<RGBQUAD*>(block_.data() + kInfoHeaderSize);
}

const RGBQUAD* CxImage::GetPalette() const {
  return numColors_ == 0 ? nullptr
                         : reinterpret_cast<const RGBQUAD*>(block_.data() + kInfoHeaderSize);
}

void CxImage::SetPaletteColor(uint32_t index, RGBQUAD color) {
  if (index < numColors_) GetPalette()[index] = color;
}

RGBQUAD CxImage::GetPaletteColor(uint32_t index) const {
  return index < numColors_ ? GetPalette()[index] : RGBQUAD{};
}

void CxImage::SetGrayPalette() {
  if (numColors_ < 2) return;
  // The division is exact for the stored depths: 255 for 2 entries, 17 for 16 and 1 for 256, so
  // the last entry is full white.
  uint32_t step = 255 / (numColors_ - 1);
  for (uint32_t i = 0; i < numColors_; ++i) {
    uint8_t v = static_cast<uint8_t>(i * step);
    GetPalette()[i] = RGBQUAD{v, v, v, 0};
  }
}

// Outside the picture, or at 24 bits, the answer is 0, which a caller cannot tell from a real
// index 0.
uint8_t CxImage::GetPixelIndex(long x, long y) const {
  if (!IsValid() || bpp_ > 8 || x < 0 || y < 0 || static_cast<unsigned long>(x) >= width_ ||
      static_cast<unsigned long>(y) >= height_) {
    return 0;
  }
  const uint8_t* row = GetBits(static_cast<uint32_t>(y));
  size_t ux = static_cast<size_t>(x);
  switch (bpp_) {
    case 8:
      return row[ux];
    case 4:
      // The even pixel of a pair sits in the high half of the byte: x = 5 reads the low half of
      // byte 2.
      return static_cast<uint8_t>((row[ux >> 1] >> ((ux & 1) ? 0 : 4)) & 0x0F);
    default:
      // The leftmost pixel is the top bit: x = 10 reads byte 1 shifted right by 5.
      return static_cast<uint8_t>((row[ux >> 3] >> (7 - (ux & 7))) & 0x01);
  }
}

// Packed depths clear the pixel's own bits before setting them, so its neighbours keep their
// values. The index is cut to the depth: 0x13 at 4 bits is stored as 3.
void CxImage::SetPixelIndex(long x, long y, uint8_t index) {
  if (!IsValid() || bpp_ > 8 || x < 0 || y < 0 || static_cast<unsigned long>(x) >= width_ ||
      static_cast<unsigned long>(y) >= height_) {
    return;
  }
  uint8_t* row = GetBits(static_cast<uint32_t>(y));
  size_t ux = static_cast<size_t>(x);
  switch (bpp_) {
    case 8:
      row[ux] = index;
      break;
    case 4: {
      int shift = (ux & 1) ? 0 : 4;
      row[ux >> 1] =
          static_cast<uint8_t>((row[ux >> 1] & ~(0x0F << shift)) | ((index & 0x0F) << shift));
      break;
    }
    default: {
      int shift = 7 - static_cast<int>(ux & 7);
      row[ux >> 3] = static_cast<uint8_t>((row[ux >> 3] & ~(1 << shift)) | ((index & 1) << shift));
      break;
    }
  }
}

void CxImage::SetPixelColor(long x, long y, RGBQUAD color) {
  // Indexed pictures are left alone, since no palette search is made here. The colour's reserved
  // byte is not stored; alpha has its own plane.
  if (!IsValid() || bpp_ != 24 || x < 0 || y < 0 || static_cast<unsigned long>(x) >= width_ ||
      static_cast<unsigned long>(y) >= height_) {
    return;
  }
  uint8_t* p = GetBits(static_cast<uint32_t>(y)) + 3 * static_cast<size_t>(x);
  p[0] = color.rgbBlue;
  p[1] = color.rgbGreen;
  p[2] = color.rgbRed;
}

RGBQUAD CxImage::GetPixelColor(long x, long y, bool alpha) const {
  bool inside = IsValid() && x >= 0 && y >= 0 && static_cast<unsigned long>(x) < width_ &&
                static_cast<unsigned long>(y) < height_;
  if (!inside) {
    // Outside the picture the background index decides, with -1 meaning none is set. An indexed
    // picture looks it up in the palette, and a 24-bit one takes the background colour.
    if (settings_.bkgIndex != -1) {
      if (bpp_ < 24) return GetPaletteColor(static_cast<uint32_t>(settings_.bkgIndex));
      return settings_.bkgColor;
    }
    // Without a background index the first pixel stands in. The call goes one level deep, as a
    // valid picture always contains (0, 0).
    if (IsValid()) return GetPixelColor(0, 0, true);
    return settings_.bkgColor;
  }
  RGBQUAD c;
  if (bpp_ <= 8) {
    c = GetPaletteColor(GetPixelIndex(x, y));
  } else {
    const uint8_t* p = GetBits(static_cast<uint32_t>(y)) + 3 * static_cast<size_t>(x);
    c = RGBQUAD{p[0], p[1], p[2], settings_.bkgColor.rgbReserved};
  }
  if (alpha && HasAlpha())
    c.rgbReserved = *AlphaGetPointer(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
  return c;
}

void CxImage::GetRowColors(uint32_t y, bool alpha, RGBQUAD* out, uint32_t x0,
                           uint32_t count) const {
  // Testing x0 first keeps width_ - x0 from wrapping. With width 10 and x0 8, a count of 3 is
  // refused because 2 pixels remain, and `out` is left untouched.
  if (!IsValid() || y >= height_ || x0 > width_ || count > width_ - x0) return;
  const uint32_t end = x0 + count;
  const uint8_t* row = GetBits(y);
  if (bpp_ == 24) {
    uint8_t reserved = settings_.bkgColor.rgbReserved;
    row += 3 * size_t{x0};
    for (uint32_t i = 0; i < count; ++i, row += 3) {
      out[i] = RGBQUAD{row[0], row[1], row[2], reserved};
    }
  } else if (bpp_ == 8) {
    const RGBQUAD* palette = GetPalette();
    // Create gives 256 entries at this depth, so any byte is a valid index.
    for (uint32_t x = x0; x < end; ++x) out[x - x0] = palette[row[x]];
  } else if (bpp_ < 8) {
    // Unpacked here rather than pixel by pixel through GetPixelIndex and GetPaletteColor,
    // whose checks cost more than the pixel; an index past the palette is black as there.
    const RGBQUAD* palette = GetPalette();
    for (uint32_t x = x0; x < end; ++x) {
      const uint32_t index = bpp_ == 4 ? (row[x >> 1] >> ((x & 1) != 0 ? 0 : 4)) & 0x0F
                                       : (row[x >> 3] >> (7 - (x & 7))) & 0x01;
      out[x - x0] = index < numColors_ ? palette[index] : RGBQUAD{};
    }
  } else {
    for (uint32_t x = x0; x < end; ++x) out[x - x0] = GetPaletteColor(GetPixelIndex(x, y));
  }
  if (alpha && HasAlpha()) {
    // Written last, over the reserved bytes that the colour loops have just filled.
    const uint8_t* a = AlphaGetPointer(0, y);
    for (uint32_t x = x0; x < end; ++x) out[x - x0].rgbReserved = a[x];
  }
}

uint8_t CxImage::GetColorType() const {
  if (HasAlpha()) return 4;
  return bpp_ > 8 ? 2 : 1;
}

bool CxImage::AlphaCreate() {
  if (!IsValid()) return false;
  // An existing plane is kept with its values; a new one starts at 255, fully opaque, so pixels
  // that are never given an alpha stay visible.
  if (HasAlpha()) return true;
  size_t n = size_t{width_} * height_;
  if (!alpha_.Allocate(n)) return false;
  std::memset(alpha_.data(), 255, n);
  return true;
}

void CxImage::AlphaDelete() {
  alpha_.Reset();
}

uint8_t* CxImage::AlphaGetPointer(uint32_t x, uint32_t y) {
  return const_cast<uint8_t*>(static_cast<const CxImage*>(this)->AlphaGetPointer(x, y));
}

const uint8_t* CxImage::AlphaGetPointer(uint32_t x, uint32_t y) const {
  if (!HasAlpha() || x >= width_ || y >= height_) return nullptr;
  // The plane has one byte a pixel and no row padding, unlike the pixel rows, and its rows are
  // numbered as in GetBits.
  return alpha_.data() + size_t{y} * width_ + x;
}

// The settings come across too, so a scratch picture must be given the target's settings
// beforehand or the target loses its own. The last-error text is not moved.
void CxImage::Transfer(CxImage& from) {
  block_ = std::move(from.block_);
  alpha_ = std::move(from.alpha_);
  width_ = from.width_;
  height_ = from.height_;
  bpp_ = from.bpp_;
  stride_ = from.stride_;
  numColors_ = from.numColors_;
  type_ = from.type_;
  settings_ = from.settings_;
  // Zeroes the dimensions left behind, so the source reads as empty rather than describing a block
  // it no longer owns.
  from.Destroy();
}

}  // namespace logoconv
