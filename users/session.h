// The state of the call that the login keeps and the layers below the login
// read: whether a caller is logged in, when, and what he has entered and read
// so far. The login and logout fill it; the reader, the editor and the room
// moves only look at it (and count).
#pragma once

#include <cstdint>
#include <ctime>

namespace users {

namespace session {
struct State {                  // reset at each login where the caller's counters are
  bool loggedIn = false;
  time_t loginTime = 0;         // when the current call's login completed
  uint16_t msgsEntered = 0;
  uint16_t msgsRead = 0;
  bool loginEnabled = false;    // the sysop let the next caller make an account
  float startBalance = 0;       // the balance when the call began
};
State& state();
void resetState();
}  // namespace session

bool loggedIn();

}  // namespace users
