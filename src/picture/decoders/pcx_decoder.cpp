// ZSoft PCX, run-length coded: one plane of 1, 2, 4 or 8 bits (8 bits with the 256-colour
// palette at the end of the file), 2 to 4 planes of 1 bit (the planes give the bits of a
// 16-colour index), and 3 or 4 planes of 8 bits
// (red, green, blue and an alpha plane). Refused: other encodings, more than 4 planes,
// several planes of more than 1 bit other than 3 or 4 of 8, and one plane of another bit
// count. No library: the unit does the coding.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/checked_size.h"
#include "picture/decoders/byte_stream.h"
#include "picture/decoders/decoder_support.h"
#include "picture/decoders/registry.h"
#include "picture/kit_messages.h"

namespace logoconv {

namespace {

namespace msg {
inline constexpr char kCantRead[] = "Can't read PCX image";
inline constexpr char kNotPcx[] = "Error: Not a PCX file";
inline constexpr char kUnknownEncoding[] = "PCX file has unknown encoding scheme";
inline constexpr char kTooManyPlanes[] = "Can't handle image with more than 4 planes";
inline constexpr char kRepeatSpansEnd[] = "repeat count spans end of image";
inline constexpr char kCorrupted[] = "corrupted PCX";
inline constexpr char kBadMapSignature[] = "bad color map signature";
inline constexpr char kMoreThanOneBit[] = "Can't handle more than 1 bit per pixel";
inline constexpr char kUnknownLayout[] = "Can't handle this PCX bit count";
}  // namespace msg

constexpr size_t kHeaderSize = 128;
constexpr uint8_t kManufacturer = 10;
constexpr uint8_t kRunLength = 1;
constexpr uint32_t kMaxPlanes = 4;
constexpr uint8_t kPaletteMarker = 12;
constexpr size_t kEndPaletteSize = 1 + 256 * 3;
constexpr uint32_t kRunFlag = 0xC0;
constexpr uint32_t kMaxRun = 63;  // a run byte counts at most 63 repeats

struct PcxHeader {
  uint8_t manufacturer = 0;
  uint8_t encoding = 0;
  uint8_t bits = 0;  // per pixel per plane
  int32_t width = 0;
  int32_t height = 0;
  uint8_t palette[48] = {};  // 16 entries of red, green, blue
  uint32_t planes = 0;
  uint32_t bytesPerLine = 0;  // per plane

  bool TrueColour() const { return bits == 8 && (planes == 3 || planes == 4); }
  // The bits per pixel of the picture it becomes (before the picture object rounds them).
  uint32_t StoredBits() const {
    if (TrueColour()) return 24;
    return bits == 1 && planes > 1 ? 4 : bits;
  }
};

// The refusal text for a plane layout the decoder does not read, or null.
const char* LayoutRefusal(const PcxHeader& h) {
  if (h.planes == 1) {
    return h.bits == 1 || h.bits == 2 || h.bits == 4 || h.bits == 8 ? nullptr : msg::kUnknownLayout;
  }
  if (h.planes == 0 || h.bits == 0) return msg::kUnknownLayout;
  if (h.bits == 1 || h.TrueColour()) return nullptr;
  return msg::kMoreThanOneBit;
}

// The refusal text for a header the decoder will not take, or null: another maker or
// encoding, more planes than 4, a layout it does not read, no size, a size past the memory
// ceiling. Decided on the header alone, before anything is made.
const char* HeaderRefusal(const PcxHeader& h, const DecodeLimits& limits) {
  if (h.manufacturer != kManufacturer) return msg::kNotPcx;
  if (h.encoding != kRunLength) return msg::kUnknownEncoding;
  if (h.planes > kMaxPlanes) return msg::kTooManyPlanes;
  if (const char* refusal = LayoutRefusal(h)) return refusal;
  if (h.width < 1 || h.height < 1) return kit::msg::kZeroSize;
  if (!limits.Fits(static_cast<uint32_t>(h.width), static_cast<uint32_t>(h.height))) {
    return kit::msg::kMaxMemory;
  }
  return nullptr;
}

// The run-length data: a byte of 0xC0 or more repeats the next byte (its low 6 bits times),
// any other byte stands for itself. Runs go on across planes and rows.
class RunLengthReader {
 public:
  RunLengthReader(decoder::ByteStream& in, uint64_t wanted) : in_(in), wanted_(wanted) {}

