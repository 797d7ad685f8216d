// Feeds arbitrary bytes to the loader with recognition by content (and once typed by a
// code taken from the input), then packs whatever was read in one output mode the input
// chooses.
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = logoconv::fuzz::Setup();
  (void)ready;
  std::span<const uint8_t> bytes(data, size);
  {
    logoconv::CxMemFile file(bytes);
    logoconv::CxImage image;
    image.SetLimits(logoconv::fuzz::Limits());
    if (image.Decode(file, logoconv::CXIMAGE_FORMAT_UNKNOWN)) {
      logoconv::fuzz::PackOneOfEveryMode(image, size);
    }
  }
  if (size > 0) {
    logoconv::CxMemFile file(bytes);
    logoconv::CxImage image;
    image.SetLimits(logoconv::fuzz::Limits());
    (void)image.Decode(file, data[size - 1] % logoconv::CMAX_IMAGE_FORMATS);
  }
  return 0;
}
