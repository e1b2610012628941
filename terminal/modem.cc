// Modem control: the modem's set-up and hang-up, the line speed, the carrier
// watch and the four ways of finding a caller's speed.
#include "terminal/modem.h"

#include <cstdio>

#include "base/config_record.h"
#include "terminal/idle.h"
#include "terminal/input.h"
#include "base/switches.h"
#include "base/syslog.h"
#include "base/system.h"
#include "terminal/carrier.h"
#include "terminal/clock_seam.h"
#include "terminal/console_input.h"
#include "terminal/line.h"
#include "terminal/line_open.h"
#include "terminal/line_timing.h"
#include "terminal/modem_out.h"
#include "terminal/output.h"
#include "terminal/port_seam.h"
#include "terminal/screen.h"
#include "terminal/settings.h"

namespace terminal {

namespace modem {
namespace {
State gState;
}
State& state() { return gState; }
void resetState() { gState = State{}; }
}  // namespace modem

namespace {

// DTR must stay low long enough for the modem to see it and hang up.
constexpr int kDtrMs = 500;
// A modem needs this long to digest its set-up string before it takes more.
constexpr int kSetupMs = 1000;
// A carrier that comes back within this time was line noise, not a hang-up.
constexpr int kCarrierDropMs = 2000;
constexpr int kFlushLimitMs = 30000;
constexpr int kResultLineMs = 4000;
constexpr size_t kResultLineMax = 40;
constexpr int kVerbalMs = 6000;
constexpr int kAutoBaudTries = 120;
constexpr int kCrPolls = 50;
constexpr int kCrPollMs = 10;
// The longest a wait for bytes sleeps before it looks at the console again.
constexpr int kSliceMs = 100;

// A telnet client answers the questions for its terminal type and locale
// within a round trip or two; the greeting waits for them at most this long
// after the connect.
constexpr int64_t kClientWordMs = 500;
int64_t gConnectMs = 0;

bool debugMode() { return core::state().debugMode; }

// A new call: no character of the last caller's is half read, and his
// client has said nothing yet.
void startCallCharset(ClientCharset c) {
  input::state().typed.reset();
  setClientCharset(c);
  gConnectMs = lineNowMs();
}
bool doorMode() { return core::startupOptions().doorMode; }

// A pause the modem needs to act on what it was just given; the built-in
// modem acts at once and needs none.
void modemPause(int ms) {
  if (!lineSettlesAtOnce()) lineSleep(ms);
}

int slice(int64_t deadline) {
  int64_t left = deadline - lineNowMs();
  return int(left < kSliceMs ? left : kSliceMs);
}

// A byte from the line, or -1 when none is waiting.
int takeByte() {
  if (rxEmpty()) return -1;
  return portGetByte();
}

bool ringIndicator() {
  const PortOps& p = portOps();
  return p.ringIndicator && p.ringIndicator();
}

// "Connect" after a numeric result: at the console the caller waits, noted
// by detectflag, until the sysop leaves it.
bool connectOrDefer() {
  carrier::State& c = carrier::state();
  if (!c.onConsole) {
    c.detectflag = false;
    carrierDetected();
    return true;
  }
  c.detectflag = true;
  core::idleEvent(core::IDLE_ACTIVITY);
  return false;
}

}  // namespace

int32_t rateOf(int index) { return index >= 0 && index < kRateCount ? kRates[index] : kRates[2]; }

ResultAction numericResult(std::string_view line) {
  size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  int code = 0;
  for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
    code = code * 10 + (line[i] - '0');
    if (code > 1000) break;   // no result code is that long; stop before overflow
  }
  switch (code) {
    case 1: return {RESULT_CONNECT, 0};
    case 2: return {RESULT_RING, 0};
    case 5: case 15: return {RESULT_CONNECT, 1};
    case 10: case 16: return {RESULT_CONNECT, 2};
    case 13: case 17: return {RESULT_CONNECT, 4};
    default: return {RESULT_IGNORED, 0};
  }
}

