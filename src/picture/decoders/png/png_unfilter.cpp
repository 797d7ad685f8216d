// PNG row filters undone, byte for byte as the PNG standard defines them; the SSE2 versions
// keep one pixel in the low lanes of a register and walk the row pixel by pixel.
#include "picture/decoders/png/png_unfilter.h"

#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace logoconv::png_unfilter {

namespace {

enum Filter : uint8_t { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4 };

uint8_t PaethPredictor(int a, int b, int c) {
  const int pa = std::abs(b - c);
  const int pb = std::abs(a - c);
  const int pc = std::abs(a + b - 2 * c);
  if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
  if (pb <= pc) return static_cast<uint8_t>(b);
  return static_cast<uint8_t>(c);
}

void UnfilterUp(uint8_t* row, const uint8_t* prev, size_t rowBytes) {
  for (size_t i = 0; i < rowBytes; ++i) row[i] = static_cast<uint8_t>(row[i] + prev[i]);
}

#if defined(__SSE2__)

// One pixel of 3 or 4 bytes in the low lanes. A 3-byte pixel is read with a 4-byte load
// where the row goes on behind it (the fourth lane is never stored); a load put together
// from smaller pieces would stall on every pixel. Stores touch no byte beyond the pixel.
template <size_t kBpp>
__m128i LoadPixel(const uint8_t* p, size_t at, size_t rowBytes) {
  int32_t v = 0;
  if (kBpp == 4 || at + 4 <= rowBytes) {
    std::memcpy(&v, p + at, 4);
  } else {
    std::memcpy(&v, p + at, kBpp);
  }
  return _mm_cvtsi32_si128(v);
}

template <size_t kBpp>
void StorePixel(uint8_t* p, __m128i v) {
  const int32_t t = _mm_cvtsi128_si32(v);
  std::memcpy(p, &t, kBpp);
}

template <size_t kBpp>
void SubSse2(uint8_t* row, size_t rowBytes) {
  __m128i a = _mm_setzero_si128();
  for (size_t i = 0; i + kBpp <= rowBytes; i += kBpp) {
    a = _mm_add_epi8(a, LoadPixel<kBpp>(row, i, rowBytes));
    StorePixel<kBpp>(row + i, a);
  }
}

template <size_t kBpp>
void AverageSse2(uint8_t* row, const uint8_t* prev, size_t rowBytes) {
  const __m128i one = _mm_set1_epi8(1);
  __m128i a = _mm_setzero_si128();
  for (size_t i = 0; i + kBpp <= rowBytes; i += kBpp) {
    const __m128i b = LoadPixel<kBpp>(prev, i, rowBytes);
    // (a + b) >> 1 without the 9th bit: the rounded-up mean less the dropped half.
    const __m128i mean = _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), one));
    a = _mm_add_epi8(LoadPixel<kBpp>(row, i, rowBytes), mean);
    StorePixel<kBpp>(row + i, a);
  }
}

__m128i Abs16(__m128i v) {
  return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v));
}

__m128i Select(__m128i mask, __m128i yes, __m128i no) {
  return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

template <size_t kBpp>
void PaethSse2(uint8_t* row, const uint8_t* prev, size_t rowBytes) {
  const __m128i zero = _mm_setzero_si128();
  __m128i a = zero;  // left, 16-bit lanes
  __m128i c = zero;  // upper left
  for (size_t i = 0; i + kBpp <= rowBytes; i += kBpp) {
    const __m128i b = _mm_unpacklo_epi8(LoadPixel<kBpp>(prev, i, rowBytes), zero);
    const __m128i bc = _mm_sub_epi16(b, c);
    const __m128i ac = _mm_sub_epi16(a, c);
    const __m128i pa = Abs16(bc);
    const __m128i pb = Abs16(ac);
    const __m128i pc = Abs16(_mm_add_epi16(bc, ac));
    const __m128i least = _mm_min_epi16(pa, _mm_min_epi16(pb, pc));
    __m128i pred = Select(_mm_cmpeq_epi16(pb, least), b, c);
    pred = Select(_mm_cmpeq_epi16(pa, least), a, pred);
    const __m128i x = _mm_add_epi8(LoadPixel<kBpp>(row, i, rowBytes), _mm_packus_epi16(pred, zero));
    StorePixel<kBpp>(row + i, x);
    a = _mm_unpacklo_epi8(x, zero);
    c = b;
  }
}

template <size_t kBpp>
bool UnfilterSse2(uint8_t filter, uint8_t* row, const uint8_t* prev, size_t rowBytes) {
  switch (filter) {
    case kNone:
      return true;
    case kSub:
      SubSse2<kBpp>(row, rowBytes);
      return true;
    case kUp:
      UnfilterUp(row, prev, rowBytes);
      return true;
    case kAverage:
      AverageSse2<kBpp>(row, prev, rowBytes);
      return true;
    case kPaeth:
      PaethSse2<kBpp>(row, prev, rowBytes);
      return true;
    default:
      return false;
  }
}

#endif  // __SSE2__

}  // namespace

bool UnfilterRowPlain(uint8_t filter, uint8_t* row, const uint8_t* prev, size_t rowBytes,
                      size_t bytesPerPixel) {
  const size_t bpp = bytesPerPixel;
  switch (filter) {
    case kNone:
      return true;
    case kSub:
      for (size_t i = bpp; i < rowBytes; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - bpp]);
      return true;
    case kUp:
      UnfilterUp(row, prev, rowBytes);
      return true;
    case kAverage:
      for (size_t i = 0; i < rowBytes; ++i) {
        const unsigned left = i >= bpp ? row[i - bpp] : 0;
        row[i] = static_cast<uint8_t>(row[i] + ((left + prev[i]) >> 1));
      }
      return true;
    case kPaeth:
      for (size_t i = 0; i < rowBytes; ++i) {
        const int left = i >= bpp ? row[i - bpp] : 0;
        const int upperLeft = i >= bpp ? prev[i - bpp] : 0;
        row[i] = static_cast<uint8_t>(row[i] + PaethPredictor(left, prev[i], upperLeft));
      }
      return true;
    default:
      return false;
  }
}

bool UnfilterRow(uint8_t filter, uint8_t* row, const uint8_t* prev, size_t rowBytes,
                 size_t bytesPerPixel) {
#if defined(__SSE2__)
  if (rowBytes % bytesPerPixel == 0) {
    if (bytesPerPixel == 3) return UnfilterSse2<3>(filter, row, prev, rowBytes);
    if (bytesPerPixel == 4) return UnfilterSse2<4>(filter, row, prev, rowBytes);
  }
#endif
  return UnfilterRowPlain(filter, row, prev, rowBytes, bytesPerPixel);
}

}  // namespace logoconv::png_unfilter
