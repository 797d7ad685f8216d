/*
 * Turns the argument vector into a RunOptions and prints the usage text. ParseCommandLine walks
 * the arguments with one index that steps over each optional switch it recognises, then reads two
 * numbers and two paths from wherever the index stands. The executable's directory is looked up
 * once and serves as the base for both paths.
 */
#include "cli/command_line.h"

#include <limits>

#include "cli/messages.h"
#include "cli/run_options.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/path_resolution.h"

namespace logoconv {

namespace {

char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The whole argument against a lower-case option, ASCII letters compared without case.
bool IsOption(const char* arg, const char* option) {
  // Only arg is folded, so option must already be lower case. The loop ends at the first
  // difference or when both strings end together: "-RGB565" matches, while "-rgb56" fails where
  // its terminator meets the final 5.
  for (;; ++arg, ++option) {
    if (AsciiLower(*arg) != *option) return false;
    if (*option == '\0') return true;
  }
}

struct FormatOption {
  const char* text;
  LogoFormat format;
};
constexpr FormatOption kFormatOptions[] = {
    {"-rgb565", kRgb565},
    {"-rgb888", kRgb888},
    {"-xrgb8888", kXrgb8888},
};
constexpr char kMinsizeOption[] = "-minsize";

}  // namespace

int32_t DecimalToInt32(const char* text) {
  if (text == nullptr) return 0;
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  // The magnitude saturates one past INT32_MAX, which is exactly INT32_MIN's magnitude.
  constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
  int64_t magnitude = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    magnitude = magnitude * 10 + (*p - '0');
    // Clamping after each digit keeps the next multiplication far inside 64 bits, however long the
    // number is. "99999999999" ends as 2147483647, and with a minus sign as -2147483648.
    if (magnitude > kLimit) magnitude = kLimit;
  }
  if (negative) return static_cast<int32_t>(-magnitude);
  return static_cast<int32_t>(magnitude == kLimit ? kLimit - 1 : magnitude);
}

std::string GetExecutableDir() {
  return platform::DirectoryOfModulePath(platform::ExecutablePath(), platform::kNativeSeparator);
}

std::string ResolvePath(const std::string& arg, const std::string& exeDir) {
  return platform::ResolveNativePath(arg, exeDir);
}

int ParseCommandLine(int argc, const char* const argv[], RunOptions& options) {
  options = RunOptions{};
  // The program name and four required arguments make five, which also guarantees that argv[1] and
  // argv[2] exist for the switch tests below.
  if (argc < 5) return 0;
  std::string exeDir = GetExecutableDir();

  int i = 1;
  options.format = kXrgb8888;
  for (const FormatOption& option : kFormatOptions) {
    if (IsOption(argv[1], option.text)) {
      options.format = option.format;
      i = 2;
      break;
    }
  }
  // The switches are recognised in one order only, format before -minsize, because the format is
  // compared with argv[1] alone.
  if (IsOption(argv[i], kMinsizeOption)) {
    options.useBmpToRgb565 = 0;
    ++i;
  }
  // Counts again now that switches may have used up arguments: with both present i is 3, so argc
  // must be at least 7. Arguments beyond the fourth are ignored.
  if (argc - i < 4) return 0;

  options.x = DecimalToInt32(argv[i]);
  options.y = DecimalToInt32(argv[i + 1]);
  options.srcFile = ResolvePath(argv[i + 2], exeDir);
  // On this failure options stays partly filled, with dstFile still unset, so callers must go by
  // the return value.
  if (!platform::PathFileExists(options.srcFile)) {
    platform::PrintLine(std::string(cli_msg::kFileNotFound) + options.srcFile);
    return 0;
  }
  options.dstFile = ResolvePath(argv[i + 3], exeDir);
  return 1;
}

void PrintUsage(const char* programName) {
  platform::PrintLine(cli_msg::kUsageLine1);
  platform::PrintLine(std::string(cli_msg::kUsageLine2Head) +
                      (programName != nullptr ? programName : "") + cli_msg::kUsageLine2Tail);
  platform::PrintLine(cli_msg::kUsageLine3);
  platform::PrintLine(cli_msg::kUsageLine4);
  platform::PrintLine(cli_msg::kUsageLine5);
  platform::PrintLine(cli_msg::kUsageLine6);
  platform::PrintLine(cli_msg::kUsageLine7);
}

}  // namespace logoconv
