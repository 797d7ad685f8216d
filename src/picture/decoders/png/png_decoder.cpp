// PNG pictures through libpng. libpng reports failures by calling our error function,
// which records the text and longjmps back into ReadPng; everything that has to outlive
// such a jump lives in PngDecodeState, owned by the caller of ReadPng, so no automatic
// object of the function that called setjmp is changed between setjmp and longjmp.
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <vector>

#include "base/checked_size.h"
#include "picture/decoders/decoder_support.h"
#include "picture/decoders/png/png_chunk_lists.h"
#include "picture/decoders/png/png_fast_path.h"
#include "picture/decoders/registry.h"
#include "picture/kit_messages.h"

namespace logoconv {

namespace {

namespace msg {
inline constexpr char kCreateStruct[] = "Failed to create PNG structure";
inline constexpr char kCreateInfo[] = "Failed to initialize PNG info structure";
inline constexpr char kReadError[] = "Read Error";
}  // namespace msg

struct PngDecodeState {
  CxFile* file = nullptr;
  CxImage* image = nullptr;
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::vector<uint8_t> row;
  // Filled by the error function; copied into the picture once libpng has let go.
  char message[CxImage::kMaxErrorLength + 1] = {};

  PngDecodeState() = default;
  PngDecodeState(const PngDecodeState&) = delete;
  PngDecodeState& operator=(const PngDecodeState&) = delete;
  ~PngDecodeState() {
    if (png != nullptr) png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
  }
};

[[noreturn]] void PngErrorExit(png_structp png, png_const_charp text) {
  auto* state = static_cast<PngDecodeState*>(png_get_error_ptr(png));
  if (state != nullptr) {
    const char* src = text != nullptr ? text : "";
    size_t n = std::min(std::strlen(src), CxImage::kMaxErrorLength);
    std::memcpy(state->message, src, n);
    state->message[n] = '\0';
  }
  png_longjmp(png, 1);
}

// libpng asks for exact byte counts; anything short means the file ended early.
void PngReadData(png_structp png, png_bytep data, size_t length) {
  auto* state = static_cast<PngDecodeState*>(png_get_io_ptr(png));
  if (state->file->Read(data, 1, length) != length) png_error(png, msg::kReadError);
}

// Row y of the picture is written from PNG row (height - 1 - y): the picture keeps its
// rows bottom first.
uint8_t* StoredRow(CxImage& image, uint32_t pngRow) {
  return image.GetBits(image.GetHeight() - 1 - pngRow);
}

// The libpng part of the decode. Returns false after a libpng error (the text is in
// state.message) or with the picture's own last-error text set (state.message empty).
// Holds no automatic objects with destructors: a longjmp may leave it at any libpng call.
bool ReadPng(PngDecodeState& state) {
  png_structp png = state.png;
  png_infop info = state.info;
  CxImage& image = *state.image;
  if (setjmp(png_jmpbuf(png)) != 0) return false;

  png_read_info(png, info);

  const uint32_t width = png_get_image_width(png, info);
  const uint32_t height = png_get_image_height(png, info);
  const int colorType = png_get_color_type(png, info);
  const int bitDepth = png_get_bit_depth(png, info);
  const uint32_t pixelDepth = uint32_t{png_get_channels(png, info)} * uint32_t(bitDepth);
  const bool interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;

  // Background: 32-bit pixels (8-bit RGBA, 16-bit grey and alpha) keep their alpha; every
  // other picture is composited onto the file's background, or onto 192 grey (grey 0)
  // for pictures without one.
  png_color_16p fileBackground = nullptr;
  bool hasBackground = png_get_bKGD(png, info, &fileBackground) != 0 && fileBackground != nullptr;
  if (pixelDepth != 32) {
    if (hasBackground) {
      png_set_background(png, fileBackground, PNG_BACKGROUND_GAMMA_FILE, 1, 1.0);
    } else {
      png_color_16 grey192{};
      grey192.index = 0;
      grey192.red = grey192.green = grey192.blue = 192;
      grey192.gray = 0;
      png_set_background(png, &grey192, PNG_BACKGROUND_GAMMA_SCREEN, 0, 1.0);
    }
  } else if (hasBackground) {
    image.SetBkgColor(RGBQUAD{static_cast<uint8_t>(fileBackground->blue & 0xFF),
                              static_cast<uint8_t>(fileBackground->green & 0xFF),
                              static_cast<uint8_t>(fileBackground->red & 0xFF), 0});
  }

  if (bitDepth == 16) png_set_strip_16(png);

  uint32_t bits = pixelDepth > 16 ? 24 : pixelDepth == 16 ? 8 : pixelDepth;
  if (image.Create(width, height, bits, CXIMAGE_FORMAT_PNG) == nullptr) {
    return decoder::Fail(image);  // the picture object's own text
  }

  png_colorp palette = nullptr;
  int paletteSize = 0;
  if (png_get_PLTE(png, info, &palette, &paletteSize) != 0 && palette != nullptr &&
      image.GetNumColors() > 0) {
    uint32_t n = std::min(static_cast<uint32_t>(paletteSize), image.GetNumColors());
    for (uint32_t i = 0; i < n; ++i) {
      image.SetPaletteColor(i, RGBQUAD{palette[i].blue, palette[i].green, palette[i].red, 0});
    }
  } else if (bitDepth == 2) {
    static constexpr uint8_t kTwoBitGreys[4] = {0, 85, 170, 255};
    for (uint32_t i = 0; i < 4; ++i) {
      uint8_t v = kTwoBitGreys[i];
      image.SetPaletteColor(i, RGBQUAD{v, v, v, 0});
    }
  } else {
    image.SetGrayPalette();
  }

  // Transparency entries go into the palette only; they never make an alpha plane. libpng
  // hands out alpha values for palette files alone (a grey file's tRNS is one grey
  // sample, which the background step above has already dealt with).
  png_bytep transAlpha = nullptr;
  int transCount = 0;
  if (image.GetNumColors() > 0 && png_get_tRNS(png, info, &transAlpha, &transCount, nullptr) != 0 &&
      transAlpha != nullptr && transCount > 0) {
    uint32_t n = std::min(static_cast<uint32_t>(transCount), image.GetNumColors());
    RGBQUAD* entries = image.GetPalette();
    for (uint32_t i = 0; i < n; ++i) entries[i].rgbReserved = transAlpha[i];
    if (transCount == 1 && transAlpha[0] == 0) {
      image.SetBkgIndex(0);
    } else {
      for (uint32_t i = n; i < image.GetNumColors(); ++i) entries[i].rgbReserved = 255;
    }
  }

  const bool withAlpha = colorType == PNG_COLOR_TYPE_RGB_ALPHA ||
                         (colorType == PNG_COLOR_TYPE_GRAY_ALPHA && pixelDepth == 32);
  if (withAlpha) {
    if (colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
      png_set_gray_to_rgb(png);
      png_set_expand(png);
    }
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    if (!image.AlphaCreate()) return decoder::Fail(image, kit::msg::kNoMemory);
  }
  if ((colorType & PNG_COLOR_MASK_COLOR) != 0) png_set_bgr(png);

  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);

