/*
 * Compares a logo with its source picture and writes PNGs one row at a time. The writers for the
 * plain logo, the logo on a screen and the difference pictures each supply a callback that fills a
 * row; WritePngRows drives it through libpng into a FileReplacement, which is committed only after
 * the whole stream succeeded. Logo rows are read again from the file for each use, while the
 * source is already in memory. DiffLogo has to run before a heat map without a fixed scale, since
 * the map takes its top from the measured errors.
 */
#include "logoinspect/logo_picture.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "base/checked_size.h"
#include "logoinspect/heat_map.h"
#include "platform/file_output.h"

namespace logoconv {

namespace {

// Where libpng's bytes go, and what stopped them.
struct PngSink {
  // Borrowed from WritePngRows, which keeps it alive for the whole stream.
  platform::FileReplacement* file = nullptr;
  std::string failure;  // libpng's own message, or the reason a write failed
};

void WriteToSink(png_structp png, png_bytep data, size_t size) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  if (!sink->file->Write(data, size)) {
    // Set before png_error is called, because KeepError fills in libpng's text only when no reason
    // is stored yet. png_error does not return.
    sink->failure = sink->file->Error().message();
    png_error(png, "write failed");
  }
}

// Given to libpng because a null flush function would select its default, which expects a FILE and
// not a PngSink.
void FlushSink(png_structp) {}

// libpng's messages are kept for the tool's own line instead of going to standard error.
void KeepError(png_structp png, png_const_charp message) {
  auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
  if (sink->failure.empty()) sink->failure = message != nullptr ? message : "";
  // An error handler must not return to libpng; this lands at the setjmp in WritePngStream.
  png_longjmp(png, 1);
}

void DropWarning(png_structp, png_const_charp) {}

// Keeps every object with a destructor outside the stretch that libpng may leave by
// longjmp; the row buffer comes from the caller.
bool WritePngStream(PngSink& sink, uint32_t width, uint32_t height, uint32_t channels,
                    const PngRowFill& fill, uint8_t* row, bool& fillFailed) {
  // The sink serves twice, as the error pointer here and as the output pointer below, so both
  // kinds of failure end in the same text.
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, KeepError, DropWarning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  // A libpng error in any later call returns here with a nonzero value. Both structures exist by
  // now and are freed together.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &sink, WriteToSink, FlushSink);
  // PNG itself allows sizes up to 2^31 - 1; libpng's default ceiling is lower.
  png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
  png_set_IHDR(png, info, width, height, 8,
               channels == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (uint32_t r = 0; r < height; ++r) {
    // A failed fill is no libpng error, so it is flagged separately; the caller needs to tell a
    // read failure from a write failure.
    if (!fill(r, row)) {
      fillFailed = true;
      break;
    }
    png_write_row(png, row);
  }
  // Skipped after a failed fill, since the image is incomplete and the caller abandons the file.
  if (!fillFailed) png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return !fillFailed;
}

// With 3 channels the fourth byte must stay untouched: it belongs to the next pixel, or lies past
// the end of the row.
void PutPixel(uint8_t* dst, RGBQUAD c, uint32_t channels) {
  dst[0] = c.rgbRed;
  dst[1] = c.rgbGreen;
  dst[2] = c.rgbBlue;
  if (channels == 4) dst[3] = c.rgbReserved;
}

uint32_t AbsDiff(uint8_t a, uint8_t b) {
  return a > b ? a - b : b - a;
}

// The order red, green, blue fixes the meaning of the indexes in the sums and in LogoDiff's
// arrays.
std::array<uint32_t, 3> ChannelErrors(RGBQUAD logo, RGBQUAD source) {
  return {AbsDiff(logo.rgbRed, source.rgbRed), AbsDiff(logo.rgbGreen, source.rgbGreen),
          AbsDiff(logo.rgbBlue, source.rgbBlue)};
}

void PutRgb(uint8_t* dst, Rgb8 c) {
  dst[0] = c.red;
  dst[1] = c.green;
  dst[2] = c.blue;
}

// A comparison needs every pixel of the logo and a source of the same size.
bool SameSize(const LogoInspection& logo, const CxImage& source) {
  return logo.hasPixels && source.GetWidth() == logo.header.width &&
         source.GetHeight() == logo.header.height;
}

// Kit rows count from the bottom.
long KitRow(const LogoHeader& h, uint32_t row) {
  // In a picture 480 rows high, logo row 0 is kit row 479 and logo row 479 is kit row 0.
  return static_cast<long>(h.height) - 1 - static_cast<long>(row);
}

// PNG's own limit on a side.
constexpr uint64_t kMaxPngSide = 0x7FFFFFFF;
constexpr char kTooWide[] = "the picture would be wider than a PNG can be";

}  // namespace

PictureResult WritePngRows(const std::string& path, uint32_t width, uint32_t height,
                           uint32_t channels, const PngRowFill& fill, std::string* failure) {
  // One buffer serves all rows and still holds the previous one when fill is called, so a fill
  // must write every byte.
  std::vector<uint8_t> row(static_cast<size_t>(width) * channels);
  platform::FileReplacement file;
  PngSink sink;
  sink.file = &file;
  // The reason is turned into a string before this runs, so abandoning the file cannot change it.
  auto fail = [&](PictureResult result, const std::string& why) {
    file.Abandon();
    if (failure != nullptr) *failure = why;
    return result;
  };
  if (file.Begin(path, std::nullopt) != platform::FileWriteResult::kWritten) {
    return fail(PictureResult::kWriteFailed, file.Error().message());
  }
  bool fillFailed = false;
  if (!WritePngStream(sink, width, height, channels, fill, row.data(), fillFailed)) {
    // For a failed fill the reason is left empty; the result code alone says that reading went
    // wrong.
    return fillFailed ? fail(PictureResult::kReadFailed, "")
                      : fail(PictureResult::kWriteFailed, sink.failure);
  }
  // Until this succeeds the PNG does not count as written, even though libpng has finished.
  if (file.Commit() != platform::FileWriteResult::kWritten) {
    return fail(PictureResult::kWriteFailed, file.Error().message());
  }
  return PictureResult::kOk;
}

PictureResult WriteLogoPng(CxFile& file, const LogoInspection& logo, bool alpha,
                           const ScreenSize* screen, const std::string& path,
                           std::string* failure) {
  if (!logo.hasPixels) return PictureResult::kReadFailed;
  const LogoHeader& h = logo.header;
  // The other formats have no fourth byte to pass on, so the alpha request has no effect on them.
  const uint32_t channels = (alpha && h.format == kXrgb8888) ? 4 : 3;
  std::vector<uint8_t> raw;
  std::vector<RGBQUAD> colours;
  if (screen == nullptr) {
    return WritePngRows(
        path, h.width, h.height, channels,
        [&](uint32_t row, uint8_t* out) {
          if (!ReadLogoRow(file, logo, row, raw, colours)) return false;
          for (uint32_t x = 0; x < h.width; ++x)
            PutPixel(out + size_t{x} * channels, colours[x], channels);
          return true;
        },
        failure);
  }
  // The columns of the screen that the picture covers, worked out once in 64 bits.
  const int64_t left = std::max<int64_t>(h.x, 0);
  const int64_t right = std::min<int64_t>(int64_t{h.x} + h.width, screen->width);
  const uint32_t width = screen->width;
  const auto drawRow = [&](uint32_t row, uint8_t* out) {
    RGBQUAD black;
    // Keeps the area around the picture opaque when the PNG has an alpha channel.
    black.rgbReserved = 0xFF;
    for (uint32_t x = 0; x < width; ++x) PutPixel(out + size_t{x} * channels, black, channels);
    const int64_t pictureRow = int64_t{row} - h.y;
    // Rows above or below the picture, and a picture wholly to one side of the screen, stay
    // background without reading the file. The test also keeps the row within range for the cast
    // below.
    if (pictureRow < 0 || pictureRow >= h.height || left >= right) return true;
    if (!ReadLogoRow(file, logo, static_cast<uint32_t>(pictureRow), raw, colours)) return false;
    for (int64_t sx = left; sx < right; ++sx) {
      PutPixel(out + static_cast<size_t>(sx) * channels, colours[static_cast<size_t>(sx - h.x)],
               channels);
    }
    return true;
  };
  return WritePngRows(path, width, screen->height, channels, drawRow, failure);
}

PictureResult DiffLogo(CxFile& file, const LogoInspection& logo, const CxImage& source,
                       LogoDiff& diff) {
  const LogoHeader& h = logo.header;
  if (!SameSize(logo, source)) return PictureResult::kReadFailed;
  // Whole-number sums keep the totals exact until the final division; one squared error is at most
  // 65025.
  std::array<uint64_t, 3> sum{};
  std::array<uint64_t, 3> squares{};
  std::array<uint32_t, 3> maxError{};
  std::vector<uint8_t> raw;
  std::vector<RGBQUAD> colours;
  for (uint32_t row = 0; row < h.height; ++row) {
    if (!ReadLogoRow(file, logo, row, raw, colours)) return PictureResult::kReadFailed;
    const long kitRow = KitRow(h, row);
    for (uint32_t x = 0; x < h.width; ++x) {
      const std::array<uint32_t, 3> d =
          ChannelErrors(colours[x], source.GetPixelColor(static_cast<long>(x), kitRow, false));
      for (size_t c = 0; c < 3; ++c) {
        sum[c] += d[c];
        squares[c] += uint64_t{d[c]} * d[c];
        maxError[c] = std::max(maxError[c], d[c]);
      }
    }
  }
  // Cannot be 0, because hasPixels requires a positive width and height.
  const double count = static_cast<double>(h.width) * h.height;
  for (size_t c = 0; c < 3; ++c) diff.meanError[c] = static_cast<double>(sum[c]) / count;
  diff.maxError = maxError;
  // Averaged over all three channels together, hence three samples per pixel.
  const double mse = static_cast<double>(squares[0] + squares[1] + squares[2]) / (3 * count);
  // Equal pictures would divide by zero, so they get infinity. If every channel is off by 1, the
  // mean square is 1 and the result is about 48.13 dB.
  diff.psnr =
      mse == 0 ? std::numeric_limits<double>::infinity() : 10 * std::log10(255.0 * 255.0 / mse);
  return PictureResult::kOk;
}

PictureResult WriteDiffPng(CxFile& file, const LogoInspection& logo, const CxImage& source,
                           const LogoDiff& diff, DiffPicture kind, uint32_t scale,
                           const std::string& path, std::string* failure) {
  const LogoHeader& h = logo.header;
  if (!SameSize(logo, source)) return PictureResult::kReadFailed;
  std::vector<uint8_t> raw;
  std::vector<RGBQUAD> colours;
  // The raw picture shows the differences as they are: scale and diff are not used, and no legend
  // is added.
  if (kind == DiffPicture::kRaw) {
    return WritePngRows(
        path, h.width, h.height, 3,
        [&](uint32_t row, uint8_t* out) {
          if (!ReadLogoRow(file, logo, row, raw, colours)) return false;
          const long kitRow = KitRow(h, row);
          for (uint32_t x = 0; x < h.width; ++x) {
            const std::array<uint32_t, 3> d = ChannelErrors(
                colours[x], source.GetPixelColor(static_cast<long>(x), kitRow, false));
            // The difference of two bytes is at most 255, so the cast loses nothing.
            for (size_t c = 0; c < 3; ++c) out[size_t{x} * 3 + c] = static_cast<uint8_t>(d[c]);
          }
          return true;
        },
        failure);
  }
  // A scale of 0 stands for none given. The largest error over the three channels is used then,
  // which is 0 for identical pictures.
  const uint32_t top =
      scale != 0 ? scale : *std::max_element(diff.maxError.begin(), diff.maxError.end());
  const LegendLayout legend = PlanLegend(h.width, top);
  // The heat map is the last panel; the legend lies under it and may make it wider.
  const bool sideBySide = kind == DiffPicture::kSideBySide;
  const uint32_t gap = sideBySide ? kSideBySideGap * legend.unit : 0;
  CheckedSize heatLeft(0);
  // Source and logo each take the picture's width and a gap. With width 100 and gap 8 the logo
  // starts at 108 and the heat map at 216.
  if (sideBySide) heatLeft = CheckedSize(h.width).Add(gap).Mul(2);
  CheckedSize width = heatLeft;
  // The last panel takes the legend's width. This is checked before a file is begun, so a refusal
  // leaves the output path alone, and it makes the later cast to 32 bits lossless.
  if (!width.Add(legend.width).AtMost(kMaxPngSide).ok()) {
    if (failure != nullptr) *failure = kTooWide;
    return PictureResult::kWriteFailed;
  }
  const size_t heat = static_cast<size_t>(heatLeft.value());
  const size_t logoLeft = size_t{h.width} + gap;
  const auto drawRow = [&](uint32_t row, uint8_t* out) {
    // Rows past the picture belong to the legend, which counts from its own top. They need nothing
    // from the logo file; the space under the left panels gets the background colour.
    if (row >= h.height) {
      for (size_t x = 0; x < heat; ++x) PutRgb(out + x * 3, kHeatBackground);
      FillLegendRow(legend, row - h.height, out + heat * 3);
      return true;
    }
    // Paints the gaps and whatever the legend adds to the right of the map, which the pixel loop
    // does not reach.
    for (size_t x = 0; x < width.value(); ++x) PutRgb(out + x * 3, kHeatBackground);
    if (!ReadLogoRow(file, logo, row, raw, colours)) return false;
    const long kitRow = KitRow(h, row);
    for (uint32_t x = 0; x < h.width; ++x) {
      const RGBQUAD s = source.GetPixelColor(static_cast<long>(x), kitRow, false);
      const std::array<uint32_t, 3> d = ChannelErrors(colours[x], s);
      // The worst channel decides the colour: errors of 3, 10 and 0 are shown as 10, not as their
      // mean.
      const uint32_t worst = std::max({d[0], d[1], d[2]});
      PutRgb(out + (heat + x) * 3, HeatColour(HeatLevel(worst, top)));
      if (sideBySide) {
        // The source goes to the left edge and the decoded logo beside it, both unscaled.
        PutPixel(out + size_t{x} * 3, s, 3);
        PutPixel(out + (logoLeft + x) * 3, colours[x], 3);
      }
    }
    return true;
  };
  return WritePngRows(path, static_cast<uint32_t>(width.value()), h.height + legend.height, 3,
                      drawRow, failure);
}

}  // namespace logoconv
