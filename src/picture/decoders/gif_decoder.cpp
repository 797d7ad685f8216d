// GIF pictures, 87a and 89a, interlaced or not, with global or local colour tables and the
// graphic control extension's transparency. The result is the first image that lies inside
// the logical screen, placed on a canvas of the screen's size that holds the fill index
// around it; a file without a global colour table that holds several images and whose
// first image differs from the screen in both width and height becomes one 24-bit picture
// with every image painted in, in file order. Refused: files that do not start with "GIF8",
// screens of zero size or past the memory ceiling, files with no image inside the screen
// and files whose block walk ends before an image. Damaged image data is kept as far as it
// decodes. The LZW coding is done here; no library is involved.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "base/checked_size.h"
#include "picture/decoders/decoder_support.h"
#include "picture/decoders/registry.h"
#include "picture/kit_messages.h"

namespace logoconv {

namespace {

namespace msg {
// The decoder has no failure texts of its own: a file it cannot read leaves the text as it
// was, and the sizes the picture object refuses carry the object's own texts.
inline constexpr const char* kNoTextOfItsOwn = nullptr;
}  // namespace msg

constexpr size_t kHeaderSize = 13;
constexpr size_t kDescriptorSize = 9;
constexpr int kExtension = '!';
constexpr int kImage = ',';
constexpr int kTrailer = ';';
constexpr int kGraphicControlLabel = 0xF9;
constexpr int kCommentLabel = 0xFE;
constexpr int kApplicationLabel = 0xFF;
constexpr int kGraphicControlSize = 4;
constexpr int kApplicationSize = 11;
constexpr uint32_t kLzwTableSize = 4096;  // 12-bit codes
constexpr uint32_t kMaxCodeBits = 12;
constexpr uint32_t kMinCodeSizeLow = 2;
constexpr uint32_t kMinCodeSizeHigh = 9;

// The entry count that the three size bits of a descriptor's flags give.
uint32_t TableEntries(uint8_t flags) {
  return 2u << (flags & 0x07);
}

struct Screen {
  uint32_t width = 0;
  uint32_t height = 0;
  uint8_t flags = 0;
  bool hasGlobalTable() const { return (flags & 0x80) != 0; }
};

// The header and logical screen descriptor: 13 bytes, starting "GIF8".
bool IsGifHeader(const uint8_t* h, size_t got) {
  return got >= kHeaderSize && std::memcmp(h, "GIF8", 4) == 0;
}

// The refusal text for a logical screen the decoder will not take, or null: no size, or
// past the memory ceiling. Decided before anything is read or made.
const char* ScreenRefusal(const Screen& s, const DecodeLimits& limits) {
  if (s.width == 0 || s.height == 0) return kit::msg::kZeroSize;
  if (!limits.Fits(s.width, s.height)) return kit::msg::kMaxMemory;
  return nullptr;
}

struct ColourTable {
  uint32_t count = 0;  // 0: no table
  std::array<uint8_t, 3 * 256> rgb{};
};

struct Descriptor {
  uint32_t left = 0;
  uint32_t top = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint8_t flags = 0;

  bool hasLocalTable() const { return (flags & 0x80) != 0; }
  bool interlaced() const { return (flags & 0x40) != 0; }
  bool InsideScreen(const Screen& s) const {
    return left + width <= s.width && top + height <= s.height;
  }
};

Descriptor ParseDescriptor(const uint8_t* d) {
  return Descriptor{Le16(d), Le16(d + 2), Le16(d + 4), Le16(d + 6), d[8]};
}

// What a graphic control extension leaves for the image after it.
struct GraphicControl {
  bool present = false;
  bool transparent = false;  // the transparency flag
  uint8_t index = 0;         // the transparent colour index field
};

// Passes over the rest of the file in growing pieces, so that a run of sub-blocks costs
// reads in proportion to its length, not one read (and seek) a block.
class SubBlockReader {
 public:
  // Reads the data sub-blocks that start at the file's position, appending their payloads
  // to `data` when it is given. Stops after the block of size 0 or at the end of the file
  // and leaves the file right after what it consumed.
  void Pass(CxFile& file, std::vector<uint8_t>* data) {
    if (data != nullptr) data->clear();
    size_t pending = 0;  // payload bytes of the current sub-block still to come
    size_t piece = 256;
    for (;;) {
      if (chunk_.size() < piece) chunk_.resize(piece);
      const int64_t base = file.Tell();
      const size_t got = file.Read(chunk_.data(), 1, piece);
      size_t i = 0;
      while (i < got) {
        if (pending > 0) {
          const size_t n = std::min(pending, got - i);
          if (data != nullptr) data->insert(data->end(), chunk_.data() + i, chunk_.data() + i + n);
          i += n;
          pending -= n;
          continue;
        }
        pending = chunk_[i++];
        if (pending == 0) {
          file.Seek(base + static_cast<int64_t>(i), SEEK_SET);
          return;
        }
      }
      if (got < piece) return;  // the end of the file
      piece = std::min<size_t>(piece * 2, size_t{1} << 16);
    }
  }

