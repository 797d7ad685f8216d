// JPEG 2000 code streams and JP2 files for the JPEG 2000 family. OpenJPEG decodes the code
// stream, read from the open file through a stream of our own over the bytes it occupies;
// OpenJPEG's messages are swallowed (the family prints nothing of its own for these
// formats). The JP2 boxes around the code stream are read here, so that the components
// come out as the family types them:
//
// - a code stream on its own is sRGB with components 0, 1 and 2 as red, green and blue when
//   it has three components or more, else grey of component 0;
// - a JP2 file starts with the signature box and the file type box, then boxes up to the
//   code stream box ("jp2h", "res " and "uinf" are entered, so their children count as if
//   at the top; the first of each kind counts). It needs an image header of compression 7
//   and a colour box: enumerated sRGB, grey or sYCC, any other enumerated space (which
//   cannot be converted), or an embedded profile. A palette with its component mapping
//   adds one component per mapped channel; channel i is colour i unless a channel
//   definition says otherwise (colour a - 1 for association a, opacity for an opacity of
//   the whole picture); components of no type are dropped. Component order never changes.
//
// Refused: code streams that end early (even by the final marker alone, and a last
// tile-part of length 0 whose stream does not end in the end marker), boxes of 64-bit
// length, embedded profiles of other than RGB, grey or YCbCr, and, before anything is
// decoded, pictures whose planes at the 4 bytes a sample OpenJPEG keeps and precinct and
// code-block records (code_stream_survey.h) would pass the memory ceiling.
#include <openjpeg.h>

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

#include "base/checked_size.h"
#include "picture/decoders/decoder_support.h"
#include "picture/decoders/jpeg2000_family/code_stream_survey.h"
#include "picture/decoders/jpeg2000_family/jpeg2000_family.h"
#include "picture/kit_messages.h"
#include "picture/ximage.h"
#include "platform/heap_pages.h"

