// The logoinspect tool: its options, and one run from arguments to exit status.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "logoinspect/logo_check.h"

namespace logoconv {

// Exit statuses. When a run both finds problems and fails to read or write a file, the
// failure wins: 2.
inline constexpr int kInspectSound = 0;
inline constexpr int kInspectProblems = 1;
inline constexpr int kInspectFailed = 2;

inline constexpr char kInspectUsage[] =
    "usage: logoinspect [--json] [--png OUT.png [--alpha]] [--screen WxH] [--max-bytes N] "
    "[--diff SOURCE] FILE\n"
    "       logoinspect --help | --version";
inline constexpr uint32_t kMaxScreenSide = 65535;

struct InspectOptions {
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
};

// args without the program name. False with a one-line reason in error.
bool ParseInspectArgs(const std::vector<std::string>& args, InspectOptions& options,
                      std::string& error);

// The whole tool: the report goes to out, usage and failure lines to err.
int RunLogoInspect(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace logoconv
