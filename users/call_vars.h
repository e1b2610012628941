// The per-call copies of the current user's terminal settings and
// privileges. The output and command layers read them on every character, so
// they live here rather than in the user record; logToVars and varsToLog copy
// between them and curUser. The terminal settings are the terminal layer's
// own struct: this object is the one the terminal reads (callVars() makes it
// so on first use), so a setting changed through either name is the same.
#pragma once

#include <cstdint>

#include "terminal/settings.h"

namespace users {

struct CallVars : terminal::Settings {
  bool userSysop = false;
  bool userProblem = false;
  bool userUnlisted = false;
  bool userLastOld = false;
  bool userRoomDesc = false;
};

CallVars& callVars();

}  // namespace users
