/*
 * Builds PNG and JPEG bytes in memory from a description and decodes such bytes back with the
 * plain libraries. Each public writer or decoder puts a state struct on its own stack and passes
 * it to an inner function that calls setjmp. A library error jumps back into that inner function,
 * which returns false, and the caller then returns an empty result while the struct's destructor
 * frees the library objects. The chunk helpers at the end call no libpng and edit the bytes of a
 * file directly.
 */
#include "test_pictures.h"

#include <png.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

// clang-format off
#include <jpeglib.h>
// clang-format on

#include "picture/ximage.h"

namespace logoconv::testpics {

namespace {

// Stands in for libjpeg's emit_message, so damaged data that libjpeg only warns about prints
// nothing and the decode carries on.
void QuietWarning(j_common_ptr, int) {}

// The io pointer is the `out` vector of PngWriteState, set in WritePngInto, so the file grows
// piece by piece as libpng emits it.
void AppendToVector(png_structp png, png_bytep data, size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// A null flush function would make libpng install its stdio one, which takes the io pointer for a
// FILE; here that pointer is a vector.
void NoFlush(png_structp) {}

png_color_16 ToPng(const PngColor& c) {
  png_color_16 out{};
  out.index = c.index;
  out.red = c.red;
  out.green = c.green;
  out.blue = c.blue;
  out.gray = c.gray;
  return out;
}

// libpng and libjpeg longjmp on errors; the writers keep every object that must survive
// one outside the function that calls setjmp.
struct PngWriteState {
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::vector<uint8_t> out;
  std::vector<std::vector<uint8_t>> rows;
  std::vector<png_bytep> rowPointers;
  std::vector<png_color> plte;
  // Also runs after a libpng error, because the jump ends in WritePngInto and the caller then
  // returns normally. The info pointer is null if its creation failed, and is then left out.
  ~PngWriteState() {
    if (png != nullptr) png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
  }
};

bool WritePngInto(PngWriteState& s, const PngSpec& params) {
  if (setjmp(png_jmpbuf(s.png)) != 0) return false;
  png_set_write_fn(s.png, &s.out, AppendToVector, NoFlush);
  png_set_IHDR(s.png, s.info, params.width, params.height, params.bitDepth, params.colorType,
               params.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!params.palette.empty()) {
    for (const PngRgb& c : params.palette) s.plte.push_back(png_color{c.red, c.green, c.blue});
    png_set_PLTE(s.png, s.info, s.plte.data(), static_cast<int>(s.plte.size()));
  }
  // A palette file passes one alpha per entry, while a grey or RGB file passes a single colour,
  // hence the count of 1 when transAlpha is empty.
  if (!params.transAlpha.empty() || params.transColor) {
    png_color_16 color = params.transColor ? ToPng(*params.transColor) : png_color_16{};
    int count = params.transAlpha.empty() ? 1 : static_cast<int>(params.transAlpha.size());
    png_set_tRNS(s.png, s.info, params.transAlpha.empty() ? nullptr : params.transAlpha.data(),
                 count, params.transColor ? &color : nullptr);
  }
  if (params.background) {
    png_color_16 bg = ToPng(*params.background);
    png_set_bKGD(s.png, s.info, &bg);
  }
  if (params.gamma) png_set_gAMA(s.png, s.info, *params.gamma);
  png_write_info(s.png, s.info);

  // libpng gives the packed row size once the header is set: 5 grey pixels of 2 bits are 10 bits,
  // so 2 bytes. Given rows are cut or zero-padded to this size, so libpng never reads past a short
  // one.
  size_t rowBytes = png_get_rowbytes(s.png, s.info);
  s.rows.assign(params.height, std::vector<uint8_t>(rowBytes, 0));
  for (size_t y = 0; y < params.height && y < params.rows.size(); ++y) {
    const std::vector<uint8_t>& given = params.rows[y];
    std::copy_n(given.begin(), std::min(given.size(), rowBytes), s.rows[y].begin());
  }
  // Pointers are taken only after all rows are in place. png_write_image needs the whole picture
  // at once, since Adam7 goes over the rows in several passes.
  for (auto& r : s.rows) s.rowPointers.push_back(r.data());
  png_write_image(s.png, s.rowPointers.data());
  png_write_end(s.png, s.info);
  return true;
}

// `pub` must stay the first member: libjpeg knows only a pointer to it, and the error exit casts
// that pointer back to the whole struct to reach `jump`.
struct JpegWriteError {
  jpeg_error_mgr pub;
  jmp_buf jump;
};

// Replaces libjpeg's default handler, which would end the process. It must not return, so it jumps
// to the setjmp of whichever function is running, writer or decoder.
void JpegWriteErrorExit(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<JpegWriteError*>(cinfo->err)->jump, 1);
}

struct JpegWriteState {
  jpeg_compress_struct cinfo{};
  JpegWriteError err{};
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  bool created = false;
  std::vector<uint8_t> zeros;
  std::vector<jpeg_scan_info> scans;
  ~JpegWriteState() {
    if (created) jpeg_destroy_compress(&cinfo);
    // jpeg_mem_dest allocates the output with malloc when it starts from a null buffer, and leaves
    // freeing it to the caller.
    std::free(buffer);
  }
};

bool WriteJpegInto(JpegWriteState& s, const JpegSpec& params) {
  s.cinfo.err = jpeg_std_error(&s.err.pub);
  s.err.pub.error_exit = JpegWriteErrorExit;
  if (setjmp(s.err.jump) != 0) return false;
  // Set before the create call, so that a failure inside it is still cleaned up; cinfo starts
  // zeroed, and destroying it copes with a missing memory manager.
  s.created = true;
  jpeg_create_compress(&s.cinfo);
  jpeg_mem_dest(&s.cinfo, &s.buffer, &s.size);
  s.cinfo.image_width = params.width;
  s.cinfo.image_height = params.height;
  s.cinfo.input_components = params.components;
  // Must be set before jpeg_set_defaults, which derives the stored colour space and the sampling
  // factors from it.
  s.cinfo.in_color_space = params.components == 1   ? JCS_GRAYSCALE
                           : params.components == 3 ? JCS_RGB
                           : params.components == 4 ? JCS_CMYK
                                                    : JCS_UNKNOWN;
  jpeg_set_defaults(&s.cinfo);
  // CMYK is written as CMYK with an Adobe marker (jpeg_set_defaults picks that colour space).
  jpeg_set_quality(&s.cinfo, params.quality, TRUE);
  if (params.fullChroma) {
    for (int c = 0; c < s.cinfo.num_components; ++c) {
      s.cinfo.comp_info[c].h_samp_factor = 1;
      s.cinfo.comp_info[c].v_samp_factor = 1;
    }
  }
  if (params.progressive) jpeg_simple_progression(&s.cinfo);
  if (params.manyScans) {
    // One scan carries the DC values of all components at full precision. Each AC coefficient then
    // gets a first scan down to bit 9 and nine refinements from bit 8 to bit 0, so 63 x 10 = 630
    // scans per component: 631 in all for grey, 1891 for three components.
    s.scans.push_back(jpeg_scan_info{s.cinfo.num_components, {0, 1, 2, 3}, 0, 0, 0, 0});
    for (int c = 0; c < s.cinfo.num_components; ++c) {
      for (int k = 1; k < 64; ++k) {
        s.scans.push_back(jpeg_scan_info{1, {c}, k, k, 0, 9});
        for (int al = 8; al >= 0; --al) s.scans.push_back(jpeg_scan_info{1, {c}, k, k, al + 1, al});
      }
    }
    // Taken after the last push_back, which could have moved the array. libjpeg keeps this pointer
    // while compressing, so the list lives in the state struct. It replaces any script set by
    // jpeg_simple_progression.
    s.cinfo.scan_info = s.scans.data();
    s.cinfo.num_scans = static_cast<int>(s.scans.size());
  } else if (s.cinfo.num_components > MAX_COMPS_IN_SCAN) {
    // More components than one scan may interleave: one sequential scan each.
    for (int c = 0; c < s.cinfo.num_components; ++c) {
      s.scans.push_back(jpeg_scan_info{1, {c}, 0, 63, 0, 0});
    }
    s.cinfo.scan_info = s.scans.data();
    s.cinfo.num_scans = static_cast<int>(s.scans.size());
  }
  jpeg_start_compress(&s.cinfo, TRUE);
  size_t line = size_t{params.width} * static_cast<size_t>(params.components);
  s.zeros.assign(line, 0);
  while (s.cinfo.next_scanline < s.cinfo.image_height) {
    size_t offset = s.cinfo.next_scanline * line;
    // A row that is not fully present is written as all zeros, not padded: with 6 bytes per row
    // and 8 bytes given, row 0 is used and row 1 is black in RGB. The cast is needed because
    // libjpeg's row type is not const.
    JSAMPROW row = offset + line <= params.pixels.size()
                       ? const_cast<JSAMPROW>(params.pixels.data() + offset)
                       : s.zeros.data();
    jpeg_write_scanlines(&s.cinfo, &row, 1);
  }
  jpeg_finish_compress(&s.cinfo);
  return true;
}

struct JpegReadState {
  jpeg_decompress_struct cinfo{};
  JpegWriteError err{};
  bool created = false;
  ~JpegReadState() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
};

bool DecodeReferenceInto(JpegReadState& s, std::span<const uint8_t> bytes, JpegReference& out) {
  s.cinfo.err = jpeg_std_error(&s.err.pub);
  s.err.pub.error_exit = JpegWriteErrorExit;
  s.err.pub.emit_message = QuietWarning;
  if (setjmp(s.err.jump) != 0) return false;
  s.created = true;
  jpeg_create_decompress(&s.cinfo);
  jpeg_mem_src(&s.cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&s.cinfo, TRUE);
  jpeg_start_decompress(&s.cinfo);
  // The output fields are filled in by jpeg_start_decompress, so the sample buffer can be sized
  // only after it.
  out.width = s.cinfo.output_width;
  out.height = s.cinfo.output_height;
  out.components = s.cinfo.output_components;
  size_t line = size_t{out.width} * static_cast<size_t>(out.components);
  out.samples.assign(line * out.height, 0);
  while (s.cinfo.output_scanline < s.cinfo.output_height) {
    JSAMPROW row = out.samples.data() + s.cinfo.output_scanline * line;
    jpeg_read_scanlines(&s.cinfo, &row, 1);
  }
  jpeg_finish_decompress(&s.cinfo);
  return true;
}

struct PngReadState {
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::span<const uint8_t> bytes;
  size_t pos = 0;
  std::vector<png_bytep> rowPointers;
  ~PngReadState() {
    if (png != nullptr) png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
  }
};

void ReadFromSpan(png_structp png, png_bytep data, size_t length) {
  auto* s = static_cast<PngReadState*>(png_get_io_ptr(png));
  // `pos` never passes the size, so the subtraction cannot wrap. With 10 bytes and pos 8, a
  // request for 4 fails, and png_error does not return.
  if (s->bytes.size() - s->pos < length) png_error(png, "Read Error");
  std::copy_n(s->bytes.begin() + static_cast<std::ptrdiff_t>(s->pos), length, data);
  s->pos += length;
}

void QuietPngWarning(png_structp, png_const_charp) {}

bool DecodePngReferenceInto(PngReadState& s, PngReference& out) {
  if (setjmp(png_jmpbuf(s.png)) != 0) return false;
  png_set_read_fn(s.png, &s, ReadFromSpan);
  png_read_info(s.png, s.info);
  // Read before the transformations are set up, so colour type and bit depth describe the file and
  // not the RGBA output.
  out.width = png_get_image_width(s.png, s.info);
  out.height = png_get_image_height(s.png, s.info);
  out.colorType = png_get_color_type(s.png, s.info);
  out.bitDepth = png_get_bit_depth(s.png, s.info);
  out.hasTrns = png_get_valid(s.png, s.info, PNG_INFO_tRNS) != 0;
  out.hasBkgd = png_get_valid(s.png, s.info, PNG_INFO_bKGD) != 0;
  png_set_expand(s.png);
  png_set_strip_16(s.png);
  png_set_gray_to_rgb(s.png);
  // Adds 255 only where no alpha exists after the expansion. Together with the steps above, this
  // makes every colour type 4 bytes per pixel, which the buffer size below relies on.
  png_set_filler(s.png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(s.png);
  png_read_update_info(s.png, s.info);
  out.rgba.assign(size_t{out.width} * out.height * 4, 0);
  for (uint32_t y = 0; y < out.height; ++y) {
    s.rowPointers.push_back(out.rgba.data() + size_t{y} * out.width * 4);
  }
  png_read_image(s.png, s.rowPointers.data());
  // Reads on to IEND, so a file that stops after its pixels still counts as failed.
  png_read_end(s.png, nullptr);
  return true;
}

}  // namespace

PngReference DecodePngReference(std::span<const uint8_t> bytes) {
  PngReadState s;
  s.bytes = bytes;
  s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, QuietPngWarning);
  if (s.png == nullptr) return {};
  s.info = png_create_info_struct(s.png);
  PngReference out;
  // Returns a new empty result on failure, because `out` may already hold the size and some rows
  // when the error strikes.
  if (s.info == nullptr || !DecodePngReferenceInto(s, out)) return {};
  return out;
}

std::vector<uint8_t> WritePng(const PngSpec& params) {
  PngWriteState s;
  s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (s.png == nullptr) return {};
  s.info = png_create_info_struct(s.png);
  if (s.info == nullptr || !WritePngInto(s, params)) return {};
  return std::move(s.out);
}

std::vector<uint8_t> WriteJpeg(const JpegSpec& params) {
  JpegWriteState s;
  if (!WriteJpegInto(s, params) || s.buffer == nullptr) return {};
  return std::vector<uint8_t>(s.buffer, s.buffer + s.size);
}

JpegReference DecodeJpegReference(std::span<const uint8_t> bytes) {
  JpegReadState s;
  JpegReference out;
  if (!DecodeReferenceInto(s, bytes, out)) return {};
  return out;
}

std::vector<uint8_t> PngChunk(const char (&type)[5], std::span<const uint8_t> data,
                              std::optional<uint32_t> claimedLength) {
  // Only the length field takes the claimed value; the data and the CRC below follow the real
  // size.
  uint32_t length = claimedLength.value_or(static_cast<uint32_t>(data.size()));
  std::vector<uint8_t> out;
  for (int i = 3; i >= 0; --i) out.push_back(static_cast<uint8_t>(length >> (8 * i)));
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  // The CRC covers type and data but not the length field: with 2 data bytes it runs over 6 bytes
  // and the chunk is 14 long.
  uLong crc = crc32(0L, out.data() + 4, static_cast<uInt>(4 + data.size()));
  for (int i = 3; i >= 0; --i) out.push_back(static_cast<uint8_t>(crc >> (8 * i)));
  return out;
}

void InsertAfterIhdr(std::vector<uint8_t>& png, std::span<const uint8_t> chunk) {
  // Signature 8, plus length, type and CRC 12, plus IHDR data 13, gives 33.
  constexpr size_t kIhdrEnd = 8 + 12 + 13;
  if (png.size() < kIhdrEnd) return;
  png.insert(png.begin() + kIhdrEnd, chunk.begin(), chunk.end());
}

void FixPngChunkCrc(std::vector<uint8_t>& png, size_t chunkOffset) {
  if (chunkOffset + 12 > png.size()) return;
  const uint8_t* p = png.data() + chunkOffset;
  uint32_t length = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
  // First CRC byte: for IHDR at offset 8 with length 13 it is 29, and bytes 29 to 32 are
  // rewritten. A chunk whose length runs past the buffer is left unchanged.
  size_t end = chunkOffset + 8 + length;
  if (end + 4 > png.size()) return;
  uLong crc = crc32(0L, png.data() + chunkOffset + 4, static_cast<uInt>(length + 4));
  for (int i = 0; i < 4; ++i)
    png[end + static_cast<size_t>(i)] = static_cast<uint8_t>(crc >> (24 - 8 * i));
}

}  // namespace logoconv::testpics