 private:
  std::vector<uint8_t> chunk_;
};

// Moves n bytes on, or to the end of the file when fewer are left.
void SkipOrEnd(CxFile& file, int64_t n) {
  if (!file.Skip(n)) file.Seek(0, SEEK_END);
}

// Reads one extension after its '!'. A graphic control extension fills `control`; every
// extension is passed over to its closing block. False for an extension whose first
// sub-block breaks the rules (the walk that decodes ends there; the counting walk goes on).
bool ReadExtension(CxFile& file, SubBlockReader& blocks, GraphicControl& control) {
  const int label = file.GetC();
  if (label == EOF) return true;
  const int size = file.GetC();
  if (size == EOF) return true;
  if (size == 0) return label != kCommentLabel;  // the extension is over already
  bool wellFormed = true;
  if (label == kGraphicControlLabel) {
    wellFormed = size == kGraphicControlSize;
    uint8_t b[kGraphicControlSize];
    if (wellFormed && file.ReadExact(b, sizeof b)) {
      control = GraphicControl{true, (b[0] & 0x01) != 0, b[3]};
    } else if (wellFormed) {
      return true;  // the file ends inside it
    }
  } else if (label == kApplicationLabel) {
    wellFormed = size == kApplicationSize;
  }
  if (label != kGraphicControlLabel || !wellFormed) SkipOrEnd(file, size);
  blocks.Pass(file, nullptr);
  return wellFormed;
}

enum class WalkStep { kGoOn, kStop };

// The walk over the blocks after the header (and global table): extensions, image
// descriptors and the trailer, with the stray bytes between them. After a stray byte other
// than 0 everything up to and including the next 0 byte is skipped. Every turn consumes at
// least one byte, so the walk always ends at the end of the file. `onImage` is handed each
// descriptor, with the graphic control that belongs to it, and reads what follows it.
template <typename OnImage>
void WalkBlocks(CxFile& file, SubBlockReader& blocks, bool endAtMalformedExtension,
                OnImage onImage) {
  GraphicControl pending;
  bool looking = true;
  for (;;) {
    const int c = file.GetC();
    if (c == EOF) return;
    if (!looking) {
      looking = c == 0;
      continue;
    }
    if (c == kExtension) {
      if (!ReadExtension(file, blocks, pending) && endAtMalformedExtension) return;
    } else if (c == kImage) {
      uint8_t d[kDescriptorSize];
      if (!file.ReadExact(d, sizeof d)) return;
      // A graphic control extension belongs to the image right after it, placed or not.
      const GraphicControl control = pending;
      pending = GraphicControl{};
      if (onImage(ParseDescriptor(d), control) == WalkStep::kStop) return;
    } else if (c == kTrailer) {
      return;
    } else {
      looking = c == 0;
    }
  }
}

// Passes over an image's local colour table, minimum code size and data.
void SkipImageBody(CxFile& file, SubBlockReader& blocks, const Descriptor& d) {
  if (d.hasLocalTable()) SkipOrEnd(file, int64_t{3} * TableEntries(d.flags));
  if (file.GetC() == EOF) return;
  blocks.Pass(file, nullptr);
}

// LZW as GIF codes it: codes packed from the least significant bit, minimum code size m,
// clear code 2^m, end code 2^m + 1, codes growing from m + 1 to 12 bits. Every string in
// the table is a stretch of pixels already written, so a table entry is its start and
// length and a code is decoded by copying that stretch. Writes at most `capacity` pixels
// and returns how many were written; the data ends at the end code or where it runs out.
size_t DecodeLzw(std::span<const uint8_t> data, uint32_t minCodeSize, uint8_t* out,
                 size_t capacity) {
  if (minCodeSize < kMinCodeSizeLow || minCodeSize > kMinCodeSizeHigh || capacity == 0) return 0;
  const uint32_t clear = 1u << minCodeSize;
  const uint32_t end = clear + 1;
  const uint32_t firstFree = clear + 2;
  std::array<uint32_t, kLzwTableSize> start;  // only entries below `next` are read
  std::array<uint32_t, kLzwTableSize> length;

  uint32_t codeBits = minCodeSize + 1;
  uint32_t next = firstFree;
  bool afterClear = true;  // the data starts as after a clear code
  uint32_t prevStart = 0;
  uint32_t prevLength = 0;
  size_t produced = 0;

  const uint8_t* in = data.data();
  const uint8_t* const inEnd = in + data.size();
  uint64_t bits = 0;
  uint32_t bitCount = 0;

  while (produced < capacity) {
    while (bitCount < codeBits) {
      if (in == inEnd) return produced;
      bits |= uint64_t{*in++} << bitCount;
      bitCount += 8;
    }
    const uint32_t code = static_cast<uint32_t>(bits) & ((1u << codeBits) - 1);
    bits >>= codeBits;
    bitCount -= codeBits;

    if (code == clear) {
      codeBits = minCodeSize + 1;
      next = firstFree;
      afterClear = true;
      continue;
    }
    if (code == end) break;
    const uint32_t here = static_cast<uint32_t>(produced);
    if (afterClear) {
      // The first code after a clear is a pixel of its own; a table code counts as 0.
      out[produced++] = code >= firstFree ? 0 : static_cast<uint8_t>(code);
      prevStart = here;
      prevLength = 1;
      afterClear = false;
      continue;
    }
    uint32_t from;
    uint32_t count;
    if (code < clear) {
      out[produced] = static_cast<uint8_t>(code);
      from = here;
      count = 1;
    } else {
      if (code < next) {
        from = start[code];
        count = length[code];
      } else {
        // A code at or beyond the next free entry is that entry: the previous string and
        // its own first pixel, which is the pixel written first below.
        from = prevStart;
        count = prevLength + 1;
      }
      // The source lies wholly before `here`, except the last pixel of a string that is
      // the next free entry, which is the first pixel written here.
      const size_t room = capacity - produced;
      const size_t head = std::min<size_t>(count - 1, room);
      std::memcpy(out + here, out + from, head);
      if (head == room) return capacity;
      out[here + count - 1] = out[from + count - 1];
    }
    produced += count;
    if (next < kLzwTableSize) {
      start[next] = prevStart;
      length[next] = prevLength + 1;
      ++next;
      if (next == (1u << codeBits) && codeBits < kMaxCodeBits) ++codeBits;
    }
    prevStart = here;
    prevLength = count;
  }
  return produced;
}

// The image rows in the order the data gives them: top to bottom, or the four interlace
// passes (0, 8, 16, ...; 4, 12, ...; 2, 6, ...; 1, 3, ...), counted from the top.
class RowOrder {
 public:
  RowOrder(uint32_t height, bool interlaced) : height_(height), interlaced_(interlaced) {}

