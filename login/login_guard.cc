// The failed-login rules around checkLogin: the trap lines, the growing
// delay of each failure on a call, and the locks of accounts and the line.
#include "login/login_guard.h"

#include <algorithm>
#include <string>

#include "base/syslog.h"
#include "base/system.h"
#include "terminal/clock_seam.h"
#include "terminal/line.h"
#include "terminal/line_timing.h"
#include "terminal/modem.h"
#include "terminal/output.h"
#include "login/login_internal.h"
#include "users/state.h"
#include "users/user_log.h"

namespace users {

namespace guard {
namespace {
State gState;
}  // namespace
State& state() { return gState; }
void resetState() { gState = State{}; }
}  // namespace guard

// --- the counts ------------------------------------------------------------------

int32_t LoginGuard::accountLocked(int slot, int32_t now) const {
  auto it = accounts_.find(slot);
  return it == accounts_.end() ? 0 : left(it->second, now);
}

bool LoginGuard::strike(Strikes& s, int32_t now, const Rules& rules) {
  // Failures are remembered for as long as a lock would last: a user who
  // mistypes now and then is never locked out for it.
  if (s.count > 0 && now - s.last >= rules.lock) s.count = 0;
  ++s.count;
  s.last = now;
  if (rules.tries <= 0 || rules.lock <= 0 || s.count < rules.tries) return false;
  s.lockedUntil = now + rules.lock;
  s.count = 0;
  return true;
}

std::vector<int> LoginGuard::fail(const std::vector<int>& slots, int32_t now, const Rules& rules) {
  std::vector<int> locked;
  if (slots.empty()) {
    if (strike(line_, now, rules)) locked.push_back(kLine);
    return locked;
  }
  for (int slot : slots)
    if (strike(accounts_[slot], now, rules)) locked.push_back(slot);
  return locked;
}

void LoginGuard::forgive(const std::vector<int>& slots) {
  auto takeBack = [](Strikes& s) {
    if (s.count > 0) --s.count;
  };
  if (slots.empty()) takeBack(line_);
  for (int slot : slots) {
    auto it = accounts_.find(slot);
    if (it != accounts_.end()) takeBack(it->second);
  }
}

int failureDelay(int base, int n) {
  constexpr int kMostDelay = 60;
  if (base <= 0 || n <= 1) return 0;
  long d = base;
  for (int i = 2; i < n && d < kMostDelay; ++i) d *= 2;
  return int(std::min<long>(d, kMostDelay));
}

// --- the login's side ----------------------------------------------------------------

namespace {

void trap(const std::string& text) { core::logLine(text, core::TRAP_LOGIN); }

// The pause before the answer to a failure; it ends early when the caller
// hangs up, and the line is looked after meanwhile.
void pause(int seconds) {
  constexpr int kStepMs = 250;
  const int64_t end = terminal::lineNowMs() + int64_t(seconds) * 1000;
  for (int64_t left = end - terminal::lineNowMs(); left > 0; left = end - terminal::lineNowMs()) {
    if (!terminal::carrierDetect() || core::state().exitRequest) return;
    const int64_t before = terminal::lineNowMs();
    terminal::lineSleep(int(std::min<int64_t>(left, kStepMs)));
    if (terminal::lineNowMs() == before) return;   // a clock that stands still
  }
}

// Each failure on a call waits longer than the one before.
void slowDown() {
  guard::State& g = guard::state();
  const uint32_t call = terminal::modem::state().connectTime;
  if (g.call != call) {
    g.call = call;
    g.callFailures = 0;
  }
  pause(failureDelay(core::loginLimits().delay, ++g.callFailures));
}

// The answer to a try while a lock is in force, after the try's delay.
LoginTry tellLocked(int32_t left) {
  slowDown();
  const int minutes = int((left + 59) / 60);
  terminal::userPrintf("\n Too many failed logins: try again in %d %s.\n", minutes,
                       minutes == 1 ? "minute" : "minutes");
  return LoginTry::Refused;
}

LoginTry refuse(std::string_view initials, const std::string& from, int32_t left) {
  trap("Refused login [" + std::string(initials) + "] from " + from + ": locked");
  return tellLocked(left);
}

std::string nameOfSlot(int slot) {
  LogRecord r;
  getLog(r, slot);
  return r.name;
}

}  // namespace

LoginTry guardedLogin(std::string_view initials, std::string_view password) {
  guard::State& g = guard::state();
  g.forgivable = false;
  const bool local = atConsole();
  const std::string from = terminal::callerAddress();
  const core::LoginLimits& limits = core::loginLimits();
  const LoginGuard::Rules rules{limits.tries, limits.lock};
  const int32_t now = terminal::clockSeconds();

  if (!local) {
    if (int32_t left = g.guard.lineLocked(now)) return refuse(initials, from, left);
  }
  const std::vector<int> slots = slotsWithInitials(initials);
  int32_t locked = 0;
  if (!local)
    for (int slot : slots) locked = std::max(locked, g.guard.accountLocked(slot, now));

  // A refusal leaves the caller the guest he was: the record checkLogin
  // reads in must not give him the account's rooms and groups.
  State& s = state();
  const LogRecord guest = s.curUser;
  const int guestSlot = s.curUserSlot, guestIdx = s.curUserTabIdx;
  if (checkLogin(initials, password) >= 0) {
    // Another account with the same initials may be the locked one.
    const int32_t left = local ? 0 : g.guard.accountLocked(s.curUserSlot, now);
    if (left == 0) {
      g.guard.succeeded(s.curUserSlot);
      return LoginTry::Admitted;
    }
    s.curUser = guest;
    s.curUserSlot = guestSlot;
    s.curUserTabIdx = guestIdx;
    return refuse(initials, from, left);
  }
  if (locked > 0) return refuse(initials, from, locked);

  trap("Failed login [" + std::string(initials) + "] from " + from);
  if (local) return LoginTry::Failed;
  const std::vector<int> nowLocked = g.guard.fail(slots, now, rules);
  for (int which : nowLocked) {
    const std::string secs = std::to_string(rules.lock);
    if (which == LoginGuard::kLine) trap("Logins on the line locked for " + secs + " seconds");
    else trap("Logins of " + nameOfSlot(which) + " locked for " + secs + " seconds");
  }
  if (!nowLocked.empty()) return tellLocked(rules.lock);
  // Only initials that are nobody's can be a new caller's: forgiving a
  // failure against an account would let a guesser buy each guess back
  // with a registration.
  g.lastFailure = slots;
  g.forgivable = slots.empty();
  slowDown();
  return LoginTry::Failed;
}

void forgiveLastFailure() {
  guard::State& g = guard::state();
  if (!g.forgivable) return;
  g.guard.forgive(g.lastFailure);
  if (g.callFailures > 0) --g.callFailures;
  g.forgivable = false;
}

}  // namespace users
