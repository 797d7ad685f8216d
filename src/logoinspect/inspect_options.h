// logoinspect's command line: its options, what each takes, and which go together.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "logoinspect/logo_check.h"
#include "logoinspect/placement.h"

namespace logoconv {

inline constexpr char kInspectUsage[] =
    "usage: logoinspect [--json] [--png OUT.png [--alpha]] [--screen WxH] [--max-bytes N]\n"
    "                   [--diff SOURCE [--side-by-side | --raw-diff] [--scale N]] FILE\n"
    "       logoinspect --place WxH [--anchor A] [--margin N] [--json] PICTURE\n"
    "       logoinspect --help | --version";
inline constexpr uint32_t kMaxScreenSide = 65535;
// The top of a heat map's scale: errors are differences of 8-bit values.
inline constexpr uint32_t kMaxHeatScale = 255;

struct InspectOptions {
  // The logo file; with --place, the picture to place.
  std::string logoPath;
  bool help = false;
  bool version = false;
  bool json = false;
  std::string pngPath;
  bool alpha = false;
  bool hasScreen = false;
  ScreenSize screen;
  bool hasMaxBytes = false;
  uint64_t maxBytes = 0;
  std::string diffPath;
  bool rawDiff = false;
  bool sideBySide = false;
  uint32_t scale = 0;  // 0: the heat map's scale is the largest error
  bool hasPlace = false;
  ScreenSize place;
  bool hasAnchor = false;
  Anchor anchor = Anchor::kCenter;
  bool hasMargin = false;
  uint32_t margin = 0;
};

// args without the program name. False with a one-line reason in error.
bool ParseInspectArgs(const std::vector<std::string>& args, InspectOptions& options,
                      std::string& error);

}  // namespace logoconv