  // Fills n bytes; null on success, else the failure text.
  const char* Fill(uint8_t* out, size_t n) {
    while (n > 0) {
      if (runLeft_ == 0) {
        const int b = in_.Next();
        if (b < 0) return msg::kCorrupted;
        if (static_cast<uint32_t>(b) < kRunFlag) {
          *out++ = static_cast<uint8_t>(b);
          --n;
          --wanted_;
          continue;
        }
        const uint32_t count = static_cast<uint32_t>(b) & kMaxRun;
        if (count > wanted_) return msg::kRepeatSpansEnd;
        const int value = in_.Next();
        if (value < 0) return msg::kCorrupted;
        runLeft_ = count;
        runValue_ = static_cast<uint8_t>(value);
        continue;
      }
      const size_t part = std::min<size_t>(runLeft_, n);
      std::memset(out, runValue_, part);
      out += part;
      n -= part;
      runLeft_ -= static_cast<uint32_t>(part);
      wanted_ -= part;
    }
    return nullptr;
  }

 private:
  decoder::ByteStream& in_;
  uint64_t wanted_;
  uint32_t runLeft_ = 0;
  uint8_t runValue_ = 0;
};

// Keeps the first width pixels of a packed row of 1 or 4 bits and clears the bits after them.
void CopyPacked(const uint8_t* src, uint8_t* dst, uint32_t width, uint32_t bits) {
  const uint64_t usedBits = uint64_t{width} * bits;
  const size_t bytes = static_cast<size_t>((usedBits + 7) / 8);
  std::memcpy(dst, src, bytes);
  const uint32_t tail = static_cast<uint32_t>(usedBits % 8);
  if (tail != 0) dst[bytes - 1] &= static_cast<uint8_t>(0xFF00 >> tail);
}

// The first `width` pixels of one row from its planes, each `planeStride` bytes apart.
void StoreRow(const PcxHeader& h, const uint8_t* planes, size_t planeStride, uint32_t width,
              uint8_t* row, uint8_t* alphaRow) {
  if (h.TrueColour()) {
    const uint8_t* red = planes;
    const uint8_t* green = planes + planeStride;
    const uint8_t* blue = planes + 2 * planeStride;
    for (uint32_t x = 0; x < width; ++x) {
      row[3 * size_t{x}] = blue[x];
      row[3 * size_t{x} + 1] = green[x];
      row[3 * size_t{x} + 2] = red[x];
    }
    if (alphaRow != nullptr) std::memcpy(alphaRow, planes + 3 * planeStride, width);
    return;
  }
  if (h.bits == 1 && h.planes > 1) {
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t shift = 7 - (x & 7);
      uint32_t index = 0;
      for (uint32_t p = 0; p < h.planes; ++p) {
        index |= ((planes[p * planeStride + (x >> 3)] >> shift) & 1u) << p;
      }
      uint8_t& out = row[x >> 1];
      out = (x & 1) == 0 ? static_cast<uint8_t>(index << 4) : static_cast<uint8_t>(out | index);
    }
    return;
  }
  // One plane.
  switch (h.bits) {
    case 8:
      std::memcpy(row, planes, width);
      break;
    case 4:
      CopyPacked(planes, row, width, 4);
      break;
    case 2:
      decoder::WidenTwoBitRow(planes, row, width);
      break;
    default:  // 1
      CopyPacked(planes, row, width, 1);
      break;
  }
}

void SetPalette(const PcxHeader& h, CxImage& image) {
  if (h.bits == 1 && h.planes == 1) {
    image.SetPaletteColor(0, RGBQUAD{0, 0, 0, 0});
    image.SetPaletteColor(1, RGBQUAD{255, 255, 255, 0});
    return;
  }
  const uint32_t entries = std::min<uint32_t>(image.GetNumColors(), 16);
  for (uint32_t i = 0; i < entries; ++i) {
    const uint8_t* c = h.palette + 3 * i;
    image.SetPaletteColor(i, RGBQUAD{c[2], c[1], c[0], 0});
  }
}

// The 256-colour palette: the marker 12 and 256 entries of red, green, blue. It follows the
// pixel data at once, or, as the format's description places it, ends the file (some writers
// leave bytes between the two). Entries the file does not hold stay black.
bool ReadEndPalette(CxFile& file, decoder::ByteStream& in, CxImage& image) {
  const int64_t afterData = in.Position();
  uint8_t rgb[kEndPaletteSize];
  if (in.Next() == kPaletteMarker) {
    in.Take(rgb + 1, sizeof rgb - 1);
  } else {
    const int64_t atEnd = file.Size() - static_cast<int64_t>(sizeof rgb);
    if (atEnd <= afterData || !file.Seek(atEnd, SEEK_SET) || !file.ReadExact(rgb, sizeof rgb) ||
        rgb[0] != kPaletteMarker) {
      return false;
    }
  }
  for (uint32_t i = 0; i < 256; ++i) {
    const uint8_t* c = rgb + 1 + 3 * i;
    image.SetPaletteColor(i, RGBQUAD{c[2], c[1], c[0], 0});
  }
  return true;
}

}  // namespace

