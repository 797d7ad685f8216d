#include "convert/file_extension.h"

#include <array>

#include "picture/format_codes.h"

namespace logoconv {

namespace {

struct ExtensionEntry {
  std::string_view extension;
  uint32_t code;
};

// Tested in this order; the first match wins. "j2k" is taken as a JP2 file and "ras"
// has a code of its own, apart from the PNM family.
constexpr std::array<ExtensionEntry, 22> kExtensions = {{
    {"bmp", CXIMAGE_FORMAT_BMP},  {"jpg", CXIMAGE_FORMAT_JPG},   {"jpeg", CXIMAGE_FORMAT_JPG},
    {"gif", CXIMAGE_FORMAT_GIF},  {"png", CXIMAGE_FORMAT_PNG},   {"ico", CXIMAGE_FORMAT_ICO},
    {"tiff", CXIMAGE_FORMAT_TIF}, {"tif", CXIMAGE_FORMAT_TIF},   {"tga", CXIMAGE_FORMAT_TGA},
    {"pcx", CXIMAGE_FORMAT_PCX},  {"wbmp", CXIMAGE_FORMAT_WBMP}, {"wmf", CXIMAGE_FORMAT_WMF},
    {"emf", CXIMAGE_FORMAT_WMF},  {"jp2", CXIMAGE_FORMAT_JP2},   {"j2k", CXIMAGE_FORMAT_JP2},
    {"jpc", CXIMAGE_FORMAT_JPC},  {"j2c", CXIMAGE_FORMAT_JPC},   {"pgx", CXIMAGE_FORMAT_PGX},
    {"ras", CXIMAGE_FORMAT_RAS},  {"pnm", CXIMAGE_FORMAT_PNM},   {"pgm", CXIMAGE_FORMAT_PNM},
    {"ppm", CXIMAGE_FORMAT_PNM},
}};

// The lower-cased copy has room for 259 characters; a longer extension matches nothing.
constexpr size_t kMaxExtension = 259;

}  // namespace

std::string GetFileExtension(std::string_view path) {
  size_t dot = path.rfind('.');
  if (dot == std::string_view::npos) return {};
  return std::string(path.substr(dot + 1));
}

uint32_t FormatFromExtension(std::string_view extension) {
  if (extension.empty() || extension.size() > kMaxExtension) return CXIMAGE_FORMAT_UNKNOWN;
  std::string lower(extension);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const ExtensionEntry& entry : kExtensions) {
    if (lower == entry.extension) return entry.code;
  }
  return CXIMAGE_FORMAT_UNKNOWN;
}

}  // namespace logoconv
