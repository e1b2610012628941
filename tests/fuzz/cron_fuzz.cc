// CRON.VEL, then the cron.tab that carries the run times over a restart
// (the second part of the input), laid over the table just read.
#include "base/cron_table.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::freshCore();
  core::resetCronState();
  fuzz::writeFile(fuzz::inScratch("CRON.VEL"), fuzz::part(data, size, 0));
  std::string tab = fuzz::part(data, size, 1);
  if (!tab.empty()) fuzz::writeFile(fuzz::inScratch("cron.tab"), tab);
  try {
    core::readCronFile();
    core::loadCronState();
  } catch (const fuzz::FatalExit& e) {
    if (e.code != 7) fuzz::unexpectedExit(e);
  }
  std::remove(fuzz::inScratch("cron.tab").c_str());
  return 0;
}