bool DecodePcx(CxFile& file, CxImage& image) {
  uint8_t b[kHeaderSize];
  if (!file.ReadExact(b, sizeof b)) return decoder::Fail(image, msg::kCantRead);
  PcxHeader h;
  h.manufacturer = b[0];
  h.encoding = b[2];
  h.bits = b[3];
  h.width = int32_t{Le16(b + 8)} - int32_t{Le16(b + 4)} + 1;
  h.height = int32_t{Le16(b + 10)} - int32_t{Le16(b + 6)} + 1;
  std::memcpy(h.palette, b + 16, sizeof h.palette);
  h.planes = b[65];
  h.bytesPerLine = Le16(b + 66);
  if (const char* refusal = HeaderRefusal(h, image.Limits())) {
    return decoder::Fail(image, refusal);
  }
  const uint32_t width = static_cast<uint32_t>(h.width);
  const uint32_t height = static_cast<uint32_t>(h.height);

  // Two bytes of the file give at most 63 bytes of data: a file far too short for the data
  // it must hold is refused before anything is allocated.
  const uint64_t lineBytes = uint64_t{h.bytesPerLine} * h.planes;
  const uint64_t wanted = CheckedSize(lineBytes).Mul(height).value();
  const uint64_t available = static_cast<uint64_t>(std::max<int64_t>(file.Remaining(), 0));
  if (CheckedSize(available).Mul(kMaxRun).value() < wanted) {
    return decoder::Fail(image, msg::kCorrupted);
  }

  if (image.Create(width, height, h.StoredBits(), CXIMAGE_FORMAT_PCX) == nullptr) {
    return decoder::Fail(image);  // the picture object's own text
  }
  if (h.TrueColour() && h.planes == 4 && !image.AlphaCreate()) {
    return decoder::Fail(image, kit::msg::kNoMemory);
  }

  // Only the pixels that the bytes per line hold are stored; when they are fewer than the
  // width, the pixels after them stay index 0 or black.
  const uint32_t covered =
      static_cast<uint32_t>(std::min<uint64_t>(width, uint64_t{h.bytesPerLine} * 8 / h.bits));
  const size_t planeStride = h.bytesPerLine;
  std::vector<uint8_t> planes(planeStride * h.planes, 0);

  decoder::ByteStream in(file);
  RunLengthReader data(in, wanted);
  for (uint32_t r = 0; r < height && wanted != 0; ++r) {
    for (uint32_t p = 0; p < h.planes; ++p) {
      if (const char* failure = data.Fill(planes.data() + p * planeStride, planeStride)) {
        return decoder::Fail(image, failure);
      }
    }
    const uint32_t target = height - 1 - r;  // the first row of the file is the top row
    StoreRow(h, planes.data(), planeStride, covered, image.GetBits(target),
             image.HasAlpha() ? image.AlphaGetPointer(0, target) : nullptr);
  }

  if (h.bits == 8 && h.planes == 1) {
    if (!ReadEndPalette(file, in, image)) return decoder::Fail(image, msg::kBadMapSignature);
  } else if (!h.TrueColour()) {
    SetPalette(h, image);
  }
  return true;
}

}  // namespace logoconv
