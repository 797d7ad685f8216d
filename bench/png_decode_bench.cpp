// PNG decoding alone, in process, from bytes in memory: the fast path (DecodePng takes it
// for the files it reads) against the libpng reading, on the pictures that
// bench/png_fast_path.sh makes (photo.png, alpha.png, logo.png in $PNG_BENCH_DIR).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "picture/decoders/png/png_fast_path.h"
#include "picture/decoders/registry.h"
#include "picture/ximage.h"

namespace logoconv {
namespace {

std::vector<uint8_t> BenchPicture(const char* name) {
  const char* dir = std::getenv("PNG_BENCH_DIR");
  if (dir == nullptr) return {};
  std::ifstream in(std::string(dir) + "/" + name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void DecodeLoop(benchmark::State& state, DecodeFn decode, const char* name) {
  const std::vector<uint8_t> bytes = BenchPicture(name);
  if (bytes.empty()) {
    state.SkipWithError("PNG_BENCH_DIR does not hold the picture");
    return;
  }
  for (auto _ : state) {
    CxMemFile file(bytes);
    CxImage image(CXIMAGE_FORMAT_PNG);
    if (!decode(file, image)) state.SkipWithError(image.GetLastError());
    benchmark::DoNotOptimize(image.GetBits(0));
  }
}

void BM_PngDecodeFastPath(benchmark::State& state, const char* name) {
  DecodeLoop(state, DecodePng, name);
}
void BM_PngDecodeLibpng(benchmark::State& state, const char* name) {
  DecodeLoop(state, DecodePngWithLibpng, name);
}

BENCHMARK_CAPTURE(BM_PngDecodeFastPath, photo, "photo.png")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PngDecodeLibpng, photo, "photo.png")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PngDecodeFastPath, alpha, "alpha.png")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PngDecodeLibpng, alpha, "alpha.png")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PngDecodeFastPath, logo, "logo.png")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PngDecodeLibpng, logo, "logo.png")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace logoconv
