// Forwarding of the port operations to the installed line device.
#include "terminal/line.h"

namespace terminal {

namespace {
class InertLine : public Line {
 public:
  void putByte(uint8_t) override {}
  size_t putBytes(const uint8_t*, size_t n) override { return n; }
  bool pumpedInput() override { return true; }
};
InertLine gInert;
Line* gLine = &gInert;
}  // namespace

void installLine(Line* line) { gLine = line ? line : &gInert; }

void portPutByte(uint8_t c) { gLine->putByte(c); }
size_t portPutBytes(const uint8_t* p, size_t n) { return gLine->putBytes(p, n); }
bool linePumpedInput() { return gLine->pumpedInput(); }
void lineService() { gLine->service(); }
bool txHasRoom() { return gLine->txHasRoom(); }
bool txEmpty() { return gLine->txEmpty(); }
bool rxEmpty() { return gLine->rxEmpty(); }
int portGetByte() { return gLine->getByte(); }
bool carrierDetect() { return gLine->carrierDetect(); }
void dtrLow() { gLine->dtrLow(); }
void dtrHigh() { gLine->dtrHigh(); }
int linePollFd() { return gLine->pollFd(); }
bool lineSettlesAtOnce() { return gLine->settlesAtOnce(); }

}  // namespace terminal
