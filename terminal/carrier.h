// The carrier flags of the call and the modem-control operations that the
// input layer runs while it waits.
//
// Modem control is the only writer of these flags. Until it is built, the
// operations here are the small defaults below: the carrier watch notices a
// lost carrier (so that every input loop ends as designed), a modem
// re-initialisation is a DTR drop and raise (which hangs up), and result
// lines from the modem are read and dropped. Modem control replaces them
// through modemControl().
#pragma once

#include <cstdint>
#include <functional>

namespace terminal {

namespace carrier {
struct State {
  bool haveCarrier = false;      // a caller is connected
  bool newCarrier = false;       // ... and has not been greeted yet
  bool justLostCarrier = false;  // getChar returns 0 at once while set
  bool modStat = false;          // a carrier has been seen on this call
  bool detectflag = false;       // a caller connected while the sysop worked locally
  bool onConsole = false;        // the sysop uses the board at the keyboard
  uint32_t charsReceived = 0;
};
State& state();
void resetState();
}  // namespace carrier

struct ModemControl {
  std::function<bool()> carrierWatch;   // true when a caller came or went
  std::function<void()> initModem;      // re-initialise the modem; hangs up
  std::function<void()> connectCaller;  // connect the caller that detectflag noted
  std::function<bool()> resultLine;     // read and act on one result line; true ends the wait
  std::function<void()> hangUp;         // drop DTR
};
ModemControl& modemControl();
// Puts the defaults described above back.
void resetModemControl();

}  // namespace terminal
