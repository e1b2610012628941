// The per-call copies of the current user's terminal settings and
// privileges. The output and command layers read them on every character, so
// they live here rather than in the user record; logToVars and varsToLog copy
// between them and curUser.
#pragma once

#include <cstdint>

namespace users {

struct CallVars {
  uint8_t termWidth = 0;
  uint8_t termNulls = 0;
  bool termUpper = false;
  bool termLinefeeds = false;
  bool termTabs = false;
  bool termAnsi = false;
  bool termIBM = false;
  bool userExpert = false;
  bool userAide = false;
  bool userSysop = false;
  bool userProblem = false;
  bool userUnlisted = false;
  bool userLastOld = false;
  bool userRoomDesc = false;
};

CallVars& callVars();

}  // namespace users
