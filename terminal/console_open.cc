// Where the board's console meets the rest of the system: the output
// layer's routing and activity report, and the crash report, which must
// reach a terminal the sysop can read. Kept apart from the grid and the
// display so that those link on their own.
#include "core/crash.h"
#include "terminal/console_curses.h"
#include "terminal/output.h"

namespace terminal {

void openConsole() {
  ConsoleLinks links;
  links.consoleOutOn = [] { return output::state().consoleOutOn; };
  links.activity = [] {
    if (output::hooks().activity) output::hooks().activity();
  };
  setConsoleLinks(links);
  core::crashHooks().closeConsole = closeScreen;
  openScreen(terminalDisplay());
}

}  // namespace terminal
