// The metafile player: the screen it draws for, an enhanced metafile made from the bytes of
// a file (an enhanced one, or a Windows Metafile with its picture extents), and the playing
// of it into a 24-bit bitmap. On Windows GDI does all of it (through the platform's binding,
// given only records that passed the record check); elsewhere the player of this package
// draws with cairo for a 96 dpi, 24-bit screen whose window colour is white. The decoder
// does not know which of the two it talks to.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "platform/metafile_gdi.h"

namespace logoconv::metafile {

// The screen and the outcome of a play are the GDI binding's, whichever player draws.
using platform::PlayOutcome;
using platform::ScreenCaps;
ScreenCaps Screen();
// Why no metafile can be drawn in this program (its player is missing or unusable), as the
// message a decode fails with; null when one can. The first call looks for the player.
const char* PlayerFailure();

// Mapping modes a Windows Metafile can be given for its conversion.
inline constexpr int kMapModeText = 1;
inline constexpr int kMapModeAnisotropic = 8;

// The bounds of an enhanced metafile's header, in device pixels, inclusive-exclusive as
// the header gives them (right - left is the width).
struct MetafileBounds {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

class EnhancedMetafile {
 public:
  // An enhanced metafile made from a Windows Metafile (its 18-byte header and records),
  // played as if drawn with `mapMode` into a picture of xExt x yExt; null when refused.
  static std::unique_ptr<EnhancedMetafile> FromWindowsMetafile(std::span<const uint8_t> bytes,
                                                               int mapMode, int32_t xExt,
                                                               int32_t yExt);
  // An enhanced metafile of the bytes of a whole file; null when they are not one.
  static std::unique_ptr<EnhancedMetafile> FromBytes(std::span<const uint8_t> bytes);

  ~EnhancedMetafile();
  EnhancedMetafile(const EnhancedMetafile&) = delete;
  EnhancedMetafile& operator=(const EnhancedMetafile&) = delete;

  MetafileBounds Bounds() const;

  // Plays the metafile into a width x height bitmap of the screen's kind, filled with the
  // window colour first, and reads it back into `dib`: a 40-byte BITMAPINFOHEADER of 24
  // bits (height positive, rows bottom first) followed by the rows, as the picture object
  // keeps its storage. `budget` is the drawing work the play may spend (where GDI draws, it
  // has none).
  PlayOutcome Play(uint32_t width, uint32_t height, uint8_t* dib, size_t dibSize,
                   double budget) const;
  // The drawing work the last Play spent from the picture's budget, in the units the
  // player counts (about a pixel each); 0 where GDI draws, which has no budget.
  double DrawingWork() const;

  struct Impl;

 private:
  explicit EnhancedMetafile(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace logoconv::metafile
