// Where the board's console meets the rest of the system: the output
// layer's routing and activity report, the input layer's keyboard, and the
// crash report, which must reach a terminal the sysop can read. Kept apart
// from the grid and the display so that those link on their own.
#include "base/crash.h"
#include "base/signals.h"
#include "board/console.h"
#include "terminal/console_curses.h"
#include "terminal/console_input.h"
#include "terminal/output.h"
#include "terminal/screen.h"

namespace terminal {

namespace {

constexpr int kCtrlC = 3;

// The console keyboard for the input layer. The display can only be asked
// for the next key, so a key seen by keyWaiting is held until getKey.
// Function keys are carried out here, as soon as the keyboard is polled;
// the keys typed behind one are dropped, as the PC's keyboard buffer was
// flushed after a function key. The cursor keys come back as the room and
// hall stepping keys they stand for.
class ConsoleKeyboard : public ConsoleInput {
 public:
  bool keyWaiting() override {
    while (int scanCode = consoleScanKey()) {
      while (consoleKey() != 0) {
      }
      while (consoleScanKey() != 0) {
      }
      functionKey(scanCode);
    }
    if (!console::state().queuedKeys.empty()) return true;
    if (pending_ == 0) pending_ = consoleKey();
    return pending_ != 0;
  }
  int getKey() override {
    std::deque<int>& queued = console::state().queuedKeys;
    if (pending_ == 0 && !queued.empty()) {
      int k = queued.front();
      queued.pop_front();
      return k;
    }
    int k = pending_ != 0 ? pending_ : consoleKey();
    pending_ = 0;
    // The terminal is raw, so Ctrl-C arrives as a key rather than as SIGINT;
    // it still does what the break handler does.
    if (k == kCtrlC) core::breakFlag = 1;
    return k;
  }
  int pollFd() override { return consoleFd(); }
  bool canType() override {
    const screen::State& s = screen::state();
    return (s.open && s.display != nullptr && s.display->hasKeyboard()) || pending_ != 0 ||
           !console::state().queuedKeys.empty();
  }

 private:
  int pending_ = 0;
};

ConsoleKeyboard gKeyboard;

}  // namespace

void openConsoleOn(ConsoleDisplay* display) {
  ConsoleLinks links;
  links.consoleOutOn = [] { return output::state().consoleOutOn; };
  links.activity = [] {
    if (output::hooks().activity) output::hooks().activity();
  };
  setConsoleLinks(links);
  core::crashHooks().closeConsole = closeScreen;
  openScreen(display);
  installConsoleInput(&gKeyboard);
}

void openConsole() { openConsoleOn(terminalDisplay()); }

void closeConsole() {
  installConsoleInput(nullptr);
  closeScreen();
}

}  // namespace terminal
