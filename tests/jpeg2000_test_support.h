// Small JPEG 2000 pictures made inside the tests: code streams written by OpenJPEG's encoder
// (lossless unless asked otherwise), JP2 files put together box by box around them, and
// PNM, PGX and Sun raster files as bytes.
#pragma once

#include <openjpeg.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "decoder_harness.h"

namespace logoconv::j2ktest {

struct ComponentSpec {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t precision = 8;
  bool isSigned = false;
  uint32_t dx = 1;
  uint32_t dy = 1;
  std::vector<int32_t> samples;  // width * height, top row first
};

struct CodeStreamSpec {
  std::vector<ComponentSpec> components;
  bool componentTransform = false;  // the multiple component transform (3 or more)
  bool lossy = false;               // the irreversible wavelet at a compression ratio of 4
};

struct MemoryOut {
  std::vector<uint8_t> bytes;
  size_t pos = 0;
};

inline OPJ_SIZE_T OutWrite(void* buffer, OPJ_SIZE_T n, void* data) {
  auto& out = *static_cast<MemoryOut*>(data);
  if (out.pos + n > out.bytes.size()) out.bytes.resize(out.pos + n);
  std::memcpy(out.bytes.data() + out.pos, buffer, n);
  out.pos += n;
  return n;
}
inline OPJ_OFF_T OutSkip(OPJ_OFF_T n, void* data) {
  auto& out = *static_cast<MemoryOut*>(data);
  out.pos += static_cast<size_t>(n);
  if (out.pos > out.bytes.size()) out.bytes.resize(out.pos);
  return n;
}
inline OPJ_BOOL OutSeek(OPJ_OFF_T to, void* data) {
  auto& out = *static_cast<MemoryOut*>(data);
  out.pos = static_cast<size_t>(to);
  if (out.pos > out.bytes.size()) out.bytes.resize(out.pos);
  return OPJ_TRUE;
}
inline void QuietMessage(const char*, void*) {}

// A J2K code stream of the components; empty when OpenJPEG refuses.
inline std::vector<uint8_t> EncodeCodeStream(const CodeStreamSpec& params) {
  std::vector<opj_image_cmptparm_t> componentParams(params.components.size());
  uint32_t width = 0, height = 0;
  for (size_t i = 0; i < params.components.size(); ++i) {
    const ComponentSpec& c = params.components[i];
    opj_image_cmptparm_t& p = componentParams[i];
    std::memset(&p, 0, sizeof p);
    p.dx = c.dx;
    p.dy = c.dy;
    p.w = c.width;
    p.h = c.height;
    p.prec = c.precision;
    p.sgnd = c.isSigned ? 1 : 0;
    if (i == 0) {
      width = c.width * c.dx;
      height = c.height * c.dy;
    }
  }
  const OPJ_COLOR_SPACE space = params.components.size() >= 3 ? OPJ_CLRSPC_SRGB : OPJ_CLRSPC_GRAY;
  opj_image_t* image = opj_image_create(static_cast<OPJ_UINT32>(componentParams.size()),
                                        componentParams.data(), space);
  if (image == nullptr) return {};
  image->x0 = 0;
  image->y0 = 0;
  image->x1 = width;
  image->y1 = height;
  for (size_t i = 0; i < params.components.size(); ++i) {
    const auto& s = params.components[i].samples;
    std::memcpy(image->comps[i].data, s.data(), s.size() * sizeof(int32_t));
  }
  opj_cparameters_t cp;
  opj_set_default_encoder_parameters(&cp);
  cp.tcp_mct = params.componentTransform ? 1 : 0;
  cp.numresolution = 1;
  if (params.lossy) {
    cp.irreversible = 1;
    cp.tcp_numlayers = 1;
    cp.tcp_rates[0] = 4;
    cp.cp_disto_alloc = 1;
  }
  opj_codec_t* codec = opj_create_compress(OPJ_CODEC_J2K);
  opj_set_info_handler(codec, QuietMessage, nullptr);
  opj_set_warning_handler(codec, QuietMessage, nullptr);
  opj_set_error_handler(codec, QuietMessage, nullptr);
  MemoryOut out;
  opj_stream_t* stream = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_FALSE);
  opj_stream_set_user_data(stream, &out, nullptr);
  opj_stream_set_write_function(stream, OutWrite);
  opj_stream_set_skip_function(stream, OutSkip);
  opj_stream_set_seek_function(stream, OutSeek);
  const bool ok = opj_setup_encoder(codec, &cp, image) &&
                  opj_start_compress(codec, image, stream) && opj_encode(codec, stream) &&
                  opj_end_compress(codec, stream);
  opj_stream_destroy(stream);
  opj_destroy_codec(codec);
  opj_image_destroy(image);
  if (!ok) return {};
  return out.bytes;
}

