// One decoder family on its own: arbitrary bytes decoded with one format code (no
// recognition by content, so that no time goes to the other decoders), then packed once in
// the default mode. Built once per family, with LOGOCONV_FUZZ_FORMAT naming the family's code
// (CXIMAGE_FORMAT_BMP, ...).
#include <zlib.h>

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

uint32_t Be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// libpng refuses a chunk whose CRC does not match, so nearly every mutation of a PNG would
// stop at the chunk it changed. The PNG entry mends the CRCs first, so that mutations reach
// the decoding behind them (the loader entry still sees the CRC failures).
std::vector<uint8_t> WithPngCrcsMended(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  for (size_t at = 8; at + 12 <= bytes.size();) {
    const uint32_t length = Be32(&bytes[at]);
    if (length > bytes.size() - at - 12) break;
    const uLong crc = crc32(0, &bytes[at + 4], static_cast<uInt>(length) + 4);
    for (size_t i = 0; i < 4; ++i) {
      bytes[at + 8 + length + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
    }
    at += size_t{length} + 12;
  }
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = logoconv::fuzz::Setup();
  (void)ready;
  std::vector<uint8_t> mended;
  std::span<const uint8_t> bytes(data, size);
  if (kFormat == logoconv::CXIMAGE_FORMAT_PNG) {
    mended = WithPngCrcsMended(data, size);
    bytes = mended;
  }
  logoconv::CxMemFile file(bytes);
  logoconv::CxImage image;
  if (image.Decode(file, kFormat)) logoconv::fuzz::PackDefaultMode(image);
  return 0;
}
