// The loader: reads a picture file into a picture object, either with the decoder that a
// format code names or by trying the decoders of the format manifest in its order.
// CxImage::Load and CxImage::Decode are defined here and do nothing but call these, so the
// picture object's own unit knows no decoder and the decoders know only the picture object.
#pragma once

#include <cstdint>

#include "picture/cxfile.h"
#include "picture/ximage.h"

namespace logoconv {

// The named file into `image`. Codes 1..15: that format's decoder first; when it fails,
// recognition by content, and if that fails too the typed decoder's text is put back. Code
// 0 (and 16 and above): recognition by content alone. A file that cannot be opened gives
// false and leaves the last-error text as it was.
bool LoadPicture(CxImage& image, const char* filename, uint32_t imagetype);

// An open file, positioned where the picture begins, into `image`. Codes 1..15: that
// format's decoder alone, its text on failure. Code 0: every decoder of the manifest in
// turn, from the same position, skipping those whose probe rules the file out; the first
// that reads it wins, and when none does the text is "Decode: Unknown or wrong format".
// Each attempt decodes into a scratch picture with the target's settings (its limits
// among them); the target changes only when an attempt succeeds.
bool DecodePicture(CxImage& image, CxFile& file, uint32_t imagetype);

}  // namespace logoconv
