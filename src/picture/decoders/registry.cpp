#include "picture/decoders/registry.h"

#include <array>

namespace logoconv {

namespace {

// Recognition by content tries the decoders in exactly this order; the first that reads
// the file wins. BMP and JPEG have firm signatures; formats without one come last.
constexpr std::array kRecognitionOrder = {
    SingleFormat(CXIMAGE_FORMAT_BMP, DecodeBmp),   // "BM", or an info header
    SingleFormat(CXIMAGE_FORMAT_JPG, DecodeJpeg),  // FF D8
    SingleFormat(CXIMAGE_FORMAT_ICO, DecodeIco),   // a directory of type 1 or 2
    SingleFormat(CXIMAGE_FORMAT_GIF, DecodeGif),   // "GIF8"
    SingleFormat(CXIMAGE_FORMAT_PNG, DecodePng),   // the 8-byte PNG signature
    SingleFormat(CXIMAGE_FORMAT_TIF, DecodeTiff),  // "II*\0" or "MM\0*", read by libtiff
    // TGA, PCX and WBMP carry no signature that proves them, so they come after every format
    // that has one, in this order.
    SingleFormat(CXIMAGE_FORMAT_TGA, DecodeTga),       // image type 1-3 or 9-11, known depths
    SingleFormat(CXIMAGE_FORMAT_PCX, DecodePcx),       // manufacturer 10, encoding 1
    SingleFormat(CXIMAGE_FORMAT_WBMP, DecodeWbmp),     // type 0, fixed header 0
    SingleFormat(CXIMAGE_FORMAT_WMF, DecodeMetafile),  // placeable key, or an EMF header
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