  // The image row of the n-th row of data; n runs 0 .. height - 1, in order.
  uint32_t Next() {
    if (!interlaced_) return row_++;
    while (row_ >= height_) {
      ++pass_;
      row_ = kStart[pass_];
    }
    const uint32_t row = row_;
    row_ += kStep[pass_];
    return row;
  }

 private:
  static constexpr uint32_t kStart[4] = {0, 4, 2, 1};
  static constexpr uint32_t kStep[4] = {8, 8, 4, 2};
  uint32_t height_;
  bool interlaced_;
  uint32_t pass_ = 0;
  uint32_t row_ = 0;
};

// The palette of one image, as many entries as its depth holds.
struct ImagePalette {
  uint32_t bpp = 8;
  std::array<RGBQUAD, 256> entries{};
};

// Entries 0 .. n - 1 from the table in force; with a transparent index in force the rest
// is white; everything else black, and all of it black without any table.
ImagePalette MakePalette(const ColourTable& table, uint32_t n, bool transparent) {
  ImagePalette p;
  p.bpp = n <= 2 ? 1 : (n <= 16 ? 4 : 8);
  if (table.count == 0) return p;
  for (uint32_t i = 0; i < 256; ++i) {
    if (i < n) {
      p.entries[i] = RGBQUAD{table.rgb[3 * i + 2], table.rgb[3 * i + 1], table.rgb[3 * i], 0};
    } else if (transparent) {
      p.entries[i] = RGBQUAD{255, 255, 255, 0};
    }
  }
  return p;
}

void PutIndex(uint8_t* row, uint32_t x, uint32_t bpp, uint8_t index) {
  if (bpp == 8) {
    row[x] = index;
  } else if (bpp == 4) {
    const int shift = (x & 1) != 0 ? 0 : 4;
    row[x >> 1] = static_cast<uint8_t>((row[x >> 1] & ~(0x0F << shift)) | (index << shift));
  } else {
    const int shift = 7 - static_cast<int>(x & 7);
    row[x >> 3] = static_cast<uint8_t>((row[x >> 3] & ~(1 << shift)) | (index << shift));
  }
}

// Every pixel of the canvas set to one index; the canvas is zeroed when made.
void FillCanvas(CxImage& canvas, uint8_t index) {
  if (index == 0) return;
  const uint32_t bpp = canvas.GetBpp();
  const uint8_t byte = bpp == 8 ? index : (bpp == 4 ? static_cast<uint8_t>(index * 0x11) : 0xFF);
  for (uint32_t y = 0; y < canvas.GetHeight(); ++y) {
    std::memset(canvas.GetBits(y), byte, canvas.GetEffWidth());
  }
}

class GifReader {
 public:
  GifReader(CxFile& file, CxImage& image) : file_(file), image_(image) {}

