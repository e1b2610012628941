// CONFIG.VEL as the board reads it at start-up. A fatal configuration
// error and a configured path that does not exist end the board by design
// (when #TEMPPATH is the missing one, the note about it cannot be written
// either, and that is the crash reported); anything else must be read
// without a fault.
#include <filesystem>

#include "base/config_reader.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The demo's relative paths, so that an input can get past their checks.
  for (const char* d : {"msgs", "help", "temp", "rooms", "apps", "files"})
    std::filesystem::create_directories(fuzz::inScratch(d));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::freshCore();
  fuzz::writeFile(fuzz::inScratch(core::kConfigFile), data, size);
  try {
    core::readConfig(true);
  } catch (const fuzz::FatalExit& e) {
    if (e.code != 7 && e.why.rfind("No path ", 0) != 0 && e.why != "Can not open AIDEMSG.TMP!")
      fuzz::unexpectedExit(e);
  }
  return 0;
}
