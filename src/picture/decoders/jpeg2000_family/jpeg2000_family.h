// What the readers of the JPEG 2000 family (JP2, JPEG 2000 code streams, PGX, PNM, Sun raster
// and the family's own bitmap reader) hand to the family's front: a picture as a set of
// components, each a plane of samples with its own size, precision, signedness and sampling
// step, and the colour space the components are typed in. The front turns that into the
// picture object: three equal components as 24 bits, anything else as the grey picture of
// one component, precisions other than 1, 4 and 8 through the conversion to sRGB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "picture/cxfile.h"
#include "picture/decode_limits.h"
#include "platform/zeroed_buffer.h"

namespace logoconv {
class CxImage;
}

namespace logoconv::family {

namespace msg {
inline constexpr char kCannotLoad[] = "error: cannot load image data";
inline constexpr char kTooManyComponents[] = "error: too much components";
inline constexpr char kNoProfile[] = "cannot create sRGB profile";
inline constexpr char kCannotConvert[] = "cannot convert to sRGB";
inline constexpr char kNoRowBuffer[] = "error: cannot allocate memory";
inline constexpr char kCannotCreate[] = "Can't allocate memory";
inline constexpr char kWrongFrame[] = "wrong frame!";
}  // namespace msg

enum class ColourSpace {
  kSrgb,
  kSgray,
  kSycc,
  kIccRgb,   // a JP2 with an embedded RGB profile
  kIccGrey,  // ... a grey one
  kIccYcc,   // ... a YCbCr one
  kUnknown,  // no profile at all: cannot be converted
};

// A component's role in the colour space: colour channel n (grey is channel 0), the
// opacity, or unknown.
inline constexpr int kTypeUnknown = -1;
inline constexpr int kTypeOpacity = -2;

struct Component {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t precision = 0;  // bits, 1..32
  bool isSigned = false;
  uint32_t hstep = 1;  // sampling step on the picture's grid
  uint32_t vstep = 1;
  int type = kTypeUnknown;
  // width * height samples, top row first. Unsigned samples of 32 bits are kept as their
  // bit pattern, so read them through Sample().
  const int32_t* samples = nullptr;

  // The sample at (x, y) as the number it stands for.
  int64_t Sample(size_t x, size_t y) const {
    const int32_t raw = samples[y * size_t{width} + x];
    return isSigned ? int64_t{raw} : int64_t{static_cast<uint32_t>(raw)};
  }
};

struct Image {
  ColourSpace space = ColourSpace::kUnknown;
  std::vector<uint8_t> iccProfile;  // the embedded profile of kIcc* spaces
  std::vector<Component> components;
  // Rows from this one on hold zeros only, in every component (a text raster that ended
  // early); they are never visited, since zero samples are black in every result.
  uint32_t filledRows = UINT32_MAX;
  // Why the reader failed, when it has a more telling text than kCannotLoad.
  const char* failure = nullptr;
  // What the decode may cost: the readers weigh every plane against the ceiling.
  DecodeLimits limits;

  // A zeroed plane for a new component of c's size, within the memory ceiling; null when
  // it cannot be had. The component is appended with its samples pointing at the plane.
  int32_t* AddPlane(const Component& c);
  // `count` planes (at most 3) of c's size, typed 0, 1, 2 in turn, into planes[]; false with
  // the ceiling's text as the failure when one cannot be had.
  bool AddPlanes(Component c, uint32_t count, int32_t* planes[3]);
  // Keeps a library's picture alive as long as this image (its planes are components).
  std::shared_ptr<void> keepAlive;
  // The picture object being decoded. A reader whose samples the family keeps as they are
  // (8 bits: three equal colour components, or one grey) may read its rows straight into
  // it through StartPicture instead of making planes; `stored` then says it did.
  CxImage* picture = nullptr;
  bool stored = false;

 private:
  std::vector<ZeroedBuffer> planes_;
};

// Makes image.picture for a reader that stores width x height 8-bit samples straight: 24
// bits for three channels (blue, green, red in storage), the 8-bit grey ramp for one, as
// the family's front would make them from planes. Null, with image.failure set, when the
// front would refuse the picture (too many components, a frame beyond the one) or the
// storage cannot be had.
CxImage* StartPicture(Image& image, uint32_t width, uint32_t height, uint32_t channels);

// White space as the family's text headers know it.
inline bool IsBlank(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Takes the low `precision` bits of a raw sample, sign-extended when the component is
// signed, as the component keeps it.
inline int32_t KeepBits(uint32_t raw, uint32_t precision, bool isSigned) {
  const uint32_t mask = precision >= 32 ? 0xFFFFFFFFu : (uint32_t{1} << precision) - 1;
  uint32_t v = raw & mask;
  if (isSigned && precision < 32 && (v >> (precision - 1)) != 0) v |= ~mask;
  return static_cast<int32_t>(v);
}

// The readers: each is called with the file positioned where the picture begins and
// fills `image`, or returns false (with image.failure set or left null for kCannotLoad).
bool ReadPnm(CxFile& file, Image& image);
bool ReadPgx(CxFile& file, Image& image);
bool ReadSunRaster(CxFile& file, Image& image);
bool ReadFamilyBmp(CxFile& file, Image& image);
bool ReadJpegCodeStream(CxFile& file, Image& image);
bool ReadJp2(CxFile& file, Image& image);

}  // namespace logoconv::family