namespace logoconv::family {

namespace {

// The bytes of the file that the code stream occupies, as OpenJPEG reads them. Reading,
// skipping or seeking past its end marks the stream as cut short.
struct StreamWindow {
  CxFile* file = nullptr;
  int64_t start = 0;
  int64_t length = 0;
  int64_t pos = 0;
  bool ranOut = false;
};

OPJ_SIZE_T WindowRead(void* buffer, OPJ_SIZE_T n, void* data) {
  auto& w = *static_cast<StreamWindow*>(data);
  const int64_t left = w.length - w.pos;
  if (left <= 0 || n == 0) {
    w.ranOut = left <= 0;
    return static_cast<OPJ_SIZE_T>(-1);
  }
  const size_t want = static_cast<size_t>(std::min<uint64_t>(n, uint64_t(left)));
  size_t got = 0;
  if (w.file->Seek(w.start + w.pos, SEEK_SET)) got = w.file->Read(buffer, 1, want);
  if (got == 0) {
    w.ranOut = true;
    return static_cast<OPJ_SIZE_T>(-1);
  }
  w.pos += static_cast<int64_t>(got);
  return got;
}

OPJ_OFF_T WindowSkip(OPJ_OFF_T n, void* data) {
  auto& w = *static_cast<StreamWindow*>(data);
  if (n < 0 || n > w.length - w.pos) {
    w.ranOut = true;
    return -1;
  }
  w.pos += n;
  return n;
}

OPJ_BOOL WindowSeek(OPJ_OFF_T to, void* data) {
  auto& w = *static_cast<StreamWindow*>(data);
  if (to < 0 || to > w.length) {
    w.ranOut = true;
    return OPJ_FALSE;
  }
  w.pos = to;
  return OPJ_TRUE;
}

void Quiet(const char*, void*) {}

// What OpenJPEG sets up for every tile and component while it reads the main header
// (coding and quantisation parameters), before a single sample is decoded: generously.
constexpr uint64_t kBytesPerTileComponent = 4096;

// The size segment at the start of the code stream, read before OpenJPEG sees it: a
// stream whose header alone would make OpenJPEG allocate past the memory ceiling (a huge
// grid, tens of thousands of tiles, thousands of components) is refused here. True when
// the stream may be handed on; a stream that does not start with a size segment is left
// for OpenJPEG to refuse.
bool SizeSegmentFits(CxFile& file, int64_t start, Image& image) {
  uint8_t siz[40];
  if (!file.Seek(start, SEEK_SET) || !file.ReadExact(siz, sizeof siz)) return true;
  if (Be16(siz) != 0xFF4F || Be16(siz + 2) != 0xFF51) return true;
  const uint32_t x1 = Be32(siz + 8), y1 = Be32(siz + 12);
  const uint32_t x0 = Be32(siz + 16), y0 = Be32(siz + 20);
  const uint32_t tileWidth = Be32(siz + 24), tileHeight = Be32(siz + 28);
  const uint32_t tileX0 = Be32(siz + 32), tileY0 = Be32(siz + 36);
  uint16_t components = 0;
  if (!file.ReadU16BE(components)) return true;
  if (components > image.limits.components) {
    image.failure = msg::kTooManyComponents;
    return false;
  }
  if (x1 <= x0 || y1 <= y0 || tileWidth == 0 || tileHeight == 0 || tileX0 > x0 || tileY0 > y0) {
    return true;  // OpenJPEG refuses these itself
  }
  const uint64_t tiles = (uint64_t{x1 - tileX0} + tileWidth - 1) / tileWidth *
                         ((uint64_t{y1 - tileY0} + tileHeight - 1) / tileHeight);
  const bool fits = image.limits.Fits(x1 - x0, y1 - y0, uint64_t{4} * components) &&
                    CheckedSize(tiles)
                        .Mul(components)
                        .Mul(kBytesPerTileComponent)
                        .AtMost(image.limits.Ceiling())
                        .ok();
  if (!fits) image.failure = kit::msg::kMaxMemory;
  return fits;
}

// Setting up a precinct or code-block record costs time as well as memory: a stream may ask
// for one record per this many bytes of the memory ceiling (4 million at the default),
// about a second of OpenJPEG's work. Real pictures need a few hundred thousand at most.
constexpr uint64_t kCeilingBytesPerRecord = 64;

// The threads OpenJPEG may use: those the limits give, else the cores, at most 8.
int DecodeThreads(const DecodeLimits& limits) {
  if (limits.jpeg2000Threads > 0) return std::min(limits.jpeg2000Threads, 8);
  const unsigned cores = std::thread::hardware_concurrency();
  return static_cast<int>(std::clamp(cores, 1u, 8u));
}

struct CodecCloser {
  void operator()(opj_codec_t* c) const { opj_destroy_codec(c); }
};
struct StreamCloser {
  void operator()(opj_stream_t* s) const { opj_stream_destroy(s); }
};

// Decodes the code stream in bytes [start, start + length) of the file into image's
// components, untyped and of unknown colour space. The stream's own extent, where its end
// marker must stand, is its first `extent` bytes.
bool DecodeCodeStream(CxFile& file, int64_t start, int64_t length, int64_t extent, Image& image) {
  if (!SizeSegmentFits(file, start, image)) return false;
  CodeStreamCost cost;
  if (SurveyCodeStream(file, start, extent, cost)) {
    // OpenJPEG takes a last tile-part of length 0 to end two bytes before the stream does,
    // where the end marker should be, and decodes whatever stands there.
    if (cost.cutShort) return false;
    if (!CheckedSize(cost.Bytes()).AtMost(image.limits.Ceiling()).ok() ||
        cost.records > image.limits.Ceiling() / kCeilingBytesPerRecord) {
      image.failure = kit::msg::kMaxMemory;
      return false;
    }
  }
  StreamWindow window{&file, start, length, 0, false};
  std::unique_ptr<opj_stream_t, StreamCloser> stream(
      opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE));
  std::unique_ptr<opj_codec_t, CodecCloser> codec(opj_create_decompress(OPJ_CODEC_J2K));
  if (stream == nullptr || codec == nullptr) return false;
  opj_stream_set_user_data(stream.get(), &window, nullptr);
  opj_stream_set_user_data_length(stream.get(), static_cast<OPJ_UINT64>(length));
  opj_stream_set_read_function(stream.get(), WindowRead);
  opj_stream_set_skip_function(stream.get(), WindowSkip);
  opj_stream_set_seek_function(stream.get(), WindowSeek);
  opj_set_info_handler(codec.get(), Quiet, nullptr);
  opj_set_warning_handler(codec.get(), Quiet, nullptr);
  opj_set_error_handler(codec.get(), Quiet, nullptr);
  opj_dparameters_t parameters;
  opj_set_default_decoder_parameters(&parameters);
  if (!opj_setup_decoder(codec.get(), &parameters)) return false;
  // Code-blocks and tiles are decoded on several threads where the library can; the result
  // does not depend on how many. A library built without threads refuses, which is fine.
  // One thread is asked for as none besides the caller's: a pool of one worker would start
  // a thread for each decode and leave the caller waiting on it.
  const int threads = DecodeThreads(image.limits);
  opj_codec_set_threads(codec.get(), threads > 1 ? threads : 0);
  // A stream cut short is an error, not a partial picture.
  opj_decoder_set_strict_mode(codec.get(), OPJ_TRUE);

