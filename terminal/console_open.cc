// Where the board's console meets the rest of the system: the output
// layer's routing and activity report, the input layer's keyboard, and the
// crash report, which must reach a terminal the sysop can read. Kept apart
// from the grid and the display so that those link on their own.
#include "core/crash.h"
#include "core/signals.h"
#include "terminal/console_curses.h"
#include "terminal/console_input.h"
#include "terminal/output.h"

namespace terminal {

namespace {

constexpr int kCtrlC = 3;

// The console keyboard for the input layer. The display can only be asked
// for the next key, so a key seen by keyWaiting is held until getKey.
class ConsoleKeyboard : public ConsoleInput {
 public:
  bool keyWaiting() override {
    if (pending_ == 0) pending_ = consoleKey();
    return pending_ != 0;
  }
  int getKey() override {
    int k = pending_ != 0 ? pending_ : consoleKey();
    pending_ = 0;
    // The terminal is raw, so Ctrl-C arrives as a key rather than as SIGINT;
    // it still does what the break handler does.
    if (k == kCtrlC) core::breakFlag = 1;
    return k;
  }
  int pollFd() override { return consoleFd(); }

 private:
  int pending_ = 0;
};

ConsoleKeyboard gKeyboard;

}  // namespace

void openConsole() {
  ConsoleLinks links;
  links.consoleOutOn = [] { return output::state().consoleOutOn; };
  links.activity = [] {
    if (output::hooks().activity) output::hooks().activity();
  };
  setConsoleLinks(links);
  core::crashHooks().closeConsole = closeScreen;
  openScreen(terminalDisplay());
  installConsoleInput(&gKeyboard);
}

void closeConsole() {
  installConsoleInput(nullptr);
  closeScreen();
}

}  // namespace terminal
