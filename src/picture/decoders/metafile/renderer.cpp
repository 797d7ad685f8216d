// The entry of the player where there is no GDI: a metafile played onto a cairo image
// surface filled with the window colour, and the rows handed back bottom first, as the
// picture object keeps them. This is the module's one exported symbol (player_table.h).
#if !defined(_WIN32)

#include "picture/decoders/metafile/renderer.h"

#include <cstring>

#include "picture/decoders/metafile/player_table.h"

namespace logoconv::metafile {

namespace {

PlayOutcome PlayOnCairo(PlayRequest& request) {
  const uint32_t width = request.width;
  const uint32_t height = request.height;
  const size_t stride = (size_t{width} * 3 + 3) / 4 * 4;
  if (request.bytes == nullptr || request.readBitmap == nullptr || request.dib == nullptr ||
      width == 0 || height == 0 || width > 32767 || height > 32767 ||
      request.dibSize < 40 + stride * height) {
    return PlayOutcome::kFailed;
  }
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(width),
                                                        static_cast<int>(height));
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return PlayOutcome::kFailed;
  }
  cairo_t* cr = cairo_create(surface);
  const uint32_t window = ScreenCaps{}.windowColour;
  cairo_set_source_rgb(cr, ((window >> 16) & 0xFF) / 255.0, ((window >> 8) & 0xFF) / 255.0,
                       (window & 0xFF) / 255.0);
  cairo_paint(cr);
  {
    Renderer player(cr, width, height, request.budget, request.readBitmap);
    if (request.windows) {
      player.PlayWindows(*request.bytes, request.mapMode, request.xExt, request.yExt);
    } else {
      player.PlayEnhanced(*request.bytes, request.header);
    }
    request.work = player.Spent();
  }
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  // Rows into the picture's storage, bottom row first as the picture keeps them.
  const uint8_t* data = cairo_image_surface_get_data(surface);
  const int cstride = cairo_image_surface_get_stride(surface);
  uint8_t* rows = request.dib + 40;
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

constexpr PlayerTable kTable{kPlayerTableVersion, &PlayOnCairo};

}  // namespace

}  // namespace logoconv::metafile

extern "C" const logoconv::metafile::PlayerTable* logoconv_metafile_player() {
  return &logoconv::metafile::kTable;
}

#endif  // !_WIN32
