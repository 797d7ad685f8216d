// What one decode may cost, in one record: the picture ceiling and the counts that bound the
// work a small hostile file can ask for. The record travels with the picture object's
// settings into every decode; the programs keep the defaults, the fuzz entries and tests
// hand in smaller ones. Nothing here is process-wide.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/checked_size.h"

namespace logoconv {

struct DecodeLimits {
  // The largest picture taken: 8192 x 8192 pixels, more than the largest panels (8K, 7680
  // x 4320) need. It bounds what a tiny hostile file can cost: at most 256 MiB of packed
  // pixels and about 1 GiB of memory in any packing mode.
  static constexpr uint64_t kMaxPixels = uint64_t{8192} * 8192;
  static constexpr uint64_t kDefaultMemoryCeiling = kMaxPixels * 4;
  // Above this the packed raster's byte count would no longer fit the logo header's 32 bits,
  // so no ceiling is taken beyond it.
  static constexpr uint64_t kLargestCeiling = (uint64_t{1} << 31) - 1024;

  // Pictures are refused ("CXIMAGE_MAX_MEMORY exceeded") when width x height x 4 bytes, the
  // largest packed raster they can become, passes this.
  uint64_t memoryCeiling = kDefaultMemoryCeiling;
  // A progressive JPEG may have this many scans. Real files stop at a handful; a tiny file
  // with thousands of scans, each one passing over the whole picture, would only burn time.
  int jpegScans = 500;
  // The JPEG 2000 family's most components.
  size_t components = 64;
  // The threads a JPEG 2000 decode may use: 0 takes the cores, at most 8; 1 decodes on the
  // calling thread alone. The picture is the same either way.
  int jpeg2000Threads = 0;
  // The metafile player's drawing budget, in pixels drawn per pixel of the picture and a
  // base that lets a small picture be drawn from a busy file, and its tables: objects, nested
  // saved states, points of the path under construction.
  double metafileBudgetPerPixel = 64.0;
  double metafileBudgetBase = 16.0e6;
  size_t metafileObjects = 65536;
  size_t metafileSaveDepth = 256;
  size_t metafilePathOps = size_t{1} << 20;

  // The drawing work a metafile played into a width x height picture may cost.
  double MetafileBudget(uint32_t width, uint32_t height) const {
    return static_cast<double>(width) * height * metafileBudgetPerPixel + metafileBudgetBase;
  }

  uint64_t Ceiling() const {
    return memoryCeiling < kLargestCeiling ? memoryCeiling : kLargestCeiling;
  }
  // Whether a picture of width x height, kept at bytesPerPixel bytes a pixel, stays within
  // the ceiling. A library that allocates before the picture is made asks this first, with
  // the bytes it really keeps a pixel (OpenJPEG, for one, holds 32 bits a sample).
  bool Fits(uint64_t width, uint64_t height, uint64_t bytesPerPixel = 4) const {
    return CheckedSize(width).Mul(height).Mul(bytesPerPixel).AtMost(Ceiling()).ok();
  }
};

}  // namespace logoconv
