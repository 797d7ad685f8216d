// The pieces of a metafile the player reads: the headers, a bounded view of one record, the
// walk over the records that stops at the first record whose size cannot be right, and the
// affine transforms that coordinates pass through.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>

#include "base/byte_order.h"
#include "picture/decoders/metafile/player.h"
#include "picture/decoders/metafile/record_types.h"

namespace logoconv::metafile {

// x' = a x + c y + e, y' = b x + d y + f.
struct Affine {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

  void Apply(double x, double y, double& ox, double& oy) const {
    ox = a * x + c * y + e;
    oy = b * x + d * y + f;
  }
  // This transform after `first`.
  Affine Compose(const Affine& first) const {
    return Affine{a * first.a + c * first.b,     b * first.a + d * first.b,
                  a * first.c + c * first.d,     b * first.c + d * first.d,
                  a * first.e + c * first.f + e, b * first.e + d * first.f + f};
  }
  double Det() const { return a * d - b * c; }
};

// One record, its bytes cut to the size it gives. Fields beyond the record read as 0, so a
// record shorter than its type needs draws from zeros, never from the next record.
class Record {
 public:
  explicit Record(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  size_t size() const { return bytes_.size(); }
  uint32_t type() const { return U32(0); }      // enhanced records
  uint16_t Function() const { return U16(4); }  // Windows Metafile records
  // The 16-bit parameters of a Windows Metafile record, from byte 6 on.
  size_t ParamCount() const { return bytes_.size() > 6 ? (bytes_.size() - 6) / 2 : 0; }
  int16_t Param(size_t i) const { return static_cast<int16_t>(U16(6 + 2 * i)); }
  uint32_t ParamU32(size_t i) const { return U32(6 + 2 * i); }

  uint8_t U8(size_t at) const { return at < bytes_.size() ? bytes_[at] : 0; }
  uint16_t U16(size_t at) const {
    return at <= bytes_.size() && bytes_.size() - at >= 2 ? Le16(&bytes_[at]) : 0;
  }
  int16_t I16(size_t at) const { return static_cast<int16_t>(U16(at)); }
  uint32_t U32(size_t at) const {
    return at <= bytes_.size() && bytes_.size() - at >= 4 ? Le32(&bytes_[at]) : 0;
  }
  int32_t I32(size_t at) const { return static_cast<int32_t>(U32(at)); }
  float F32(size_t at) const {
    const uint32_t v = U32(at);
    float out;
    std::memcpy(&out, &v, sizeof out);
    return out;
  }
  // Six floats as the enhanced metafile's XFORM holds them; false when one is not finite.
  bool Xform(size_t at, Affine& out) const {
    if (at > bytes_.size() || bytes_.size() - at < 24) return false;
    double v[6];
    for (size_t i = 0; i < 6; ++i) {
      v[i] = F32(at + 4 * i);
      if (!std::isfinite(v[i]) || std::fabs(v[i]) > 1e9) return false;
    }
    out = Affine{v[0], v[1], v[2], v[3], v[4], v[5]};
    return true;
  }
  // The bytes [at, at + n) when they lie inside the record.
  bool Slice(uint64_t at, uint64_t n, std::span<const uint8_t>& out) const {
    if (at > bytes_.size() || n > bytes_.size() - at) return false;
    out = bytes_.subspan(static_cast<size_t>(at), static_cast<size_t>(n));
    return true;
  }

 private:
  std::span<const uint8_t> bytes_;
};

struct EmfHeader {
  MetafileBounds bounds;
  MetafileBounds frame;  // 0.01 mm
  uint16_t handles = 0;
  int32_t deviceX = 0, deviceY = 0;            // the reference device in pixels
  int32_t millimetresX = 0, millimetresY = 0;  // and in millimetres
};

constexpr uint32_t kEmfSignature = 0x464D4520;  // " EMF"

inline bool ReadEmfHeader(std::span<const uint8_t> b, EmfHeader& h) {
  // As GDI takes it: the header record's type and signature, and a file size (nBytes) that
  // is a whole number of 32-bit words and no more than the bytes there are. The header's
  // own size is not weighed here: the walk over the records stops at one that is wrong.
  if (b.size() < 88 || Le32(&b[0]) != emr::kHeader || Le32(&b[40]) != kEmfSignature) return false;
  const uint32_t bytes = Le32(&b[48]);
  if (bytes % 4 != 0 || bytes > b.size()) return false;
  auto i32 = [&b](size_t at) { return static_cast<int32_t>(Le32(&b[at])); };
  h.bounds = MetafileBounds{i32(8), i32(12), i32(16), i32(20)};
  h.frame = MetafileBounds{i32(24), i32(28), i32(32), i32(36)};
  h.handles = Le16(&b[56]);
  h.deviceX = i32(72);
  h.deviceY = i32(76);
  h.millimetresX = i32(80);
  h.millimetresY = i32(84);
  return true;
}

// The 18-byte Windows Metafile header: type 1 or 2, a header of 9 words.
inline bool IsWindowsMetafile(std::span<const uint8_t> b) {
  if (b.size() < 18) return false;
  const uint16_t type = Le16(&b[0]);
  return (type == 1 || type == 2) && Le16(&b[2]) == 9;
}

// Calls visit(record) for every enhanced record after the header up to the end-of-file
// record, while visit returns true. A size of 0, under 8, not a multiple of 4 or past the
// end of the file ends the walk.
template <typename Visit>
void EachEnhancedRecord(std::span<const uint8_t> b, Visit visit) {
  size_t pos = 0;
  while (b.size() - pos >= 8) {
    const uint32_t type = Le32(&b[pos]);
    const uint32_t size = Le32(&b[pos + 4]);
    if (size < 8 || size % 4 != 0 || size > b.size() - pos) return;
    if (pos > 0 && !visit(Record(b.subspan(pos, size)))) return;
    if (type == emr::kEof) return;
    pos += size;
  }
}

// The same for Windows Metafile records (sizes in 16-bit words, at least 3), from behind
// the header to the end record (function 0).
template <typename Visit>
void EachWindowsRecord(std::span<const uint8_t> b, Visit visit) {
  size_t pos = 18;
  while (b.size() >= pos && b.size() - pos >= 6) {
    const uint64_t size = uint64_t{Le32(&b[pos])} * 2;
    if (size < 6 || size > b.size() - pos) return;
    if (Le16(&b[pos + 4]) == meta::kEof) return;
    if (!visit(Record(b.subspan(pos, static_cast<size_t>(size))))) return;
    pos += static_cast<size_t>(size);
  }
}

// Windows code page 1252 to Unicode: the printable characters of 0x80 to 0x9F differ from
// Latin-1, the rest are the same.
inline char32_t FromAnsi(uint8_t c) {
  static constexpr char16_t kHigh[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  return c >= 0x80 && c < 0xA0 ? kHigh[c - 0x80] : c;
}

}  // namespace logoconv::metafile
