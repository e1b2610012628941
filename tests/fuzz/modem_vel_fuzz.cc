// MODEM.VEL: the backend of each port and the phone book. Bad lines are
// warned about and skipped; the backend is looked up but never started.
#include "platform/modem_vel.h"
#include "platform/serial_port.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::freshCore();
  fuzz::writeFile(fuzz::inScratch(platform::kModemFile), data, size);
  try {
    platform::ModemSettings s = platform::readModemVel();
    for (const platform::DialEntry& d : s.dials) (void)platform::dialDigits(d.number);
    for (int port = 1; port <= 4; ++port) (void)platform::backendFromModemVel(port);
  } catch (const fuzz::FatalExit& e) {
    fuzz::unexpectedExit(e);
  }
  return 0;
}
