// Chunk lists that both PNG readings (the libpng one and the fast path) share.
#pragma once

#include <png.h>

namespace logoconv::png_chunks {

// Chunks that never change a pixel. libpng would buffer each of them whole, at whatever
// length the file claims (it only warns above its 8 MB chunk limit), so a 57-byte file
// could make it allocate and clear a gigabyte; they are skipped unread instead, with
// their CRC still checked. tRNS, bKGD and the colour-space chunks (gAMA, sRGB, iCCP,
// cHRM), which steer compositing, are read as usual.
inline constexpr png_byte kUnused[] = {
    't', 'E', 'X', 't', 0, 'z', 'T', 'X', 't', 0, 'i', 'T', 'X', 't', 0, 's', 'P', 'L', 'T', 0,
    'e', 'X', 'I', 'f', 0, 'p', 'C', 'A', 'L', 0, 's', 'C', 'A', 'L', 0, 'h', 'I', 'S', 'T', 0,
    'p', 'H', 'Y', 's', 0, 'o', 'F', 'F', 's', 0, 't', 'I', 'M', 'E', 0, 's', 'B', 'I', 'T', 0,
};
inline constexpr int kUnusedCount = static_cast<int>(sizeof kUnused / 5);

}  // namespace logoconv::png_chunks
