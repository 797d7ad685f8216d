// The options of one run, filled once by ParseCommandLine and only read afterwards.
#pragma once

#include <cstdint>
#include <string>

#include "logofile/logo_file.h"

namespace logoconv {

struct RunOptions {
  int32_t format = kXrgb8888;
  int useBmpToRgb565 = 1;
  int32_t x = 0;
  int32_t y = 0;
  std::string srcFile;
  std::string dstFile;
};

}  // namespace logoconv
