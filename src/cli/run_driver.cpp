/*
 * Runs the tool in a fixed order: RunProcess starts the framework, then RunConversion parses into
 * a local RunOptions and hands it to the writer, each failure ending the run with its own status.
 */
#include "cli/run_driver.h"

#include "cli/command_line.h"
#include "cli/exit_status.h"
#include "cli/logo_writer.h"
#include "cli/messages.h"
#include "platform/console.h"
#include "platform/framework.h"

namespace logoconv {

int RunConversion(int argc, const char* const argv[]) {
  RunOptions options;
  if (ParseCommandLine(argc, argv, options) == 0) {
    // With argc 0 there is no argv[0] to print, so the name is empty.
    PrintUsage(argc > 0 ? argv[0] : "");
    return kStatusUsage;
  }
  return WriteLogoFile(options);
}

int RunProcess(int argc, const char* const argv[]) {
  if (!platform::InitializeFramework()) {
    platform::PrintErrorLine(cli_msg::kFrameworkFailed);
    return kStatusFrameworkFailed;
  }
  return RunConversion(argc, argv);
}

}  // namespace logoconv
