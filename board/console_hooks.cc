// Where the console's functions meet the rest of the board: the idle
// routine draws the status line, the input layer and the command loop run
// the chat the sysop asked for, the main prompt's C and the aide menu's C
// page the sysop or chat at once, and the Read menu's S shows the status.
#include "board/command_loop.h"
#include "terminal/idle.h"
#include "board/status.h"
#include "admin/admin_menus.h"
#include "board/console.h"
#include "terminal/input.h"

namespace terminal {

void installConsoleHooks() {
  core::idleHooks().statusLine = statusLine;
  input::hooks().chat = chat;
  core::cmd::Hooks& cmd = core::cmd::hooks();
  cmd.consoleChat = chat;
  cmd.chat = chatCommand;
  cmd.statusDisplay = core::statusDisplay;
  // At the console the chat starts at once; from the modem the sysop is
  // paged first.
  rooms::menus::hooks().chat = [](bool consoleSide) {
    if (consoleSide) chat();
    else chatCommand();
  };
}

}  // namespace terminal
