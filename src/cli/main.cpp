#include "cli/run_driver.h"

// The status goes back unchanged; a POSIX shell sees a negative one as 256 + status
// (-3 as 253), Windows as the signed number.
int main(int argc, char* argv[]) {
  return logoconv::RunProcess(argc, argv);
}
