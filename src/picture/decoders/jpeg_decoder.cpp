// JPEG pictures through libjpeg (the 6b interface). libjpeg's error exit is replaced by one
// that records the formatted message and longjmps back into ReadJpeg; everything that has
// to outlive such a jump lives in JpegDecodeState, owned by the caller of ReadJpeg.
//
// EXIF data are not read: the only thing taken from them would be the resolution, which
// nothing uses, and their orientation is never applied.
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first
// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <limits>
#include <utility>

#include "base/checked_size.h"
#include "picture/decoders/decoder_support.h"
#include "picture/decoders/registry.h"
#include "picture/kit_messages.h"

namespace logoconv {

namespace {

namespace msg {
inline constexpr char kComponents[] = "JPEG: unsupported number of colour components";
inline constexpr char kTooManyScans[] = "Progressive JPEG image has more than 500 scans";
}  // namespace msg

constexpr size_t kInputBlock = 4096;
// Room for libjpeg's own buffers besides the whole-picture coefficient arrays.
constexpr uint64_t kLibraryOverhead = uint64_t{64} << 20;

struct JpegDecodeState {
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr err{};
  jpeg_source_mgr src{};
  jpeg_progress_mgr progress{};
  jmp_buf jump{};
  bool created = false;
  CxFile* file = nullptr;
  CxImage* image = nullptr;
  bool startOfFile = true;
  JOCTET block[kInputBlock] = {};
  char message[JMSG_LENGTH_MAX] = {};

