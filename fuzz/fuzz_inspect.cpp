// Feeds arbitrary bytes to logoinspect's reading of a logo file: the layout checks, every
// pixel row and the screen placement.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "logoinspect/logo_check.h"
#include "picture/cxfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  logoconv::CxMemFile file(std::span<const uint8_t>(data, size));
  logoconv::LogoInspection logo;
  if (!logoconv::InspectLogo(file, logo)) return 0;
  (void)logoconv::CheckPlacement(logo.header, logoconv::ScreenSize{320, 240});
  if (logo.hasPixels) {
    std::vector<uint8_t> raw;
    std::vector<logoconv::RGBQUAD> row;
    for (uint32_t r = 0; r < logo.header.height; ++r) {
      if (!logoconv::ReadLogoRow(file, logo, r, raw, row)) break;
    }
  }
  return 0;
}
