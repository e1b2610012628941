// Telling the sysop about a line that cannot be opened, and trying again.
#include "terminal/line_open.h"

#include <cstdint>
#include <string>

#include "base/config_record.h"
#include "base/switches.h"
#include "base/syslog.h"
#include "base/system.h"
#include "terminal/line_timing.h"
#include "terminal/modem.h"
#include "terminal/output.h"
#include "terminal/port_seam.h"

namespace terminal {

namespace {

struct State {
  std::string told;          // the failure last told, empty when none
  int64_t lastTry = 0;
};
State gState;

// On the console and in the trap file alike: a sysop who reads only one of
// them still learns that no caller is being answered.
void tell(const std::string& text) {
  consolePrintf("\n%s\n", text.c_str());
  core::logLine(text, core::TRAP_ERROR);
}

}  // namespace

void resetLineOpen() { gState = State{}; }

void keepLineOpen() {
  PortOps& p = portOps();
  if (!p.openError) return;
  State& s = gState;
  std::string why = p.openError();
  bool retried = false;
  if (!why.empty() && why == s.told) {
    int64_t now = lineNowMs();
    if (now - s.lastTry < kLineRetryMs) return;
    s.lastTry = now;
    openModemPort();
    why = p.openError();
    retried = true;
  }
  if (why.empty()) {
    // Open: by our try, or by another open meanwhile (the sysop's
    // re-initialisation), which has set the modem up itself.
    if (s.told.empty()) return;
    s.told.clear();
    tell("Line open: COM" + std::to_string(int(core::cfg().mdata)));
    if (retried) initModem();
    return;
  }
  if (why == s.told) return;
  // A failure not told yet: the first, or another reason than before.
  s.told = why;
  s.lastTry = lineNowMs();
  // A run of the events alone (-v) ends when they are done: it tries no
  // more and promises nothing.
  std::string text = "Line not open: " + why;
  if (!core::startupOptions().cronOnly)
    text += "; trying again every " + std::to_string(kLineRetryMs / 1000) + " seconds";
  tell(text);
}

}  // namespace terminal
