#include "logoinspect/placement.h"

#include <array>

namespace logoconv {

namespace {

// Where an axis puts the picture: against its start (left, top), centred, or against its
// end (right, bottom).
enum class Side { kStart, kMiddle, kEnd };

struct AnchorEntry {
  std::string_view name;
  Anchor anchor;
  Side horizontal;
  Side vertical;
};

constexpr std::array<AnchorEntry, 9> kAnchors = {{
    {"center", Anchor::kCenter, Side::kMiddle, Side::kMiddle},
    {"top", Anchor::kTop, Side::kMiddle, Side::kStart},
    {"bottom", Anchor::kBottom, Side::kMiddle, Side::kEnd},
    {"left", Anchor::kLeft, Side::kStart, Side::kMiddle},
    {"right", Anchor::kRight, Side::kEnd, Side::kMiddle},
    {"top-left", Anchor::kTopLeft, Side::kStart, Side::kStart},
    {"top-right", Anchor::kTopRight, Side::kEnd, Side::kStart},
    {"bottom-left", Anchor::kBottomLeft, Side::kStart, Side::kEnd},
    {"bottom-right", Anchor::kBottomRight, Side::kEnd, Side::kEnd},
}};

const AnchorEntry& EntryOf(Anchor anchor) {
  for (const AnchorEntry& entry : kAnchors) {
    if (entry.anchor == anchor) return entry;
  }
  return kAnchors[0];
}

// One axis: the picture's start on a screen side long, and how far it runs past the end
// when it does not fit (0 when it does). The margin counts only at an anchored end.
struct AxisPlace {
  int64_t start = 0;
  int64_t over = 0;
};

AxisPlace PlaceAxis(int64_t picture, int64_t side, Side where, int64_t margin) {
  AxisPlace place;
  const int64_t used = picture + (where == Side::kMiddle ? 0 : margin);
  place.over = used > side ? used - side : 0;
  switch (where) {
    case Side::kStart:
      place.start = margin;
      break;
    case Side::kMiddle:
      place.start = (side - picture) / 2;  // the odd pixel goes to the right or the bottom
      break;
    case Side::kEnd:
      place.start = side - picture - margin;
      break;
  }
  return place;
}

std::string Pixels(int64_t n) {
  return std::to_string(n) + (n == 1 ? " pixel" : " pixels");
}

std::string Overrun(int64_t wide, int64_t tall) {
  namespace m = place_msg;
  const std::string across = FillMessage(m::kTooWide, {Pixels(wide)});
  const std::string down = FillMessage(m::kTooTall, {Pixels(tall)});
  if (wide > 0 && tall > 0) return across + " and " + down;
  return wide > 0 ? across : down;
}

}  // namespace

bool ParseAnchor(std::string_view name, Anchor& anchor) {
  for (const AnchorEntry& entry : kAnchors) {
    if (entry.name == name) {
      anchor = entry.anchor;
      return true;
    }
  }
  return false;
}

const char* AnchorName(Anchor anchor) {
  return EntryOf(anchor).name.data();
}

Placement PlacePicture(uint32_t width, uint32_t height, ScreenSize screen, Anchor anchor,
                       uint32_t margin) {
  const AnchorEntry& entry = EntryOf(anchor);
  // Every value is below 2^32, so no sum or difference in 64 bits can wrap.
  const AxisPlace across = PlaceAxis(width, screen.width, entry.horizontal, margin);
  const AxisPlace down = PlaceAxis(height, screen.height, entry.vertical, margin);
  Placement place;
  place.x = across.start;
  place.y = down.start;
  if (across.over == 0 && down.over == 0) {
    place.fits = true;
    return place;
  }
  const std::string w = std::to_string(width);
  const std::string h = std::to_string(height);
  const std::string sw = std::to_string(screen.width);
  const std::string sh = std::to_string(screen.height);
  // The margin is named only when it adds to how far the picture runs off.
  const int64_t bareWide = int64_t{width} > screen.width ? int64_t{width} - screen.width : 0;
  const int64_t bareTall = int64_t{height} > screen.height ? int64_t{height} - screen.height : 0;
  const std::string overrun = Overrun(across.over, down.over);
  place.problem =
      across.over == bareWide && down.over == bareTall
          ? FillMessage(place_msg::kLarger, {w, h, sw, sh, overrun})
          : FillMessage(place_msg::kMarginOff, {w, h, std::to_string(margin), sw, sh, overrun});
  return place;
}

}  // namespace logoconv
