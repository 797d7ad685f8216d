// The JPEG 2000 family: JP2 files and JPEG 2000 code streams (through OpenJPEG), PGX, PNM
// (P1 to P6), Sun raster and a plain bitmap reader of the family's own. The family
// recognises its formats from the content itself, in its own order, and whatever format
// the content names is read by that reader alone. The picture takes the code the decoder
// was called with: a picture found by recognition by content has type 0.
//
// Three components of equal width, height and precision become a 24-bit picture (the low
// 8 bits of components 0, 1 and 2 as red, green and blue, unscaled); any other layout the
// grey picture of the first component. A first component of other than 1, 4 or 8 bits
// sends the picture through the conversion to sRGB first.
//
// Refused: the family's "MIF" test format (it names other files to read its components
// from), files that begin like a JPEG (there is no JPEG reader in the family: a notice of
// four lines goes to standard error), and everything the readers refuse.
#include <algorithm>
#include <array>
#include <cstring>

#include "base/checked_size.h"
#include "picture/decoders/decoder_support.h"
#include "picture/decoders/jpeg2000_family/jpeg2000_family.h"
#include "picture/decoders/jpeg2000_family/srgb_conversion.h"
#include "picture/decoders/registry.h"
#include "picture/kit_messages.h"
#include "platform/console.h"

