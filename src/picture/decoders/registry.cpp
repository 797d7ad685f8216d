#include "picture/decoders/registry.h"

#include <array>

namespace logoconv {

namespace {

// Recognition by content tries the decoders in exactly this order; the first that reads
// the file wins. BMP and JPEG have firm signatures; formats without one come last.
constexpr std::array kRecognitionOrder = {
    SingleFormat(CXIMAGE_FORMAT_BMP, DecodeBmp),
    SingleFormat(CXIMAGE_FORMAT_JPG, DecodeJpeg),
    SingleFormat(CXIMAGE_FORMAT_ICO, DecodeIco),
    SingleFormat(CXIMAGE_FORMAT_PNG, DecodePng),
    // Last: the JPEG 2000 family reads JP2, code streams, PGX, PNM and Sun raster under one
    // decoder and takes the code it is called with, so a picture it finds here has type 0.
    DecoderEntry{CXIMAGE_FORMAT_JP2, CXIMAGE_FORMAT_RAS, DecodeJpeg2000Family,
                 CXIMAGE_FORMAT_UNKNOWN},
};

}  // namespace

std::span<const DecoderEntry> RecognitionOrder() {
  return kRecognitionOrder;
}

DecodeFn DecoderForCode(uint32_t code) {
  for (const DecoderEntry& entry : kRecognitionOrder) {
    if (entry.Serves(code)) return entry.decode;
  }
  return nullptr;
}

}  // namespace logoconv
