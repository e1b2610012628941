// The users module's state, of which the log table is the part other
// modules use most.
#include "users/log_tab.h"

#include "users/call_vars.h"
#include "users/state.h"

namespace users {

namespace {
State gState;
}

State& state() { return gState; }

void resetState() {
  if (gState.logFile) std::fclose(gState.logFile);
  gState = State{};
  callVars() = CallVars{};
}

std::vector<LogTabEntry>& logTab() { return gState.logTab; }

}  // namespace users
