// The dithered RGB565 encoding in one pass over the picture, two rows at a time, straight
// from the picture object into the word array. It gives exactly the words of BmpToRgb565
// (the reference encoder) on the same picture, without its triplet copy, channel planes
// and row flips: only two rows of scratch are held.
#pragma once

#include <cstdint>

#include "picture/rgbquad.h"
#include "picture/ximage.h"

namespace logoconv {

// One row pair: `top` and `bottom` hold width colours each (rgbReserved is ignored).
// Block j covers columns 2j and 2j + 1 and has phase (firstPhase + j) & 3; a last, odd
// column is only truncated. Writes width words to each of outTop and outBottom.
void DitherRowPair(const RGBQUAD* top, const RGBQUAD* bottom, uint32_t width, uint32_t firstPhase,
                   uint16_t* outTop, uint16_t* outBottom);

// The same, block after block without vector instructions: the path that machines without
// them take, and the one the tests hold the vector path to.
void DitherRowPairScalar(const RGBQUAD* top, const RGBQUAD* bottom, uint32_t width,
                         uint32_t firstPhase, uint16_t* outTop, uint16_t* outBottom);

// One row that no block covers: every pixel truncated.
void TruncateRow(const RGBQUAD* row, uint32_t width, uint16_t* out);

// The whole picture: width * height words, top row first, in the machine's byte order.
// False (nothing written) when the picture is empty or its row scratch cannot be had.
// Shows no message box: that is the caller's, once per conversion.
bool DitherPictureRgb565(const CxImage& image, uint16_t* words);

}  // namespace logoconv
