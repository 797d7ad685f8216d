// The GDI binding for metafiles (Windows only; its screen and outcome records are shared
// with the player that stands in for GDI elsewhere): the screen's resolution, depth and
// window colour, and the playing of metafile bytes into 24-bit rows. It is given bytes whose
// records the caller has already checked, since GDI reads a record's fields where the
// record says they are; it knows nothing of the picture object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace logoconv::platform {

struct ScreenCaps {
  int dpiX = 96;
  int dpiY = 96;
  int bitsPerPixel = 24;
  // The window colour (what the picture is filled with before playing), 0xRRGGBB.
  uint32_t windowColour = 0xFFFFFF;
};
ScreenCaps GdiScreenCaps();

enum class PlayOutcome {
  kDrawn,            // the rows hold the picture
  kFailed,           // nothing could be drawn or read back
  kNoPaletteMemory,  // the metafile's palette could not be made
};

class GdiMetafile {
 public:
  // A Windows Metafile (its 18-byte header and records) as an enhanced one, played as if
  // drawn with `mapMode` into a picture of xExt x yExt; null when GDI refuses it.
  static std::unique_ptr<GdiMetafile> FromWindowsMetafile(std::span<const uint8_t> checked,
                                                          int mapMode, int32_t xExt, int32_t yExt);
  // An enhanced metafile; null when GDI refuses it.
  static std::unique_ptr<GdiMetafile> FromEnhancedMetafile(std::span<const uint8_t> checked);

  ~GdiMetafile();
  GdiMetafile(const GdiMetafile&) = delete;
  GdiMetafile& operator=(const GdiMetafile&) = delete;

  // The header's rclBounds: left, top, right, bottom in device pixels.
  void Bounds(int32_t& left, int32_t& top, int32_t& right, int32_t& bottom) const;

  // Plays into a width x height bitmap compatible with the screen, filled with the window
  // colour first, and reads it back into `dib`: a 40-byte BITMAPINFOHEADER of 24 bits
  // (height positive) followed by the rows, bottom row first.
  PlayOutcome Play(uint32_t width, uint32_t height, uint8_t* dib, size_t dibSize) const;

  struct Handle;

 private:
  explicit GdiMetafile(std::unique_ptr<Handle> handle);
  std::unique_ptr<Handle> handle_;
};

}  // namespace logoconv::platform