int VerbalScanner::judgeDigits() {
  int32_t n = 0;
  for (char d : digits_) n = n < 1000000 ? n * 10 + (d - '0') : n;
  for (int i = 0; i < kRateCount; ++i)
    if (kRates[i] == n) return i;
  for (char d : digits_) {
    switch (d) {
      case '1': return 1;
      case '2': return 2;
      case '4': return 3;
      case '9': return 4;
      default: break;
    }
  }
  return -1;
}

int VerbalScanner::feed(uint8_t b) {
  if (!seenC_) {
    seenC_ = b == 'C';
    return -1;
  }
  if (b >= '0' && b <= '9') {
    if (digits_.size() < 8) digits_ += char(b);
    return -1;
  }
  if (!digits_.empty()) {
    int r = judgeDigits();
    digits_.clear();
    if (r >= 0) return r;
  }
  return b == '\r' || b == '\n' ? 0 : -1;
}

int VerbalScanner::finish() {
  int r = digits_.empty() ? -1 : judgeDigits();
  digits_.clear();
  return r;
}

void setBaud(int index) {
  if (index < 0 || index >= kRateCount) index = 2;
  PortOps& p = portOps();
  if (p.setPortBaud) p.setPortBaud(kRates[index]);
  if (p.setPortFormat) p.setPortFormat(0, 1);
  if (p.openPort) p.openPort(core::cfg().mdata);
  modem::state().baudIndex = uint8_t(index);
  modemout::state().drainCheckInterval = kDrainIntervals[index];
}

void openModemPort() {
  PortOps& p = portOps();
  if (p.openPort) p.openPort(core::cfg().mdata);
}

void closeModemPort() {
  waitTxDrain();
  PortOps& p = portOps();
  if (p.closePort) p.closePort();
}

void dropLine() {
  modem::state().lineDown = true;
  if (doorMode()) return;   // the door host owns the line; never hang up its caller
  dtrLow();
  modemPause(kDtrMs);
  // What the port's ring still holds came from the caller just hung up
  // (and the modem's word on it). Left there it was read as result lines:
  // a run of 40 of a flood's bytes re-initialised the modem just as it
  // answered the next caller, and his call was taken for the old one.
  flushModemInput();
}

void hangUp() {
  waitTxDrain();
  dropLine();
  dtrHigh();
  modemPause(kDtrMs);
}

void initModem() {
  carrier::State& c = carrier::state();
  if (debugMode()) consolePrintf("\n (Initport)");
  // A door's caller was connected by the host and stays; the board never
  // hangs him up. Otherwise the hang-up below ends the call in progress
  // here and now: left for the carrier watch to notice, the call would
  // still be open when the modem, ready again, answered the next caller,
  // whose carrier the watch would then take for the old call's (his RING
  // and CONNECT read as its keys) or hang up with a second re-initialising.
  // A carrier the board never connected (the modem answered someone new a
  // moment ago) is no call either way.
  const bool endsCall = !doorMode() && (c.haveCarrier || c.modStat);
  // The next caller's number, if the modem tells it, comes with his rings.
  modem::state().callerId.clear();
  c.modStat = c.haveCarrier = doorMode() && carrierDetect();
  // A door host's caller is ours from the start; the line between calls
  // is nobody's.
  startCallCharset(c.haveCarrier ? ClientCharset::unknown : ClientCharset::none);
  if (endsCall) {
    c.justLostCarrier = true;
    output::state().outputState = OUT_STOP;
  }
  hangUp();
  modem::state().lineDown = false;
  setBaud(core::cfg().initBaud);
  if (!doorMode()) {
    modemSendString(core::cfg().modSetup);
    modemSendString("\r");
    modemPause(kSetupMs);
  }
  core::idleEvent(core::IDLE_ACTIVITY);
  // Written once the line is ready for the next caller.
  if (endsCall) core::logLine("Carrier-Loss", core::TRAP_CARRIER);
}

