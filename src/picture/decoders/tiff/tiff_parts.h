// The TIFF decoder's parts: libtiff's client procedures over the bounded reader, the page's
// tags, and the reading of indexed pages (bilevel, grey, palette, CIE L*a*b*). The decode
// itself, with the RGBA interface's path, is in tiff_decoder.cpp.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <memory>

#include "picture/cxfile.h"
#include "picture/ximage.h"
#include "platform/zeroed_buffer.h"

namespace logoconv::tiff {

namespace msg {
inline constexpr char kOpen[] = "Error encountered while opening TIFF file";
inline constexpr char kPage[] = "Error: page not present in TIFF file";
inline constexpr char kCreate[] = "CxImageTIF can't create image";
inline constexpr char kRaster[] = "No space for raster buffer";
inline constexpr char kCorrupted[] = "Corrupted TIFF file!";
inline constexpr char kBand[] = "CxImageTIF can't allocate memory";
inline constexpr char kCorruptedTiled[] = "Corrupted tiled TIFF file!";
}  // namespace msg

// ---- libtiff's view of the file ---------------------------------------------------------

// TIFF offsets count from where the picture begins, which is where the loader put the file.
struct TiffSource {
  CxFile* file = nullptr;
  int64_t base = 0;
  uint64_t ceiling = 0;  // the picture's memory ceiling
  // libtiff's mapped view: the file's bytes read once into memory.
  ZeroedBuffer contents;
};

struct TiffCloser {
  void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

// Messages libtiff gives before a handle exists go to the process-wide handlers, which
// are silenced once.
void SilenceLibtiff();

// libtiff over `source` through the client procedures: it prints nothing, and no single
// allocation of its passes the picture ceiling. Null when libtiff cannot open the file.
TiffHandle OpenClient(TiffSource& source);

// ---- the page ----------------------------------------------------------------------------

struct TiffPage {
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t samples = 1;      // samples per pixel
  uint16_t bits = 1;         // bits per sample
  uint16_t photometric = 0;  // absent: white is zero
  uint16_t orientation = ORIENTATION_TOPLEFT;
  uint16_t compression = COMPRESSION_NONE;
  uint16_t planar = PLANARCONFIG_CONTIG;
  uint32_t rowsPerStrip = 0;  // at most the height
};

// The first page's tags; a tag that is absent leaves its default.
TiffPage ReadPage(TIFF* tif);

// The compressions of the classic codec set, the only ones read.
bool ClassicCompression(uint16_t compression);

// ---- indexed pages ---------------------------------------------------------------------------

// Fills `image`, which Create made for the page, from an indexed page: its palette, its
// strips or tiles, then turned upright as its Orientation tag says. False with the
// picture given up and its text set.
bool ReadIndexedPage(TIFF* tif, const TiffPage& page, CxImage& image);

}  // namespace logoconv::tiff