// One component of the given samples.
inline ComponentSpec Plane(uint32_t width, uint32_t height, uint32_t precision,
                           std::vector<int32_t> samples, bool isSigned = false) {
  ComponentSpec c;
  c.width = width;
  c.height = height;
  c.precision = precision;
  c.isSigned = isSigned;
  c.samples = std::move(samples);
  return c;
}

// A big-endian box builder for JP2 files.
class Boxes {
 public:
  Boxes& U8(uint32_t v) {
    b_.push_back(static_cast<uint8_t>(v));
    return *this;
  }
  Boxes& U16(uint32_t v) { return U8(v >> 8).U8(v); }
  Boxes& U32(uint32_t v) { return U16(v >> 16).U16(v); }
  Boxes& Raw(const std::vector<uint8_t>& v) {
    b_.insert(b_.end(), v.begin(), v.end());
    return *this;
  }
  Boxes& Text(const char* s) {
    while (*s != 0) U8(static_cast<uint8_t>(*s++));
    return *this;
  }
  // A box of the given type around content.
  Boxes& Box(const char* type, const std::vector<uint8_t>& content) {
    return U32(static_cast<uint32_t>(content.size() + 8)).Text(type).Raw(content);
  }
  const std::vector<uint8_t>& vec() const { return b_; }

 private:
  std::vector<uint8_t> b_;
};

struct Jp2Spec {
  std::vector<uint8_t> codeStream;
  uint32_t components = 3;  // in the image header
  uint32_t bitsPerComponent = 7;
  uint32_t compression = 7;
  bool withColr = true;
  uint32_t colrMethod = 1;
  uint32_t enumerated = 16;               // sRGB
  std::vector<uint8_t> extraHeaderBoxes;  // pclr, cmap, cdef ... as whole boxes
};

inline std::vector<uint8_t> Ihdr(const Jp2Spec& s, uint32_t width, uint32_t height) {
  Boxes b;
  b.U32(height).U32(width).U16(s.components).U8(s.bitsPerComponent).U8(s.compression).U8(0).U8(0);
  return b.vec();
}

// A JP2 file: signature, file type, header (image header, colour, extra boxes), code stream.
inline std::vector<uint8_t> MakeJp2(const Jp2Spec& s, uint32_t width, uint32_t height) {
  Boxes header;
  header.Box("ihdr", Ihdr(s, width, height));
  if (s.withColr) {
    Boxes colr;
    colr.U8(s.colrMethod).U8(0).U8(0).U32(s.enumerated);
    header.Box("colr", colr.vec());
  }
  header.Raw(s.extraHeaderBoxes);
  Boxes ftyp;
  ftyp.Text("jp2 ").U32(0).Text("jp2 ");
  Boxes file;
  file.Box("jP  ", {0x0D, 0x0A, 0x87, 0x0A}).Box("ftyp", ftyp.vec()).Box("jp2h", header.vec());
  file.Box("jp2c", s.codeStream);
  return file.vec();
}

// The decoder harness's text and Cat, by the names the recognition table uses.
using harness::Text;
inline std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
  return harness::Cat(parts);
}

}  // namespace logoconv::j2ktest
