// The PNG fast path: 8-bit RGB and RGBA files, not interlaced, inflated by ISA-L into one
// row at a time and unfiltered by our own code (png_unfilter.cpp), straight into the
// picture. libpng still reads everything before the image data, with its warnings caught
// instead of printed, so the chunks that steer the pixels are judged by libpng itself; a
// warning, or a picture that needs any of libpng's transformations, sends the file back.
// After the image data only the chunks that libpng skips unread are taken, up to IEND.
// Every CRC is checked, the zlib stream must end, with its Adler-32, exactly where the
// image data ends, and the last row must end the stream.
#include "picture/decoders/png/png_fast_path.h"

#if defined(LOGOCONV_PNG_FAST_PATH)

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/checked_size.h"
#include "picture/decoders/decoder_support.h"
#include "picture/decoders/png/png_chunk_lists.h"
#include "picture/decoders/png/png_unfilter.h"

namespace logoconv {

namespace {

// libpng's default ceilings: its user limit on width and height, and the largest chunk
// other than IDAT that it reads without a warning.
constexpr uint32_t kLibpngMaxDimension = 1000000;
constexpr uint32_t kLibpngChunkLimit = 8000000;
constexpr uint32_t kMaxChunkLength = 0x7FFFFFFF;
constexpr size_t kInputBlock = size_t{1} << 16;

// --- the part before the image data, read by libpng ------------------------------------

struct HeaderState {
  CxFile* file = nullptr;
  png_structp png = nullptr;
  png_infop info = nullptr;
  bool warned = false;
  // The last eight bytes libpng read: when it stops at the image data, the first IDAT's
  // length and type.
  uint8_t lastEight[8] = {};

