#pragma once

#include <cstdint>

namespace logoconv {

// One colour as the picture object hands it over.
struct RGBQUAD {
  uint8_t rgbBlue = 0;
  uint8_t rgbGreen = 0;
  uint8_t rgbRed = 0;
  uint8_t rgbReserved = 0;
  friend bool operator==(const RGBQUAD&, const RGBQUAD&) = default;
};

}  // namespace logoconv
