// State of the users module: the log table, the record buffers of the
// current call and the open LOG.DAT. Other modules read it; only the users
// module's own operations write it.
#pragma once

#include <cstdio>
#include <vector>

#include "users/log_record.h"
#include "users/log_tab.h"

namespace users {

struct State {                  // the reset values live here and nowhere else
  std::vector<LogTabEntry> logTab;
  LogRecord curUser;            // the user on line
  LogRecord otherUser;          // any other user: lookups, listings, the sysop's editing
  int curUserSlot = 0;          // curUser's record index in LOG.DAT
  int curUserTabIdx = 0;        // curUser's logTab index
  int callersSince = 0;         // others who called since his previous call (moveToFront)
  std::FILE* logFile = nullptr; // LOG.DAT, open for update while the board runs
};
State& state();
// Closes LOG.DAT if it is open, then starts from State{} (and clears the
// call variables).
void resetState();

}  // namespace users
