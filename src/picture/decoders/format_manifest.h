// The format manifest: one row per format family, in the order recognition by content tries
// them. It is the one list of the formats this system reads. The loader walks it; CMake
// (cmake/formats.cmake) and the scripts (scripts/formats.sh) read the very same rows out of
// format_manifest.cpp, so the fuzz entries, the fuzz campaign's seeds, the corpus sweep and
// the recognition tests all follow it.
#pragma once

#include <cstdint>
#include <span>

#include "picture/decoders/registry.h"

namespace logoconv {

struct FormatRow {
  // The family's name: that of its fuzz entry (fuzz_<name>) and dictionary
  // (fuzz/dict/<name>.dict).
  const char* name;
  // The format codes its decoder serves, firstCode..lastCode; a typed attempt with any of
  // them goes to this row's decoder.
  uint32_t firstCode;
  uint32_t lastCode;
  DecodeFn decode;
  // The type of the fresh picture when recognition by content tries the decoder: its own
  // code, or 0 for a family decoder that takes the code it is called with.
  uint32_t recognitionType;
  // Null for a format without a signature: its decoder is always tried.
  ProbeFn probe;
  // Folder names, separated by single spaces: under tests/fixtures/, under fuzz/seeds/ and
  // under the public picture corpus. A folder named here may be absent; it is then skipped.
  const char* fixtures;
  const char* seeds;
  const char* corpus;
  // The row as written in format_manifest.cpp, so that a test can hold the parsers of
  // CMake and the scripts to the compiled table.
  const char* spelled;

  constexpr bool Serves(uint32_t code) const { return code >= firstCode && code <= lastCode; }
};

// Every row, in recognition order.
std::span<const FormatRow> FormatManifest();

// The row whose decoder a typed attempt with `code` uses; null for 0 and for codes no
// decoder serves.
const FormatRow* FormatRowForCode(uint32_t code);

}  // namespace logoconv
