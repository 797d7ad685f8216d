// The entry points of the decoder units: one decode function each, of one shape, and the
// cheap probe of each format that has a signature. The format manifest
// (format_manifest.cpp) names them in its rows; the loader reaches them only through it.
#pragma once

#include <cstdint>

#include "picture/cxfile.h"
#include "picture/ximage.h"

namespace logoconv {

// Every decoder has this shape: the file positioned where the picture begins, a fresh empty
// picture whose type is the code it was called with and whose settings carry the limits of
// the decode. True with the picture held, or false with the reason in the picture's
// last-error text.
using DecodeFn = bool (*)(CxFile& file, CxImage& image);

// A probe looks at a few bytes from where the picture begins and leaves the file where it
// was. False only when the format's decoder certainly cannot read the file, and would give
// up without a word on standard error; true when it may. It lets recognition by content
// skip a decoder, never changes what the first decoder that reads the file is.
using ProbeFn = bool (*)(CxFile& file);

bool DecodeBmp(CxFile& file, CxImage& image);
bool ProbeBmp(CxFile& file);
bool DecodeJpeg(CxFile& file, CxImage& image);
bool ProbeJpeg(CxFile& file);
// The memory cap handed to libjpeg for a picture ceiling of `ceiling` bytes, within long.
long JpegMemoryCap(uint64_t ceiling);
bool DecodeIco(CxFile& file, CxImage& image);
bool ProbeIco(CxFile& file);
bool DecodeGif(CxFile& file, CxImage& image);
bool ProbeGif(CxFile& file);
bool DecodePng(CxFile& file, CxImage& image);
bool ProbePng(CxFile& file);
bool DecodeTiff(CxFile& file, CxImage& image);
bool ProbeTiff(CxFile& file);
// TGA, PCX and WBMP carry no signature, so they have no probe.
bool DecodeTga(CxFile& file, CxImage& image);
bool DecodePcx(CxFile& file, CxImage& image);
bool DecodeWbmp(CxFile& file, CxImage& image);
// Placeable Windows Metafiles and Enhanced Metafiles, drawn by the platform (code 10).
bool DecodeMetafile(CxFile& file, CxImage& image);
bool ProbeMetafile(CxFile& file);
// JP2, JPEG 2000 code streams, PGX, PNM and Sun raster (codes 11 to 15).
bool DecodeJpeg2000Family(CxFile& file, CxImage& image);
bool ProbeJpeg2000Family(CxFile& file);

}  // namespace logoconv