  // The buffer holds one untransformed row plus slack, and never less than libpng's
  // transformed row, which png_read_row writes in full.
  CheckedSize rowSize = CheckedSize((pixelDepth + 7) / 8).Mul(width).Add(10);
  if (!rowSize.ok() || rowSize.value() > SIZE_MAX) {
    return decoder::Fail(image, kit::msg::kNoMemory);
  }
  size_t rowBytes = std::max(static_cast<size_t>(rowSize.value()), png_get_rowbytes(png, info));
  state.row.assign(rowBytes, 0);
  uint8_t* buffer = state.row.data();
  const size_t stride = image.GetEffWidth();
  const size_t copyBytes = std::min(stride, rowBytes);

  for (int pass = 0; pass < passes; ++pass) {
    const bool refill = interlaced && pass > 0;
    const bool lastPass = pass == passes - 1;
    for (uint32_t y = 0; y < height; ++y) {
      uint8_t* stored = StoredRow(image, y);
      if (withAlpha) {
        uint8_t* alpha = image.AlphaGetPointer(0, height - 1 - y);
        if (refill) {
          for (uint32_t x = 0; x < width; ++x) {
            std::memcpy(buffer + 4 * size_t{x}, stored + 3 * size_t{x}, 3);
            buffer[4 * size_t{x} + 3] = alpha[x];
          }
        }
        png_read_row(png, buffer, nullptr);
        for (uint32_t x = 0; x < width; ++x) {
          std::memcpy(stored + 3 * size_t{x}, buffer + 4 * size_t{x}, 3);
          alpha[x] = buffer[4 * size_t{x} + 3];
        }
      } else {
        // 2-bit rows stay packed at 2 bits until the last pass has merged into them.
        if (refill) std::memcpy(buffer, stored, copyBytes);
        png_read_row(png, buffer, nullptr);
        if (bitDepth == 2 && lastPass) {
          decoder::WidenTwoBitRow(buffer, stored, width);
        } else {
          std::memcpy(stored, buffer, copyBytes);
        }
      }
    }
  }

  png_read_end(png, info);
  return true;
}

}  // namespace

bool DecodePng(CxFile& file, CxImage& image) {
  // Plain files take the fast path; it hands back everything else untouched.
  if (DecodePngFastPath(file, image)) return true;
  return DecodePngWithLibpng(file, image);
}

bool DecodePngWithLibpng(CxFile& file, CxImage& image) {
  PngDecodeState state;
  state.file = &file;
  state.image = &image;
  state.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (state.png == nullptr) return decoder::Fail(image, msg::kCreateStruct);
  state.info = png_create_info_struct(state.png);
  if (state.info == nullptr) return decoder::Fail(image, msg::kCreateInfo);
  // No warning function: libpng's own prints "libpng warning: ..." on standard error.
  png_set_error_fn(state.png, &state, PngErrorExit, nullptr);
  png_set_read_fn(state.png, &state, PngReadData);
  png_set_keep_unknown_chunks(state.png, PNG_HANDLE_CHUNK_NEVER, png_chunks::kUnused,
                              png_chunks::kUnusedCount);

  if (ReadPng(state)) return true;
  // libpng's own text when it gave up, else the one already set.
  return decoder::Fail(image, state.message[0] != '\0' ? state.message : nullptr);
}

// libpng's first test of a file: its eight-byte signature.
bool ProbePng(CxFile& file) {
  uint8_t signature[8];
  return decoder::Peek(file, signature, sizeof signature) == sizeof signature &&
         png_sig_cmp(signature, 0, sizeof signature) == 0;
}

}  // namespace logoconv
