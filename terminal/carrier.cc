// The carrier flags and the stand-in modem control used until the real one
// installs itself.
#include "terminal/carrier.h"

#include "terminal/line.h"
#include "terminal/output.h"

namespace terminal {

namespace carrier {
namespace {
State gState;
}
State& state() { return gState; }
void resetState() { gState = State{}; }
}  // namespace carrier

namespace {

ModemControl gControl;

bool defaultCarrierWatch() {
  carrier::State& c = carrier::state();
  if (!c.haveCarrier || carrierDetect()) return false;
  c.haveCarrier = false;
  c.justLostCarrier = true;
  output::state().outputState = OUT_STOP;
  return true;
}

void defaultInitModem() {
  dtrLow();
  dtrHigh();
}

bool defaultResultLine() {
  // Without modem control nobody reads result codes: empty the ring so that
  // the wait does not see the same bytes again.
  while (!rxEmpty() && portGetByte() >= 0) {
  }
  return false;
}

}  // namespace

ModemControl& modemControl() {
  if (!gControl.carrierWatch) resetModemControl();
  return gControl;
}

void resetModemControl() {
  gControl.carrierWatch = defaultCarrierWatch;
  gControl.initModem = defaultInitModem;
  gControl.connectCaller = [] {};
  gControl.resultLine = defaultResultLine;
  gControl.hangUp = [] { dtrLow(); };
}

}  // namespace terminal
