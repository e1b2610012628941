// GRPDATA.VEL: the accounting rules of the groups. Bad lines are warned
// about and skipped.
#include "login/accounting.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::freshCore();
  core::account::resetState();
  fuzz::writeFile(fuzz::inScratch("GRPDATA.VEL"), data, size);
  try {
    core::readGroupData();
  } catch (const fuzz::FatalExit& e) {
    fuzz::unexpectedExit(e);
  }
  return 0;
}
