// The logoinspect tool: one run from arguments to exit status.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "logoinspect/inspect_options.h"

namespace logoconv {

// Exit statuses. When a run both finds problems and fails to read or write a file, the
// failure wins: 2.
inline constexpr int kInspectSound = 0;
inline constexpr int kInspectProblems = 1;
inline constexpr int kInspectFailed = 2;

// The whole tool: the report goes to out, usage and failure lines to err.
int RunLogoInspect(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace logoconv
