// EXTERNAL.VEL: protocols, editors, the default group and the external
// commands (a line that breaks a limit is a fatal configuration error),
// then its #DIRECTORY patterns as the room editor checks a path with them.
#include "base/external_file.h"
#include "admin/room_edit.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::freshCore();
  core::external::resetState();
  fuzz::writeFile(fuzz::inScratch("EXTERNAL.VEL"), data, size);
  try {
    core::readExternalFile();
  } catch (const fuzz::FatalExit& e) {
    if (e.code != 7) fuzz::unexpectedExit(e);
  }
  try {
    for (const char* path : {"/srv/files/", "files", "/tmp/../etc"}) (void)rooms::dirForbidden(path);
  } catch (const fuzz::FatalExit& e) {
    fuzz::unexpectedExit(e);
  }
  return 0;
}
