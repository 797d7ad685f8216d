// The two ways a PNG file is read. DecodePng (registry.h) tries the fast path first and
// hands everything it does not take to libpng.
#pragma once

#include "picture/cxfile.h"
#include "picture/ximage.h"

namespace logoconv {

// True when this build carries the fast path (ISA-L's inflate and SSE2).
bool PngFastPathBuilt();

// Decodes the files whose picture is plain to read: 8-bit RGB without tRNS and 8-bit RGBA,
// not interlaced, with nothing in them that libpng would warn about. The picture is the
// very one the libpng reading makes. For any other file, and at the first thing out of the
// ordinary (a CRC or zlib error, data missing or left over, a chunk not on its list), it
// returns false with the file back at its starting position and the picture as it was, so
// that libpng reads the file from the start and says what it says about it.
bool DecodePngFastPath(CxFile& file, CxImage& image);

// The libpng reading alone, for every PNG file.
bool DecodePngWithLibpng(CxFile& file, CxImage& image);

}  // namespace logoconv
