// Two decoded pictures compared in everything a decoder sets: size, depth, type, the whole
// storage block (header, palette with its rgbReserved bytes, every row with its padding),
// the alpha plane and the settings (background index and colour, frame). Shared by the
// tests and the fuzz entries that decode one file two ways.
#pragma once

#include <cstring>
#include <string>

#include "picture/ximage.h"

namespace logoconv::testing_support {

// The first difference found, in words; empty when the pictures agree.
inline std::string PictureDifference(const CxImage& a, const CxImage& b) {
  auto number = [](const char* what, uint64_t x, uint64_t y) {
    return std::string(what) + " " + std::to_string(x) + " against " + std::to_string(y);
  };
  if (a.IsValid() != b.IsValid()) return number("held", a.IsValid(), b.IsValid());
  if (a.GetWidth() != b.GetWidth()) return number("width", a.GetWidth(), b.GetWidth());
  if (a.GetHeight() != b.GetHeight()) return number("height", a.GetHeight(), b.GetHeight());
  if (a.GetBpp() != b.GetBpp()) return number("bpp", a.GetBpp(), b.GetBpp());
  if (a.GetType() != b.GetType()) return number("type", a.GetType(), b.GetType());
  if (a.GetNumColors() != b.GetNumColors()) {
    return number("palette size", a.GetNumColors(), b.GetNumColors());
  }
  auto& ma = const_cast<CxImage&>(a);
  auto& mb = const_cast<CxImage&>(b);
  if (ma.GetDIBSize() != mb.GetDIBSize())
    return number("block size", ma.GetDIBSize(), mb.GetDIBSize());
  for (size_t i = 0; i < ma.GetDIBSize(); ++i) {
    if (ma.GetDIB()[i] != mb.GetDIB()[i]) {
      return number("block byte", i, 0) + ": " + number("value", ma.GetDIB()[i], mb.GetDIB()[i]);
    }
  }
  if (a.HasAlpha() != b.HasAlpha()) return number("alpha plane", a.HasAlpha(), b.HasAlpha());
  if (a.HasAlpha()) {
    const size_t n = size_t{a.GetWidth()} * a.GetHeight();
    const uint8_t* pa = a.AlphaGetPointer(0, 0);
    const uint8_t* pb = b.AlphaGetPointer(0, 0);
    for (size_t i = 0; i < n; ++i) {
      if (pa[i] != pb[i]) return number("alpha byte", i, 0) + ": " + number("value", pa[i], pb[i]);
    }
  }
  if (a.GetBkgIndex() != b.GetBkgIndex()) {
    return number("background index", static_cast<uint32_t>(a.GetBkgIndex()),
                  static_cast<uint32_t>(b.GetBkgIndex()));
  }
  const RGBQUAD ca = a.GetBkgColor();
  const RGBQUAD cb = b.GetBkgColor();
  if (std::memcmp(&ca, &cb, sizeof ca) != 0) return "background colour";
  if (a.Settings().frame != b.Settings().frame) return "frame";
  if (a.GetColorType() != b.GetColorType()) {
    return number("colour type", a.GetColorType(), b.GetColorType());
  }
  return "";
}

}  // namespace logoconv::testing_support