namespace logoconv {

namespace family {

int32_t* Image::AddPlane(const Component& c) {
  CheckedSize bytes = CheckedSize(c.width).Mul(c.height).Mul(sizeof(int32_t));
  if (!bytes.ok() || bytes.value() > SIZE_MAX || c.width == 0 || c.height == 0) return nullptr;
  ZeroedBuffer plane;
  if (!plane.Allocate(static_cast<size_t>(bytes.value()))) return nullptr;
  int32_t* samples = reinterpret_cast<int32_t*>(plane.data());
  planes_.push_back(std::move(plane));
  components.push_back(c);
  components.back().samples = samples;
  return samples;
}

bool Image::AddPlanes(Component c, uint32_t count, int32_t* planes[3]) {
  for (uint32_t i = 0; i < count && i < 3; ++i) {
    c.type = static_cast<int>(i);
    planes[i] = AddPlane(c);
    if (planes[i] == nullptr) {
      failure = kit::msg::kMaxMemory;
      return false;
    }
  }
  return true;
}

CxImage* StartPicture(Image& image, uint32_t width, uint32_t height, uint32_t channels) {
  CxImage* picture = image.picture;
  if (picture == nullptr) return nullptr;
  if (channels > picture->Limits().components) {
    image.failure = msg::kTooManyComponents;
    return nullptr;
  }
  if (channels != 3 && picture->Settings().frame != 0) {
    image.failure = msg::kWrongFrame;
    return nullptr;
  }
  if (picture->Create(width, height, channels == 3 ? 24 : 8, picture->GetType()) == nullptr) {
    image.failure = msg::kCannotCreate;
    return nullptr;
  }
  if (channels != 3) picture->SetGrayPalette();
  image.stored = true;
  return picture;
}

}  // namespace family

namespace {

using family::Image;

// The notice the family gives for a file that begins like a JPEG, line by line.
constexpr const char* kJpegNotice[] = {
    "error: JPEG decoder not available",
    "The IJG JPEG library is required for JPEG decoding support.",
    "The source code for the IJG JPEG library can be downloaded from:",
    "    http://www.ijg.org",
};

bool ReadMif(CxFile&, Image&) {
  return false;
}

bool NoJpegReader(CxFile&, Image&) {
  for (const char* line : kJpegNotice) platform::PrintErrorLine(line);
  return false;
}

struct FamilyFormat {
  size_t need;  // bytes the test looks at; a shorter file is not this format
  bool (*accepts)(const uint8_t* head);
  bool (*read)(CxFile& file, Image& image);
};

// In the order the family tests them; the first whose test accepts the content reads it,
// and no other format is tried after it.
constexpr std::array kFamilyFormats = {
    FamilyFormat{4, [](const uint8_t* h) { return std::memcmp(h, "MIF\n", 4) == 0; }, ReadMif},
    // "P" and any digit: P0, P7, P8 and P9 are claimed too (and refused by the reader).
    FamilyFormat{2, [](const uint8_t* h) { return h[0] == 'P' && h[1] >= '0' && h[1] <= '9'; },
                 family::ReadPnm},
    FamilyFormat{2, [](const uint8_t* h) { return h[0] == 'B' && h[1] == 'M'; },
                 family::ReadFamilyBmp},
    FamilyFormat{4,
                 [](const uint8_t* h) {
                   return h[0] == 0x59 && h[1] == 0xA6 && h[2] == 0x6A && h[3] == 0x95;
                 },
                 family::ReadSunRaster},
    // Only the signature box's type is looked at, but the test needs 16 bytes.
    FamilyFormat{16, [](const uint8_t* h) { return std::memcmp(h + 4, "jP  ", 4) == 0; },
                 family::ReadJp2},
    FamilyFormat{2, [](const uint8_t* h) { return h[0] == 0xFF && h[1] == 0x4F; },
                 family::ReadJpegCodeStream},
    FamilyFormat{2, [](const uint8_t* h) { return h[0] == 0xFF && h[1] == 0xD8; }, NoJpegReader},
    FamilyFormat{2, [](const uint8_t* h) { return h[0] == 'P' && h[1] == 'G'; }, family::ReadPgx},
};

// The format the content names, or null; the file is left where it was.
const FamilyFormat* Recognise(CxFile& file) {
  uint8_t head[16] = {};
  const int64_t start = file.Tell();
  const size_t got = file.Read(head, 1, sizeof head);
  if (!file.Seek(start, SEEK_SET)) return nullptr;
  for (const FamilyFormat& format : kFamilyFormats) {
    if (got >= format.need && format.accepts(head)) return &format;
  }
  return nullptr;
}

bool StoreRgb(const Image& in, CxImage& picture) {
  const family::Component& r = in.components[0];
  const family::Component& g = in.components[1];
  const family::Component& b = in.components[2];
  const uint32_t width = r.width;
  const uint32_t height = r.height;
  if (picture.Create(width, height, 24, picture.GetType()) == nullptr) {
    return decoder::Fail(picture, family::msg::kCannotCreate);
  }
  const uint32_t filled = std::min(height, in.filledRows);
  for (uint32_t y = 0; y < filled; ++y) {
    uint8_t* out = picture.GetBits(height - 1 - y);
    const int32_t* rs = r.samples + size_t{y} * width;
    const int32_t* gs = g.samples + size_t{y} * width;
    const int32_t* bs = b.samples + size_t{y} * width;
    for (uint32_t x = 0; x < width; ++x, out += 3) {
      out[0] = static_cast<uint8_t>(bs[x]);
      out[1] = static_cast<uint8_t>(gs[x]);
      out[2] = static_cast<uint8_t>(rs[x]);
    }
  }
  return true;
}

bool StoreGrey(const Image& in, const family::Component& c, CxImage& picture) {
  const uint32_t bpp = c.precision < 8 ? c.precision : 8;
  if (picture.Create(c.width, c.height, bpp, picture.GetType()) == nullptr) {
    return decoder::Fail(picture, family::msg::kCannotCreate);
  }
  picture.SetGrayPalette();
  const uint32_t stored = picture.GetBpp();
  const uint32_t filled = std::min(c.height, in.filledRows);
  for (uint32_t y = 0; y < filled; ++y) {
    uint8_t* out = picture.GetBits(c.height - 1 - y);
    const int32_t* s = c.samples + size_t{y} * c.width;
    for (uint32_t x = 0; x < c.width; ++x) {
      const uint8_t index = static_cast<uint8_t>(s[x]);
      if (stored == 8) {
        out[x] = index;
      } else if (stored == 4) {
        out[x >> 1] |= static_cast<uint8_t>((index & 0x0F) << ((x & 1) != 0 ? 0 : 4));
      } else {
        out[x >> 3] |= static_cast<uint8_t>((index & 1) << (7 - (x & 7)));
      }
    }
  }
  return true;
}

bool SameShape(const family::Component& a, const family::Component& b) {
  return a.width == b.width && a.height == b.height && a.precision == b.precision;
}

}  // namespace

// The family's own recognition: a file that none of its formats' tests accepts is refused
// by the family without reading further.
bool ProbeJpeg2000Family(CxFile& file) {
  return Recognise(file) != nullptr;
}

bool DecodeJpeg2000Family(CxFile& file, CxImage& image) {
  const FamilyFormat* format = Recognise(file);
  Image in;
  in.limits = image.Limits();
  in.picture = &image;
  if (format == nullptr || !format->read(file, in) || (!in.stored && in.components.empty())) {
    return decoder::Fail(image, in.failure != nullptr ? in.failure : family::msg::kCannotLoad);
  }
  if (in.stored) return true;
  if (in.components.size() > image.Limits().components) {
    return decoder::Fail(image, family::msg::kTooManyComponents);
  }
  const uint32_t precision = in.components[0].precision;
  if (precision != 1 && precision != 4 && precision != 8) {
    // The result is three unsigned 8-bit channels of one size: 24 bits.
    return family::ConvertToSrgb(in, image);
  }
  if (in.components.size() == 3 && SameShape(in.components[0], in.components[1]) &&
      SameShape(in.components[0], in.components[2])) {
    return StoreRgb(in, image);
  }
  // Any other layout: one frame per component, the selected one as a grey picture.
  const int32_t frame = image.Settings().frame;
  if (frame < 0 || static_cast<size_t>(frame) >= in.components.size()) {
    return decoder::Fail(image, family::msg::kWrongFrame);
  }
  return StoreGrey(in, in.components[static_cast<size_t>(frame)], image);
}

}  // namespace logoconv
