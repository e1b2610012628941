// Modem character output: the pacing, the drain check and the line end.
#include "terminal/modem_out.h"

#include "terminal/cp437.h"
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
void putOne(uint8_t c) {
  modemout::State& m = modemout::state();
  uint8_t every = m.drainCheckInterval ? m.drainCheckInterval : 1;
  if (m.charsSent % every == 0 && !txHasRoom()) waitTxDrain();
  portPutByte(c);
  ++m.charsSent;
}

// One character of the board's: its glyph's bytes for a UTF-8 caller, the
// byte itself otherwise; the pacing waits after the whole character.
void sendOne(const output::State& o, uint8_t c) {
  if (callerUsesUtf8()) {
    const Utf8Glyph& g = utf8Of(c);
    for (uint8_t i = 0; i < g.size; ++i) putOne(uint8_t(g.bytes[i]));
  } else {
    putOne(c);
  }
  lineSleep(o.outputPacing);
}

void putRunAsIs(const output::State& o, const uint8_t* p, size_t n) {
  size_t taken = 0;
  // The drain check can only find a full ring, and so only wait, where the
  // port did not take the bytes at once; pacing waits after every byte.
  if (o.outputPacing == 0) {
    taken = portPutBytes(p, n);
    modemout::state().charsSent += uint32_t(taken);
  }
  for (size_t i = taken; i < n; ++i) {
    putOne(p[i]);
    lineSleep(o.outputPacing);
  }
}
}  // namespace

void modemPutChar(uint8_t c) {
  const output::State& o = output::state();
  if (!o.modemOutOn && !o.forceModemOut) return;
  sendOne(o, c);
}

void modemPutRun(const uint8_t* p, size_t n) {
  const output::State& o = output::state();
  if (!callerUsesUtf8() || !changesInUtf8(p, n)) {
    putRunAsIs(o, p, n);
    return;
  }
  // A run is mostly ASCII, which stays as it is; it goes out in pieces of a
  // bounded size, each glyph whole within its piece.
  uint8_t buf[3 * 1024];
  size_t len = 0;
  for (size_t i = 0; i < n; ++i) {
    const Utf8Glyph& g = utf8Of(p[i]);
    for (uint8_t k = 0; k < g.size; ++k) buf[len++] = uint8_t(g.bytes[k]);
    if (len > sizeof buf - 3) {
      putRunAsIs(o, buf, len);
      len = 0;
    }
  }
  if (len) putRunAsIs(o, buf, len);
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
