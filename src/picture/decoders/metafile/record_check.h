// Metafiles cut down to the records whose sizes, counts, offsets and object indices hold,
// before they are handed to a metafile player that trusts them (GDI reads a record's fields
// where the record says they are). Records that fail are dropped, the rest kept in order,
// and the header's size and record counts are brought up to date; a missing end record is
// added.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace logoconv::metafile {

// Empty when the bytes are not an enhanced metafile.
std::vector<uint8_t> SoundEnhancedMetafile(std::span<const uint8_t> bytes);
// The 18-byte header and records of a Windows Metafile; empty when they are not one.
std::vector<uint8_t> SoundWindowsMetafile(std::span<const uint8_t> bytes);

}  // namespace logoconv::metafile
