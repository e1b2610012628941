// The console alert of a line made busy for the sysop, and the dial-out
// terminal.
#include "terminal/idle.h"
#include "base/signals.h"
#include "board/status.h"
#include "base/system.h"
#include "messages/nodes.h"
#include "admin/admin_menus.h"
#include "terminal/carrier.h"
#include "board/console.h"
#include "terminal/console_input.h"
#include "terminal/input.h"
#include "terminal/line.h"
#include "terminal/line_timing.h"
#include "terminal/modem.h"
#include "terminal/modem_out.h"
#include "terminal/output.h"
#include "terminal/screen.h"
#include "users/call_vars.h"
#include "users/state.h"

namespace core {

namespace {

constexpr int kCtrlB = 2, kCtrlD = 4, kCtrlE = 5, kCtrlN = 14, kCtrlQ = 17, kCtrlU = 21;
constexpr int kSliceMs = 100;
constexpr int kDialInitSettleMs = 1000;
constexpr uint8_t kBlink = 0x80;

void activity() {
  if (terminal::input::hooks().idleEvent) terminal::input::hooks().idleEvent(0);
}

void ringConsole() {
  terminal::screen::state().grid.bellPending = true;
  terminal::consoleFlush();
}

void initModem() {
  if (terminal::modemControl().initModem) terminal::modemControl().initModem();
}

// True when a console key came within ms. The time is the clock's: a wait
// that a caller's knock cuts short (the modem turning him away) must not
// use up the rings meant for the sysop. The pause services the line, so
// the modem sees to such a caller in every slice.
bool consoleKeyWithin(int ms) {
  const int64_t end = terminal::lineNowMs() + ms;
  for (;;) {
    if (terminal::consoleKeyWaiting()) return true;
    const int64_t left = end - terminal::lineNowMs();
    if (left <= 0) return false;
    terminal::consolePause(int(left < kSliceMs ? left : kSliceMs));
  }
}

// One key typed at the console, waiting for it; 0 when the board is to end.
int readConsoleKey() {
  for (;;) {
    applyShutdownRequest();
    if (state().exitRequest) return 0;
    if (terminal::consoleKeyWaiting()) return terminal::consoleInput().getKey() & 0xFF;
    terminal::consolePause(kSliceMs);
  }
}

void newBaudRate() {
  terminal::userPrintf("New baud rate [0-4]: ");
  int key = readConsoleKey();
  terminal::consoleNewLine();
  if (key >= '0' && key <= '4') terminal::setBaud(key - '0');
  activity();
}

void sysopShell() {
  const users::CallVars& v = users::callVars();
  if (!v.userSysop && terminal::console::state().keysLocked) return;
  auto& own = terminal::console::hooks().dosShell;
  auto& menus = rooms::menus::hooks().dosShell;
  if (own) own(false);
  else if (menus) menus(false);
}

void networkCall() {
  network::readNode(users::state().curUser.name);
  if (terminal::console::hooks().networkExchange) terminal::console::hooks().networkExchange();
}

// A byte from the far end, shown on the console.
void showReceived() {
  terminal::carrier::State& c = terminal::carrier::state();
  ++c.charsReceived;
  int b = terminal::portGetByte();
  if (b < 0) return;
  if (state().debugMode) b = terminal::inputXlat[size_t(b & 0x7F)];
  if (b == '\n') terminal::consoleNewLine();
  else if (b != '\r') terminal::putChar(uint8_t(b));
}

}  // namespace

void systemAvailable() {
  terminal::consoleNewLine();
  terminal::consoleNewLine();
  terminal::ScreenGrid& g = terminal::screen::state().grid;
  terminal::consoleWriteAt(g.curRow, " * System Available * ", uint8_t(cfg().wattr | kBlink));
  activity();
  terminal::consoleNewLine();
  int rings = 0;
  bool keyed = false;
  // Without a keyboard at the console nobody can come: the bells are
  // spared and the line answers again at once.
  if (!terminal::consoleInput().canType()) rings = kAvailableRings;
  for (; rings < kAvailableRings; ++rings) {
    applyShutdownRequest();
    if (state().exitRequest) break;
    ringConsole();
    if (consoleKeyWithin(kAvailableRingMs)) {
      keyed = true;
      break;
    }
  }
  // Nobody came: the line answers calls again. A key leaves it busy and
  // waits for the command loop.
  if (!keyed && rings == kAvailableRings) initModem();
  activity();
}

void dialOutTerminal() {
  terminal::output::State& o = terminal::output::state();
  o.outputState = terminal::OUT_NOSTOP;
  terminal::userPrintf("  Now in dial out mode, Control-Q to exit.\n\n ");
  terminal::hangUp();
  terminal::modem::state().lineDown = false;
  terminal::setBaud(cfg().initBaud);
  activity();
  terminal::modemSendString(cfg().dialInit);
  terminal::modemSendString("\r");
  terminal::lineSleep(kDialInitSettleMs);
  o.forceModemOut = true;

  int key = 0;
  while (key != kCtrlQ) {
    applyShutdownRequest();
    if (state().exitRequest) break;
    bool busy = false;
    key = 0;
    if (terminal::consoleKeyWaiting()) {
      busy = true;
      key = terminal::consoleInput().getKey() & 0xFF;
      breakFlag = 0;
      if (state().debugMode) terminal::putChar(uint8_t(key));
      switch (key) {
        case kCtrlQ: break;
        case kCtrlB: newBaudRate(); break;
        case kCtrlE: sysopShell(); break;
        case kCtrlN: networkCall(); break;
        case kCtrlD:
        case kCtrlU: break;
        default: terminal::modemPutChar(uint8_t(key)); break;
      }
    }
    if (!terminal::rxEmpty()) {
      busy = true;
      showReceived();
    }
    if (!busy) terminal::consolePause(kSliceMs);
  }

  o.forceModemOut = false;
  initModem();
  terminal::newLine();
  o.outputState = terminal::OUT_NORMAL;
}

}  // namespace core