  bool Decode() {
    uint8_t h[kHeaderSize];
    if (!IsGifHeader(h, file_.Read(h, 1, sizeof h))) {
      return decoder::Fail(image_, msg::kNoTextOfItsOwn);
    }
    screen_ = Screen{Le16(h + 6), Le16(h + 8), h[10]};
    if (const char* refusal = ScreenRefusal(screen_, image_.Limits())) {
      return decoder::Fail(image_, refusal);
    }
    if (screen_.hasGlobalTable()) {
      global_.count = TableEntries(screen_.flags);
      decoder::ReadZeroFilled(file_, global_.rgb.data(), 3 * size_t{global_.count});
    }

    const int64_t blocksStart = file_.Tell();
    uint32_t inside = 0;
    Descriptor first;
    WalkBlocks(file_, blocks_, false, [&](const Descriptor& d, const GraphicControl&) {
      if (d.InsideScreen(screen_)) {
        if (inside == 0) first = d;
        ++inside;
        SkipImageBody(file_, blocks_, d);
      }
      return WalkStep::kGoOn;
    });
    if (inside == 0 || !file_.Seek(blocksStart, SEEK_SET)) {
      return decoder::Fail(image_, msg::kNoTextOfItsOwn);
    }
    trueColour_ = !screen_.hasGlobalTable() && inside > 1 && first.width != screen_.width &&
                  first.height != screen_.height;

    WalkBlocks(file_, blocks_, true, [&](const Descriptor& d, const GraphicControl& control) {
      if (!d.InsideScreen(screen_)) return WalkStep::kGoOn;  // what follows is stray bytes
      if (!DecodeImage(d, control)) {
        failed_ = true;
        return WalkStep::kStop;
      }
      ++decoded_;
      return trueColour_ ? WalkStep::kGoOn : WalkStep::kStop;
    });
    // An image that could not be made keeps the picture object's text.
    if (failed_ || decoded_ == 0) return decoder::Fail(image_, msg::kNoTextOfItsOwn);
    return true;
  }

 private:
  bool DecodeImage(const Descriptor& d, const GraphicControl& control) {
    ColourTable local;
    const ColourTable* table = &global_;
    uint32_t n = TableEntries(screen_.flags);
    if (d.hasLocalTable()) {
      local.count = TableEntries(d.flags);
      decoder::ReadZeroFilled(file_, local.rgb.data(), 3 * size_t{local.count});
      table = &local;
      n = local.count;
    } else if (global_.count != 0) {
      n = global_.count;
    }
    const bool transparent = control.transparent;
    const ImagePalette palette = MakePalette(*table, n, transparent);

    const int minCodeSize = file_.GetC();
    if (minCodeSize != EOF) blocks_.Pass(file_, &data_);
    if (minCodeSize == EOF) data_.clear();

    const CheckedSize area = CheckedSize(d.width).Mul(d.height);
    if (!area.ok() || area.value() > SIZE_MAX) return false;
    const size_t pixelCount = static_cast<size_t>(area.value());
    if (pixelCount > indicesCapacity_) {
      indices_ = std::make_unique_for_overwrite<uint8_t[]>(pixelCount);
      indicesCapacity_ = pixelCount;
    }
    const size_t produced =
        DecodeLzw(data_, static_cast<uint32_t>(minCodeSize == EOF ? 0 : minCodeSize),
                  indices_.get(), pixelCount);

    if (trueColour_) return Paint(d, palette, produced);
    return Place(d, palette, control, produced);
  }

