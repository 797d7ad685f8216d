#include "picture/decoders/registry.h"

#include <array>

namespace logoconv {

namespace {

// Recognition by content tries the decoders in exactly this order; the first that reads
// the file wins. BMP and JPEG have firm signatures; formats without one come last.
constexpr std::array kRecognitionOrder = {
    DecoderEntry{CXIMAGE_FORMAT_BMP, DecodeBmp},
    DecoderEntry{CXIMAGE_FORMAT_JPG, DecodeJpeg},
    DecoderEntry{CXIMAGE_FORMAT_ICO, DecodeIco},
    DecoderEntry{CXIMAGE_FORMAT_PNG, DecodePng},
};

}  // namespace

std::span<const DecoderEntry> RecognitionOrder() { return kRecognitionOrder; }

DecodeFn DecoderForCode(uint32_t code) {
  // Codes 11 to 15 all select the JPEG 2000 family decoder, which stands as code 11.
  uint32_t key = (code >= CXIMAGE_FORMAT_JP2 && code <= CXIMAGE_FORMAT_RAS) ? CXIMAGE_FORMAT_JP2
                                                                          : code;
  for (const DecoderEntry& entry : kRecognitionOrder) {
    if (entry.code == key) return entry.decode;
  }
  return nullptr;
}

}  // namespace logoconv
