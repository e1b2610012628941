// The serial line as the output and input layers see it: the port
// operations the system names (portPutByte, txHasRoom, txEmpty, rxEmpty,
// portGetByte, carrierDetect, dtrLow, dtrHigh), forwarded to one installed
// device, plus the descriptor the input wait sleeps on.
//
// The device itself is platform::LineDevice: until the serial driver
// installs its backends the line is inert. Tests install a capture device
// of their own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/line_device.h"

namespace terminal {

using Line = platform::LineDevice;

// Makes `line` the device behind the port operations; nullptr puts the inert
// line back. The caller keeps ownership.
inline void installLine(Line* line) { platform::installLineDevice(line); }

void portPutByte(uint8_t c);
size_t portPutBytes(const uint8_t* p, size_t n);
bool linePumpedInput();
void lineService();
bool txHasRoom();
bool txEmpty();
bool rxEmpty();
int portGetByte();
bool carrierDetect();
void dtrLow();
void dtrHigh();
int linePollFd();
bool lineSettlesAtOnce();

}  // namespace terminal