  HeaderState() = default;
  HeaderState(const HeaderState&) = delete;
  HeaderState& operator=(const HeaderState&) = delete;
  ~HeaderState() {
    if (png != nullptr) png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
  }
};

struct Header {
  uint32_t width = 0;
  uint32_t height = 0;
  int colorType = 0;
  bool hasBackground = false;
  RGBQUAD background{};
  uint32_t firstIdatLength = 0;
};

void NoteWarning(png_structp png, png_const_charp) {
  static_cast<HeaderState*>(png_get_error_ptr(png))->warned = true;
}

[[noreturn]] void LeaveOnError(png_structp png, png_const_charp) {
  png_longjmp(png, 1);
}

void ReadForHeader(png_structp png, png_bytep data, size_t length) {
  auto* state = static_cast<HeaderState*>(png_get_io_ptr(png));
  if (state->file->Read(data, 1, length) != length) png_error(png, "short");
  if (length >= 8) {
    std::memcpy(state->lastEight, data + length - 8, 8);
  } else {
    std::memmove(state->lastEight, state->lastEight + length, 8 - length);
    std::memcpy(state->lastEight + 8 - length, data, length);
  }
}

// libpng's png_read_info up to the first IDAT. False on a libpng error, or when the file is
// not one the fast path takes. Holds no automatic objects with destructors: a longjmp may
// leave it at any libpng call.
bool ReadHeader(HeaderState& state, Header& header) {
  png_structp png = state.png;
  png_infop info = state.info;
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_read_info(png, info);
  if (state.warned) return false;
  if (png_get_bit_depth(png, info) != 8 ||
      png_get_interlace_type(png, info) != PNG_INTERLACE_NONE ||
      png_get_compression_type(png, info) != PNG_COMPRESSION_TYPE_BASE ||
      png_get_filter_type(png, info) != PNG_FILTER_TYPE_BASE) {
    return false;
  }
  header.colorType = png_get_color_type(png, info);
  if (header.colorType != PNG_COLOR_TYPE_RGB && header.colorType != PNG_COLOR_TYPE_RGB_ALPHA) {
    return false;
  }
  // A transparent colour is composited; in an RGBA file libpng has warned already.
  if (png_get_valid(png, info, PNG_INFO_tRNS) != 0) return false;
  header.width = png_get_image_width(png, info);
  header.height = png_get_image_height(png, info);
  if (header.width == 0 || header.height == 0 || header.width > kLibpngMaxDimension ||
      header.height > kLibpngMaxDimension) {
    return false;
  }
  png_color_16p background = nullptr;
  if (png_get_bKGD(png, info, &background) != 0 && background != nullptr) {
    header.hasBackground = true;
    header.background = RGBQUAD{static_cast<uint8_t>(background->blue & 0xFF),
                                static_cast<uint8_t>(background->green & 0xFF),
                                static_cast<uint8_t>(background->red & 0xFF), 0};
  }
  if (std::memcmp(state.lastEight + 4, "IDAT", 4) != 0) return false;
  header.firstIdatLength = Be32(state.lastEight);
  return true;
}

// --- the image data ----------------------------------------------------------------------

bool IsUnusedChunk(const uint8_t* type) {
  for (int i = 0; i < png_chunks::kUnusedCount; ++i) {
    if (std::memcmp(type, png_chunks::kUnused + 5 * i, 4) == 0) return true;
  }
  return false;
}

uint32_t ChunkCrc(uint32_t crc, const uint8_t* data, size_t n) {
  return crc32_gzip_refl(crc, data, n);
}

// The longest IDAT that libpng takes without a warning: its estimate of the compressed
// size of the picture, and never less than its general chunk limit.
uint64_t IdatLimit(uint32_t width, uint32_t height, uint32_t channels) {
  const uint64_t rowFactor = uint64_t{width} * channels + 1;
  uint64_t limit = kMaxChunkLength;
  if (height <= 0xFFFFFFFFu / rowFactor) limit = height * rowFactor;
  const uint64_t factor = std::min<uint64_t>(rowFactor, 32566);
  limit += 6 + 5 * (limit / factor + 1);
  limit = std::min<uint64_t>(limit, kMaxChunkLength);
  return std::max<uint64_t>(limit, kLibpngChunkLimit);
}

class ImageData {
 public:
  ImageData(CxFile& file, uint32_t firstLength, uint64_t idatLimit)
      : file_(file), left_(firstLength), idatLimit_(idatLimit), input_(kInputBlock) {
    crc_ = ChunkCrc(0, reinterpret_cast<const uint8_t*>("IDAT"), 4);
    inflate_ = std::make_unique<inflate_state>();
    isal_inflate_init(inflate_.get());
    inflate_->crc_flag = ISAL_ZLIB_NO_HDR_VER;
    inflate_->hist_bits = 15;
  }

  // Reads and checks the two-byte zlib header: deflate with a 32 KiB window (the only one
  // that ISA-L and zlib read alike), no preset dictionary.
  bool ReadZlibHeader() {
    uint8_t header[2];
    for (uint8_t& b : header) {
      while (left_ == 0) {
        if (!NextIdat()) return false;
      }
      if (!file_.ReadExact(&b, 1)) return false;
      crc_ = ChunkCrc(crc_, &b, 1);
      --left_;
    }
    return header[0] == 0x78 && (header[1] & 0x20) == 0 && (header[0] * 256 + header[1]) % 31 == 0;
  }

  // Fills `out` completely with inflated bytes. False on any inflate error, or when the
  // stream or the image data ends first.
  bool Inflate(uint8_t* out, size_t n) {
    inflate_state& st = *inflate_;
    st.next_out = out;
    st.avail_out = static_cast<uint32_t>(n);
    while (st.avail_out > 0) {
      if (st.block_state == ISAL_BLOCK_FINISH) return false;
      if (!Step()) return false;
    }
    return true;
  }

