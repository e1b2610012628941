// What stands behind the serial line, as the board's port operations use
// it: a byte device with a carrier and DTR, and the descriptor a wait
// sleeps on. The serial driver installs itself here when its port opens;
// tests install capture devices of their own. The terminal layer's port
// operations (terminal/line.h) forward to whichever device is installed.
//
// Until something is installed the device is inert: bytes put to it
// vanish, nothing is ever received and there is no carrier.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

class LineDevice {
 public:
  virtual ~LineDevice() = default;
  virtual void putByte(uint8_t c) = 0;       // waits for room itself if it must
  // Takes, in order, as many of the n bytes as the device accepts without
  // waiting (none unless nothing is queued before them); the caller puts the
  // rest byte by byte, with the waits and checks of putByte.
  virtual size_t putBytes(const uint8_t* p, size_t n) { (void)p; (void)n; return 0; }
  // True when what the line receives, and its carrier, change only inside
  // the line's own operations (the port's pump): then a look at the line
  // that nothing has pumped since the last look cannot answer differently.
  virtual bool pumpedInput() { return false; }
  // Lets the device behind the line do what came due while the board slept
  // (the port's pump, as the interrupt handler ran it): a modem answers or
  // turns a second caller away, the caller's bytes reach the ring. Every
  // sleep of the board runs it after each wake, so that no pause, however
  // long, leaves the modem alone.
  virtual void service() {}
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

// Makes `device` the one behind the line; nullptr puts the inert device
// back. The caller keeps ownership.
void installLineDevice(LineDevice* device);
LineDevice& lineDevice();

}  // namespace platform
