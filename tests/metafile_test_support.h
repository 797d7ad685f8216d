// Small Windows Metafiles and Enhanced Metafiles built record by record, for the metafile
// decoder's tests and the recognition table.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "dib_test_support.h"
#include "picture/decoders/metafile/record_types.h"

namespace logoconv::mftest {

using dibtest::Bytes;

// The record numbers and stock objects, as the player names them.
namespace emr = metafile::emr;
namespace meta = metafile::meta;
namespace stock = metafile::stock;

// An enhanced metafile: the 88-byte header (its reference device 100 pixels a millimetre,
// so that the frame in 0.01 mm equals the bounds in pixels), the records, the end record.
class Emf {
 public:
  Emf& Rec(uint32_t type, std::initializer_list<uint32_t> words) {
    body_.U32(type).U32(static_cast<uint32_t>(8 + 4 * words.size()));
    for (uint32_t w : words) body_.U32(w);
    ++records_;
    return *this;
  }
  // A record of raw bytes after its type and size fields (the size counts them in).
  Emf& RecBytes(uint32_t type, const std::vector<uint8_t>& bytes) {
    return RecSized(type, static_cast<uint32_t>(8 + bytes.size()), bytes);
  }
  // The same with a size field of one's choosing, right or not.
  Emf& RecSized(uint32_t type, uint32_t size, const std::vector<uint8_t>& bytes) {
    body_.U32(type).U32(size).Raw(bytes);
    ++records_;
    return *this;
  }
  std::vector<uint8_t> Build(int32_t l, int32_t t, int32_t r, int32_t b,
                             uint16_t handles = 8) const {
    const uint32_t total = static_cast<uint32_t>(88 + body_.vec().size() + 20);
    Bytes h;
    h.U32(1).U32(88).I32(l).I32(t).I32(r).I32(b).I32(l).I32(t).I32(r).I32(b);
    h.U32(0x464D4520).U32(0x10000).U32(total).U32(records_ + 2).U16(handles).U16(0);
    h.U32(0).U32(0).U32(0).I32(1000).I32(1000).I32(10).I32(10);
    h.Raw(body_.vec());
    h.U32(14).U32(20).U32(0).U32(16).U32(20);  // end of file
    return h.vec();
  }

 private:
  Bytes body_;
  uint32_t records_ = 0;
};

// A Windows Metafile: the 18-byte header, the records, the end record; with the 22-byte
// placeable header in front when asked.
class Wmf {
 public:
  Wmf& Rec(uint16_t function, std::initializer_list<int32_t> params) {
    body_.U32(static_cast<uint32_t>(3 + params.size())).U16(function);
    for (int32_t p : params) body_.U16(static_cast<uint16_t>(p));
    return *this;
  }
  std::vector<uint8_t> Bare(uint16_t objects = 4) const {
    const uint32_t words = static_cast<uint32_t>(9 + body_.vec().size() / 2 + 3);
    Bytes w;
    w.U16(1).U16(9).U16(0x0300).U32(words).U16(objects).U32(64).U16(0);
    w.Raw(body_.vec());
    w.U32(3).U16(0);
    return w.vec();
  }
  std::vector<uint8_t> Placeable(int16_t l, int16_t t, int16_t r, int16_t b, uint16_t inch,
                                 bool rightChecksum = true) const {
    Bytes p;
    p.U32(0x9AC6CDD7).U16(0).U16(static_cast<uint16_t>(l)).U16(static_cast<uint16_t>(t));
    p.U16(static_cast<uint16_t>(r)).U16(static_cast<uint16_t>(b)).U16(inch).U32(0);
    uint16_t sum = 0;
    for (size_t i = 0; i < 20; i += 2)
      sum ^= static_cast<uint16_t>(p.vec()[i] | p.vec()[i + 1] << 8);
    p.U16(rightChecksum ? sum : sum ^ 1);
    p.Raw(Bare());
    return p.vec();
  }

 private:
  Bytes body_;
};

}  // namespace logoconv::mftest