  // The ordinary case: the canvas of the screen's size holds the fill index, and the image
  // goes on it but for its transparent pixels. Pixels the data never supplied are index 0.
  bool Place(const Descriptor& d, const ImagePalette& palette, const GraphicControl& control,
             size_t produced) {
    const uint32_t bpp = palette.bpp;
    if (image_.Create(screen_.width, screen_.height, bpp, CXIMAGE_FORMAT_GIF) == nullptr) {
      return false;
    }
    const uint8_t fill =
        bpp == 1 ? (control.index != 0 ? 1 : 0)
                 : (bpp == 4 ? static_cast<uint8_t>(control.index & 0x0F) : control.index);
    FillCanvas(image_, fill);
    for (uint32_t i = 0; i < (1u << bpp); ++i) image_.SetPaletteColor(i, palette.entries[i]);

    // An image of no width draws nothing and has no index buffer to copy from.
    if (d.width == 0) return true;
    const uint8_t mask = static_cast<uint8_t>((1u << bpp) - 1);
    const int transparentIndex = control.transparent ? control.index : -1;
    RowOrder order(d.height, d.interlaced());
    const uint8_t* source = indices_.get();
    for (uint32_t n = 0; n < d.height; ++n, source += d.width) {
      const uint32_t row = order.Next();
      uint8_t* dst = image_.GetBits(screen_.height - 1 - (d.top + row));
      const size_t offset = size_t{n} * d.width;
      const size_t given = produced > offset ? std::min<size_t>(produced - offset, d.width) : 0;
      if (bpp == 8 && transparentIndex < 0 && given == d.width) {
        std::memcpy(dst + d.left, source, d.width);
        continue;
      }
      for (uint32_t x = 0; x < d.width; ++x) {
        const uint8_t index = x < given ? static_cast<uint8_t>(source[x] & mask) : 0;
        if (index != transparentIndex) PutIndex(dst, d.left + x, bpp, index);
      }
    }
    return true;
  }

  // The true-colour case: every pixel the data supplies, transparent ones too, painted with
  // the colour of its palette entry; the screen is black where no image paints.
  bool Paint(const Descriptor& d, const ImagePalette& palette, size_t produced) {
    if (!image_.IsValid() &&
        image_.Create(screen_.width, screen_.height, 24, CXIMAGE_FORMAT_GIF) == nullptr) {
      return false;
    }
    const uint8_t mask = static_cast<uint8_t>((1u << palette.bpp) - 1);
    RowOrder order(d.height, d.interlaced());
    const uint8_t* source = indices_.get();
    for (size_t offset = 0; offset < produced; offset += d.width, source += d.width) {
      const uint32_t row = order.Next();
      uint8_t* dst = image_.GetBits(screen_.height - 1 - (d.top + row)) + size_t{3} * d.left;
      const size_t given = std::min<size_t>(produced - offset, d.width);
      for (size_t x = 0; x < given; ++x, dst += 3) {
        const RGBQUAD c = palette.entries[source[x] & mask];
        dst[0] = c.rgbBlue;
        dst[1] = c.rgbGreen;
        dst[2] = c.rgbRed;
      }
    }
    return true;
  }

  CxFile& file_;
  CxImage& image_;
  Screen screen_;
  ColourTable global_;
  SubBlockReader blocks_;
  std::vector<uint8_t> data_;
  std::unique_ptr<uint8_t[]> indices_;
  size_t indicesCapacity_ = 0;
  bool trueColour_ = false;
  bool failed_ = false;
  uint32_t decoded_ = 0;
};

}  // namespace

bool ProbeGif(CxFile& file) {
  uint8_t h[kHeaderSize];
  return IsGifHeader(h, decoder::Peek(file, h, sizeof h));
}

bool DecodeGif(CxFile& file, CxImage& image) {
  GifReader reader(file, image);
  return reader.Decode();
}

}  // namespace logoconv