  JpegDecodeState() = default;
  JpegDecodeState(const JpegDecodeState&) = delete;
  JpegDecodeState& operator=(const JpegDecodeState&) = delete;
  ~JpegDecodeState() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
};

// cinfo is the first member, so libjpeg's pointer leads back to the whole state.
JpegDecodeState& StateOf(j_common_ptr cinfo) {
  return *reinterpret_cast<JpegDecodeState*>(cinfo);
}
JpegDecodeState& StateOf(j_decompress_ptr cinfo) {
  return *reinterpret_cast<JpegDecodeState*>(cinfo);
}

[[noreturn]] void Abandon(JpegDecodeState& state) {
  std::longjmp(state.jump, 1);
}

void JpegErrorExit(j_common_ptr cinfo) {
  JpegDecodeState& state = StateOf(cinfo);
  (*cinfo->err->format_message)(cinfo, state.message);
  Abandon(state);
}

void JpegProgress(j_common_ptr cinfo) {
  JpegDecodeState& state = StateOf(cinfo);
  if (state.cinfo.input_scan_number > state.image->Limits().jpegScans) {
    std::snprintf(state.message, sizeof state.message, "%s", msg::kTooManyScans);
    Abandon(state);
  }
}

void InitSource(j_decompress_ptr cinfo) {
  StateOf(cinfo).startOfFile = true;
}

boolean FillInputBuffer(j_decompress_ptr cinfo) {
  JpegDecodeState& state = StateOf(cinfo);
  size_t n = state.file->Read(state.block, 1, kInputBlock);
  if (n == 0) {
    if (state.startOfFile) ERREXIT(cinfo, JERR_INPUT_EMPTY);
    WARNMS(cinfo, JWRN_JPEG_EOF);
    // A fake end-of-image marker lets the decode run to its end.
    state.block[0] = 0xFF;
    state.block[1] = JPEG_EOI;
    n = 2;
  }
  state.src.next_input_byte = state.block;
  state.src.bytes_in_buffer = n;
  state.startOfFile = false;
  return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long numBytes) {
  if (numBytes <= 0) return;
  JpegDecodeState& state = StateOf(cinfo);
  size_t remaining = static_cast<size_t>(numBytes);
  while (remaining > state.src.bytes_in_buffer) {
    remaining -= state.src.bytes_in_buffer;
    FillInputBuffer(cinfo);
  }
  state.src.next_input_byte += remaining;
  state.src.bytes_in_buffer -= remaining;
}

void TermSource(j_decompress_ptr) {}

}  // namespace

long JpegMemoryCap(uint64_t ceiling) {
  // libjpeg keeps the cap in a long, which is 32 bits on Windows: clamped there, so that
  // it can never wrap negative and become no cap at all.
  const uint64_t cap = 2 * ceiling + kLibraryOverhead;
  const uint64_t largest = static_cast<uint64_t>(std::numeric_limits<long>::max());
  return static_cast<long>(cap < largest ? cap : largest);
}

namespace {

// The libjpeg part of the decode: false after a libjpeg error (the text is in
// state.message) or with the picture's last-error text set (state.message empty). Holds
// no automatic objects with destructors: a longjmp may leave it at any libjpeg call.
bool ReadJpeg(JpegDecodeState& state) {
  j_decompress_ptr cinfo = &state.cinfo;
  CxImage& image = *state.image;
  if (setjmp(state.jump) != 0) return false;

  // Destroying a decompressor that creation left half made is safe; the state starts zeroed.
  state.created = true;
  jpeg_create_decompress(cinfo);
  cinfo->progress = &state.progress;
  cinfo->src = &state.src;

  jpeg_read_header(cinfo, TRUE);
  // libjpeg's defaults stand: full size (scale 1/1), slow integer DCT, fancy upsampling,
  // block smoothing, no quantisation, and the output colour space libjpeg picks.
  jpeg_calc_output_dimensions(cinfo);
  const int components = cinfo->out_color_components;
  const bool knownSpace = (components == 1 && cinfo->out_color_space == JCS_GRAYSCALE) ||
                          (components == 3 && cinfo->out_color_space == JCS_RGB) ||
                          (components == 4 && cinfo->out_color_space == JCS_CMYK);
  if (!knownSpace) return decoder::Fail(image, msg::kComponents);
  // Refused here, before libjpeg makes whole-picture buffers for a picture we would not
  // hold anyway; the coefficient arrays of progressive files get a ceiling of their own.
  if (!image.FitsMemoryCeiling(cinfo->output_width, cinfo->output_height)) {
    return decoder::Fail(image, kit::msg::kMaxMemory);
  }
  cinfo->mem->max_memory_to_use = JpegMemoryCap(image.Limits().Ceiling());

  jpeg_start_decompress(cinfo);
  const uint32_t width = cinfo->output_width;
  const uint32_t height = cinfo->output_height;
  if (image.Create(width, height, 8 * static_cast<uint32_t>(components), CXIMAGE_FORMAT_JPG) ==
      nullptr) {
    return decoder::Fail(image);  // the picture object's own text
  }
  if (components == 1) image.SetGrayPalette();

  CheckedSize lineSize = CheckedSize(width).Mul(static_cast<uint64_t>(components));
  if (!lineSize.ok() || lineSize.value() > UINT32_MAX) {
    return decoder::Fail(image, kit::msg::kNoMemory);
  }
  JSAMPARRAY line = (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
                                                static_cast<JDIMENSION>(lineSize.value()), 1);
  const size_t stride = image.GetEffWidth();
  const size_t copyBytes = std::min(stride, static_cast<size_t>(lineSize.value()));

  // The first scanline is the top row, which the picture keeps last.
  while (cinfo->output_scanline < height) {
    uint32_t y = height - 1 - cinfo->output_scanline;
    if (jpeg_read_scanlines(cinfo, line, 1) != 1) break;  // our source never suspends
    const JSAMPLE* src = line[0];
    uint8_t* dst = image.GetBits(y);
    if (components == 4) {
      // Adobe files store CMYK inverted; the bytes are used just as libjpeg delivers them.
      for (uint32_t x = 0; x < width; ++x, src += 4, dst += 3) {
        unsigned k = src[3];
        dst[0] = static_cast<uint8_t>(src[2] * k / 255);
        dst[1] = static_cast<uint8_t>(src[1] * k / 255);
        dst[2] = static_cast<uint8_t>(src[0] * k / 255);
      }
    } else {
      std::memcpy(dst, src, copyBytes);
    }
  }
  jpeg_finish_decompress(cinfo);

  // libjpeg delivers red, green, blue; the picture keeps blue, green, red.
  if (components == 3) {
    for (uint32_t y = 0; y < height; ++y) {
      uint8_t* p = image.GetBits(y);
      for (uint32_t x = 0; x < width; ++x, p += 3) std::swap(p[0], p[2]);
    }
  }
  return true;
}

}  // namespace

bool DecodeJpeg(CxFile& file, CxImage& image) {
  JpegDecodeState state;
  state.file = &file;
  state.image = &image;
  // Standard error manager: warnings and trace output go libjpeg's way (the first warning
  // of a decode as one line on standard error); only the error exit is ours.
  state.cinfo.err = jpeg_std_error(&state.err);
  state.err.error_exit = JpegErrorExit;
  state.progress.progress_monitor = JpegProgress;
  state.src.init_source = InitSource;
  state.src.fill_input_buffer = FillInputBuffer;
  state.src.skip_input_data = SkipInputData;
  state.src.resync_to_restart = jpeg_resync_to_restart;
  state.src.term_source = TermSource;

  if (ReadJpeg(state)) return true;
  // libjpeg's own text when it gave up, else the one already set.
  return decoder::Fail(image, state.message[0] != '\0' ? state.message : nullptr);
}

// libjpeg's first test of a file: it must open with the marker SOI (FF D8). An empty file
// is refused at once; a file of one byte makes libjpeg warn of its early end on standard
// error before it refuses it, so that one is left to the decoder.
bool ProbeJpeg(CxFile& file) {
  uint8_t head[2];
  const size_t got = decoder::Peek(file, head, sizeof head);
  if (got < sizeof head) return got == 1;
  return head[0] == 0xFF && head[1] == 0xD8;
}

}  // namespace logoconv
