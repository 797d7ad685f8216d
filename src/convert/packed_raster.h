// The packed picture, rows top first without padding, on its way into the logo file.
#pragma once

#include <cstdint>

#include "platform/zeroed_buffer.h"

namespace logoconv {

struct PackedRaster {
  int32_t width = 0;
  int32_t height = 0;
  int32_t byteSize = 0;       // width * height * LogoFormat
  uint8_t* pixels = nullptr;  // byteSize bytes inside `file`
  // The whole logo file being assembled: the header's 32 bytes, the pixels, the zero fill.
  // Packing writes the pixels straight into it, so they are written once and never copied.
  ZeroedBuffer file;
};

}  // namespace logoconv
