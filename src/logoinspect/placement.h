// Where a picture goes on a screen: the x and y that put it at an anchor (the centre, an
// edge or a corner), a margin away from the anchored edges. A bootloader centres with the
// odd pixel left over on the right and at the bottom, so a centred picture's x and y round
// down, towards the top-left corner.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "logoinspect/logo_check.h"

namespace logoconv {

enum class Anchor {
  kCenter,
  kTop,
  kBottom,
  kLeft,
  kRight,
  kTopLeft,
  kTopRight,
  kBottomLeft,
  kBottomRight,
};

// The names on the command line, in the order --help lists them.
inline constexpr char kAnchorNames[] =
    "center, top, bottom, left, right, top-left, top-right, bottom-left or bottom-right";
inline constexpr uint32_t kMaxMargin = 65535;

// The anchor a name means; false for any other text.
bool ParseAnchor(std::string_view name, Anchor& anchor);
const char* AnchorName(Anchor anchor);

namespace place_msg {
inline constexpr char kLarger[] = "picture of {} x {} is larger than the {} x {} screen: {}";
inline constexpr char kMarginOff[] =
    "picture of {} x {} with a margin of {} runs off the {} x {} screen: {}";
inline constexpr char kTooWide[] = "{} too wide";
inline constexpr char kTooTall[] = "{} too tall";
}  // namespace place_msg

struct Placement {
  bool fits = false;
  int64_t x = 0;
  int64_t y = 0;
  std::string problem;  // when it does not fit: one line that says by how much
};

// The place of a width x height picture on the screen. A margin keeps the picture that far
// from each anchored edge and does nothing along a centred axis.
Placement PlacePicture(uint32_t width, uint32_t height, ScreenSize screen, Anchor anchor,
                       uint32_t margin);

}  // namespace logoconv
