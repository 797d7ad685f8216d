// Where there is no GDI the metafile player lives in a module of its own
// (logoconv-metafile.so), loaded only when a metafile is drawn: it brings cairo, fontconfig
// and freetype, which no other picture needs. Its one C entry hands out this table; the
// core keeps the headers and their checks, so that recognising or refusing a file never
// loads the module. The module and the core are built together, from the same sources and
// by the same compiler, so the table may carry C++ types; its version tells a module of
// another build from one of this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "picture/decoders/metafile/bitmap_reader.h"
#include "picture/decoders/metafile/player.h"
#include "picture/decoders/metafile/records.h"

namespace logoconv::metafile {

// Raised whenever PlayRequest or PlayerTable change.
inline constexpr uint32_t kPlayerTableVersion = 1;
inline constexpr char kPlayerModuleName[] = "logoconv-metafile.so";
inline constexpr char kPlayerEntryName[] = "logoconv_metafile_player";

// One play: the metafile, the picture it is drawn into (as EnhancedMetafile::Play takes
// it) and the core's bitmap reader, which the player uses for the bitmaps inside records.
struct PlayRequest {
  const std::vector<uint8_t>* bytes = nullptr;
  bool windows = false;  // a Windows Metafile, played with mapMode and the extents
  int mapMode = kMapModeAnisotropic;
  int32_t xExt = 0;
  int32_t yExt = 0;
  EmfHeader header;  // of an enhanced metafile
  uint32_t width = 0;
  uint32_t height = 0;
  uint8_t* dib = nullptr;
  size_t dibSize = 0;
  double budget = 0;  // the drawing work the play may spend
  ReadBitmapFn readBitmap = nullptr;
  double work = 0;  // set by the play: the drawing work it spent
};

struct PlayerTable {
  uint32_t version;  // first in every version of the table
  PlayOutcome (*play)(PlayRequest& request);
};

}  // namespace logoconv::metafile

// The module's entry; linked into the tests and fuzzers, it is found without loading.
extern "C" __attribute__((visibility("default"))) const logoconv::metafile::PlayerTable*
logoconv_metafile_player();
