// Undoing PNG's row filters (None, Sub, Up, Average, Paeth) for the PNG fast path: a plain
// version for every pixel size and one with SSE2 for 3- and 4-byte pixels, where Sub,
// Average and Paeth run pixel after pixel and the channels of one pixel can go together.
#pragma once

#include <cstddef>
#include <cstdint>

namespace logoconv::png_unfilter {

// Turns one filtered row back into pixel bytes in place. `prev` is the row above as it was
// unfiltered (all zero for the first row); bytesPerPixel is 1 to 8. False for a filter type
// above 4, with the row then unspecified.
bool UnfilterRowPlain(uint8_t filter, uint8_t* row, const uint8_t* prev, size_t rowBytes,
                      size_t bytesPerPixel);

// The same result, faster: SSE2 for 3- and 4-byte pixels where the machine has it, the plain
// version otherwise.
bool UnfilterRow(uint8_t filter, uint8_t* row, const uint8_t* prev, size_t rowBytes,
                 size_t bytesPerPixel);

}  // namespace logoconv::png_unfilter
