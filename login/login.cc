// The login: initials and password checked through the log table, the
// caller's record brought up to date (groups, rooms, last-seen marks), the
// welcome report, and the private-system handling of callers without an
// account. Also the guest state a caller has before he logs in.
#include "login/login.h"

#include "base/datetime.h"
#include "terminal/idle.h"
#include "base/syslog.h"
#include "base/system.h"
#include "base/text.h"
#include "messages/msg_file.h"
#include "base/name_hash.h"
#include "base/clock.h"
#include "rooms/halls.h"
#include "rooms/room_record.h"
#include "terminal/carrier.h"
#include "terminal/input.h"
#include "terminal/modem.h"
#include "terminal/modem_out.h"
#include "terminal/output.h"
#include "users/call_vars.h"
#include "login/login_guard.h"
#include "login/login_internal.h"
#include "users/state.h"
#include "users/user_log.h"

namespace users {

namespace session {
namespace {
// The functions start out empty, and calling an empty std::function throws, so the code here tests
// a hook before it calls it.
Hooks gHooks;
}  // namespace
Hooks& hooks() { return gHooks; }
}  // namespace session

using terminal::userPrintf;

// --- helpers shared by the files of the login module ------------------------

bool atConsole() {
  return terminal::carrier::state().onConsole ||
         terminal::output::state().whichIO == terminal::IO_CONSOLE;
}

bool callUp() { return terminal::callGoesOn(); }

void helpFile(const char* name) {
  if (session::hooks().helpFile) session::hooks().helpFile(name);
}

bool accountingApplies() { return core::cfg().accounting && !state().curUser.noAccounting; }

bool sameText(std::string_view a, std::string_view b) { return rooms::sameName(a, b); }

// justLostCarrier is set by hand so that loginBlocked turns down a further login on this call. In
// door mode the program is also asked to exit.
void refuseCall() {
  terminal::callHungUp();
  terminal::carrier::state().justLostCarrier = true;
  if (core::startupOptions().doorMode) core::state().exitRequest = 1;
}

std::string vDate(time_t when) { return core::formatDate(79, core::cfg().vDateStamp.c_str(), when); }

// --- the guest and the start of a call ---------------------------------------

void setGuestDefaults() {
  const core::ConfigRecord& c = core::cfg();
  CallVars& v = callVars();
  LogRecord& u = state().curUser;
  u.linesPerScreen = 0;
  v.termWidth = c.width;
  v.termNulls = c.nulls;
  v.termUpper = c.upperCase;
  v.termLinefeeds = c.lineFeeds;
  v.termTabs = c.tabs;
  v.userExpert = v.userAide = v.userSysop = v.userUnlisted = false;
  v.userLastOld = v.userRoomDesc = true;
  v.userProblem = c.user[core::USER_PROBLEM] != 0;
  u.dungeoned = u.moderator = u.autoNextHall = false;
  // Clears bit 2 alone; the other bits of the field stay as they were.
  u.flagsCReserved &= uint8_t(~0x04);
  // Graphics and character set come from the call variables, not the configuration, so a guest
  // keeps what is in force for this call.
  u.ibmGraphics = v.termIBM;
  u.charset = v.charsetChoice;
  u.termType = "TTY";
}

void initUserRooms() {
  LogRecord& u = state().curUser;
  for (int r = 0; r < core::MAXROOMS; ++r) {
    const rooms::RoomTabEntry& t = rooms::roomTab()[size_t(r)];
    RoomVisit& v = u.roomVisit[size_t(r)];
    v.excluded = v.hasMail = false;
    // Index 15 selects the mark that checkMsgBase holds at the oldest message, so a room not yet
    // visited counts from the start of the message base.
    v.visitIndex = 15;
    v.gen = (t.flags & rooms::roomFlag::kPublic) ? t.gen : halls::staleGen(t.gen);
  }
}

void freshenRooms() {
  LogRecord& u = state().curUser;
  for (int r = 0; r < core::MAXROOMS; ++r) {
    const rooms::RoomTabEntry& t = rooms::roomTab()[size_t(r)];
    RoomVisit& v = u.roomVisit[size_t(r)];
    // A generation unlike the table's means the stored visit data belongs to an earlier state of
    // the room, so its exclusion and mail flags are dropped too.
    bool differs = v.gen != t.gen;
    if (differs) v.excluded = v.hasMail = false;
    if (t.flags & rooms::roomFlag::kPublic) {
      if (differs) {
        v.gen = t.gen;
        // This runs before checkMsgBase, which raises the index to 2 while moving mark 1 to mark
        // 2, so the room still refers to the same message number.
        v.visitIndex = 1;
      }
    } else if (differs || (r == rooms::AIDEROOM && !u.aide)) {
      // The aide room comes here at each login of a user without the aide flag, even when the
      // generations match, so someone who has lost the flag loses the room as well.
      v.gen = halls::staleGen(t.gen);
      v.visitIndex = 15;
    }
  }
}

void checkMsgBase() {
  const core::ConfigRecord& c = core::cfg();
  LogRecord& u = state().curUser;
  // Mark 0 is the newest message when his last call ended: it must be
  // looked at too, or a cleared file goes unnoticed for one call and his
  // marks stay above every new message until the next.
  bool cleared = false;
  for (int k = 0; k < kLastVisits; ++k)
    if (u.lastVisit[size_t(k)] > c.newestMsg) cleared = true;
  if (cleared) {
    // Marks 1 and up fall back to the oldest message, so rooms whose index is 1 or more count what
    // is now in the file as new. The indexes stay, and the return skips the shift below.
    for (int k = 1; k < kLastVisits; ++k) u.lastVisit[size_t(k)] = c.oldestMsg;
    u.lastVisit[0] = c.newestMsg;
    userPrintf("\n Message base destroyed since last call!");
    userPrintf("\n All message pointers reset.");
    terminal::newLine();
    return;
  }
  // The copy runs downwards so that each mark is read before it is overwritten; upwards, mark 0
  // would spread over them. With marks 500, 450, 400 and a newest message of 520, the result
  // begins 520, 500, 450, 400. The old mark 14 drops out.
  for (int k = 13; k >= 0; --k) u.lastVisit[size_t(k + 1)] = u.lastVisit[size_t(k)];
  u.lastVisit[15] = c.oldestMsg;
  u.lastVisit[0] = c.newestMsg;
  // Each index follows its mark: a room at 3 goes to 4, where the same number now stands. Indexes
  // 14 and 15 stay put, so 15 keeps meaning the oldest message.
  for (RoomVisit& v : u.roomVisit)
    if (v.visitIndex < 14) ++v.visitIndex;
}

void welcome() {
  const core::ConfigRecord& c = core::cfg();
  const State& s = state();
  const LogRecord& u = s.curUser;
  if (!callVars().userExpert) userPrintf(" \n \n <J>ump <N>ext <P>ause <S>top");
  terminal::newLine();
  userPrintf("Welcome back, ");
  if (c.surnames && !u.title.empty()) userPrintf("[%s] ", u.title.c_str());
  userPrintf("%s", u.name.c_str());
  if (c.surnames && !u.surname.empty()) userPrintf(" [%s]", u.surname.c_str());
  userPrintf("!");
  terminal::newLine();
  userPrintf("You are position # %d in the userlog.", s.curUserSlot);
  terminal::newLine();
  if (c.callCount == u.callNumber) {
    userPrintf("You were just here.");
    terminal::newLine();
  } else {
    // The differences are taken on 16 bits, as the counters were compared.
    unsigned calls = uint16_t(c.callCount - u.callNumber);
    // Mark 1 is the right one because checkMsgBase has already run and moved the mark of the
    // previous call there from mark 0. With 520 as the newest and 500 in mark 1, 20 new messages
    // are reported.
    unsigned news = uint16_t(c.newestMsg - u.lastVisit[1]);
    std::string when = vDate(u.lastCall);
    userPrintf("You last called on: %s", when.c_str());
    terminal::newLine();
    // One is added because this call is counted only later, in commonEnd.
    userPrintf("You are caller %lu", static_cast<unsigned long>(c.callCount + 1));
    terminal::newLine();
    userPrintf("%d %s made ", s.callersSince, s.callersSince == 1 ? "person has" : "people have");
    userPrintf("%u %s and left", calls, calls == 1 ? "call" : "calls");
    terminal::newLine();
    userPrintf("%u new %s since you were last here.", news, news == 1 ? "Message" : "Messages");
    terminal::newLine();
  }
  if (accountingApplies()) {
    if (session::hooks().unlimitedTime && session::hooks().unlimitedTime()) {
      userPrintf("You have unlimited time.");
    } else {
      // The blank before "left" is part of the plural ending: exactly 1.0 gives "1.0 unit left"
      // for a credit name of "unit", and 2.5 gives "2.5 units left".
      userPrintf("You have %.1f %s%sleft today.", double(u.balance), c.creditName.c_str(),
                 u.balance == 1.0f ? " " : "s ");
    }
    terminal::newLine();
  }
}

// --- the login ----------------------------------------------------------------

void splitLogin(std::string_view text, std::string& initials, std::string& password, size_t pos) {
  // substr throws when its start lies beyond the end, so pos is limited first. "ab;cd" with pos 2
  // gives "ab" and "cd"; a pos at or past the end gives an empty password.
  if (pos > text.size()) pos = text.size();
  initials = std::string(text.substr(0, pos)).substr(0, 30);
  password = pos < text.size() ? std::string(text.substr(pos + 1)).substr(0, 30) : std::string();
}

namespace {

// Runs before the credentials are checked, so a failed attempt clears the counters too.
void clearCallCounters() {
  session::state().msgsEntered = session::state().msgsRead = 0;
  if (session::hooks().clearRoomEntries) session::hooks().clearRoomEntries();
  terminal::modemout::state().charsSent = 0;
  terminal::carrier::state().charsReceived = 0;
}

// The caller is the account's user (curUser holds the record, at logTab
// index curUserTabIdx). false when the call ends before the main prompt.
bool enterAccount() {
  State& s = state();
  LogRecord& u = s.curUser;
  const session::Hooks& h = session::hooks();
  // Set before the steps below, so whatever asks loggedIn() during them sees a logged-in user. The
  // early returns leave it set, and a false result therefore does not mean that nobody is logged
  // in.
  session::state().loggedIn = true;
  logToVars();
  halls::refreshGroups(halls::MutableGroupGens(u.groupGen));
  // The order matters: freshenRooms sets indexes for the marks as they stood, then checkMsgBase
  // shifts marks and indexes together. welcome, further down, relies on the shifted marks.
  freshenRooms();
  checkMsgBase();
  moveToFront(s.curUserTabIdx);
  if (u.node) core::logLine("NetLogin " + u.name, core::TRAP_NETWORK);
  else core::logLine("Login " + u.name, core::TRAP_LOGIN);
  // Taken before the accounting login, whose daily increment may raise the balance, so this is the
  // balance as stored. An unset hook admits the user.
  session::state().startBalance = u.balance;
  if (accountingApplies() && h.accountingLogin && !h.accountingLogin()) {
    refuseCall();
    return false;
  }
  // An account still awaiting verification is turned away on the line but let in at the console.
  if (u.unverified && !atConsole()) {
    helpFile("verified");
    refuseCall();
    return false;
  }
  if (core::cfg().loginStats && !u.node) welcome();
  if (!u.node) helpFile("bulletin");
  halls::pickDefaultHall(uint16_t(u.defaultHall), halls::GroupGens(u.groupGen));
  // A node's login stops here with false, so commonEnd neither counts nor stores the call;
  // netLogout stores it if the exchange succeeds. The login time must be set here because
  // commonEnd is skipped.
  if (u.node) {
    session::state().loginTime = platform::timeOfDay();
    return false;
  }
  messages::countRoomMessages();
  if (h.clearReadRestrictions) h.clearReadRestrictions();
  if (h.showNewMessages) h.showNewMessages();
  if (h.knownRooms) h.knownRooms(callVars().userExpert ? 1 : 0);
  return true;
}

// The new user's first balance: the accounting module's, or #NEWBAL.
void giveNewUserBalance() {
  if (session::hooks().newUserBalance) session::hooks().newUserBalance();
  else state().curUser.balance = core::cfg().newBal;
}

// A new account whose call must be stored and ended at once (the private
// systems that review their new users).
void storeAndLogOut() {
  // This stands in for commonEnd, which the private path does not reach, so the call is counted
  // once. The record is saved before terminate, which is told not to hang up; privateAccess
  // settles that afterwards.
  session::state().loginTime = platform::timeOfDay();
  ++core::cfg().callCount;
  saveCurUser();
  terminate(false, 0);
}

void runNewUserApp() {
  const core::ConfigRecord& c = core::cfg();
  if (core::changeDir(core::resolvePath(c.application)) != 1) {
    userPrintf("  -- Can't find application directory.\n\n");
  } else if (session::hooks().runProgram) {
    session::hooks().runProgram(c.newUserApp);
  }
  // The home directory is restored even when the change failed or no program was run.
  core::changeDir(core::resolvePath(c.homePath));
}

// A caller without an account on a private system, as #PRIVATE decides.
void privateAccess(std::string_view initials, std::string_view password) {
  if (terminal::askYesNo(" No record: Request access", 0) != 1) return;
  // The call may have ended during the question, so the line is checked again before anything is
  // shown or created.
  if (!callUp() || terminal::carrier::state().justLostCarrier) return;
  State& s = state();
  const int p = core::cfg().privateMode;
  if (p < 5) helpFile("userinfo");
  // Modes 3, 4, 7 and 8 create an account, the first two with the questions and the others with
  // the application. Modes 5 and 6 run the application without an account.
  switch (p) {
    case 3: case 4: case 7: case 8:
      newUserDialog(initials, password);
      if (!loggedIn()) return;   // no account: no good-bye either
      forgiveLastFailure();
      // Set before the record is stored, so the next login from the line ends at the "verified"
      // notice in enterAccount.
      s.curUser.unverified = true;
      giveNewUserBalance();
      if (p <= 4) newUserQuestions();
      else runNewUserApp();
      storeAndLogOut();
      break;
    case 5: case 6:
      runNewUserApp();
      break;
    case 9: case 10:
      helpFile("closesys");
      break;
    default:   // 1, 2 and 11 .. 15
      if (session::hooks().mailToSysop) session::hooks().mailToSysop();
      break;
  }
  // Even modes up to 10 end the call and odd ones keep it: mode 3 stores the account and leaves
  // the line up, mode 4 does the same and then says good-bye. Mode 12 is even but above the limit,
  // so it stays connected.
  if (p <= 10 && p % 2 == 0) {
    userPrintf("\n Thank you, Good-Bye.\n");
    if (core::startupOptions().doorMode) core::state().exitRequest = 1;
    else terminal::callHungUp();
  }
}

// false when the new account's call was refused.
bool newAccount(std::string_view initials, std::string_view password) {
  if (terminal::askYesNo(" No record: Enter as new user", 0) == 1) {
    newUserDialog(initials, password);
    // True although there is no account: only a refused call gives false, and commonEnd checks
    // loggedIn() for itself.
    if (!loggedIn()) return true;
    forgiveLastFailure();
    giveNewUserBalance();
    session::state().startBalance = state().curUser.balance;
    if (accountingApplies() && session::hooks().accountingLogin && !session::hooks().accountingLogin()) {
      refuseCall();
      return false;
    }
    messages::countRoomMessages();
    if (session::hooks().knownRooms) session::hooks().knownRooms(0);
  } else if (atConsole()) {
    // Declining at the console gives the board back to the line: output goes to the modem again,
    // the console flag is cleared and the modem is set up anew.
    terminal::output::state().whichIO = terminal::IO_MODEM;
    terminal::carrier::state().onConsole = false;
    terminal::modemControl().initModem();
  }
  return true;
}

// What every completed login ends with, so that a crash during the call
// still counts it.
void commonEnd() {
  if (!loggedIn()) return;
  session::state().loginTime = platform::timeOfDay();
  ++core::cfg().callCount;
  saveCurUser();
}

bool loginBlocked() {
  return terminal::carrier::state().justLostCarrier || core::state().exitRequest;
}

}  // namespace

void login(std::string_view initials, std::string_view password) {
  if (loginBlocked()) return;
  clearCallCounters();
  // An empty password skips the account check and goes straight to the new-user or private path.
  // So does a try that was neither refused nor admitted, while a refused one ends here.
  if (!password.empty()) {
    LoginTry t = guardedLogin(initials, password);
    if (t == LoginTry::Refused) return;
    if (t == LoginTry::Admitted) {
      if (enterAccount()) commonEnd();
      return;
    }
  }
  // The console and a session with loginEnabled set bypass the private handling and may create an
  // account directly.
  if (core::cfg().privateMode != 0 && !atConsole() && !session::state().loginEnabled) {
    privateAccess(initials, password);
    return;
  }
  if (newAccount(initials, password)) commonEnd();
}

void login(std::string_view text) {
  size_t pos = text.find(';');
  if (pos == std::string_view::npos) return;
  std::string initials, password;
  splitLogin(text, initials, password, pos);
  login(initials, password);
}

void autoLogin(const core::StartupOptions& opts) {
  if (!opts.autoLoginText.empty()) {
    login(core::normalizedText(opts.autoLoginText));
    return;
  }
  // This path does not pass through login(), so it makes the same loginBlocked test itself. A -l
  // text takes precedence over a name.
  if (opts.autoLoginName.empty() || loggedIn() || loginBlocked()) return;
  // The stored password is a hash, so the account is entered by its table
  // entry rather than by typing its credentials again.
  std::string name = core::normalizedText(opts.autoLoginName);
  int i = findUser(name);
  if (i < 0) return;
  State& s = state();
  clearCallCounters();
  s.curUserTabIdx = i;
  // The index into logTab and the slot of the stored record are different numbers; getLog wants
  // the slot.
  getLog(s.curUser, s.logTab[size_t(i)].slot);
  if (enterAccount()) commonEnd();
}

bool loginNodeAccount(int tabIdx) {
  if (tabIdx < 0 || tabIdx >= logTabSize() || loggedIn()) return false;
  State& s = state();
  clearCallCounters();
  s.curUserTabIdx = tabIdx;
  getLog(s.curUser, s.logTab[size_t(tabIdx)].slot);
  enterAccount();
  // enterAccount returns false for a node even when all went well, so its result is ignored and
  // the login state is asked instead.
  return loggedIn();
}

// --- the seams of the other modules --------------------------------------------

void installLoginSeams() {
  terminal::input::hooks().loggedIn = loggedIn;
  core::idleHooks().loggedIn = loggedIn;
  // The output layer keeps the address of this field. Records are loaded into the same curUser
  // object, so paging follows the current user without being connected again.
  terminal::settings().pageLines = &state().curUser.linesPerScreen;
  terminal::modemEvents().callerConnected = [] { state().curUser.balance = core::cfg().unloggedBalance; };
  messages::MsgSeams& m = messages::state().seams;
  m.loggedIn = loggedIn;
  m.userName = [] { return state().curUser.name; };
  m.lastSeen = [](int room) {
    const LogRecord& u = state().curUser;
    // A room number out of range gets the newest mark, the one set to the newest message at login.
    // For valid rooms the mask below holds the index to 0 through 15.
    if (room < 0 || room >= core::MAXROOMS) return u.lastVisit[0];
    return u.lastVisit[u.roomVisit[size_t(room)].visitIndex & 15];
  };
  m.setLastVisit = [](int index, uint32_t number) {
    if (index >= 0 && index < kLastVisits) state().curUser.lastVisit[size_t(index)] = number;
  };
  m.memberGroupHashes = [] {
    std::vector<uint16_t> out;
    const LogRecord& u = state().curUser;
    for (int g = 0; g < halls::MAXGROUPS; ++g)
      if (halls::inGroup(g, halls::GroupGens(u.groupGen)))
        out.push_back(messages::nameHash(halls::state().groups[size_t(g)].name));
    return out;
  };
}

}  // namespace users
