// Telling the sysop about a line that cannot be opened, and trying again.
#include "terminal/line_open.h"

#include <cstdint>
#include <string>

#include "core/config_record.h"
#include "core/syslog.h"
#include "core/system.h"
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
  std::string why = p.openError();
  if (why.empty()) return;   // open (or away for a child program)
  State& s = gState;
  int64_t now = lineNowMs();
  if (why == s.told && now - s.lastTry < kLineRetryMs) return;
  if (why == s.told) {
    s.lastTry = now;
    openModemPort();
    why = p.openError();
    if (why.empty()) {
      s.told.clear();
      tell("Line open: COM" + std::to_string(int(core::cfg().mdata)));
      initModem();
      return;
    }
    if (why == s.told) return;
  }
  // A failure not told yet: the first, or another reason than before.
  s.told = why;
  s.lastTry = now;
  tell("Line not open: " + why + "; trying again every " + std::to_string(kLineRetryMs / 1000) +
       " seconds");
}

}  // namespace terminal
