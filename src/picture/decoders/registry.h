// The format decoders the loader knows, and the order in which recognition by content
// tries them. That order lives in this table and nowhere else.
#pragma once

#include <cstdint>
#include <span>

#include "picture/cxfile.h"
#include "picture/ximage.h"

namespace logoconv {

// Every decoder has this shape: the file positioned where the picture begins, a fresh empty
// picture whose type is the code it was called with. True with the picture held, or false
// with the reason in the picture's last-error text.
using DecodeFn = bool (*)(CxFile& file, CxImage& image);

struct DecoderEntry {
  uint32_t firstCode;  // the format codes the decoder serves, firstCode..lastCode
  uint32_t lastCode;
  DecodeFn decode;
  // The type of the fresh picture when recognition by content tries this decoder: its own
  // code, or 0 for a family decoder that takes the code it is called with.
  uint32_t recognitionType;

  constexpr bool Serves(uint32_t code) const { return code >= firstCode && code <= lastCode; }
};

// An entry for a decoder of one format code.
constexpr DecoderEntry SingleFormat(uint32_t code, DecodeFn decode) {
  return DecoderEntry{code, code, decode, code};
}

// In recognition order.
std::span<const DecoderEntry> RecognitionOrder();
// The decoder a typed attempt uses for code 1..15, or null when it is not built in.
DecodeFn DecoderForCode(uint32_t code);

// One function per decoder unit.
bool DecodeBmp(CxFile& file, CxImage& image);
bool DecodeJpeg(CxFile& file, CxImage& image);
// The memory cap handed to libjpeg for a picture ceiling of `ceiling` bytes, within long.
long JpegMemoryCap(uint64_t ceiling);
bool DecodeIco(CxFile& file, CxImage& image);
bool DecodeGif(CxFile& file, CxImage& image);
bool DecodePng(CxFile& file, CxImage& image);
bool DecodeTiff(CxFile& file, CxImage& image);
// JP2, JPEG 2000 code streams, PGX, PNM and Sun raster (codes 11 to 15).
bool DecodeJpeg2000Family(CxFile& file, CxImage& image);
bool DecodeTga(CxFile& file, CxImage& image);
bool DecodePcx(CxFile& file, CxImage& image);
bool DecodeWbmp(CxFile& file, CxImage& image);
// Placeable Windows Metafiles and Enhanced Metafiles, drawn by the platform (code 10).
bool DecodeMetafile(CxFile& file, CxImage& image);

}  // namespace logoconv
