// The kit's numbers for picture formats. 0 asks the loader to recognise the format from
// the file's content; 16 and above name no format.
#pragma once

#include <cstdint>

namespace logoconv {

enum FormatCode : uint32_t {
  CXIMAGE_FORMAT_UNKNOWN = 0,
  CXIMAGE_FORMAT_BMP = 1,
  CXIMAGE_FORMAT_GIF = 2,
  CXIMAGE_FORMAT_JPG = 3,
  CXIMAGE_FORMAT_PNG = 4,
  CXIMAGE_FORMAT_ICO = 5,
  CXIMAGE_FORMAT_TIF = 6,
  CXIMAGE_FORMAT_TGA = 7,
  CXIMAGE_FORMAT_PCX = 8,
  CXIMAGE_FORMAT_WBMP = 9,
  CXIMAGE_FORMAT_WMF = 10,
  CXIMAGE_FORMAT_JP2 = 11,
  CXIMAGE_FORMAT_JPC = 12,
  CXIMAGE_FORMAT_PGX = 13,
  CXIMAGE_FORMAT_PNM = 14,
  CXIMAGE_FORMAT_RAS = 15,
  CMAX_IMAGE_FORMATS = 16,
};

}  // namespace logoconv
