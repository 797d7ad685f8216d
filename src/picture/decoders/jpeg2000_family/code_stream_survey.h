// A walk over a JPEG 2000 code stream's markers before OpenJPEG sees it: the size segment,
// the coding styles of the main header and of the tile-part headers, and the tile-parts
// themselves, skipped by their lengths. From them it tells whether the stream ends where it
// must, and what OpenJPEG will set up for it: one record per precinct of every band and one
// per code-block, in every resolution of every component of a tile, beside the decoded
// planes. Those records are what a small hostile stream uses to cost gigabytes and seconds
// (2 x 2 precincts or 4 x 4 code-blocks over a huge grid), so they are weighed before a
// single one is made.
#pragma once

#include <cstdint>

#include "picture/cxfile.h"

namespace logoconv::family {

struct CodeStreamCost {
  // The stream could be walked from its start marker to its end, at least as far as the
  // last tile-part; when false the figures below are those of the main header alone.
  bool walked = false;
  // The last tile-part runs to the end of the stream (length 0), and the stream's last two
  // bytes are not the end marker: its data is cut short.
  bool cutShort = false;
  uint64_t tiles = 0;
  // OpenJPEG's precinct and code-block records of the costliest tile (tiles are set up one
  // at a time), in bytes.
  uint64_t tileStructureBytes = 0;
  // Precinct and code-block records over every tile: the work of setting them up.
  uint64_t records = 0;
  // The decoded planes at 32 bits a sample: the picture's, and one tile's beside it when
  // there is more than one tile.
  uint64_t planeBytes = 0;

  uint64_t Bytes() const { return tileStructureBytes + planeBytes; }
};

// Walks the code stream in bytes [start, start + length) of the file. False when it does
// not start with a start marker and a size segment that can be read (OpenJPEG refuses
// those itself).
bool SurveyCodeStream(CxFile& file, int64_t start, int64_t length, CodeStreamCost& cost);

}  // namespace logoconv::family
