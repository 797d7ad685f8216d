// The command line: [format] [-minsize] x y srcFile dstFile after the program name.
#pragma once

#include <cstdint>
#include <string>

#include "cli/run_options.h"

namespace logoconv {

// Fills options from the arguments, resolving both paths. 1 when the options are complete
// and something exists at the source path, else 0 (having printed "file not found: " and
// the resolved path when that was the reason).
int ParseCommandLine(int argc, const char* const argv[], RunOptions& options);

// The seven usage lines, with programName in the second.
void PrintUsage(const char* programName);

// The running executable's directory, ending with the platform's separator; "" when the
// platform cannot name the executable.
std::string GetExecutableDir();

// A path from the command line resolved against the executable directory.
std::string ResolvePath(const std::string& arg, const std::string& exeDir);

// The C library's decimal conversion (white space, one sign, digits, the rest ignored, no
// digits giving 0), except that values beyond the 32-bit range are clamped to
// INT32_MIN or INT32_MAX where the library's behaviour is undefined.
int32_t DecimalToInt32(const char* text);

}  // namespace logoconv