void takeOffHook() {
  initModem();
  modemSendString("ATM0H1\r");
}

void makeLineBusy() {
  if (core::cfg().offHook) takeOffHook();
  else dropLine();
}

void flushModemInput() {
  int64_t deadline = lineNowMs() + kFlushLimitMs;
  while (!rxEmpty() && lineNowMs() < deadline) {
    int b = portGetByte();
    if (b < 0) break;
    if (debugMode()) consolePrintf("%c", b);
  }
}

ModemEvents& modemEvents() {
  static ModemEvents events;
  return events;
}

void carrierDetected() {
  carrier::State& c = carrier::state();
  c.haveCarrier = c.modStat = c.newCarrier = true;
  c.justLostCarrier = false;
  modem::state().connectTime = uint32_t(clockSeconds());
  startCallCharset(ClientCharset::unknown);
  takeClientCharset(false);
  clearScreen();
  core::idleEvent(core::IDLE_ACTIVITY);
  char text[32];
  std::snprintf(text, sizeof text, "Carrier-Detect (%d)", int(rateOf(modem::state().baudIndex)));
  core::logLine(text, core::TRAP_CARRIER);
  if (modemEvents().callerConnected) modemEvents().callerConnected();
}

void takeClientCharset(bool wait) {
  if (settings().clientCharset == ClientCharset::none) return;
  const PortOps& p = portOps();
  if (!p.clientCharset) return;
  while (wait && p.clientOwesAnswer && p.clientOwesAnswer() && carrierDetect() &&
         lineNowMs() - gConnectMs < kClientWordMs)
    lineSleep(10);
  ClientCharset said = p.clientCharset();
  // What a client said stands for the call: a word that comes late changes
  // the characters from then on, silence changes nothing.
  if (said != ClientCharset::unknown) setClientCharset(said);
}

void carrierLost() {
  carrier::State& c = carrier::state();
  output::state().outputState = OUT_STOP;
  c.haveCarrier = c.modStat = false;
  startCallCharset(ClientCharset::none);
  c.justLostCarrier = true;
  if (doorMode()) core::state().exitRequest = 1;
  // What the lost caller sent and we have not read is nobody's now. Left
  // in the line it would be read as result codes, and a flood of it made
  // each over-long "line" a modem reset of its own: minutes in which the
  // next caller was not answered.
  flushModemInput();
  initModem();
  core::logLine("Carrier-Loss", core::TRAP_CARRIER);
}

void callHungUp() {
  if (doorMode()) return;   // the door host hangs up its own caller
  modemControl().initModem();
}

bool readResultLine(std::string& buffer) {
  buffer.clear();
  if (debugMode()) consolePrintf("[");
  int64_t deadline = lineNowMs() + kResultLineMs;
  while (lineNowMs() < deadline && !consoleInput().keyWaiting() &&
         buffer.size() < kResultLineMax) {
    int b = takeByte();
    if (b < 0) {
      lineWait(slice(deadline));
      continue;
    }
    ++carrier::state().charsReceived;
    if (b == '\r' || b == '\n') {
      if (debugMode()) consolePrintf("]\n");
      return true;
    }
    buffer += char(b);
    if (debugMode()) consolePrintf("%c", b);
  }
  if (debugMode()) consolePrintf(":F]\n");
  buffer.clear();
  return false;
}

std::string callerIdOf(std::string_view line) {
  constexpr size_t kMostId = 20;
  size_t i = 0;
  while (i < line.size() && line[i] == ' ') ++i;
  if (line.substr(i, 4) != "NMBR") return {};
  i += 4;
  while (i < line.size() && line[i] == ' ') ++i;
  if (i >= line.size() || line[i] != '=') return {};
  std::string id;
  for (++i; i < line.size() && id.size() < kMostId; ++i) {
    char ch = line[i];
    if (ch > ' ' && ch < 0x7F) id += ch;
  }
  return id;
}

