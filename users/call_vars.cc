/*
 * Holds one set of call settings, shared through a function-local static.
 */
#include "users/call_vars.h"

namespace users {

CallVars& callVars() {
  static CallVars vars;
  return vars;
}

}  // namespace users
