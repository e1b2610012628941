// The sysop's request for the line, made at the console: once no caller is
// on, the board takes the line for a login at the console instead of
// answering the next call. The console's key sets it, the status line and
// the door files show it, the command loop serves it.
#pragma once

namespace core {

namespace cmd {
struct State {
  bool systemRequest = false;   // the sysop asked for the line at the console
};
State& state();
void resetState();
}  // namespace cmd

}  // namespace core
