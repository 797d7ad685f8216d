// A check that runs in the Windows build, where a long has 32 bits: the memory cap handed
// to libjpeg must stay a positive number there, so that a progressive JPEG whose
// coefficient arrays would pass it fails cleanly instead of allocating without bound.
// Prints one line per check and a closing "N passed, N failed"; exit status 0 when all pass.
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first
// clang-format off
#include <jpeglib.h>
// clang-format on

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "picture/cxfile.h"
#include "picture/decoders/registry.h"
#include "picture/ximage.h"

namespace {

int g_passed = 0;
int g_failed = 0;

void Check(bool ok, const char* what) {
  std::printf("%s: %s\n", ok ? "pass" : "FAIL", what);
  (ok ? g_passed : g_failed)++;
}

// An 8 x 8 progressive CMYK JPEG from libjpeg itself.
std::vector<uint8_t> SmallProgressiveCmyk() {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = 8;
  cinfo.image_height = 8;
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_CMYK;
  jpeg_set_defaults(&cinfo);
  for (int c = 0; c < 4; ++c) {
    cinfo.comp_info[c].h_samp_factor = 1;
    cinfo.comp_info[c].v_samp_factor = 1;
  }
  jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<JSAMPLE> row(8 * 4, 0x80);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  std::vector<uint8_t> out(buffer, buffer + size);
  jpeg_destroy_compress(&cinfo);
  std::free(buffer);
  return out;
}

// Rewrites the frame header's height and width.
bool SetFrameSize(std::vector<uint8_t>& jpeg, uint16_t width, uint16_t height) {
  for (size_t i = 0; i + 8 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC2) {
      jpeg[i + 5] = static_cast<uint8_t>(height >> 8);
      jpeg[i + 6] = static_cast<uint8_t>(height);
      jpeg[i + 7] = static_cast<uint8_t>(width >> 8);
      jpeg[i + 8] = static_cast<uint8_t>(width);
      return true;
    }
  }
  return false;
}

}  // namespace

int main() {
  using logoconv::CxImage;
  const uint64_t kGiB = uint64_t{1} << 30;
  const long cap = logoconv::JpegMemoryCap(kGiB);
  Check(cap > 0, "the cap for a 1 GiB ceiling is positive");
  Check(static_cast<unsigned long>(cap) >= kGiB, "the cap for a 1 GiB ceiling is at least 1 GiB");
  Check(logoconv::JpegMemoryCap(0) > 0, "the cap for no ceiling is positive");

  // 16384 x 16384 fits a 1 GiB ceiling at four bytes a pixel, but its four components keep
  // 2 GiB of coefficients, more than a 32-bit long's cap: libjpeg must refuse it at once.
  std::vector<uint8_t> jpeg = SmallProgressiveCmyk();
  Check(SetFrameSize(jpeg, 16384, 16384), "the test picture has a progressive frame header");
  logoconv::DecodeLimits limits;
  limits.memoryCeiling = kGiB;
  logoconv::CxMemFile file(jpeg);
  CxImage image;
  image.SetLimits(limits);
  const bool loaded = image.Decode(file, logoconv::CXIMAGE_FORMAT_JPG);
  Check(!loaded && !image.IsValid(), "coefficients beyond the cap fail cleanly");
  std::printf("%d passed, %d failed\n", g_passed, g_failed);
  return g_failed == 0 ? 0 : 1;
}
