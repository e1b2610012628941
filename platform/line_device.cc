/*
 * Holds one process-wide pointer to the current line device; it starts at an inert object and
 * returns there when nullptr is installed.
 */
#include "platform/line_device.h"

namespace platform {

namespace {
class InertLine : public LineDevice {
 public:
  void putByte(uint8_t) override {}
  size_t putBytes(const uint8_t*, size_t n) override { return n; }
  bool pumpedInput() override { return true; }
};
InertLine gInert;
LineDevice* gDevice = &gInert;
}  // namespace

void installLineDevice(LineDevice* device) { gDevice = device ? device : &gInert; }

LineDevice& lineDevice() { return *gDevice; }

}  // namespace platform
