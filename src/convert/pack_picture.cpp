#include "convert/pack_picture.h"

#include <algorithm>
#include <bit>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "base/byte_order.h"
#include "base/checked_size.h"
#include "convert/bmp_to_rgb565.h"
#include "convert/dither_rgb565.h"
#include "convert/file_extension.h"
#include "logofile/logo_file.h"
#include "platform/message_box.h"

namespace logoconv {

namespace {

inline uint32_t Rgb565(uint32_t r, uint32_t g, uint32_t b) {
  return ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
}

// Pixels a row is read in at a time: a row's colours take four bytes a pixel, which for a
// picture of one very long row would be as much again as the picture.
constexpr uint32_t kRowSegment = 4096;

// Plain and alpha mode. Kit row y (0 = bottom) becomes raster row height - 1 - y, so the
// raster starts with the top row of the picture.
void PackRows(const CxImage& image, PackMode mode, int32_t format, uint8_t* pixels) {
  uint32_t w = image.GetWidth();
  uint32_t h = image.GetHeight();
  size_t rowBytes = size_t{w} * static_cast<size_t>(format);
  bool alpha = mode == PackMode::kAlpha;
  std::vector<RGBQUAD> segment(std::min(w, kRowSegment));
  for (uint32_t y = 0; y < h; ++y) {
    uint8_t* out = pixels + size_t{h - 1 - y} * rowBytes;
    for (uint32_t x0 = 0; x0 < w; x0 += kRowSegment) {
      const uint32_t n = std::min(kRowSegment, w - x0);
      image.GetRowColors(y, alpha, segment.data(), x0, n);
      const std::span<const RGBQUAD> row(segment.data(), n);
      switch (format) {
        case kRgb565:
          if (alpha) {
            for (const RGBQUAD& c : row) {
              uint32_t a = c.rgbReserved;
              PutLe16(out, Rgb565(c.rgbRed * a / 255, c.rgbGreen * a / 255, c.rgbBlue * a / 255));
              out += 2;
            }
          } else {
            for (const RGBQUAD& c : row) {
              PutLe16(out, Rgb565(c.rgbRed, c.rgbGreen, c.rgbBlue));
              out += 2;
            }
          }
          break;
        case kRgb888:
          for (const RGBQUAD& c : row) {
            out[0] = c.rgbBlue;
            out[1] = c.rgbGreen;
            out[2] = c.rgbRed;
            out += 3;
          }
          break;
        default:
          for (const RGBQUAD& c : row) {
            out[0] = c.rgbBlue;
            out[1] = c.rgbGreen;
            out[2] = c.rgbRed;
            out[3] = alpha ? c.rgbReserved : 0xFF;
            out += 4;
          }
          break;
      }
    }
  }
}

// Whether a second reading typed by srcFile's extension must give the held picture again:
// an unknown extension is recognised by content just as the first reading was, and the
// decoder the extension names, when it is the one that read the picture, reads it alike.
bool SecondReadingIsSame(const CxImage& image, const std::string& srcFile) {
  if (srcFile.empty()) return true;
  uint32_t code = FormatFromExtension(GetFileExtension(srcFile));
  return code == CXIMAGE_FORMAT_UNKNOWN || code == image.GetType();
}

enum class DitherOutcome {
  kEncoded,    // the words are in the raster
  kPackPlain,  // the second reading cannot be encoded: the picture is packed plainly
  kFailed,     // the picture to pack plainly could not be read again
};

// Dithered mode. When the picture belongs to this packing (`owned` set) and the encoder's
// source is a second reading, the first picture is released before that reading, so that
// a conversion holds one decoded picture at a time: packing needs only its size from it.
// Should the second reading not be encoded after all (another size, or no picture), the
// file is read again by content, which gives the first picture back for plain packing.
// The logo file is made by `makeRaster` only after the second reading, whose decoding may
// need more memory than the picture it gives.
DitherOutcome PackDithered(const CxImage& image, std::unique_ptr<CxImage>* owned,
                           const std::string& srcFile, const DecodeLimits& limits,
                           const std::function<bool()>& makeRaster, PackedRaster& raster) {
  const uint32_t width = image.GetWidth();
  const uint32_t height = image.GetHeight();
  const uint64_t n = uint64_t{width} * height;
  std::unique_ptr<CxImage> second;
  if (!SecondReadingIsSame(image, srcFile)) {
    const uint32_t code = FormatFromExtension(GetFileExtension(srcFile));
    if (owned != nullptr) owned->reset();  // `image` is gone from here on
    PrepareHeapForAnotherDecode();
    second = std::make_unique<CxImage>(code);
    second->SetLimits(limits);
    second->Load(srcFile.c_str(), code);
  }
  if (!makeRaster()) return DitherOutcome::kFailed;
  const CxImage& source = second ? *second : image;
  bool encoded = false;
  if (source.IsValid() && uint64_t{source.GetWidth()} * source.GetHeight() == n) {
    // The words go straight into the raster when the machine stores them little-endian.
    uint16_t* words = reinterpret_cast<uint16_t*>(raster.pixels);
    if (source.GetWidth() != width) {
      // A second reading of another shape with as many pixels: its pixels run on in rows of
      // the first reading's width, which only the encoder's own buffers can follow.
      ZeroedBuffer triplets;
      encoded = ExtractBgrTriplets(source, triplets) == n * 3 &&
                BmpToRgb565(triplets.data(), raster.width, raster.height, words) == 1;
    } else {
      platform::MessageBox(kBmpToRgb565Text, kBmpToRgb565Title);
      encoded = DitherPictureRgb565(source, words);
    }
    if (encoded && std::endian::native != std::endian::little) {
      for (uint64_t p = 0; p < n; ++p) {
        uint16_t v = words[p];
        PutLe16(raster.pixels + 2 * p, v);
      }
    }
  }
  if (encoded) return DitherOutcome::kEncoded;
  if (owned != nullptr && *owned == nullptr) {
    second.reset();
    auto again = std::make_unique<CxImage>(CXIMAGE_FORMAT_UNKNOWN);
    again->SetLimits(limits);
    if (!again->Load(srcFile.c_str(), CXIMAGE_FORMAT_UNKNOWN) || again->GetWidth() != width ||
        again->GetHeight() != height) {
      return DitherOutcome::kFailed;
    }
    *owned = std::move(again);
  }
  return DitherOutcome::kPackPlain;
}

// Packs `held`, or the picture in `owned`, which packing may release and read again.
int PackHeldPicture(const CxImage* held, std::unique_ptr<CxImage>* owned,
                    const PackOptions& options, const std::string& srcFile, PackedRaster& raster) {
  const CxImage* image = owned != nullptr ? owned->get() : held;
  const int32_t format = options.format;
  if (image == nullptr || !image->IsValid() || !IsLogoFormat(format)) return 0;
  CheckedSize byteSize = CheckedSize(image->GetWidth())
                             .Mul(image->GetHeight())
                             .Mul(static_cast<uint64_t>(format))
                             .AtMost(INT32_MAX - kLogoBlockSize);
  if (!byteSize.ok()) return 0;
  PackedRaster packed;
  packed.width = static_cast<int32_t>(image->GetWidth());
  packed.height = static_cast<int32_t>(image->GetHeight());
  packed.byteSize = static_cast<int32_t>(byteSize.value());
  auto makeRaster = [&packed, &byteSize] {
    if (!packed.file.Allocate(static_cast<size_t>(LogoFileLength(byteSize.value())))) {
      return false;
    }
    packed.pixels = packed.file.data() + kLogoHeaderSize;
    return true;
  };

  PackMode mode = ChoosePackMode(*image, options);
  if (mode != PackMode::kDithered && !makeRaster()) return 0;
  if (mode == PackMode::kDithered) {
    const DitherOutcome outcome =
        PackDithered(*image, owned, srcFile, options.limits, makeRaster, packed);
    if (outcome == DitherOutcome::kFailed) return 0;
    if (outcome == DitherOutcome::kPackPlain) mode = PackMode::kPlain;
    if (owned != nullptr) image = owned->get();
  }
  if (mode != PackMode::kDithered) PackRows(*image, mode, format, packed.pixels);
  raster = std::move(packed);
  return 1;
}

}  // namespace

PackMode ChoosePackMode(const CxImage& image, const PackOptions& options) {
  if (image.GetType() == CXIMAGE_FORMAT_PNG && image.GetColorType() == 4) return PackMode::kAlpha;
  if (!options.dither) return PackMode::kPlain;
  if (options.format == kRgb565) return PackMode::kDithered;
  return PackMode::kPlain;
}

int PackLoadedPicture(const CxImage& image, const PackOptions& options, const std::string& srcFile,
                      PackedRaster& raster) {
  return PackHeldPicture(&image, nullptr, options, srcFile, raster);
}

int PackPicture(const std::string& srcFile, const PackOptions& options, PackedRaster& raster) {
  auto image = std::make_unique<CxImage>(CXIMAGE_FORMAT_UNKNOWN);
  image->SetLimits(options.limits);
  if (!image->Load(srcFile.c_str(), CXIMAGE_FORMAT_UNKNOWN)) return 0;
  return PackHeldPicture(nullptr, &image, options, srcFile, raster);
}

}  // namespace logoconv
