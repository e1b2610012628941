// Modem control: initialising and hanging up the modem, the line speed, and
// the carrier watch that notices a caller and the end of a call.
//
// This module is the only writer of the carrier flags (terminal/carrier.h).
// It reaches the modem through the port operations of terminal/line.h and
// terminal/port_seam.h, and waits through terminal/line_timing.h. The
// caller's speed is found in one of four ways, chosen by #DUMB_MODEM:
//   0  numeric result codes, read by getChar's wait through readResultLine;
//   1  the caller's carriage return, tried at 300, 1200 and 2400 in turn;
//   2  the ring-indicator line (high: 1200, low: 300);
//   3  the speed in a verbal CONNECT message;
//   any other value: #INIT_BAUD, a fixed speed.
// The character output to the modem is terminal/modem_out.h.
//
// installModemControl() puts these operations behind terminal::modemControl(),
// which is all the input layer knows of them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace terminal {

namespace modem {
struct State {
  uint8_t baudIndex = 0;      // the current line speed, an index into kRates
  bool lineDown = false;      // DTR dropped and the modem not initialised since
  uint32_t connectTime = 0;   // the seconds clock when the caller was connected
  std::string callerId;       // the number a caller-id line of the modem gave, if any
};
State& state();
void resetState();
}  // namespace modem

// What the board above does when a caller's carrier is detected: the
// users store gives the caller who has not logged in yet the balance of
// #UNLOGGEDBALANCE. Empty: nothing.
struct ModemEvents {
  std::function<void()> callerConnected;
};
ModemEvents& modemEvents();

inline constexpr int kRateCount = 7;
inline constexpr int32_t kRates[kRateCount] = {300, 1200, 2400, 4800, 9600, 19200, 38400};
// Characters between two looks at a full transmit ring, by speed. The two
// fastest speeds keep doubling the interval of the slower ones.
inline constexpr uint8_t kDrainIntervals[kRateCount] = {1, 5, 10, 20, 40, 80, 160};

// The rate of a speed index; an index outside the table counts as 2400, the
// speed a PC modem of the time answered at.
int32_t rateOf(int index);

// What a numeric result line asks for.
enum ResultKind : uint8_t { RESULT_IGNORED = 0, RESULT_RING = 1, RESULT_CONNECT = 2 };
struct ResultAction {
  ResultKind kind = RESULT_IGNORED;
  int baudIndex = 0;          // for RESULT_CONNECT
};
// The line's number by decimal conversion (leading blanks, then digits; a
// non-number is 0), looked up in the table of numeric result codes.
ResultAction numericResult(std::string_view line);

// Finds the speed in the bytes of a verbal result ("CONNECT 2400"): after
// the first 'C', a carriage return or line feed before any digit means 300;
// a number that is one of the rates selects that rate; any other number is
// read by its first digit (1 1200, 2 2400, 4 4800, 9 9600).
class VerbalScanner {
 public:
  // The speed index found with this byte, or -1 to read on.
  int feed(uint8_t b);
  // At the end of the wait: the speed of digits not yet judged, or -1.
  int finish();
  bool seenC() const { return seenC_; }

 private:
  int judgeDigits();
  bool seenC_ = false;
  std::string digits_;
};

// Hang up, take the #INIT_BAUD speed and send #MODSETUP (not in door mode).
// A call in progress ends here: the carrier flags are cleared,
// justLostCarrier is set and "Carrier-Loss" is logged once the line is
// ready again.
void initModem();
// Drain the output, drop DTR for half a second and raise it again.
void hangUp();
// DTR low and kept low (not in door mode); the line shows as down.
void dropLine();
// Makes the line busy for the sysop: initModem, then "ATM0H1".
void takeOffHook();
// Makes the line busy while the sysop works at the console: off hook with
// #OFFHOOK, otherwise DTR dropped.
void makeLineBusy();
// Sets the port to a speed of kRates, 8-N-1, and the drain-check interval.
void setBaud(int index);
void openModemPort();
void closeModemPort();
// Discards what the modem sent, for at most 30 seconds.
void flushModemInput();

// The carrier watch, run on every pass of getChar: 0 when a caller was
// connected or the carrier was lost, 1 otherwise.
int checkCarrier();
void carrierDetected();
void carrierLost();
// Takes what the caller's client has said of the characters it shows into
// the terminal's settings. With wait, first gives a client that is still
// answering the telnet questions a moment (at most half a second from the
// connect): the greeting's art is sent in the characters he shows.
void takeClientCharset(bool wait);
// The board ends the call itself (a Terminate, a time-out, a refusal, a
// prompt flooded past its overflow limit): the modem is re-initialised,
// which hangs up and counts the call as ended at once. A door's caller
// belongs to the host and is left alone.
void callHungUp();

// Collects one response line of the modem (at most 4 seconds, 39
// characters, ended by CR or LF); false and an empty buffer when none came.
bool readResultLine(std::string& buffer);
// Reads one numeric result line and acts on it; true when a caller was
// connected (getChar then returns 0). A missing line re-initialises the modem.
// A modem with caller id on sends "NMBR = <number>" between the rings; the
// number is kept for the call that follows.
bool numericResultLine();
// The number of a caller-id line ("NMBR = 5551234"), empty for any other
// line; at most 20 printable characters.
std::string callerIdOf(std::string_view line);
// Who the caller is, for the trap file: the TCP caller's address and port
// as the built-in modem knows them, else the caller id of a real modem,
// else "line"; "console" while the sysop works at the keyboard.
std::string callerAddress();
bool autoBaud();
bool waitForCR();
void verbalConnect();

// Makes these operations the ones terminal::modemControl() runs.
void installModemControl();

}  // namespace terminal
