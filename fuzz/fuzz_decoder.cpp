// One decoder family on its own: arbitrary bytes decoded with one format code (no
// recognition by content, so that no time goes to the other decoders), then packed once in
// the default mode. Built once per family, with LOGOCONV_FUZZ_FORMAT naming the family's code
// (CXIMAGE_FORMAT_BMP, ...).
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz_support.h"
#include "picture/format_codes.h"

#ifndef LOGOCONV_FUZZ_FORMAT
#error "LOGOCONV_FUZZ_FORMAT must name the format code of the family"
#endif

namespace {

constexpr uint32_t kFormat = logoconv::LOGOCONV_FUZZ_FORMAT;
// The JPEG 2000 family's committed corpus reaches less of the decoder at the small picture
// ceiling (measured with libFuzzer's coverage over it), so it keeps the ceiling of the loader.
constexpr bool kLargePictures = kFormat == logoconv::CXIMAGE_FORMAT_JP2;
const logoconv::DecodeLimits kLimits = logoconv::fuzz::Limits(
    kLargePictures ? logoconv::fuzz::kFuzzMemoryCeiling : logoconv::fuzz::kSmallMemoryCeiling);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = logoconv::fuzz::Setup();
  (void)ready;
  std::vector<uint8_t> mended;
  std::span<const uint8_t> bytes(data, size);
  if (kFormat == logoconv::CXIMAGE_FORMAT_PNG) {
    mended = logoconv::fuzz::WithPngCrcsMended(data, size);
    bytes = mended;
  }
  logoconv::CxMemFile file(bytes);
  logoconv::CxImage image;
  image.SetLimits(kLimits);
  if (image.Decode(file, kFormat)) logoconv::fuzz::PackDefaultMode(image, kLimits);
  return 0;
}
