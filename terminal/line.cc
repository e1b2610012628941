// Forwarding of the port operations to the installed line device.
#include "terminal/line.h"

namespace terminal {

namespace {
// Each port operation looks the device up afresh and keeps no reference, so a newly installed one
// serves the very next call.
Line& line() { return platform::lineDevice(); }
}  // namespace

void portPutByte(uint8_t c) { line().putByte(c); }
// May return less than n; putRunAsIs then sends the rest through putOne.
size_t portPutBytes(const uint8_t* p, size_t n) { return line().putBytes(p, n); }
bool linePumpedInput() { return line().pumpedInput(); }
void lineService() { line().service(); }
bool txHasRoom() { return line().txHasRoom(); }
bool txEmpty() { return line().txEmpty(); }
bool rxEmpty() { return line().rxEmpty(); }
int portGetByte() { return line().getByte(); }
bool carrierDetect() { return line().carrierDetect(); }
void dtrLow() { line().dtrLow(); }
void dtrHigh() { line().dtrHigh(); }
// A negative value makes sleepOnLine leave the line out of its poll.
int linePollFd() { return line().pollFd(); }
bool lineSettlesAtOnce() { return line().settlesAtOnce(); }

}  // namespace terminal
