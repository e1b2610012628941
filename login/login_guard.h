// Failed logins: each one is written to the trap file with the initials
// tried and where the caller is (never the password); each one on a call
// makes the board slower to answer the next (the first is answered at
// once, so a new caller who gives the initials of the account he is about
// to make does not wait); and after #LOGINTRIES of them
// within #LOGINLOCK seconds an account, or the whole line for initials that
// are nobody's, refuses logins for #LOGINLOCK seconds. Tries made during a
// lock are refused without being counted, so a lock never lasts longer
// than that however hard someone tries: the real user who types his
// password right is in once it has run out.
//
// The sysop at the console is exempt from locks and delays (his failures
// are still logged). The memory of failures lasts as long as the board
// runs.
#pragma once

#include <cstdint>
#include <map>
#include <string_view>
#include <vector>

namespace users {

// The failure counts and locks, by LOG.DAT slot and for the line. Times are
// on the seconds clock.
class LoginGuard {
 public:
  struct Rules {
    int tries = 0;     // failures that start a lock; 0 never locks
    int lock = 0;      // seconds a lock lasts and a failure is remembered
  };
  static constexpr int kLine = -1;   // the line, in fail()'s answer

  // Seconds left of a lock (0: none).
  int32_t lineLocked(int32_t now) const { return left(line_, now); }
  int32_t accountLocked(int slot, int32_t now) const;
  // One failure against the accounts of these slots, or against the line
  // when there are none. Returns those it put under a lock (kLine for the
  // line).
  std::vector<int> fail(const std::vector<int>& slots, int32_t now, const Rules& rules);
  // Takes back a failure fail() counted that locked nothing: it was a new
  // caller giving the initials of his new account (unknown initials only:
  // see forgiveLastFailure).
  void forgive(const std::vector<int>& slots);
  // The account's user logged in: his failures are forgotten.
  void succeeded(int slot) { accounts_.erase(slot); }

 private:
  struct Strikes {
    int count = 0;
    int32_t last = 0;          // the latest failure
    int32_t lockedUntil = 0;
  };
  static int32_t left(const Strikes& s, int32_t now) {
    return s.lockedUntil > now ? s.lockedUntil - now : 0;
  }
  static bool strike(Strikes& s, int32_t now, const Rules& rules);

  Strikes line_;
  std::map<int, Strikes> accounts_;
};

// The board's guard and what it knows of the current call.
namespace guard {
struct State {
  LoginGuard guard;
  uint32_t call = 0;            // the connect time of the call counted below
  int callFailures = 0;         // failures and refusals on that call
  std::vector<int> lastFailure; // slots (or none: the line) of the last failure, if forgivable
  bool forgivable = false;
};
State& state();
void resetState();
}  // namespace guard

// The seconds the n-th failure on a call (from 1) waits before its answer:
// none for the first, #LOGINDELAY for the second, doubled for each one
// after it, at most a minute.
int failureDelay(int base, int n);

// The outcome of a try at the login.
enum class LoginTry { Admitted, Failed, Refused };

// checkLogin with the rules above. Admitted: curUser is the account's.
// Failed: nobody matched; the caller is answered as before (a new account
// may follow). Refused: a lock is in force (or has just begun); the caller
// has been told, and curUser is what it was.
LoginTry guardedLogin(std::string_view initials, std::string_view password);

// A new account was made from the initials and password of a failed try
// whose initials were nobody's: the failure is taken back, from the line
// and from the call's count.
void forgiveLastFailure();

}  // namespace users
