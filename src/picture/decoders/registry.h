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
  uint32_t code;     // format code the decoder serves (11 stands for the whole 11..15 family)
  DecodeFn decode;
};

// In recognition order.
std::span<const DecoderEntry> RecognitionOrder();
// The decoder a typed attempt uses for code 1..15, or null when it is not built in.
DecodeFn DecoderForCode(uint32_t code);

// One function per decoder unit.
bool DecodeBmp(CxFile& file, CxImage& image);
bool DecodeJpeg(CxFile& file, CxImage& image);
bool DecodeIco(CxFile& file, CxImage& image);
bool DecodePng(CxFile& file, CxImage& image);

}  // namespace logoconv
