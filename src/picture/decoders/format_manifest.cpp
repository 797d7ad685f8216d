// The format manifest's rows. Recognition by content tries the decoders in exactly this
// order and the first that reads the file wins: BMP and JPEG have firm signatures; TGA, PCX
// and WBMP carry none that proves them, so they come after every format that has one; the
// JPEG 2000 family comes last and takes the code it is called with, so a picture it finds
// by content has type 0.
//
// The rows are read by CMake and by scripts/formats.sh as well as compiled, so each keeps
// one strict shape, one row a line:
//   LOGOCONV_FORMAT("name", FIRST_CODE, LAST_CODE, DecodeFn, RECOGNITION_TYPE, ProbeFn or
//                   nullptr, "fixture folders", "seed folders", "corpus folders"),
// A new format is one row here plus its unit, tests, fixtures and seeds.
#include "picture/decoders/format_manifest.h"

#include <array>

#include "base/byte_order.h"
#include "picture/decoders/decoder_support.h"

namespace logoconv {

// The metafile decoder reads a placeable Windows Metafile from where the picture begins, or
// else hands the whole file, from its first byte, to the platform as an Enhanced Metafile,
// which wants a header record (type 1) with the " EMF" signature in a file of at least 88
// bytes. Anything else it refuses, silently.
bool ProbeMetafile(CxFile& file) {
  constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
  constexpr uint32_t kEmfSignature = 0x464D4520;  // " EMF"
  constexpr size_t kEmfHeaderBytes = 88;
  uint8_t head[4];
  if (decoder::Peek(file, head, sizeof head) == sizeof head && Le32(head) == kPlaceableKey) {
    return true;
  }
  uint8_t emf[44];
  return file.Size() >= static_cast<int64_t>(kEmfHeaderBytes) &&
         decoder::PeekAt(file, 0, emf, sizeof emf) == sizeof emf && Le32(emf) == 1 &&
         Le32(emf + 40) == kEmfSignature;
}

namespace {

#define LOGOCONV_FORMAT(name, first, last, decode, type, probe, fixtures, seeds, corpus) \
  FormatRow {                                                                            \
    name, first, last, decode, type, probe, fixtures, seeds, corpus,                     \
        #name ", " #first ", " #last ", " #decode ", " #type ", " #probe ", " #fixtures  \
              ", " #seeds ", " #corpus                                                   \
  }

// clang-format off
constexpr std::array kManifest = {
    LOGOCONV_FORMAT("bmp", CXIMAGE_FORMAT_BMP, CXIMAGE_FORMAT_BMP, DecodeBmp, CXIMAGE_FORMAT_BMP, ProbeBmp, "bmp", "bmp", "bmp"),
    LOGOCONV_FORMAT("jpeg", CXIMAGE_FORMAT_JPG, CXIMAGE_FORMAT_JPG, DecodeJpeg, CXIMAGE_FORMAT_JPG, ProbeJpeg, "jpeg", "jpeg", "jpeg"),
    LOGOCONV_FORMAT("ico", CXIMAGE_FORMAT_ICO, CXIMAGE_FORMAT_ICO, DecodeIco, CXIMAGE_FORMAT_ICO, ProbeIco, "ico", "ico", "ico"),
    LOGOCONV_FORMAT("gif", CXIMAGE_FORMAT_GIF, CXIMAGE_FORMAT_GIF, DecodeGif, CXIMAGE_FORMAT_GIF, ProbeGif, "gif", "gif", "gif"),
    LOGOCONV_FORMAT("png", CXIMAGE_FORMAT_PNG, CXIMAGE_FORMAT_PNG, DecodePng, CXIMAGE_FORMAT_PNG, ProbePng, "png", "png", "png"),
    LOGOCONV_FORMAT("tiff", CXIMAGE_FORMAT_TIF, CXIMAGE_FORMAT_TIF, DecodeTiff, CXIMAGE_FORMAT_TIF, ProbeTiff, "tiff", "tiff", "tiff"),
    LOGOCONV_FORMAT("tga", CXIMAGE_FORMAT_TGA, CXIMAGE_FORMAT_TGA, DecodeTga, CXIMAGE_FORMAT_TGA, nullptr, "tga", "tga", "tga"),
    LOGOCONV_FORMAT("pcx", CXIMAGE_FORMAT_PCX, CXIMAGE_FORMAT_PCX, DecodePcx, CXIMAGE_FORMAT_PCX, nullptr, "pcx", "pcx", "pcx"),
    LOGOCONV_FORMAT("wbmp", CXIMAGE_FORMAT_WBMP, CXIMAGE_FORMAT_WBMP, DecodeWbmp, CXIMAGE_FORMAT_WBMP, nullptr, "wbmp", "wbmp", "wbmp"),
    LOGOCONV_FORMAT("wmf", CXIMAGE_FORMAT_WMF, CXIMAGE_FORMAT_WMF, DecodeMetafile, CXIMAGE_FORMAT_WMF, ProbeMetafile, "wmf emf", "wmf emf", "wmf emf"),
    LOGOCONV_FORMAT("jp2", CXIMAGE_FORMAT_JP2, CXIMAGE_FORMAT_RAS, DecodeJpeg2000Family, CXIMAGE_FORMAT_UNKNOWN, ProbeJpeg2000Family, "jp2 j2k pgx pnm ras", "jp2 j2k pgx pnm ras", "jp2 j2k pgx pnm ras"),
};
// clang-format on

#undef LOGOCONV_FORMAT

}  // namespace

std::span<const FormatRow> FormatManifest() {
  return kManifest;
}

const FormatRow* FormatRowForCode(uint32_t code) {
  for (const FormatRow& row : kManifest) {
    if (row.Serves(code)) return &row;
  }
  return nullptr;
}

}  // namespace logoconv
