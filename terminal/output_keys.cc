// Colour codes and the reader's keys during output: setColour, the keys
// that pause, skip, stop and mark a message, and the pause prompt.
#include <cctype>
#include <cstring>

#include "base/system.h"
#include "terminal/carrier.h"
#include "terminal/input.h"
#include "terminal/line.h"
#include "terminal/modem_out.h"
#include "terminal/output.h"
#include "terminal/screen.h"
#include "terminal/settings.h"

namespace terminal {

namespace {

constexpr char kCtrlS = 0x13;

// ESC [ parameter, to the modem only: the console gets an attribute. The
// routing is taken afresh, since a colour may be set before any word of a
// text has been routed (colourPrintf).
void sendAnsi(const char* param) {
  routeOutput();
  modemPutChar(0x1B);
  modemPutChar('[');
  for (const char* p = param; *p; ++p) modemPutChar(uint8_t(*p));
}

// The ANSI colour order (black, red, green, yellow, blue, magenta, cyan,
// white) in the PC attribute's blue-green-red bits.
constexpr uint8_t kPcColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

bool mayKill() {
  const output::Hooks& h = output::hooks();
  return core::cfg().kill && h.ownMessageOnDisplay && h.ownMessageOnDisplay();
}

// The keys both the output check and the pause act on. Returns -1 for a
// key that is not one of them.
int actOnKey(int key) {
  output::State& o = output::state();
  Settings& v = settings();
  switch (key) {
    case 'J': o.outputState = OUT_JUMP; return 0;
    case 'N': o.outputState = OUT_NEXT; return 1;
    case 'S': o.outputState = OUT_STOP; return 1;
    case 'K': if (v.userAide || mayKill()) o.dotoMessage = 1; return 0;
    case 'M': if (v.userAide) o.dotoMessage = 2; return 0;
    case 'R': o.dotoMessage = 3; return 0;
    case 'C': o.dotoMessage = 4; return 0;
    case '~':
      setColour('0');
      v.termAnsi = !v.termAnsi;
      return 0;
    case '!': v.termIBM = !v.termIBM; return 0;
    default: return -1;
  }
}

int upperKey(int c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }

}  // namespace

void setColour(char code) {
  if (!settings().termAnsi) return;
  if (core::state().debugMode) consolePrintf("^A%c", code);
  const core::ConfigRecord& cfg = core::cfg();
  uint8_t& attr = screen::state().grid.consoleAttr;
  char param[4] = "0m";
  if (code >= 'A' && code <= 'H') {
    int n = code - 'A';
    std::snprintf(param, sizeof param, "4%dm", n);
    attr = uint8_t((attr & 0x8F) | kPcColour[n] << 4);
  } else if (code >= 'a' && code <= 'h') {
    int n = code - 'a';
    std::snprintf(param, sizeof param, "3%dm", n);
    attr = uint8_t((attr & 0xF8) | kPcColour[n]);
  } else {
    switch (code) {
      case '1': std::strcpy(param, "5m"); attr |= 0x80; break;
      case '2': std::strcpy(param, "7m"); attr = cfg.wattr; break;
      case '3': std::strcpy(param, "1m"); attr = cfg.cattr; break;
      case '4': std::strcpy(param, "4m"); attr = cfg.uttr; break;
      default: attr = cfg.attr; break;
    }
  }
  sendAnsi(param);
}

int checkOutputKeys() {
  output::State& o = output::state();
  if (o.outputState == OUT_NOSTOP) return 0;
  if (!keyWaiting() && o.outputState != OUT_PAGE_FULL) {
    // A carrier that went while we wrote is noticed by the input routine.
    if (carrier::state().haveCarrier && !carrierDetect()) getChar();
    return 0;
  }
  uint8_t savedEcho = o.echoMode;
  o.echoMode = ECHO_NONE;
  o.echoChar = 0;
  int key = o.outputState == OUT_PAGE_FULL ? 'P' : upperKey(getChar());
  int result = 0;
  if (key == 'P' || key == kCtrlS) {
    result = pauseOutput();
  } else {
    int r = actOnKey(key);
    result = r < 0 ? 0 : r;
  }
  o.echoMode = savedEcho;
  if (result) {
    // The skipped text may have left a colour on; the reset must reach the
    // terminal even though the output is now suppressed.
    uint8_t saved = o.outputState;
    o.outputState = OUT_NORMAL;
    routeOutput();
    setColour('0');
    o.outputState = saved;
    routeOutput();
  }
  return result;
}

int pauseOutput() {
  output::State& o = output::state();
  const Settings& v = settings();
  bool pageFull = o.outputState == OUT_PAGE_FULL;
  o.outputState = OUT_NORMAL;
  const char* prompt = nullptr;
  if (pageFull && !v.userExpert) {
    if (v.userAide) prompt = " <[Enter] J/K/M/N/R/C/~/!/S> ";
    else if (mayKill()) prompt = " <[Enter], J, K, N, R, or S> ";
    else prompt = " <[Enter], J, N, R, or S> ";
    userPrintf("%s", prompt);
  }
  int key = upperKey(getChar());
  int r = actOnKey(key);
  if (prompt) {
    for (size_t i = std::strlen(prompt); i > 0; --i) eraseChar();
  }
  return r > 0 ? 1 : 0;
}

}  // namespace terminal