  // After the last row: the stream must end with no further byte, its Adler-32 right, and
  // with it the image data; then only unused chunks up to IEND may follow.
  bool FinishAndReadToEnd() {
    inflate_state& st = *inflate_;
    uint8_t extra = 0;
    while (st.block_state != ISAL_BLOCK_FINISH) {
      st.next_out = &extra;
      st.avail_out = 1;
      if (!Step()) return false;
      if (st.avail_out == 0) return false;
    }
    // Bytes behind the stream may already sit in the inflater's bit buffer (beside fewer
    // than 8 bits of the last byte's padding): one or two of them would otherwise pass
    // unseen.
    if (st.avail_in != 0 || st.read_in_length >= 8 || left_ != 0) return false;
    if (!ended_) {
      if (!CheckCrc() || !ReadChunkHeader()) return false;
      if (std::memcmp(type_, "IDAT", 4) == 0) return false;
    }
    for (;;) {
      if (std::memcmp(type_, "IEND", 4) == 0) return length_ == 0 && CheckCrc();
      if (!IsUnusedChunk(type_) || length_ > kLibpngChunkLimit) return false;
      for (uint32_t rest = length_; rest > 0;) {
        const size_t n = std::min<size_t>(rest, input_.size());
        if (!file_.ReadExact(input_.data(), n)) return false;
        crc_ = ChunkCrc(crc_, input_.data(), n);
        rest -= static_cast<uint32_t>(n);
      }
      if (!CheckCrc() || !ReadChunkHeader()) return false;
    }
  }

 private:
  // One call of the inflater, with more image data first when it has none left. False on
  // an error, or when nothing moves.
  bool Step() {
    inflate_state& st = *inflate_;
    if (st.avail_in == 0 && !ended_ && !Refill()) return false;
    const uint32_t inBefore = st.avail_in;
    const uint32_t outBefore = st.avail_out;
    const enum isal_block_state stateBefore = st.block_state;
    if (isal_inflate(&st) != ISAL_DECOMP_OK) return false;
    return st.avail_in != inBefore || st.avail_out != outBefore || st.block_state != stateBefore ||
           (st.avail_in == 0 && !ended_);
  }

  // The next block of image data into the input buffer; at the end of the IDAT run `ended_`
  // is set (the next chunk's header has then been read) and true returned with no data.
  bool Refill() {
    while (left_ == 0) {
      if (!NextIdat()) return ended_;
    }
    const size_t n = std::min<size_t>(left_, input_.size());
    if (!file_.ReadExact(input_.data(), n)) return false;
    crc_ = ChunkCrc(crc_, input_.data(), n);
    left_ -= static_cast<uint32_t>(n);
    inflate_->next_in = input_.data();
    inflate_->avail_in = static_cast<uint32_t>(n);
    return true;
  }

  // Ends the current IDAT and opens the next. False when the next chunk is no IDAT
  // (`ended_` then set) or is damaged.
  bool NextIdat() {
    if (!CheckCrc() || !ReadChunkHeader()) return false;
    if (std::memcmp(type_, "IDAT", 4) != 0) {
      ended_ = true;
      return false;
    }
    if (length_ > idatLimit_) return false;
    left_ = length_;
    return true;
  }

  bool CheckCrc() {
    uint8_t stored[4];
    return file_.ReadExact(stored, 4) && Be32(stored) == crc_;
  }

  bool ReadChunkHeader() {
    uint8_t header[8];
    if (!file_.ReadExact(header, 8)) return false;
    length_ = Be32(header);
    std::memcpy(type_, header + 4, 4);
    crc_ = ChunkCrc(0, type_, 4);
    return length_ <= kMaxChunkLength;
  }

