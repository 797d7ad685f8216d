#include "convert/dither_rgb565.h"

#include <algorithm>
#include <cstring>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define LOGOCONV_DITHER_SSE2 1
#else
#define LOGOCONV_DITHER_SSE2 0
#endif

namespace logoconv {

namespace {

// The block rule of one channel in a few integer operations, with no table and no branch,
// so that the compiler can run many blocks side by side. kShift is 3 for the five-bit
// channels (step 8) and 2 for green (step 4); the tolerance bounds |4 * s - sum|, which
// for every sample at once is 4 * max - sum and sum - 4 * min; the remainder class is
// (mean >> 1) & 3 for five bits and mean & 3 for six. Results are the kept bits.
//
// Which samples a class raises, by phase (s0 s1 s2 s3):
//   class 1: 0010 0100 1000 0010   class 2: 0110 1001 0110 1001   class 3: 1110 1011 1101 0111
// Class 1 at phase 3 repeats phase 0. The selectors below say the same sample by sample.

template <uint32_t kShift>
inline void DitherChannel(uint32_t s0, uint32_t s1, uint32_t s2, uint32_t s3, uint32_t phase,
                          uint32_t& q0, uint32_t& q1, uint32_t& q2, uint32_t& q3) {
  constexpr uint32_t kTolerance = kShift == 3 ? 28 : 12;
  constexpr uint32_t kClassShift = kShift == 3 ? 1 : 0;
  constexpr uint32_t kTop = 255u >> kShift;
  uint32_t sum = s0 + s1 + s2 + s3;
  uint32_t hi = s0 > s1 ? s0 : s1;
  uint32_t hi2 = s2 > s3 ? s2 : s3;
  hi = hi > hi2 ? hi : hi2;
  uint32_t lo = s0 < s1 ? s0 : s1;
  uint32_t lo2 = s2 < s3 ? s2 : s3;
  lo = lo < lo2 ? lo : lo2;
  uint32_t flat = (4 * hi - sum <= kTolerance) & (sum - 4 * lo <= kTolerance);
  uint32_t mean = sum >> 2;
  uint32_t level = mean >> kShift;
  uint32_t cls = (mean >> kClassShift) & 3;
  // At the top level a raised sample would pass the ceiling and fall back to it.
  uint32_t raise = level != kTop;
  uint32_t odd = phase & 1, even = odd ^ 1, high = phase >> 1, low = high ^ 1;
  uint32_t is0 = even & low, is1 = odd & low, is2 = even & high, is3 = odd & high;
  uint32_t c1 = (cls == 1) & raise, c2 = (cls == 2) & raise, c3 = (cls == 3) & raise;
  uint32_t f0 = (c1 & is2) | (c2 & odd) | (c3 & (is3 ^ 1));
  uint32_t f1 = (c1 & is1) | (c2 & even) | (c3 & (is1 ^ 1));
  uint32_t f2 = (c1 & (is0 | is3)) | (c2 & even) | (c3 & (is2 ^ 1));
  uint32_t f3 = (c2 & odd) | (c3 & (is0 ^ 1));
  q0 = flat ? level + f0 : s0 >> kShift;
  q1 = flat ? level + f1 : s1 >> kShift;
  q2 = flat ? level + f2 : s2 >> kShift;
  q3 = flat ? level + f3 : s3 >> kShift;
}

inline uint16_t Word(uint32_t r5, uint32_t g6, uint32_t b5) {
  return static_cast<uint16_t>((r5 << 11) | (g6 << 5) | b5);
}

inline uint16_t Truncate(const RGBQUAD& c) {
  return Word(c.rgbRed >> 3u, c.rgbGreen >> 2u, c.rgbBlue >> 3u);
}

// Blocks j0 .. blocks - 1 of a row pair, one block at a time.
void DitherBlocks(const RGBQUAD* top, const RGBQUAD* bottom, uint32_t j0, uint32_t blocks,
                  uint32_t firstPhase, uint16_t* outTop, uint16_t* outBottom) {
  for (uint32_t j = j0; j < blocks; ++j) {
    const RGBQUAD& a = top[2 * j];
    const RGBQUAD& b = top[2 * j + 1];
    const RGBQUAD& c = bottom[2 * j];
    const RGBQUAD& d = bottom[2 * j + 1];
    const uint32_t phase = (firstPhase + j) & 3;
    uint32_t r0, r1, r2, r3, g0, g1, g2, g3, b0, b1, b2, b3;
    DitherChannel<3>(a.rgbRed, b.rgbRed, c.rgbRed, d.rgbRed, phase, r0, r1, r2, r3);
    DitherChannel<2>(a.rgbGreen, b.rgbGreen, c.rgbGreen, d.rgbGreen, phase, g0, g1, g2, g3);
    DitherChannel<3>(a.rgbBlue, b.rgbBlue, c.rgbBlue, d.rgbBlue, phase, b0, b1, b2, b3);
    outTop[2 * j] = Word(r0, g0, b0);
    outTop[2 * j + 1] = Word(r1, g1, b1);
    outBottom[2 * j] = Word(r2, g2, b2);
    outBottom[2 * j + 1] = Word(r3, g3, b3);
  }
}

#if LOGOCONV_DITHER_SSE2

// Per 16-bit lane masks of which samples a class raises, for four blocks side by side that
// start at a given phase: lanes 2i and 2i + 1 belong to block i. [first phase][class - 1][k].
struct RaiseMasks {
  alignas(16) uint16_t lanes[4][3][4][8];
};

constexpr RaiseMasks MakeRaiseMasks() {
  // Raised samples as bits (bit k = sample k) by class 1 to 3 and phase.
  constexpr uint8_t kRaised[3][4] = {
      {0x4, 0x2, 0x1, 0x4}, {0x6, 0x9, 0x6, 0x9}, {0x7, 0xD, 0xB, 0xE}};
  RaiseMasks m{};
  for (int first = 0; first < 4; ++first) {
    for (int cls = 0; cls < 3; ++cls) {
      for (int k = 0; k < 4; ++k) {
        for (int lane = 0; lane < 8; ++lane) {
          int phase = (first + lane / 2) & 3;
          m.lanes[first][cls][k][lane] = (kRaised[cls][phase] >> k) & 1 ? 0xFFFF : 0;
        }
      }
    }
  }
  return m;
}

constexpr RaiseMasks kRaiseMasks = MakeRaiseMasks();

// The block rule on eight 16-bit lanes at once: s[k] holds sample k of each lane's block.
template <int kShift>
inline void DitherLanes(const __m128i s[4], const __m128i (&raise)[3][4], __m128i q[4]) {
  constexpr int kTolerance = kShift == 3 ? 28 : 12;
  constexpr int kClassShift = kShift == 3 ? 1 : 0;
  constexpr int kTop = 255 >> kShift;
  const __m128i sum = _mm_add_epi16(_mm_add_epi16(s[0], s[1]), _mm_add_epi16(s[2], s[3]));
  const __m128i hi = _mm_max_epi16(_mm_max_epi16(s[0], s[1]), _mm_max_epi16(s[2], s[3]));
  const __m128i lo = _mm_min_epi16(_mm_min_epi16(s[0], s[1]), _mm_min_epi16(s[2], s[3]));
  const __m128i tolerance = _mm_set1_epi16(kTolerance);
  const __m128i detail =
      _mm_or_si128(_mm_cmpgt_epi16(_mm_sub_epi16(_mm_slli_epi16(hi, 2), sum), tolerance),
                   _mm_cmpgt_epi16(_mm_sub_epi16(sum, _mm_slli_epi16(lo, 2)), tolerance));
  const __m128i mean = _mm_srli_epi16(sum, 2);
  const __m128i level = _mm_srli_epi16(mean, kShift);
  __m128i cls = _mm_and_si128(_mm_srli_epi16(mean, kClassShift), _mm_set1_epi16(3));
  cls = _mm_andnot_si128(_mm_cmpeq_epi16(level, _mm_set1_epi16(kTop)), cls);
  const __m128i is1 = _mm_cmpeq_epi16(cls, _mm_set1_epi16(1));
  const __m128i is2 = _mm_cmpeq_epi16(cls, _mm_set1_epi16(2));
  const __m128i is3 = _mm_cmpeq_epi16(cls, _mm_set1_epi16(3));
  for (int k = 0; k < 4; ++k) {
    const __m128i up =
        _mm_or_si128(_mm_or_si128(_mm_and_si128(is1, raise[0][k]), _mm_and_si128(is2, raise[1][k])),
                     _mm_and_si128(is3, raise[2][k]));
    const __m128i smooth = _mm_sub_epi16(level, up);  // up is all ones where raised
    const __m128i kept = _mm_srli_epi16(s[k], kShift);
    q[k] = _mm_or_si128(_mm_and_si128(detail, kept), _mm_andnot_si128(detail, smooth));
  }
}

// Four blocks at a time; the blocks that remain go one by one.
void DitherRowPairSse2(const RGBQUAD* top, const RGBQUAD* bottom, uint32_t width,
                       uint32_t firstPhase, uint16_t* outTop, uint16_t* outBottom) {
  const uint32_t blocks = width / 2;
  const uint32_t wide = blocks & ~3u;
  // Four blocks advance the phase by four, so every group of four starts at firstPhase.
  __m128i raise[3][4];
  for (int c = 0; c < 3; ++c) {
    for (int k = 0; k < 4; ++k) {
      raise[c][k] =
          _mm_load_si128(reinterpret_cast<const __m128i*>(kRaiseMasks.lanes[firstPhase & 3][c][k]));
    }
  }
  const __m128i bytePairs = _mm_set1_epi32(0x00FF00FF);
  for (uint32_t j = 0; j < wide; j += 4) {
    const auto* t = reinterpret_cast<const float*>(top + 2 * j);
    const auto* b = reinterpret_cast<const float*>(bottom + 2 * j);
    const __m128 t0 = _mm_loadu_ps(t), t1 = _mm_loadu_ps(t + 4);
    const __m128 b0 = _mm_loadu_ps(b), b1 = _mm_loadu_ps(b + 4);
    // Samples s0 .. s3 of four blocks, one block a 32-bit lane (blue, green, red, unused).
    const __m128i px[4] = {
        _mm_castps_si128(_mm_shuffle_ps(t0, t1, _MM_SHUFFLE(2, 0, 2, 0))),
        _mm_castps_si128(_mm_shuffle_ps(t0, t1, _MM_SHUFFLE(3, 1, 3, 1))),
        _mm_castps_si128(_mm_shuffle_ps(b0, b1, _MM_SHUFFLE(2, 0, 2, 0))),
        _mm_castps_si128(_mm_shuffle_ps(b0, b1, _MM_SHUFFLE(3, 1, 3, 1))),
    };
    // Blue and red share their rule, so they go together in alternate 16-bit lanes; green
    // goes with the unused byte beside it, whose lanes are computed and dropped.
    __m128i blueRed[4], green[4], qBlueRed[4], qGreen[4];
    for (int k = 0; k < 4; ++k) {
      blueRed[k] = _mm_and_si128(px[k], bytePairs);
      green[k] = _mm_and_si128(_mm_srli_epi32(px[k], 8), bytePairs);
    }
    DitherLanes<3>(blueRed, raise, qBlueRed);
    DitherLanes<2>(green, raise, qGreen);
    __m128i word[4];
    for (int k = 0; k < 4; ++k) {
      word[k] = _mm_or_si128(
          _mm_or_si128(_mm_and_si128(qBlueRed[k], _mm_set1_epi32(0x1F)),
                       _mm_and_si128(_mm_srli_epi32(qBlueRed[k], 5), _mm_set1_epi32(0xF800))),
          _mm_and_si128(_mm_slli_epi32(qGreen[k], 5), _mm_set1_epi32(0x07E0)));
    }
    // Left and right words of each block side by side, little-endian as x86 stores them.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(outTop + 2 * j),
                     _mm_or_si128(word[0], _mm_slli_epi32(word[1], 16)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(outBottom + 2 * j),
                     _mm_or_si128(word[2], _mm_slli_epi32(word[3], 16)));
  }
  DitherBlocks(top, bottom, wide, blocks, firstPhase, outTop, outBottom);
}

#endif

}  // namespace

void DitherRowPairScalar(const RGBQUAD* top, const RGBQUAD* bottom, uint32_t width,
                         uint32_t firstPhase, uint16_t* outTop, uint16_t* outBottom) {
  DitherBlocks(top, bottom, 0, width / 2, firstPhase, outTop, outBottom);
  if (width & 1) {
    outTop[width - 1] = Truncate(top[width - 1]);
    outBottom[width - 1] = Truncate(bottom[width - 1]);
  }
}

void DitherRowPair(const RGBQUAD* top, const RGBQUAD* bottom, uint32_t width, uint32_t firstPhase,
                   uint16_t* outTop, uint16_t* outBottom) {
#if LOGOCONV_DITHER_SSE2
  DitherRowPairSse2(top, bottom, width, firstPhase, outTop, outBottom);
  if (width & 1) {
    outTop[width - 1] = Truncate(top[width - 1]);
    outBottom[width - 1] = Truncate(bottom[width - 1]);
  }
#else
  DitherRowPairScalar(top, bottom, width, firstPhase, outTop, outBottom);
#endif
}

void TruncateRow(const RGBQUAD* row, uint32_t width, uint16_t* out) {
  for (uint32_t x = 0; x < width; ++x) out[x] = Truncate(row[x]);
}

namespace {

// Pixels of a row pair read at a time: even, so that segments hold whole blocks; a row's
// colours take four bytes a pixel, which for a picture of one very long row would be as
// much again as the picture.
constexpr uint32_t kRowSegment = 4096;

// `count` pixels of kit row y from column x0 on, as colours. 24-bit rows are copied four
// bytes a pixel, the fourth being the next pixel's blue, which stands in the unused byte;
// the segment's last pixel is taken alone.
void ReadRow(const CxImage& image, uint32_t y, uint32_t x0, uint32_t count, RGBQUAD* out) {
  if (image.GetBpp() != 24) {
    image.GetRowColors(y, false, out, x0, count);
    return;
  }
  const uint8_t* row = image.GetBits(y) + 3 * size_t{x0};
  for (uint32_t x = 0; x + 1 < count; ++x) std::memcpy(out + x, row + 3 * size_t{x}, 4);
  const uint8_t* last = row + 3 * size_t{count - 1};
  out[count - 1] = RGBQUAD{last[0], last[1], last[2], 0};
}

}  // namespace

bool DitherPictureRgb565(const CxImage& image, uint16_t* words) {
  const uint32_t w = image.GetWidth();
  const uint32_t h = image.GetHeight();
  if (!image.IsValid() || w == 0 || h == 0 || words == nullptr) return false;
  const uint32_t segment = std::min(w, kRowSegment);
  std::vector<RGBQUAD> rows(size_t{segment} * 2);
  RGBQUAD* top = rows.data();
  RGBQUAD* bottom = top + segment;
  // Picture row r (0 = top) is kit row h - 1 - r; row pair k holds rows 2k and 2k + 1, and
  // its block j has phase (k + j + 1) mod 4, so a segment from column x0 starts at block
  // x0 / 2. Only the last segment can be odd, and its last column is truncated alone.
  for (uint32_t k = 0; 2 * k + 1 < h; ++k) {
    uint16_t* out = words + size_t{2 * k} * w;
    for (uint32_t x0 = 0; x0 < w; x0 += kRowSegment) {
      const uint32_t n = std::min(kRowSegment, w - x0);
      ReadRow(image, h - 1 - 2 * k, x0, n, top);
      ReadRow(image, h - 2 - 2 * k, x0, n, bottom);
      DitherRowPair(top, bottom, n, (k + 1 + x0 / 2) & 3, out + x0, out + w + x0);
    }
  }
  if (h & 1) {
    for (uint32_t x0 = 0; x0 < w; x0 += kRowSegment) {
      const uint32_t n = std::min(kRowSegment, w - x0);
      ReadRow(image, 0, x0, n, top);
      TruncateRow(top, n, words + size_t{h - 1} * w + x0);
    }
  }
  return true;
}

}  // namespace logoconv
