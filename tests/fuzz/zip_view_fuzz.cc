// An archive of a directory room listed by the ZIP viewer, briefly and with
// the details, over a caller who never answers the pager.
#include "files/zip_view.h"
#include "tests/fuzz/fuzz_board.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  core::resetState();
  fuzz::enterScratch();
  fuzz::writeFile(fuzz::inScratch("FUZZ.ZIP"), data, size);
  try {
    for (bool verbose : {false, true}) {
      fuzz::quietCaller();
      if (files::viewZip("FUZZ.ZIP", verbose) < 0) std::abort();
    }
  } catch (const fuzz::FatalExit& e) {
    fuzz::unexpectedExit(e);
  }
  return 0;
}
