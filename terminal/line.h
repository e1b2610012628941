// The serial line as the output and input layers see it: the port
// operations the system names (portPutByte, txHasRoom, txEmpty, rxEmpty,
// portGetByte, carrierDetect, dtrLow, dtrHigh), forwarded to one installed
// device, plus the descriptor the input wait sleeps on.
//
// Until the serial driver installs its backends the line is inert: bytes
// put to it vanish, nothing is ever received and there is no carrier. Tests
// install a capture device of their own.
#pragma once

#include <cstdint>

namespace terminal {

class Line {
 public:
  virtual ~Line() = default;
  virtual void putByte(uint8_t c) = 0;       // waits for room itself if it must
  virtual bool txHasRoom() { return true; }  // fewer than 16 bytes queued, or closed
  virtual bool txEmpty() { return true; }
  virtual bool rxEmpty() { return true; }
  virtual int getByte() { return -1; }       // -1 when nothing was received
  virtual bool carrierDetect() { return false; }
  virtual void dtrLow() {}
  virtual void dtrHigh() {}
  // A descriptor that becomes readable when the line has something for us,
  // or -1 when there is nothing to wait on.
  virtual int pollFd() { return -1; }
  // True when the modem behind the line acts at once on DTR and on its
  // set-up string, so modem control may skip the pauses a real one needs.
  virtual bool settlesAtOnce() { return false; }
};

// Makes `line` the device behind the port operations; nullptr puts the inert
// line back. The caller keeps ownership.
void installLine(Line* line);

void portPutByte(uint8_t c);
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
