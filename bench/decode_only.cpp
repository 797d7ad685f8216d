// The yardstick for end-to-end timing: the same libraries decoding the same picture into
// one buffer, with nothing packed or written. Usage: decode_only FILE.png|FILE.jpg|FILE.tif
// jpeglib.h needs size_t and FILE declared before it.
// clang-format off
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>
// clang-format on
#include <png.h>
#include <tiffio.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

int DecodePng(std::FILE* fp) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports a fatal error by jumping back to this setjmp, which then returns non-zero; both
  // structs are freed here and the caller gets 1.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return 1;
  }
  png_init_io(png, fp);
  png_read_info(png, info);
  // These transforms must be set before png_read_update_info, which recomputes the row size from
  // them. A 10-pixel-wide palette picture without transparency takes 30 bytes a row after
  // expansion.
  png_set_strip_16(png);
  png_set_expand(png);
  png_set_bgr(png);
  // Gives 7 for an Adam7 picture and 1 otherwise. Later passes fill in the same rows, so the whole
  // buffer has to stay in place between them.
  int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  size_t rowBytes = png_get_rowbytes(png, info);
  png_uint_32 h = png_get_image_height(png, info);
  unsigned char* pixels = static_cast<unsigned char*>(std::malloc(rowBytes * h));
  for (int pass = 0; pass < passes; ++pass) {
    for (png_uint_32 y = 0; y < h; ++y) png_read_row(png, pixels + y * rowBytes, nullptr);
  }
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  volatile unsigned char sink = pixels[rowBytes * h / 2];
  (void)sink;
  std::free(pixels);
  return 0;
}

int DecodeJpeg(std::FILE* fp) {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr jerr;
  // The standard handler ends the process on a fatal JPEG error, so this function returns only
  // after a completed decode.
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, fp);
  jpeg_read_header(&cinfo, TRUE);
  jpeg_start_decompress(&cinfo);
  // The output dimensions are valid only after jpeg_start_decompress. Widening first makes the
  // product a size_t: 3840 pixels of 3 components give 11520 bytes.
  size_t rowBytes = size_t{cinfo.output_width} * cinfo.output_components;
  unsigned char* pixels = static_cast<unsigned char*>(std::malloc(rowBytes * cinfo.output_height));
  // jpeg_read_scanlines advances output_scanline itself, which both moves the row pointer and ends
  // the loop.
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = pixels + rowBytes * cinfo.output_scanline;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  std::free(pixels);
  return 0;
}

// libtiff's RGBA reader, as the decoder uses it for true-colour pages.
int DecodeTiff(const char* path) {
  TIFF* tif = TIFFOpen(path, "r");
  if (tif == nullptr) return 1;
  uint32_t w = 0;
  uint32_t h = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
  std::vector<uint32_t> raster(size_t{w} * h);
  int ok = TIFFReadRGBAImage(tif, w, h, raster.data(), 1);
  TIFFClose(tif);
  // An empty raster has no middle element to read, hence the zero.
  volatile uint32_t sink = raster.empty() ? 0 : raster[raster.size() / 2];
  (void)sink;
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: decode_only FILE\n");
    return 2;
  }
  std::FILE* fp = std::fopen(argv[1], "rb");
  if (fp == nullptr) return 2;
  unsigned char sig[2] = {};
  if (std::fread(sig, 1, 2, fp) != 2) return 2;
  // The decoders expect the file from its first byte, so the two signature bytes are given back.
  std::rewind(fp);
  const bool tiff = (sig[0] == 'I' && sig[1] == 'I') || (sig[0] == 'M' && sig[1] == 'M');
  // The TIFF branch opens the path by itself and leaves fp unused. Anything that is neither TIFF
  // nor JPEG goes to libpng, whose signature check turns it into status 1.
  int rc = tiff                                 ? DecodeTiff(argv[1])
           : (sig[0] == 0xFF && sig[1] == 0xD8) ? DecodeJpeg(fp)
                                                : DecodePng(fp);
  std::fclose(fp);
  return rc;
}
