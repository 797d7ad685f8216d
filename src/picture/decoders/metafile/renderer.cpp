// The entry of the player where there is no GDI: an enhanced metafile of a file's bytes or
// of a Windows Metafile, played onto a cairo image surface filled with the window colour,
// and the rows handed back bottom first, as the picture object keeps them.
#if !defined(_WIN32)

#include "picture/decoders/metafile/renderer.h"

#include <cstring>

#include "picture/decoders/metafile/player.h"

namespace logoconv::metafile {

struct EnhancedMetafile::Impl {
  bool windows = false;
  int mapMode = kMapModeAnisotropic;
  int32_t xExt = 0;
  int32_t yExt = 0;
  std::vector<uint8_t> bytes;
  EmfHeader header;
  mutable double work = 0;  // of the last play
};

ScreenCaps Screen() {
  return ScreenCaps{};
}

EnhancedMetafile::EnhancedMetafile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
EnhancedMetafile::~EnhancedMetafile() = default;

std::unique_ptr<EnhancedMetafile> EnhancedMetafile::FromWindowsMetafile(
    std::span<const uint8_t> bytes, int mapMode, int32_t xExt, int32_t yExt) {
  if (!IsWindowsMetafile(bytes)) return nullptr;
  auto impl = std::make_unique<Impl>();
  impl->windows = true;
  impl->mapMode = mapMode;
  impl->xExt = xExt;
  impl->yExt = yExt;
  impl->bytes.assign(bytes.begin(), bytes.end());
  return std::unique_ptr<EnhancedMetafile>(new EnhancedMetafile(std::move(impl)));
}

std::unique_ptr<EnhancedMetafile> EnhancedMetafile::FromBytes(std::span<const uint8_t> bytes) {
  EmfHeader header;
  if (!ReadEmfHeader(bytes, header)) return nullptr;
  auto impl = std::make_unique<Impl>();
  impl->header = header;
  impl->bytes.assign(bytes.begin(), bytes.end());
  return std::unique_ptr<EnhancedMetafile>(new EnhancedMetafile(std::move(impl)));
}

double EnhancedMetafile::DrawingWork() const {
  return impl_->work;
}

MetafileBounds EnhancedMetafile::Bounds() const {
  return impl_->header.bounds;
}

PlayOutcome EnhancedMetafile::Play(uint32_t width, uint32_t height, uint8_t* dib, size_t dibSize,
                                   double budget) const {
  const size_t stride = (size_t{width} * 3 + 3) / 4 * 4;
  if (width == 0 || height == 0 || width > 32767 || height > 32767 ||
      dibSize < 40 + stride * height) {
    return PlayOutcome::kFailed;
  }
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(width),
                                                        static_cast<int>(height));
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return PlayOutcome::kFailed;
  }
  cairo_t* cr = cairo_create(surface);
  const uint32_t window = Screen().windowColour;
  cairo_set_source_rgb(cr, ((window >> 16) & 0xFF) / 255.0, ((window >> 8) & 0xFF) / 255.0,
                       (window & 0xFF) / 255.0);
  cairo_paint(cr);
  {
    Renderer player(cr, width, height, budget);
    if (impl_->windows) {
      player.PlayWindows(impl_->bytes, impl_->mapMode, impl_->xExt, impl_->yExt);
    } else {
      player.PlayEnhanced(impl_->bytes, impl_->header);
    }
    impl_->work = player.Spent();
  }
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  // Rows into the picture's storage, bottom row first as the picture keeps them.
  const uint8_t* data = cairo_image_surface_get_data(surface);
  const int cstride = cairo_image_surface_get_stride(surface);
  uint8_t* rows = dib + 40;
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* src = data + static_cast<size_t>(cstride) * y;
    uint8_t* dst = rows + stride * (height - 1 - y);
    for (uint32_t x = 0; x < width; ++x) {
      uint32_t px;
      std::memcpy(&px, src + 4 * size_t{x}, 4);
      dst[3 * x] = static_cast<uint8_t>(px);
      dst[3 * x + 1] = static_cast<uint8_t>(px >> 8);
      dst[3 * x + 2] = static_cast<uint8_t>(px >> 16);
    }
  }
  cairo_surface_destroy(surface);
  return PlayOutcome::kDrawn;
}

}  // namespace logoconv::metafile

#endif  // !_WIN32