std::string callerAddress() {
  const carrier::State& c = carrier::state();
  if (c.onConsole || output::state().whichIO == IO_CONSOLE) return "console";
  const PortOps& p = portOps();
  std::string peer = p.peerAddress ? p.peerAddress() : std::string();
  if (!peer.empty()) return peer;
  const std::string& id = modem::state().callerId;
  return id.empty() ? "line" : "line, caller id " + id;
}

bool numericResultLine() {
  std::string line;
  if (!readResultLine(line)) {
    initModem();
    return false;
  }
  if (std::string id = callerIdOf(line); !id.empty()) {
    modem::state().callerId = id;
    return false;
  }
  ResultAction a = numericResult(line);
  switch (a.kind) {
    case RESULT_RING:
      // getChar restarts its idle timers on every line that connects nobody.
      core::idleEvent(core::IDLE_ACTIVITY);
      return false;
    case RESULT_CONNECT:
      setBaud(a.baudIndex);
      return connectOrDefer();
    default:
      return false;
  }
}

bool waitForCR() {
  for (int i = 0; i < kCrPolls; ++i) {
    lineSleep(kCrPollMs);
    if (takeByte() == '\r') return true;
  }
  return false;
}

bool autoBaud() {
  // What arrived before the caller pressed a key is noise at the wrong speed.
  while (takeByte() >= 0) {
  }
  int index = 0;
  for (int i = 0; i < kAutoBaudTries && carrierDetect(); ++i) {
    setBaud(index);
    if (waitForCR()) return true;
    index = (index + 1) % 3;
  }
  return false;
}

void verbalConnect() {
  if (debugMode()) consolePrintf("[");
  VerbalScanner scan;
  int found = -1;
  int64_t deadline = lineNowMs() + kVerbalMs;
  while (found < 0 && lineNowMs() < deadline && carrierDetect() &&
         !consoleInput().keyWaiting()) {
    int b = takeByte();
    if (b < 0) {
      lineWait(slice(deadline));
      continue;
    }
    if (debugMode()) consolePrintf("%c", b);
    bool hadC = scan.seenC();
    found = scan.feed(uint8_t(b));
    if (!hadC && scan.seenC() && debugMode()) consolePrintf("%c", '*');
  }
  if (found < 0) found = scan.finish();
  if (found >= 0) {
    setBaud(found);
    if (debugMode()) consolePrintf("]");
  }
}

int checkCarrier() {
  carrier::State& c = carrier::state();
  const core::ConfigRecord& cfg = core::cfg();
  bool cd = carrierDetect();
  if (cd == c.modStat || c.detectflag) return 1;
  if (!cd) {
    // A carrier gone while our DTR is down is the hang-up we made, not line
    // noise: waiting for it to come back would take a new caller whom the
    // modem answered meanwhile for the old one going on.
    if (!modem::state().lineDown) {
      lineSleep(kCarrierDropMs);
      if (carrierDetect()) return 1;
    }
    carrierLost();
    return 0;
  }
  switch (cfg.dumbModem) {
    case 0:
      return 1;   // the CONNECT result line connects the caller
    case 1:
      if (!autoBaud()) {
        initModem();
        return 1;
      }
      break;
    case 2:
      setBaud(ringIndicator() ? 1 : 0);
      break;
    case 3:
      verbalConnect();
      break;
    default:
      setBaud(cfg.initBaud);
      break;
  }
  if (!c.onConsole) {
    carrierDetected();
    c.detectflag = false;
    return 0;
  }
  c.detectflag = true;
  core::idleEvent(core::IDLE_ACTIVITY);
  return 1;
}

void installModemControl() {
  ModemControl& m = modemControl();
  m.carrierWatch = [] {
    keepLineOpen();
    return checkCarrier() == 0;
  };
  m.initModem = initModem;
  m.connectCaller = carrierDetected;
  m.resultLine = numericResultLine;
  m.hangUp = hangUp;
}

}  // namespace terminal
