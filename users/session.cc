/*
 * Holds the single call state of the process; a reset overwrites it in place, so references stay
 * valid.
 */
#include "users/session.h"

namespace users {

namespace session {
namespace {
State gState;
}  // namespace
State& state() { return gState; }
void resetState() { gState = State{}; }
}  // namespace session

bool loggedIn() { return session::state().loggedIn; }

}  // namespace users
