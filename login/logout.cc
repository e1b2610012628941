// The logout: the caller's statistics, the logout blurb, the hang-up, the
// record saved with this call's marks, and the board back in the guest
// state with its log lines.
#include <cmath>

#include "base/datetime.h"
#include "base/switches.h"
#include "base/syslog.h"
#include "base/system.h"
#include "messages/msg_file.h"
#include "base/clock.h"
#include "rooms/halls.h"
#include "navigation/navigation.h"
#include "rooms/room_record.h"
#include "terminal/carrier.h"
#include "terminal/input.h"
#include "terminal/modem.h"
#include "terminal/output.h"
#include "users/call_vars.h"
#include "login/login.h"
#include "login/login_internal.h"
#include "users/state.h"
#include "users/user_log.h"

namespace users {

using terminal::userPrintf;

namespace {

void showStateFlags() {
  const terminal::carrier::State& c = terminal::carrier::state();
  userPrintf("\n (detectflag: %d)", int(c.detectflag));
  userPrintf("\n (haveCarrier: %d)", int(c.haveCarrier));
  userPrintf("\n (justLostCarrier: %d)", int(c.justLostCarrier));
  userPrintf("\n (loggedIn: %d)", int(loggedIn()));
  userPrintf("\n (modStat: %d)", int(c.modStat));
  userPrintf("\n (newCarrier: %d)", int(c.newCarrier));
  userPrintf("\n (onConsole: %d)", int(c.onConsole));
  userPrintf("\n (whichIO: %d)", int(terminal::output::state().whichIO));
  terminal::newLine();
}

// "s" after a credit name unless the amount, truncated, is one.
const char* plural(float amount) { return long(amount) == 1 ? "" : "s"; }

void showCallStats(float balance) {
  const core::ConfigRecord& c = core::cfg();
  const session::State& l = session::state();
  userPrintf("\n You were caller %lu", static_cast<unsigned long>(c.callCount));
  std::string duration = core::formatDuration(l.loginTime);
  userPrintf("\n You were logged in for: %s", duration.c_str());
  userPrintf("\n You entered %d messages", int(l.msgsEntered));
  userPrintf(" and read %d.", int(l.msgsRead));
  if (accountingApplies()) {
    float used = l.startBalance - balance;
    userPrintf("\n %.1f %s%s used this call", double(used), c.creditName.c_str(), plural(used));
    userPrintf("\n Your balance is %.0f %s%s", double(balance), c.creditName.c_str(),
               plural(balance));
  }
  terminal::newLine();
}

// The guest keeps nothing of the user who left.
void forgetUser(LogRecord& u) {
  halls::leaveAllGroups(halls::MutableGroupGens(u.groupGen));
  initUserRooms();
  u.name.clear();
  u.initials.clear();
  u.password.clear();
  // Each visit mark moves up to the newest message, so none of the leaving user's reading
  // positions stays behind in curUser.
  u.lastVisit.fill(core::cfg().newestMsg);
}

// Both logouts end here, after forgetUser when someone was logged in. The message count and the
// return to room 0 come after the guest defaults, so they work on the guest's curUser and not on
// the user who left.
void resetToGuest() {
  CallVars& v = callVars();
  v.termAnsi = v.termIBM = false;
  v.charsetChoice = terminal::kCharsetAsClient;
  v.termIBM = terminal::callerUsesUtf8();   // as at the greeting
  setGuestDefaults();
  messages::countRoomMessages();
  rooms::getRoom(0);
  // The next caller cannot jump back into the room this one left, nor take
  // over its unread state.
  rooms::nav::resetState();
}

}  // namespace

// verbosity 2 shows the statistics and the logout blurb, any other value but 0 the blurb alone,
// and 0 neither; with nobody present both are skipped. With hangUp false the line is left as it
// is, and only the user is logged out.
void terminate(bool hangUp, int verbosity) {
  terminal::carrier::State& c = terminal::carrier::state();
  State& s = state();
  LogRecord& u = s.curUser;
  session::State& l = session::state();
  const session::Hooks& h = session::hooks();
  const core::ConfigRecord& cfg = core::cfg();

  if (core::state().debugMode) showStateFlags();
  // Worked out once, before the hang-up: that branch can clear onConsole, yet the trap line and
  // the room mark further down still have to know whether someone was there at the start.
  const bool present = !core::state().exitRequest && (c.haveCarrier || atConsole());
  if (hangUp || !present) l.loginEnabled = false;
  const float balance = u.balance;
  // Kept in a copy because l.loggedIn is cleared halfway down, while the statistics at the end of
  // the log still depend on it.
  const bool wasLoggedIn = loggedIn();
  const bool node = wasLoggedIn && u.node;

  if (present && verbosity == 2) showCallStats(balance);
  if (present && verbosity != 0 && h.showLogout) h.showLogout();

  terminal::output::state().outputState = terminal::OUT_NOSTOP;
  if (wasLoggedIn) {
    std::string now = vDate(0);
    userPrintf(" %s logged out %s\n ", u.name.c_str(), now.c_str());
  }
  halls::state().curHallNo = 0;

  if (hangUp) {
    // There are three ways to let go. In door mode the program is asked to exit; a remote caller
    // is hung up on; the console hands input and output back to the modem, which is initialised
    // only when no carrier is up.
    if (core::startupOptions().doorMode) {
      core::state().exitRequest = 1;
    } else if (!atConsole()) {
      terminal::callHungUp();
    } else {
      terminal::output::state().whichIO = terminal::IO_MODEM;
      c.onConsole = false;
      if (!c.haveCarrier) terminal::modemControl().initModem();
    }
  }
  if (!present) core::logLine("Carrier dropped", core::TRAP_CARRIER);
  else c.justLostCarrier = false;

  // The room he is standing in counts as read: visitIndex 0 goes with lastVisit[0], which is set
  // to the newest message below. A user whose carrier dropped does not get this mark. The range
  // check comes first because r indexes both tables.
  if (wasLoggedIn && present) {
    int r = rooms::state().curRoomNo;
    if (r >= 0 && r < core::MAXROOMS) {
      RoomVisit& v = u.roomVisit[size_t(r)];
      v.gen = rooms::roomTab()[size_t(r)].gen;
      v.visitIndex = 0;
      v.hasMail = false;
    }
  }

  // The order matters. The marks are set before saveCurUser, and forgetUser comes last: it blanks
  // the same curUser, so saving after it would store an empty name and password over the account,
  // and the log line would have no name.
  if (wasLoggedIn) {
    u.callNumber = cfg.callCount;
    u.lastCall = int32_t(l.loginTime);
    u.lastVisit[0] = cfg.newestMsg;
    // The logged-in user's entry is taken to be at the front of the table, where createUser moves
    // a new one. The table and the record get the same call number.
    s.logTab[0].callNumber = cfg.callCount;
    saveCurUser();
    l.loggedIn = false;
    if (node) core::logLine("NetLogout " + u.name, core::TRAP_NETWORK);
    else core::logLine("Logout " + u.name, core::TRAP_LOGIN);
    if (cfg.accounting && h.accountingLogout) h.accountingLogout();
    forgetUser(u);
  }
  resetToGuest();

  if (wasLoggedIn) {
    int cat = node ? core::TRAP_NETWORK : core::TRAP_ACCOUNT;
    char line[64];
    std::snprintf(line, sizeof line, "  ----- %4d messages entered", int(l.msgsEntered));
    core::logLine(line, cat);
    std::snprintf(line, sizeof line, "  ----- %4d messages read", int(l.msgsRead));
    core::logLine(line, cat);
    if (node) {
      std::snprintf(line, sizeof line, "  ----- %4d messages expired", h.netExpired ? h.netExpired() : 0);
      core::logLine(line, cat);
      std::snprintf(line, sizeof line, "  ----- %4d messages duplicate",
                    h.netDuplicate ? h.netDuplicate() : 0);
      core::logLine(line, cat);
    }
    // Both amounts are truncated before the subtraction, so the log has whole credits: from 10.5
    // down to 8.9 gives 10 - 8 = 2. The balance is the copy taken on entry, since curUser is the
    // guest's by now.
    std::snprintf(line, sizeof line, "Cost was %ld", long(l.startBalance) - long(balance));
    core::logLine(line, core::TRAP_ACCOUNT);
  }
}

// Ends a network session without touching the line. Only a successful one stamps and saves the
// record; either way curUser goes back to the guest.
void netLogout(bool succeeded) {
  State& s = state();
  LogRecord& u = s.curUser;
  session::State& l = session::state();
  const core::ConfigRecord& cfg = core::cfg();
  if (!loggedIn()) return;
  if (succeeded) {
    u.callNumber = cfg.callCount;
    u.lastCall = int32_t(platform::timeOfDay());
    u.lastVisit[0] = cfg.newestMsg;
    s.logTab[0].callNumber = cfg.callCount;
    // Raised after the record and the table took their number: with callCount at 41 the account is
    // stamped 41 and the count goes on to 42.
    ++core::cfg().callCount;
    saveCurUser();
  }
  l.loggedIn = false;
  core::logLine("NetLogout " + u.name + (succeeded ? " (succeeded)" : " (failed)"), core::TRAP_NETWORK);
  if (succeeded && cfg.accounting && session::hooks().accountingLogout) session::hooks().accountingLogout();
  // A failed call keeps nothing either: the account was only borrowed for
  // the exchange, and the next caller must not find it logged in.
  forgetUser(u);
  resetToGuest();
}

}  // namespace users
