// Characters and line ends to the modem for the output layer. Everything
// goes through the port operations of terminal/line.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace terminal {

namespace modemout {
struct State {
  uint32_t charsSent = 0;
  uint8_t drainCheckInterval = 1;   // set with the line speed; 1 before the first
  int txDrainLimitMs = 30000;       // how long a stuck transmitter is waited for
};
State& state();
void resetState();
}  // namespace modemout

// One character, unless neither modemOutOn nor forceModemOut is set. Every
// drainCheckInterval characters a full transmit ring is first waited for,
// so that a modem that stopped taking data is reported on the console.
void modemPutChar(uint8_t c);
// Bytes the output layer has already routed to the modem (as modemPutChar
// would have sent each of them): handed to the port in bulk where it takes
// them at once, the rest byte by byte with the drain check and the waits.
void modemPutRun(const uint8_t* p, size_t n);
// Every character with the modem output forced on for the duration.
void modemSendString(std::string_view text);
// Carriage return, termNulls NULs, then a line feed if termLinefeeds.
void modemNewLine();
// Waits at most txDrainLimitMs for the transmit ring to empty; then shows
// "Modem write failed!" and gives up.
void waitTxDrain();

}  // namespace terminal