  opj_image_t* raw = nullptr;
  const bool header = opj_read_header(stream.get(), codec.get(), &raw) != 0;
  std::shared_ptr<opj_image_t> decoded(raw, [](opj_image_t* i) {
    if (i != nullptr) opj_image_destroy(i);
  });
  if (!header || raw == nullptr || raw->numcomps == 0 || raw->comps == nullptr) return false;
  if (raw->numcomps > image.limits.components) {
    image.failure = msg::kTooManyComponents;
    return false;
  }
  // OpenJPEG keeps every sample of every component in 32 bits.
  if (raw->x1 <= raw->x0 || raw->y1 <= raw->y0 ||
      !image.limits.Fits(raw->x1 - raw->x0, raw->y1 - raw->y0, uint64_t{4} * raw->numcomps)) {
    image.failure = kit::msg::kMaxMemory;
    return false;
  }
  {
    // The planes OpenJPEG decodes into, and some room for its working blocks.
    const HeapOnHugePages heap(size_t{raw->x1 - raw->x0} * (raw->y1 - raw->y0) * 4 * raw->numcomps +
                               (size_t{8} << 20));
    if (!opj_decode(codec.get(), stream.get(), raw) ||
        !opj_end_decompress(codec.get(), stream.get()) || window.ranOut) {
      return false;
    }
  }
  for (OPJ_UINT32 i = 0; i < raw->numcomps; ++i) {
    const opj_image_comp_t& oc = raw->comps[i];
    if (oc.data == nullptr || oc.w == 0 || oc.h == 0 || oc.prec == 0 || oc.prec > 32 ||
        oc.dx == 0 || oc.dy == 0) {
      return false;
    }
    Component c;
    c.width = oc.w;
    c.height = oc.h;
    c.precision = oc.prec;
    c.isSigned = oc.sgnd != 0;
    c.hstep = oc.dx;
    c.vstep = oc.dy;
    c.samples = oc.data;
    image.components.push_back(c);
  }
  image.keepAlive = decoded;
  return true;
}

// The colour space a bare code stream is given.
void TypeAsCodeStream(Image& image) {
  const bool colour = image.components.size() >= 3;
  image.space = colour ? ColourSpace::kSrgb : ColourSpace::kSgray;
  for (size_t i = 0; i < image.components.size(); ++i) {
    image.components[i].type = i < (colour ? 3u : 1u) ? static_cast<int>(i) : kTypeUnknown;
  }
}

// --- JP2 boxes -----------------------------------------------------------------------------

constexpr uint32_t BoxType(const char (&t)[5]) {
  return (uint32_t(uint8_t(t[0])) << 24) | (uint32_t(uint8_t(t[1])) << 16) |
         (uint32_t(uint8_t(t[2])) << 8) | uint32_t(uint8_t(t[3]));
}

struct Box {
  uint32_t type = 0;
  int64_t contentStart = 0;
  int64_t contentLength = 0;  // to the end of the file for a box of length 0
};

// The box at the file's position; false when it cannot be read or uses the 64-bit length.
bool ReadBox(CxFile& file, Box& box) {
  uint32_t length = 0;
  if (!file.ReadU32BE(length) || !file.ReadU32BE(box.type)) return false;
  box.contentStart = file.Tell();
  if (length == 0) {
    box.contentLength = file.Size() - box.contentStart;
  } else if (length < 8) {
    return false;  // 1 announces a 64-bit length
  } else {
    box.contentLength = int64_t{length} - 8;
  }
  return true;
}

bool ReadContent(CxFile& file, const Box& box, std::vector<uint8_t>& out) {
  if (box.contentLength > file.Size() - box.contentStart) return false;
  out.resize(static_cast<size_t>(box.contentLength));
  return file.Seek(box.contentStart, SEEK_SET) && file.ReadExact(out.data(), out.size());
}

struct Jp2Boxes {
  bool haveIhdr = false, haveColr = false, havePclr = false, haveCmap = false, haveCdef = false;
  std::vector<uint8_t> ihdr, colr, pclr, cmap, cdef;
  Box codeStream;
};

bool ReadBoxes(CxFile& file, Jp2Boxes& boxes) {
  Box box;
  std::vector<uint8_t> content;
  if (!ReadBox(file, box) || box.type != BoxType("jP  ") || !ReadContent(file, box, content) ||
      content.size() < 4 || Be32(content.data()) != 0x0D0A870A) {
    return false;
  }
  if (!file.Seek(box.contentStart + box.contentLength, SEEK_SET)) return false;
  if (!ReadBox(file, box) || box.type != BoxType("ftyp")) return false;
  int64_t next = box.contentStart + box.contentLength;
  for (;;) {
    if (next >= file.Size() || !file.Seek(next, SEEK_SET) || !ReadBox(file, box)) return false;
    if (box.type == BoxType("jp2c")) {
      boxes.codeStream = box;
      return true;
    }
    // Super-boxes are entered: their children follow at once.
    if (box.type == BoxType("jp2h") || box.type == BoxType("res ") || box.type == BoxType("uinf")) {
      next = box.contentStart;
      continue;
    }
    next = box.contentStart + box.contentLength;
    struct Kept {
      uint32_t type;
      bool* have;
      std::vector<uint8_t>* content;
    };
    const Kept kept[] = {{BoxType("ihdr"), &boxes.haveIhdr, &boxes.ihdr},
                         {BoxType("colr"), &boxes.haveColr, &boxes.colr},
                         {BoxType("pclr"), &boxes.havePclr, &boxes.pclr},
                         {BoxType("cmap"), &boxes.haveCmap, &boxes.cmap},
                         {BoxType("cdef"), &boxes.haveCdef, &boxes.cdef}};
    for (const Kept& k : kept) {
      if (box.type != k.type || *k.have) continue;
      if (!ReadContent(file, box, *k.content)) return false;
      *k.have = true;
    }
  }
}

// Palette columns applied through the component mapping: one new component per channel
// mapped through the palette; `channels` receives the component of every channel.
bool ApplyPalette(const Jp2Boxes& boxes, Image& image, std::vector<size_t>& channels) {
  const std::vector<uint8_t>& p = boxes.pclr;
  if (p.size() < 3) return false;
  const uint32_t entries = Be16(p.data());
  const uint32_t columns = p[2];
  if (entries == 0 || columns == 0 || p.size() < 3 + size_t{columns}) return false;
  std::vector<uint32_t> columnBytes(columns);
  size_t entryBytes = 0;
  for (uint32_t c = 0; c < columns; ++c) {
    columnBytes[c] = ((p[3 + c] & 0x7Fu) + 1 + 7) / 8;
    entryBytes += columnBytes[c];
  }
  if (p.size() < 3 + columns + entryBytes * entries) return false;
  // values[entry * columns + column]
  std::vector<int32_t> values(size_t{entries} * columns);
  const uint8_t* q = p.data() + 3 + columns;
  for (uint32_t e = 0; e < entries; ++e) {
    for (uint32_t c = 0; c < columns; ++c) {
      uint32_t v = 0;
      for (uint32_t k = 0; k < columnBytes[c]; ++k) v = (v << 8) | *q++;
      const uint8_t depth = p[3 + c];
      values[size_t{e} * columns + c] = KeepBits(v, (depth & 0x7Fu) + 1, (depth & 0x80) != 0);
    }
  }

  const size_t codeStreamComponents = image.components.size();
  const size_t mapped = boxes.cmap.size() / 4;
  for (size_t i = 0; i < mapped; ++i) {
    const uint8_t* m = boxes.cmap.data() + 4 * i;
    const uint32_t component = Be16(m);
    const uint8_t kind = m[2];
    const uint32_t column = m[3];
    if (component >= codeStreamComponents) return false;
    if (kind == 0) {
      channels.push_back(component);
      continue;
    }
    if (kind != 1 || column >= columns) return false;
    const Component source = image.components[component];
    Component c = source;
    const uint8_t depth = p[3 + column];
    c.precision = (depth & 0x7Fu) + 1;
    c.isSigned = (depth & 0x80) != 0;
    const uint64_t planes = image.components.size() + 1;
    if (!image.limits.Fits(c.width, c.height, 4 * planes)) {
      image.failure = kit::msg::kMaxMemory;
      return false;
    }
    int32_t* out = image.AddPlane(c);
    if (out == nullptr) {
      image.failure = kit::msg::kMaxMemory;
      return false;
    }
    const size_t count = size_t{c.width} * c.height;
    for (size_t s = 0; s < count; ++s) {
      const int64_t index = std::clamp<int64_t>(source.samples[s], 0, int64_t{entries} - 1);
      out[s] = values[static_cast<size_t>(index) * columns + column];
    }
    channels.push_back(image.components.size() - 1);
  }
  return true;
}

bool ApplyJp2Boxes(const Jp2Boxes& boxes, Image& image) {
  // The colour space; other methods keep the code stream's.
  const size_t codeStreamComponents = image.components.size();
  TypeAsCodeStream(image);
  const std::vector<uint8_t>& colr = boxes.colr;
  if (colr.size() < 3) return false;
  if (colr[0] == 1) {
    if (colr.size() < 7) return false;
    switch (Be32(colr.data() + 3)) {
      case 16:
        image.space = ColourSpace::kSrgb;
        break;
      case 17:
        image.space = ColourSpace::kSgray;
        break;
      case 18:
        image.space = ColourSpace::kSycc;
        break;
      default:
        image.space = ColourSpace::kUnknown;
        break;
    }
  } else if (colr[0] == 2) {
    image.iccProfile.assign(colr.begin() + 3, colr.end());
    image.space = ColourSpace::kUnknown;  // a profile that cannot be read
    if (image.iccProfile.size() >= 128) {
      switch (Be32(image.iccProfile.data() + 16)) {
        case BoxType("RGB "):
          image.space = ColourSpace::kIccRgb;
          break;
        case BoxType("GRAY"):
          image.space = ColourSpace::kIccGrey;
          break;
        case BoxType("YCbr"):
          image.space = ColourSpace::kIccYcc;
          break;
        default:
          return false;
      }
    }
  }

  // Channels: the components themselves, or what the component mapping makes of them.
  std::vector<size_t> channels;
  if (boxes.havePclr && boxes.haveCmap) {
    if (!ApplyPalette(boxes, image, channels)) return false;
  } else {
    for (size_t i = 0; i < codeStreamComponents; ++i) channels.push_back(i);
  }
  for (Component& c : image.components) c.type = kTypeUnknown;
  if (!boxes.haveCdef) {
    for (size_t i = 0; i < channels.size(); ++i) {
      image.components[channels[i]].type = static_cast<int>(i);
    }
  } else {
    const std::vector<uint8_t>& d = boxes.cdef;
    if (d.size() < 2) return false;
    const size_t count = Be16(d.data());
    if (d.size() < 2 + 6 * count) return false;
    for (size_t i = 0; i < count; ++i) {
      const uint8_t* e = d.data() + 2 + 6 * i;
      const uint32_t channel = Be16(e);
      const uint32_t type = Be16(e + 2);
      const uint32_t association = Be16(e + 4);
      if (channel >= channels.size()) return false;
      Component& c = image.components[channels[channel]];
      if (type == 0 && association >= 1) {
        c.type = static_cast<int>(association - 1);
      } else if (type == 1 && association == 0) {
        c.type = kTypeOpacity;
      }
    }
  }
  std::erase_if(image.components, [](const Component& c) { return c.type == kTypeUnknown; });
  return !image.components.empty();
}

}  // namespace

bool ReadJpegCodeStream(CxFile& file, Image& image) {
  const int64_t start = file.Tell();
  const int64_t length = file.Size() - start;
  if (!DecodeCodeStream(file, start, length, length, image)) return false;
  TypeAsCodeStream(image);
  return true;
}

bool ReadJp2(CxFile& file, Image& image) {
  Jp2Boxes boxes;
  if (!ReadBoxes(file, boxes)) return false;
  // The image header (compression type 7) and the colour box must be there.
  if (!boxes.haveIhdr || boxes.ihdr.size() < 14 || boxes.ihdr[11] != 7 || !boxes.haveColr) {
    return false;
  }
  // The code stream is read from the box's start up to its own end marker, whatever length
  // the box gives; a last tile-part of length 0 ends with the box (a box of length 0 runs
  // to the end of the file), so boxes after it are not taken for its end.
  const int64_t start = boxes.codeStream.contentStart;
  const int64_t length = file.Size() - start;
  const int64_t extent = std::clamp<int64_t>(boxes.codeStream.contentLength, 0, length);
  if (!DecodeCodeStream(file, start, length, extent, image)) return false;
  return ApplyJp2Boxes(boxes, image);
}

}  // namespace logoconv::family