  CxFile& file_;
  uint32_t left_;  // bytes of the current chunk not yet read
  uint64_t idatLimit_;
  uint32_t crc_ = 0;
  uint32_t length_ = 0;  // of the chunk whose header was read last
  uint8_t type_[4] = {};
  bool ended_ = false;  // the IDAT run is over
  std::vector<uint8_t> input_;
  std::unique_ptr<inflate_state> inflate_;
};

// The picture keeps blue, green, red, and the alpha apart.
void StoreRgbRow(const uint8_t* rgb, uint8_t* bgr, uint32_t width) {
  for (uint32_t x = 0; x < width; ++x, rgb += 3, bgr += 3) {
    bgr[0] = rgb[2];
    bgr[1] = rgb[1];
    bgr[2] = rgb[0];
  }
}

void StoreRgbaRow(const uint8_t* rgba, uint8_t* bgr, uint8_t* alpha, uint32_t width) {
  for (uint32_t x = 0; x < width; ++x, rgba += 4, bgr += 3) {
    bgr[0] = rgba[2];
    bgr[1] = rgba[1];
    bgr[2] = rgba[0];
    alpha[x] = rgba[3];
  }
}

bool DecodeImageData(CxFile& file, CxImage& image, const Header& header) {
  const uint32_t channels = header.colorType == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : 3;
  const bool withAlpha = channels == 4;
  CheckedSize rowSize = CheckedSize(header.width).Mul(channels);
  if (!rowSize.ok() || rowSize.value() > 0x7FFFFFFF) return false;
  const size_t rowBytes = static_cast<size_t>(rowSize.value());

  if (image.Create(header.width, header.height, 24, CXIMAGE_FORMAT_PNG) == nullptr) return false;
  if (withAlpha) {
    if (!image.AlphaCreate()) return false;
    if (header.hasBackground) image.SetBkgColor(header.background);
  }

  ImageData data(file, header.firstIdatLength, IdatLimit(header.width, header.height, channels));
  if (!data.ReadZlibHeader()) return false;
  // Two rows, each behind its filter byte: the one being read and the one above it.
  std::vector<uint8_t> rows(2 * (rowBytes + 1), 0);
  uint8_t* current = rows.data();
  uint8_t* above = rows.data() + rowBytes + 1;
  const uint32_t height = header.height;
  for (uint32_t y = 0; y < height; ++y) {
    if (!data.Inflate(current, rowBytes + 1)) return false;
    if (!png_unfilter::UnfilterRow(current[0], current + 1, above + 1, rowBytes, channels)) {
      return false;
    }
    const uint32_t stored = height - 1 - y;
    if (withAlpha) {
      StoreRgbaRow(current + 1, image.GetBits(stored), image.AlphaGetPointer(0, stored),
                   header.width);
    } else {
      StoreRgbRow(current + 1, image.GetBits(stored), header.width);
    }
    std::swap(current, above);
  }
  return data.FinishAndReadToEnd();
}

bool TryFastPath(CxFile& file, CxImage& image) {
  Header header;
  {
    HeaderState state;
    state.file = &file;
    state.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (state.png == nullptr) return false;
    state.info = png_create_info_struct(state.png);
    if (state.info == nullptr) return false;
    png_set_error_fn(state.png, &state, LeaveOnError, NoteWarning);
    png_set_read_fn(state.png, &state, ReadForHeader);
    png_set_keep_unknown_chunks(state.png, PNG_HANDLE_CHUNK_NEVER, png_chunks::kUnused,
                                png_chunks::kUnusedCount);
    if (!ReadHeader(state, header)) return false;
  }
  return DecodeImageData(file, image, header);
}

}  // namespace

bool PngFastPathBuilt() {
  return true;
}

bool DecodePngFastPath(CxFile& file, CxImage& image) {
  const int64_t start = file.Tell();
  const CxImageSettings settings = image.Settings();
  const uint32_t type = image.GetType();
  const std::string lastError = image.GetLastError();
  if (TryFastPath(file, image)) return true;
  image.Destroy();
  image.SetSettings(settings);
  image.SetType(type);
  image.SetLastError(lastError.c_str());
  file.Seek(start, SEEK_SET);
  return false;
}

}  // namespace logoconv

#else  // no fast path in this build

namespace logoconv {

bool PngFastPathBuilt() {
  return false;
}

bool DecodePngFastPath(CxFile&, CxImage&) {
  return false;
}

}  // namespace logoconv

#endif
