// The inert port operations used until the serial driver installs its own.
#include "terminal/port_seam.h"

namespace terminal {

namespace {
PortOps gOps;
bool gFilled = false;
}  // namespace

PortOps& portOps() {
  if (!gFilled) resetPortOps();
  return gOps;
}

void resetPortOps() {
  gFilled = true;
  gOps.openPort = [](int) { return 3; };
  gOps.closePort = [] {};
  gOps.setPortBaud = [](int32_t) {};
  gOps.setPortFormat = [](int, int) {};
  gOps.ringIndicator = [] { return false; };
  gOps.openError = [] { return std::string(); };
  gOps.peerAddress = [] { return std::string(); };
  gOps.clientTerminal = [] { return platform::ClientTerminal(); };
  gOps.clientCharset = [] { return ClientCharset::unknown; };
  gOps.clientOwesAnswer = [] { return false; };
}

}  // namespace terminal
