/*
 * Keeps one RunOptions per process, built with its defaults on first call.
 */
#include "cli/run_options.h"

namespace logoconv {

RunOptions& ProgramOptions() {
  static RunOptions options;
  return options;
}

}  // namespace logoconv
