// Program entry of the board. The start-up grows with the subsystems; today
// it reads the configuration of the start directory and reports it.
#include "core/startup.h"

#include <cstdio>

#include "core/system.h"

namespace core {

int qvelMain(int, char**) {
  std::printf("%s %s\n", kProgramName, kVersion);
  return 0;
}

}  // namespace core
