// The difference between a logo and its source as a picture a person can read: each
// pixel's largest channel error on a colour ramp from black (no error) through purple, red
// and orange to pale yellow (the top of the scale), and a legend strip below it that shows
// the ramp between the numbers it stands for: 0 at its left end, the top of the scale at its
// right, in digits of a small built-in font.
#pragma once

#include <cstdint>
#include <string>

namespace logoconv {

struct Rgb8 {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
  bool operator==(const Rgb8&) const = default;
};

// The ramp's five stops, at levels 0, 64, 128, 192 and 255; between them the colour runs
// in a straight line, rounded to the nearest value.
inline constexpr Rgb8 kHeatZero{0, 0, 0};
inline constexpr Rgb8 kHeatTop{252, 255, 164};
// What lies around the pictures and under the legend's digits, and the digits themselves.
inline constexpr Rgb8 kHeatBackground{64, 64, 64};
inline constexpr Rgb8 kHeatInk{255, 255, 255};

// The colour of level 0 to 255 (255 for anything above).
Rgb8 HeatColour(uint32_t level);
// An error's level on a scale whose top is `scale` (at least 1): rounded to the nearest of
// the 256 levels, and 255 for every error at or above the scale.
uint32_t HeatLevel(uint32_t error, uint32_t scale);

// The legend strip under a heat map `pictureWidth` pixels wide. Its digits and gaps are
// drawn `unit` pixels to the font's dot: one more for every 80 pixels of width, from 1 up
// to 4 (from 320 pixels on); the strip is as wide as the picture, or wider when a narrow
// picture leaves no room, and the ramp bar takes what the two numbers leave.
struct LegendLayout {
  uint32_t unit = 1;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t barLeft = 0;
  uint32_t barWidth = 0;
  uint32_t topLeft = 0;  // where the scale's top number starts
  std::string top;
};

LegendLayout PlanLegend(uint32_t pictureWidth, uint32_t scale);

// Row `row` (0 = top) of the legend, as width RGB triplets.
void FillLegendRow(const LegendLayout& legend, uint32_t row, uint8_t* rgb);

}  // namespace logoconv
