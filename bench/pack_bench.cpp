// Packing, the RGB565 encoder and the checksum on a 3840x2160 picture.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "convert/bmp_to_rgb565.h"
#include "convert/dither_rgb565.h"
#include "convert/pack_picture.h"
#include "logofile/logo_file.h"
#include "picture/ximage.h"
#include "platform/message_box.h"

namespace logoconv {
namespace {

constexpr uint32_t kWidth = 3840;
constexpr uint32_t kHeight = 2160;

// A smooth picture with some texture, so the dither meets flat and detailed blocks alike.
const CxImage& Picture(bool alpha) {
  // One picture per alpha setting, built on first request and kept for the life of the process, so
  // the benchmarks share identical pixels and pay for building them outside their timed loops.
  static CxImage* pictures[2] = {nullptr, nullptr};
  CxImage*& img = pictures[alpha ? 1 : 0];
  if (img == nullptr) {
    img = new CxImage;
    img->Create(kWidth, kHeight, 24, CXIMAGE_FORMAT_PNG);
    if (alpha) img->AlphaCreate();
    for (uint32_t y = 0; y < kHeight; ++y) {
      uint8_t* p = img->GetBits(y);
      for (uint32_t x = 0; x < kWidth; ++x, p += 3) {
        // The divisors keep the colour ramps inside a byte: at the last pixel (3839, 2159) they
        // give 239, 239 and 249, and the texture term adds at most 3 to the second. Only the alpha
        // value, x ^ y, is cut to its low 8 bits.
        p[0] = static_cast<uint8_t>(x / 16);
        p[1] = static_cast<uint8_t>(y / 9 + ((x * 7 + y * 13) & 3));
        p[2] = static_cast<uint8_t>((x + y) / 24);
        if (alpha) *img->AlphaGetPointer(x, y) = static_cast<uint8_t>(x ^ y);
      }
    }
  }
  return *img;
}

// useBmp becomes the dither switch of PackOptions. The raster is made inside the loop, so each
// iteration also pays for obtaining and releasing its buffer.
void BM_Pack(benchmark::State& state, int32_t format, int useBmp, bool alpha) {
  platform::SetMessageBoxHook([](const char*, const char*) {});
  const CxImage& img = Picture(alpha);
  for (auto _ : state) {
    PackedRaster raster;
    benchmark::DoNotOptimize(PackLoadedPicture(
        img, PackOptions{static_cast<LogoFormat>(format), useBmp != 0}, "", raster));
    benchmark::DoNotOptimize(raster.pixels);
  }
  // Items are pixels, 8,294,400 an iteration, which makes the rates of the different formats
  // comparable.
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

BENCHMARK_CAPTURE(BM_Pack, plain_rgb565, kRgb565, 0, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Pack, plain_rgb888, kRgb888, 0, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Pack, plain_xrgb8888, kXrgb8888, 0, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Pack, alpha_rgb565, kRgb565, 1, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Pack, alpha_xrgb8888, kXrgb8888, 1, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Pack, dithered_rgb565, kRgb565, 1, false)->Unit(benchmark::kMillisecond);

void BM_BmpToRgb565(benchmark::State& state) {
  platform::SetMessageBoxHook([](const char*, const char*) {});
  ZeroedBuffer triplets;
  // The triplets are extracted once before the loop, so only the conversion is timed; the output
  // words are reused by each iteration.
  ExtractBgrTriplets(Picture(false), triplets);
  std::vector<uint16_t> words(size_t{kWidth} * kHeight);
  for (auto _ : state) {
    benchmark::DoNotOptimize(BmpToRgb565(triplets.data(), kWidth, kHeight, words.data()));
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_BmpToRgb565)->Unit(benchmark::kMillisecond);

// The same work as BM_BmpToRgb565, done the way packing does it: one pass over the decoded
// picture, two rows at a time, into the word array.
void BM_DitherRgb565(benchmark::State& state) {
  const CxImage& img = Picture(false);
  std::vector<uint16_t> words(size_t{kWidth} * kHeight);
  for (auto _ : state) {
    benchmark::DoNotOptimize(DitherPictureRgb565(img, words.data()));
    // DoNotOptimize covers just the returned value; the clobber makes the compiler treat the words
    // written through the pointer as observed too.
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_DitherRgb565)->Unit(benchmark::kMillisecond);

void BM_LogoChecksum(benchmark::State& state) {
  // Sized for 4 bytes a pixel, 33,177,600 bytes of pixels. The checksum starts 4 bytes in, and the
  // byte count below leaves out the same 4 so that the rate matches what was summed.
  std::vector<uint8_t> file(LogoFileLength(uint64_t{kWidth} * kHeight * 4), 0x5A);
  for (auto _ : state) {
    benchmark::DoNotOptimize(LogoChecksum(file.data() + 4, file.size() - 4));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * (file.size() - 4)));
}
BENCHMARK(BM_LogoChecksum)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace logoconv
