#include "logoinspect/heat_map.h"

#include <algorithm>
#include <array>

namespace logoconv {

namespace {

struct Stop {
  uint32_t level;
  Rgb8 colour;
};

// Black, deep purple, red, orange, pale yellow: brighter for every step up, so the order
// reads the same in grey.
constexpr std::array<Stop, 5> kStops = {{
    {0, kHeatZero},
    {64, {87, 16, 110}},
    {128, {188, 55, 84}},
    {192, {249, 142, 9}},
    {255, kHeatTop},
}};

// Digits three dots wide and five high; each row of a glyph is three bits, the left dot
// the highest.
constexpr std::array<std::array<uint8_t, 5>, 10> kDigits = {{
    {7, 5, 5, 5, 7},  // 0
    {2, 6, 2, 2, 7},  // 1
    {7, 1, 7, 4, 7},  // 2
    {7, 1, 7, 1, 7},  // 3
    {5, 5, 7, 1, 1},  // 4
    {7, 4, 7, 1, 7},  // 5
    {7, 4, 7, 5, 7},  // 6
    {7, 1, 1, 1, 1},  // 7
    {7, 5, 7, 5, 7},  // 8
    {7, 5, 7, 1, 7},  // 9
}};
constexpr uint32_t kGlyphWidth = 3;
constexpr uint32_t kGlyphHeight = 5;
// In dots of the unit: the padding around the strip's parts, and the shortest bar.
constexpr uint32_t kPad = 2;
constexpr uint32_t kMinBar = 16;
// One unit more for every this many pixels of picture width, up to the largest unit.
constexpr uint32_t kWidthPerUnit = 80;
constexpr uint32_t kMaxUnit = 4;

uint8_t Blend(uint8_t a, uint8_t b, uint32_t from, uint32_t to, uint32_t level) {
  const uint32_t span = to - from;
  return static_cast<uint8_t>((a * (to - level) + b * (level - from) + span / 2) / span);
}

uint32_t TextWidth(const std::string& text, uint32_t unit) {
  const auto n = static_cast<uint32_t>(text.size());
  return n == 0 ? 0 : (n * kGlyphWidth + (n - 1)) * unit;
}

void Put(uint8_t* rgb, uint32_t x, Rgb8 c) {
  rgb[size_t{x} * 3] = c.red;
  rgb[size_t{x} * 3 + 1] = c.green;
  rgb[size_t{x} * 3 + 2] = c.blue;
}

// The ink of one row of dots of a number starting at column left.
void DrawTextRow(const std::string& text, uint32_t left, uint32_t unit, uint32_t dotRow,
                 uint8_t* rgb) {
  uint32_t x = left;
  for (char c : text) {
    const uint8_t bits = kDigits[static_cast<size_t>(c - '0')][dotRow];
    for (uint32_t dot = 0; dot < kGlyphWidth; ++dot) {
      if ((bits >> (kGlyphWidth - 1 - dot)) & 1) {
        for (uint32_t i = 0; i < unit; ++i) Put(rgb, x + dot * unit + i, kHeatInk);
      }
    }
    x += (kGlyphWidth + 1) * unit;
  }
}

}  // namespace

Rgb8 HeatColour(uint32_t level) {
  level = std::min<uint32_t>(level, 255);
  for (size_t i = 1; i < kStops.size(); ++i) {
    const Stop& a = kStops[i - 1];
    const Stop& b = kStops[i];
    if (level <= b.level) {
      return {Blend(a.colour.red, b.colour.red, a.level, b.level, level),
              Blend(a.colour.green, b.colour.green, a.level, b.level, level),
              Blend(a.colour.blue, b.colour.blue, a.level, b.level, level)};
    }
  }
  return kHeatTop;
}

uint32_t HeatLevel(uint32_t error, uint32_t scale) {
  if (scale == 0) return 0;
  if (error >= scale) return 255;
  return static_cast<uint32_t>((uint64_t{error} * 510 + scale) / (uint64_t{scale} * 2));
}

LegendLayout PlanLegend(uint32_t pictureWidth, uint32_t scale) {
  LegendLayout legend;
  legend.unit = std::clamp<uint32_t>(pictureWidth / kWidthPerUnit, 1, kMaxUnit);
  const uint32_t u = legend.unit;
  legend.top = std::to_string(scale);
  const uint32_t zeroWidth = TextWidth("0", u);
  const uint32_t topWidth = TextWidth(legend.top, u);
  const uint32_t fixed = 4 * kPad * u + zeroWidth + topWidth;
  legend.width = std::max(pictureWidth, fixed + kMinBar * u);
  legend.height = (kPad + kGlyphHeight + kPad) * u;
  legend.barLeft = 2 * kPad * u + zeroWidth;
  legend.barWidth = legend.width - fixed;
  legend.topLeft = legend.barLeft + legend.barWidth + kPad * u;
  return legend;
}

void FillLegendRow(const LegendLayout& legend, uint32_t row, uint8_t* rgb) {
  for (uint32_t x = 0; x < legend.width; ++x) Put(rgb, x, kHeatBackground);
  const uint32_t u = legend.unit;
  if (row < kPad * u || row >= (kPad + kGlyphHeight) * u) return;
  const uint32_t dotRow = (row - kPad * u) / u;
  DrawTextRow("0", kPad * u, u, dotRow, rgb);
  DrawTextRow(legend.top, legend.topLeft, u, dotRow, rgb);
  // The bar runs from level 0 at its left end to 255 at its right, rounded.
  const uint32_t last = legend.barWidth - 1;
  for (uint32_t i = 0; i < legend.barWidth; ++i) {
    const uint32_t level =
        last == 0 ? 255 : static_cast<uint32_t>((uint64_t{i} * 510 + last) / (uint64_t{last} * 2));
    Put(rgb, legend.barLeft + i, HeatColour(level));
  }
}

}  // namespace logoconv
