// What a real modem says on the line, as the board's modem control reads
// it while it waits for a caller and during a call: result lines (numeric
// or verbal), rings, the caller's carriage returns for the speed search,
// carrier changes and the ring-indicator line, in the order of a script.
// The first byte chooses how the speed is found (#DUMB_MODEM 0 to 4 and
// beyond), whether the sysop is at the console and whether the modem acts
// at once on DTR; then each op byte's low three bits say what happens and
// its high five bits how much:
//   0, 1  the modem sends the next 1..32 bytes
//   2     the carrier comes up        3  the carrier drops
//   4     time passes (n x 200 ms)    5  the ring indicator toggles
//   6     the sysop leaves the console
// Every wait and pause of the board takes the next op; once the script is
// over the board is asked to end, which every wait must then honour.
#include <cstdint>
#include <cstdlib>

#include "base/system.h"
#include "terminal/carrier.h"
#include "terminal/clock_seam.h"
#include "terminal/input.h"
#include "terminal/line.h"
#include "terminal/line_timing.h"
#include "terminal/modem.h"
#include "terminal/modem_out.h"
#include "terminal/output.h"
#include "terminal/port_seam.h"
#include "tests/fuzz/fuzz_board.h"
#include "users/call_vars.h"

namespace {


struct Script {
  const uint8_t* data = nullptr;
  size_t size = 0, at = 0;
  int64_t ms = 0;
  bool ring = false;
  bool over = false;
  int steps = 0;
};

fuzz::ScriptedLine gLine;
Script gScript;

// One op of the script, after ms of the board's time.
void advance(int ms) {
  Script& s = gScript;
  s.ms += ms > 0 ? ms : 1;
  if (++s.steps > 200000) {
    std::fprintf(stderr, "the board waits without end after the script\n");
    std::abort();
  }
  if (s.at >= s.size) {
    s.over = true;
    core::state().exitRequest = 1;
    return;
  }
  uint8_t op = s.data[s.at++];
  size_t n = size_t(op >> 3) + 1;
  switch (op & 7) {
    case 0:
    case 1:
      for (; n > 0 && s.at < s.size; --n) gLine.rx.push_back(s.data[s.at++]);
      break;
    case 2: gLine.carrier = true; break;
    case 3: gLine.carrier = false; break;
    case 4: s.ms += int64_t(n) * 200; break;
    case 5: s.ring = !s.ring; break;
    case 6: terminal::carrier::state().onConsole = false; break;
    default: break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  fuzz::freshCore();
  gScript = Script{};
  gScript.data = data;
  gScript.size = size;
  gScript.at = 1;
  gScript.ring = data[0] & 0x10;
  gLine = fuzz::ScriptedLine{};
  gLine.atOnce = data[0] & 0x20;

  core::ConfigRecord& cfg = core::cfg();
  cfg.dumbModem = uint8_t(data[0] & 7);
  cfg.initBaud = uint8_t((data[0] >> 6) & 3);
  cfg.modSetup = "ATZ";
  cfg.timeout = 2;
  cfg.unlogTimeout = 1;
  terminal::output::resetState();
  terminal::output::hooks() = {};
  terminal::input::resetState();
  terminal::input::hooks() = {};
  terminal::carrier::resetState();
  terminal::modem::resetState();
  terminal::modemout::resetState();
  terminal::resetPortOps();
  terminal::portOps().ringIndicator = [] { return gScript.ring; };
  users::callVars() = {};
  users::callVars().termWidth = 80;
  terminal::installLine(&gLine);
  terminal::installModemControl();
  terminal::carrier::state().onConsole = data[0] & 0x08;
  terminal::output::state().whichIO = terminal::IO_MODEM;
  terminal::setSecondsSource([] { return int32_t(1000 + gScript.ms / 1000); });
  terminal::setLineTiming({[] { return gScript.ms; }, [](int ms) { advance(ms); },
                           [](int ms) { advance(ms); }});
  terminal::input::hooks().wait = [](int ms) { advance(ms); };

  try {
    terminal::initModem();
    for (int calls = 0; !gScript.over; ++calls) {
      if (calls > 100000) std::abort();
      // The board waits for callers at its main prompt.
      terminal::input::state().promptState = terminal::PROMPT_MAIN;
      terminal::getChar();
      terminal::carrier::State& c = terminal::carrier::state();
      if (terminal::modem::state().baudIndex >= terminal::kRateCount) std::abort();
      // A call the board connected is greeted once; one it lost ends.
      c.newCarrier = false;
      c.justLostCarrier = false;
      if (c.haveCarrier && !c.modStat) {
        std::fprintf(stderr, "a call without a carrier seen: detect %d console %d\n", int(c.detectflag),
                     int(c.onConsole));
        std::abort();
      }
    }
  } catch (const fuzz::FatalExit& e) {
    fuzz::unexpectedExit(e);
  }
  terminal::installLine(nullptr);
  terminal::setLineTiming({});
  terminal::setSecondsSource(nullptr);
  terminal::resetModemControl();
  return 0;
}
