// Feeds arbitrary bytes to the loader with recognition by content (and once typed by a
// code taken from the input), then packs whatever was read in every output mode.
#include <cstddef>
#include <cstdint>
#include <span>

#include "convert/pack_picture.h"
#include "picture/ximage.h"
#include "platform/message_box.h"

namespace {

void NoBox(const char*, const char*) {}

bool Setup() {
  // A small ceiling keeps hostile size claims from turning into long decodes.
  logoconv::CxImage::SetMemoryCeiling(uint64_t{16} << 20);
  logoconv::platform::SetMessageBoxHook(&NoBox);
  return true;
}

// Reads every byte of the logo file buffer, so that the sanitizers see any byte the packing
// left unwritten or wrote out of bounds.
uint32_t Touch(const logoconv::PackedRaster& raster) {
  uint32_t sum = 0;
  for (size_t i = 0; i < raster.file.size(); ++i) sum += raster.file.data()[i];
  return sum;
}

void PackEveryMode(const logoconv::CxImage& image) {
  volatile uint32_t sink = 0;
  for (int32_t format : {logoconv::kRgb565, logoconv::kRgb888, logoconv::kXrgb8888}) {
    for (int useBmp : {0, 1}) {
      if (format != logoconv::kRgb565 && useBmp == 1) continue;  // same as plain
      logoconv::PackedRaster raster;
      if (logoconv::PackLoadedPicture(
              image, logoconv::PackOptions{static_cast<logoconv::LogoFormat>(format), useBmp == 1},
              "", raster) == 1) {
        sink = sink + Touch(raster);
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = Setup();
  (void)ready;
  std::span<const uint8_t> bytes(data, size);
  {
    logoconv::CxMemFile file(bytes);
    logoconv::CxImage image;
    if (image.Decode(file, logoconv::CXIMAGE_FORMAT_UNKNOWN)) PackEveryMode(image);
  }
  if (size > 0) {
    logoconv::CxMemFile file(bytes);
    logoconv::CxImage image;
    (void)image.Decode(file, data[size - 1] % logoconv::CMAX_IMAGE_FORMATS);
  }
  return 0;
}
