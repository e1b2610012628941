// The port operations modem control needs beyond those of terminal/line.h:
// opening and closing the port, its rate and format, and the ring-indicator
// line. The serial driver fills these in at start-up; until then they do
// nothing, the port counts as open and the ring indicator is low.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/call_link.h"
#include "terminal/settings.h"

namespace terminal {

struct PortOps {
  std::function<int(int port)> openPort;      // 0 opened, 1 bad number, 2 no UART, 3 already open
  std::function<void()> closePort;
  std::function<void(int32_t rate)> setPortBaud;
  std::function<void(int format, int stopBits)> setPortFormat;
  std::function<bool()> ringIndicator;
  // Why the last open failed, naming the port and its device; empty while
  // nothing failed. Inert: empty.
  std::function<std::string()> openError;
  // Who is on the line as the device behind the port knows him (a TCP
  // caller's address and port); empty when it cannot tell. Inert: empty.
  std::function<std::string()> peerAddress;
  // What the caller's client said of his terminal (an SSH caller's pty
  // request and window changes); inert: nothing.
  std::function<platform::ClientTerminal()> clientTerminal;
  // What the caller's client has said of the characters it shows (unknown,
  // cp437 or utf8), and whether it still owes an answer about them.
  // Inert: unknown, nothing owed.
  std::function<ClientCharset()> clientCharset;
  std::function<bool()> clientOwesAnswer;
};
PortOps& portOps();
// Puts the inert defaults back.
void resetPortOps();

}  // namespace terminal
