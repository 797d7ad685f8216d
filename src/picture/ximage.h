// The picture object: one decoded picture as the kit holds it. Load and Decode are the
// loader's (picture/loader.cpp), which fills the object through the decoders; this unit
// knows none of them.
//
// Storage is one block laid out as a Windows device-independent bitmap: a 40-byte
// BITMAPINFOHEADER, the palette, then the rows. Rows are kept bottom first (row 0 is the
// bottom row of the picture), each padded to a multiple of 4 bytes; 24-bit pixels are
// blue, green, red. Only 1, 4, 8 and 24 bits per pixel are held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "picture/cxfile.h"
#include "picture/decode_limits.h"
#include "picture/format_codes.h"
#include "picture/rgbquad.h"
#include "platform/zeroed_buffer.h"

namespace logoconv {

// The settings a caller gives a picture object; decoders read them and a successful
// decode carries them back with the picture.
struct CxImageSettings {
  int32_t frame = 0;      // which picture of a multi-picture file; always the first
  int32_t bkgIndex = -1;  // background palette index, -1 = none
  RGBQUAD bkgColor{};     // background colour, consulted outside the picture only
  DecodeLimits limits;    // what a decode into this object may cost
};

class CxImage {
 public:
  static constexpr size_t kInfoHeaderSize = 40;
  static constexpr size_t kMaxErrorLength = 255;

  explicit CxImage(uint32_t imagetype = CXIMAGE_FORMAT_UNKNOWN);
  // Constructs and loads at once; a picture that cannot be read leaves the object empty.
  CxImage(const char* filename, uint32_t imagetype);
  virtual ~CxImage();
  CxImage(const CxImage&) = delete;
  CxImage& operator=(const CxImage&) = delete;

  // --- loading (defined by the loader, picture/loader.cpp) -----------------------------
  // Reads the named file; imagetype 1..15 tries that decoder first, 0 recognises the
  // format by content.
  bool Load(const char* filename, uint32_t imagetype);
  // Decodes from an open file positioned where the picture begins.
  bool Decode(CxFile& file, uint32_t imagetype);

  // --- what callers read ---------------------------------------------------------------
  bool IsValid() const { return block_.data() != nullptr; }
  uint32_t GetWidth() const { return width_; }
  uint32_t GetHeight() const { return height_; }
  uint32_t GetBpp() const { return bpp_; }
  uint32_t GetType() const { return type_; }
  // 4 with an alpha plane; else 2 above 8 bits per pixel; else 1.
  uint8_t GetColorType() const;
  // x from the left, y from the bottom row.
  RGBQUAD GetPixelColor(long x, long y, bool alpha = true) const;
  // The colours of the whole stored row y, as GetPixelColor gives them pixel by pixel;
  // `out` has room for GetWidth() entries. Packing reads pictures this way.
  void GetRowColors(uint32_t y, bool alpha, RGBQUAD* out) const {
    GetRowColors(y, alpha, out, 0, width_);
  }
  // The colours of `count` pixels of row y from column x0 on, which must lie in the row.
  void GetRowColors(uint32_t y, bool alpha, RGBQUAD* out, uint32_t x0, uint32_t count) const;
  const char* GetLastError() const { return lastError_.c_str(); }

  // --- what decoders use -------------------------------------------------------------
  // Releases what the object holds and makes zeroed storage; null with the reason in the
  // last-error text on failure. bpp is rounded up to 1, 4, 8 or 24.
  uint8_t* Create(uint32_t width, uint32_t height, uint32_t bpp, uint32_t imagetype);
  void SetLastError(const char* text);
  void SetType(uint32_t imagetype) { type_ = imagetype; }

  // Bytes per stored row, padding included.
  uint32_t GetEffWidth() const { return stride_; }
  // Start of stored row y (0 = bottom row); null when y is outside the picture.
  uint8_t* GetBits(uint32_t y = 0);
  const uint8_t* GetBits(uint32_t y = 0) const;

  // Palette entries: 2, 16, 256 or 0 (24 bits).
  uint32_t GetNumColors() const { return numColors_; }
  RGBQUAD* GetPalette();
  const RGBQUAD* GetPalette() const;
  // Out-of-range indices are ignored.
  void SetPaletteColor(uint32_t index, RGBQUAD color);
  RGBQUAD GetPaletteColor(uint32_t index) const;  // all zero beyond the palette
  // Entry i = i * (255 / (n - 1)) in all three channels.
  void SetGrayPalette();

  // Palette index of pixel (x, y) for 1-, 4- and 8-bit pictures; 0 outside.
  uint8_t GetPixelIndex(long x, long y) const;
  void SetPixelIndex(long x, long y, uint8_t index);
  void SetPixelColor(long x, long y, RGBQUAD color);  // 24-bit pictures

  // The alpha plane: width * height bytes, rows bottom first, no padding; 255 when made.
  bool AlphaCreate();
  void AlphaDelete();
  bool HasAlpha() const { return alpha_.data() != nullptr; }
  uint8_t* AlphaGetPointer(uint32_t x = 0, uint32_t y = 0);
  const uint8_t* AlphaGetPointer(uint32_t x = 0, uint32_t y = 0) const;

  const CxImageSettings& Settings() const { return settings_; }
  void SetSettings(const CxImageSettings& s) { settings_ = s; }
  int32_t GetBkgIndex() const { return settings_.bkgIndex; }
  void SetBkgIndex(int32_t index) { settings_.bkgIndex = index; }
  RGBQUAD GetBkgColor() const { return settings_.bkgColor; }
  void SetBkgColor(RGBQUAD c) { settings_.bkgColor = c; }

  // The storage block (header, palette, rows); the metafile decoder has it filled.
  uint8_t* GetDIB() { return block_.data(); }
  size_t GetDIBSize() const { return block_.size(); }

  // Moves everything from `from` into this object and leaves `from` empty.
  void Transfer(CxImage& from);
  // Releases storage and alpha plane; the object is empty afterwards.
  void Destroy();

  // --- limits ------------------------------------------------------------------------
  const DecodeLimits& Limits() const { return settings_.limits; }
  void SetLimits(const DecodeLimits& limits) { settings_.limits = limits; }
  // Whether a width x height picture at bytesPerPixel stays within this object's ceiling.
  bool FitsMemoryCeiling(uint64_t width, uint64_t height, uint64_t bytesPerPixel = 4) const {
    return settings_.limits.Fits(width, height, bytesPerPixel);
  }

 private:
  ZeroedBuffer block_;
  ZeroedBuffer alpha_;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  uint32_t bpp_ = 0;
  uint32_t stride_ = 0;
  uint32_t numColors_ = 0;
  uint32_t type_ = 0;
  CxImageSettings settings_;
  std::string lastError_;
};

}  // namespace logoconv
