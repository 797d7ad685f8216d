// The program-wide options, filled once by ParseCommandLine and only read afterwards.
#pragma once

#include <cstdint>
#include <string>

namespace logoconv {

// The output pixel format; its value is the bytes per pixel.
enum LogoFormat : int32_t {
  kRgb565 = 2,
  kRgb888 = 3,
  kXrgb8888 = 4,
};

struct RunOptions {
  int32_t format = kXrgb8888;
  int useBmpToRgb565 = 1;
  int32_t x = 0;
  int32_t y = 0;
  std::string srcFile;
  std::string dstFile;
};

// The one instance; tests set it directly.
RunOptions& ProgramOptions();

}  // namespace logoconv
