// The conversion of the JPEG 2000 family's pictures to sRGB, as the family's colour
// management does it: every picture whose first component is not of 1, 4 or 8 bits goes
// through it and comes out as three unsigned 8-bit channels.
#pragma once

#include <cstdint>

#include "picture/decoders/jpeg2000_family/jpeg2000_family.h"
#include "picture/ximage.h"

namespace logoconv::family {

// One pixel. The inputs are samples already normalised to 0..1 (v / (2^P - 1), never a
// PNM maxval); the outputs are 8-bit red, green and blue.
void SrgbFromGrey(double grey, uint8_t rgb[3]);
void SrgbFromRgb(double red, double green, double blue, uint8_t rgb[3]);
void SrgbFromYcc(double luma, double cb, double cr, uint8_t rgb[3]);

// v / (2^precision - 1) for an unsigned sample.
inline double Normalise(uint64_t v, uint32_t precision) {
  return static_cast<double>(v) / (static_cast<double>(uint64_t{1} << precision) - 1.0);
}

// The whole picture: finds the colour channels by type, resamples channels of coarser
// sampling to the finest step, converts and stores the result in `picture` as 24 bits
// (of the type the picture already has). False with the last-error text set when the
// picture has no usable profile ("cannot convert to sRGB"), or the storage cannot be made.
bool ConvertToSrgb(const Image& in, CxImage& picture);

}  // namespace logoconv::family
