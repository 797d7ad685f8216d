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
    // TIFF comes here, after PNG. TGA, PCX and WBMP carry no signature that proves them, so
    // they come after every format that has one, in this order; metafiles and the JPEG 2000
    // family follow them.
    SingleFormat(CXIMAGE_FORMAT_TGA, DecodeTga),
    SingleFormat(CXIMAGE_FORMAT_PCX, DecodePcx),
    SingleFormat(CXIMAGE_FORMAT_WBMP, DecodeWbmp),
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
