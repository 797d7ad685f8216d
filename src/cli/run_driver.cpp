#include "cli/run_driver.h"

#include "cli/command_line.h"
#include "cli/exit_status.h"
#include "cli/messages.h"
#include "cli/run_options.h"
#include "logofile/logo_file.h"
#include "platform/console.h"
#include "platform/framework.h"

namespace logoconv {

int RunConversion(int argc, const char* const argv[]) {
  if (ParseCommandLine(argc, argv) == 0) {
    PrintUsage(argc > 0 ? argv[0] : "");
    return kStatusUsage;
  }
  const RunOptions& options = ProgramOptions();
  return WriteLogoFile(options.x, options.y, options.srcFile, options.dstFile);
}

int RunProcess(int argc, const char* const argv[]) {
  if (!platform::InitializeFramework()) {
    platform::PrintErrorLine(cli_msg::kFrameworkFailed);
    return kStatusFrameworkFailed;
  }
  return RunConversion(argc, argv);
}

}  // namespace logoconv
