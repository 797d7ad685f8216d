// The RGB565 encoder with a light 2x2 ordered dither in flat areas.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "picture/decode_limits.h"
#include "picture/ximage.h"
#include "platform/zeroed_buffer.h"

namespace logoconv {

using Block = std::array<uint8_t, 4>;  // s0 top-left, s1 top-right, s2 bottom-left, s3 bottom-right

// Reads the picture a second time, typed by its extension and within `limits`, into zeroed
// Blue, Green, Red triplets, kit row 0 (the bottom row) first. Returns width * height * 3 of
// that reading; 0 with an empty buffer when nothing could be read.
uint64_t LoadBgrTriplets(const std::string& path, const DecodeLimits& limits,
                         ZeroedBuffer& triplets);
// The same triplets from a picture already held.
uint64_t ExtractBgrTriplets(const CxImage& image, ZeroedBuffer& triplets);

// Fills width * height words, top row first, red in the top five bits. Shows the message
// box first, at every call. 0 (nothing written) for null buffers or no pixels, else 1.
int BmpToRgb565(const uint8_t* triplets, int32_t width, int32_t height, uint16_t* words);

void SplitChannel(const uint8_t* triplets, size_t n, uint8_t* plane, int offset);
// Reverses the order of the rows; 0 without touching the plane when planeSize <= 0.
int FlipRows(uint8_t* plane, int64_t planeSize, int32_t rowWidth, int32_t rowCount);

Block DitherBlock5(const Block& samples, int phase);
Block DitherBlock6(const Block& samples, int phase);

inline constexpr char kBmpToRgb565Title[] = "BmpToRgb565";
inline constexpr char kBmpToRgb565Text[] = "include: BmpToRgb565";

}  // namespace logoconv
