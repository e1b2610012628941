// Modem character output: the pacing, the drain check and the line end.
#include "terminal/modem_out.h"

#include "terminal/line.h"
#include "terminal/line_timing.h"
#include "terminal/output.h"
#include "terminal/settings.h"

namespace terminal {

namespace modemout {
namespace {
State gState;
}
State& state() { return gState; }
void resetState() { gState = State{}; }
}  // namespace modemout

void waitTxDrain() {
  if (txEmpty()) return;
  int64_t start = lineNowMs();
  while (!txEmpty()) {
    if (lineNowMs() - start >= modemout::state().txDrainLimitMs) {
      consolePrintf("Modem write failed!\n%c", 7);
      return;
    }
    lineSleep(10);
  }
}

namespace {
void sendOne(const output::State& o, uint8_t c) {
  modemout::State& m = modemout::state();
  uint8_t every = m.drainCheckInterval ? m.drainCheckInterval : 1;
  if (m.charsSent % every == 0 && !txHasRoom()) waitTxDrain();
  portPutByte(c);
  lineSleep(o.outputPacing);
  ++m.charsSent;
}
}  // namespace

void modemPutChar(uint8_t c) {
  const output::State& o = output::state();
  if (!o.modemOutOn && !o.forceModemOut) return;
  sendOne(o, c);
}

void modemPutRun(const uint8_t* p, size_t n) {
  const output::State& o = output::state();
  size_t taken = 0;
  // The drain check can only find a full ring, and so only wait, where the
  // port did not take the bytes at once; pacing waits after every byte.
  if (o.outputPacing == 0) {
    taken = portPutBytes(p, n);
    modemout::state().charsSent += uint32_t(taken);
  }
  for (size_t i = taken; i < n; ++i) sendOne(o, p[i]);
}

void modemSendString(std::string_view text) {
  output::State& o = output::state();
  bool saved = o.modemOutOn;
  o.modemOutOn = true;
  for (char c : text) modemPutChar(uint8_t(c));
  o.modemOutOn = saved;
}

void modemNewLine() {
  const Settings& v = settings();
  modemPutChar('\r');
  for (int i = 0; i < v.termNulls; ++i) modemPutChar(0);
  if (v.termLinefeeds) modemPutChar('\n');
}

}  // namespace terminal
