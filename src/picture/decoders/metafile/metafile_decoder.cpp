// Windows Metafiles in their placeable form and Enhanced Metafiles (code 10), drawn by the
// metafile player into a 24-bit picture filled with the window colour. Refused:
// a file that is neither a placeable metafile (key, checksum, units per inch 1..2540, type 1
// or 2, size within the file) nor an enhanced one, and a picture of no size. Pictures wider
// or higher than 4000 pixels are drawn at 4000, keeping their proportions. Bitmaps inside a
// metafile are read by the same hardened bitmap reader as BMP files.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "picture/decoders/decoder_support.h"
#include "picture/decoders/metafile/player.h"
#include "picture/decoders/registry.h"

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

}  // namespace

bool DecodeMetafile(CxFile& file, CxImage& image) {
  const metafile::ScreenCaps screen = metafile::Screen();
  const int64_t start = file.Tell();
  std::unique_ptr<metafile::EnhancedMetafile> drawing;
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
    drawing =
        metafile::EnhancedMetafile::FromWindowsMetafile(wmf, metafile::kMapModeAnisotropic, x, y);
    if (!drawing) {
      drawing = metafile::EnhancedMetafile::FromWindowsMetafile(wmf, metafile::kMapModeText, x, y);
    }
  }
  if (!drawing) {
    file.Seek(start, SEEK_SET);
    drawing = metafile::EnhancedMetafile::FromBytes(ReadWholeFile(file));
    if (!drawing) return decoder::Fail(image, msg::kCorrupted);
    const metafile::MetafileBounds b = drawing->Bounds();
    width = int64_t{b.right} - b.left;
    height = int64_t{b.bottom} - b.top;
  }
  // A picture of no size, or of a negative one (bounds given the wrong way round).
  if (width <= 0 || height <= 0) return decoder::Fail(image, msg::kEmpty);
  ApplyLimit(width, height);
  // A sound metafile that this program has no player for: refused like a damaged one.
  if (const char* missing = metafile::PlayerFailure()) return decoder::Fail(image, missing);

  if (image.Create(static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                   static_cast<uint32_t>(std::max(screen.bitsPerPixel, 24)),
                   CXIMAGE_FORMAT_WMF) == nullptr) {
    return decoder::Fail(image);
  }
  const double budget = image.Limits().MetafileBudget(image.GetWidth(), image.GetHeight());
  switch (drawing->Play(image.GetWidth(), image.GetHeight(), image.GetDIB(), image.GetDIBSize(),
                        budget)) {
    case metafile::PlayOutcome::kDrawn:
      return true;
    case metafile::PlayOutcome::kNoPaletteMemory:
      return decoder::Fail(image, msg::kCancelled);
    case metafile::PlayOutcome::kFailed:
      break;
  }
  return decoder::Fail(image);
}

}  // namespace logoconv
