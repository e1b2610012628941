#include "users/call_vars.h"

namespace users {

CallVars& callVars() {
  static CallVars vars;
  static const bool adopted = (terminal::adoptSettings(&vars), true);
  (void)adopted;
  return vars;
}

namespace {
// Adopted before main(), so that the terminal never works from a set that
// the call variables do not see.
[[maybe_unused]] const bool gAdoptedAtStart = (callVars(), true);
}  // namespace

}  // namespace users
