// The room prompt. It is also where a room table that has drifted from
// ROOM.DAT is caught: every command passes here, so a corruption stops the
// board before a command can act on the wrong room.
#include "navigation/room_prompt.h"

#include "base/crash.h"
#include "base/system.h"
#include "rooms/room_record.h"
#include "terminal/carrier.h"
#include "terminal/input.h"
#include "terminal/modem_out.h"
#include "terminal/output.h"
#include "terminal/screen.h"
#include "users/call_vars.h"

namespace rooms {

void roomPrompt() {
  // The prompt must not be interleaved with output still on its way.
  terminal::waitTxDrain();
  terminal::output::State& o = terminal::output::state();
  o.outputState = terminal::OUT_NOSTOP;
  o.echoMode = terminal::ECHO_BOTH;
  terminal::carrier::state().onConsole = o.whichIO == terminal::IO_CONSOLE;
  terminal::screen::state().grid.consoleAttr = core::cfg().attr;

  State& s = state();
  std::string name = formatRoomName(s.curRoomNo, users::callVars().termIBM);
  terminal::newLine();
  terminal::setColour('2');
  terminal::userPrintf("%s", name.c_str());
  terminal::setColour('0');
  terminal::userPrintf(" ");
  terminal::input::state().lastPromptText = name;

  if (roomTab()[size_t(s.curRoomNo)].name != s.roomBuf.name)
    core::systemCrash("rooma", 815, "Dependent variables mismatch!");
  o.outputState = terminal::OUT_NORMAL;
}

}  // namespace rooms
