// New accounts and the account commands: the new-user dialogue, the slot a
// new user takes, the questionnaire of private systems (newuser.log), the
// credentials display, password change, mail forwarding and the sysop's
// killing of an account.
#include <cstdio>

#include "base/switches.h"
#include "base/syslog.h"
#include "base/system.h"
#include "base/name_hash.h"
#include "base/clock.h"
#include "base/private_file.h"
#include "rooms/halls.h"
#include "terminal/carrier.h"
#include "terminal/input.h"
#include "terminal/output.h"
#include "users/call_vars.h"
#include "login/login.h"
#include "login/login_internal.h"
#include "users/password.h"
#include "users/state.h"
#include "users/user_log.h"

namespace users {

using terminal::userPrintf;

namespace {

constexpr int kNameField = 31;   // 30 characters and the NUL of the record

std::string askHidden(const char* prompt, int maxLen) {
  return terminal::askString(prompt, maxLen, false, false, "", false);
}

// Initials typed alone or as "initials;password"; the password is asked
// when it was not given. false when the call ended meanwhile.
bool askInitialsAndPassword(const char* initialsPrompt, int maxLen, const char* passwordPrompt,
                            std::string& initials, std::string& password) {
  // maxLen covers both halves and the semicolon when they are typed together, which is why it may
  // be larger than a single name field.
  std::string text = askHidden(initialsPrompt, maxLen);
  if (!callUp()) return false;
  size_t pos = text.find(';');
  if (pos != std::string::npos) {
    splitLogin(text, initials, password, pos);
  } else {
    // Cut to the 30 characters the record has room for, as the prompt may accept more.
    initials = text.substr(0, 30);
    password = askHidden(passwordPrompt, kNameField);
  }
  // Checked again because the caller may have gone during the password prompt; on false the two
  // strings must not be used.
  return callUp();
}

// Initials nobody can log in with (none at all) count as a poor choice
// like a password that cannot be told apart from another's.
bool poorChoice(std::string_view initials, std::string_view password, int selfSlot) {
  // selfSlot is the account to leave out of the comparison: changePassword passes the user's own
  // slot, and a new user, who has none yet, passes -1.
  return initials.empty() || poorPassword(initials, password, selfSlot);
}

void poorPasswordMessage() { userPrintf("\n Poor password\n "); }

// The lineRate hook decides when it is set. Otherwise initBaud picks from the table, and a value
// outside 0 to 6 falls back to entry 2, so the index stays within that range.
int connectionRate() {
  if (session::hooks().lineRate) return session::hooks().lineRate();
  int i = core::cfg().initBaud;
  if (i < 0 || i > 6) i = 2;
  return uint16_t(core::kBaudTable[i]);
}

}  // namespace

void showCredentials(std::string_view name, std::string_view initials, std::string_view password) {
  terminal::output::State& o = terminal::output::state();
  userPrintf("\n nm: %.*s", int(name.size()), name.data());
  // Only the initials and the password go out under ECHO_CALLER. The name is printed before the
  // switch, and the earlier mode must be put back or it would stay on for all later output.
  uint8_t saved = o.echoMode;
  o.echoMode = terminal::ECHO_CALLER;
  userPrintf("\n in: %.*s", int(initials.size()), initials.data());
  userPrintf("\n pw: %.*s", int(password.size()), password.data());
  o.echoMode = saved;
  terminal::newLine();
}

// Returns an index into logTab, not a LOG.DAT slot; the entry's slot field gives that. Entries are
// searched from the back, away from the front where moveToFront puts users. permanent is the only
// test, so an account without that mark can be taken over, as can a killed one.
int findFreeSlot() {
  const std::vector<LogTabEntry>& tab = state().logTab;
  for (int i = logTabSize() - 1; i >= 0; --i)
    if (tab[size_t(i)].permanent == 0) return i;
  return -1;
}

// Fills curUser, logs the new user in and saves him. Name and credentials must have been checked
// already, as newUserDialog does. When no slot is free it returns -1 before curUser or the session
// has changed.
int createUser(std::string_view name, std::string_view initials, std::string_view password) {
  int i = findFreeSlot();
  if (i < 0) {
    userPrintf("\n All log slots taken.\n");
    return -1;
  }
  State& s = state();
  LogRecord& u = s.curUser;
  const core::ConfigRecord& c = core::cfg();
  // The options screen of the dialogue set these in curUser, which the
  // slot's old record is about to replace: the new user's choices win.
  const uint8_t lines = u.linesPerScreen;
  const bool autoNext = u.autoNextHall;
  // This reads in the slot's previous record, so whatever is not set below stays as the old owner
  // had it. A field added to LogRecord needs its own reset here if the new user must not inherit
  // it.
  getLog(u, s.logTab[size_t(i)].slot);
  u.name = std::string(name);
  u.initials = std::string(initials);
  setPassword(u, password);
  u.title.clear();
  u.surname.clear();
  u.forwardTo.clear();
  u.termType = "TTY";
  u.linesPerScreen = lines;
  u.autoNextHall = autoNext;
  // A default hall or a name lock of the slot's previous owner means
  // nothing to the new one.
  u.defaultHall = 0;
  u.nameLocked = false;
  u.inUse = true;
  // These five flags follow the board's configured defaults for new users. The privileges in the
  // line that clears aide, node and sysop are not configurable here and start switched off.
  u.problemUser = c.user[core::USER_PROBLEM] != 0;
  u.permanent = c.user[core::USER_PERMANENT] != 0;
  u.noAccounting = c.user[core::USER_NO_ACCOUNTING] != 0;
  u.netUser = c.user[core::USER_NETWORK] != 0;
  u.noMail = c.user[core::USER_NO_MAIL] != 0;
  u.aide = u.node = u.sysop = u.dungeoned = u.moderator = u.unverified = false;
  u.flagsCReserved &= uint8_t(~0x04);
  // A new user has no earlier visits, so the older marks start at the oldest message. Index 0 is
  // the mark that logout moves forward.
  for (int k = 1; k < kLastVisits; ++k) u.lastVisit[size_t(k)] = c.oldestMsg;
  u.lastVisit[0] = c.newestMsg;
  initUserRooms();
  // Each group first gets a stale generation, so no membership of the slot's previous owner
  // survives. NULLGROUP then gets its current generation, and that line has to follow the loop,
  // which would otherwise overwrite it.
  for (int g = 0; g < halls::MAXGROUPS; ++g)
    u.groupGen[size_t(g)] = halls::staleGen(halls::state().groups[size_t(g)].gen);
  u.groupGen[halls::NULLGROUP] = halls::state().groups[halls::NULLGROUP].gen;
  u.callNumber = c.callCount + 1;
  u.balance = 0.0f;
  u.lastCall = int32_t(platform::timeOfDay());
  // The options chosen in the dialogue are call variables; the ones that
  // the record alone holds follow them.
  CallVars& v = callVars();
  // The call variables reach the record with saveCurUser, so these three must agree with the flags
  // set above before the save at the end.
  v.userAide = v.userSysop = false;
  v.userProblem = u.problemUser;
  core::logLine("New user " + u.name, core::TRAP_LOGIN);
  session::state().loggedIn = true;
  // Takes the table index, not the slot. The entry has to be at the front because both logouts
  // stamp the call number into logTab[0].
  moveToFront(i);
  saveCurUser();
  return 0;
}

// The options come first, then a loop of name, credentials and confirmation. The account is made
// only after a Yes with the call still up; each earlier way out leaves the caller without one.
void newUserDialog(std::string_view loginInitials, std::string_view loginPassword) {
  if (terminal::carrier::state().justLostCarrier || core::state().exitRequest) return;
  CallVars& v = callVars();
  v.userUnlisted = false;
  v.userRoomDesc = true;
  optionsScreen(true);
  helpFile("password");
  // What he typed at the login serves as the first proposal, cut to the record's 30 characters;
  // fromLogin makes the first round test it without asking again.
  std::string initials(loginInitials.substr(0, 30)), password(loginPassword.substr(0, 30));
  bool fromLogin = true;
  for (;;) {
    std::string name;
    for (;;) {
      if (!callUp()) return;
      name = terminal::askString("your 'nym", kNameField, false, true, "", false);
      // Colours are stripped before the test for a blank name, so a name made of nothing but
      // colour codes is refused too.
      core::stripColours(name);
      if (!callUp()) return;
      if (name.empty()) {
        userPrintf("Blank names are not allowed\n");
      } else if (findUser(name) >= 0 || sameText(name, "Sysop")) {
        userPrintf("We already have a %s, try again\n", name.c_str());
      } else {
        break;
      }
    }
    for (;;) {
      if (!fromLogin &&
          !askInitialsAndPassword("your initials", 63, "password", initials, password))
        return;
      // Cleared after the first test, so poor login credentials, or a No at the confirmation, lead
      // to the prompt the next time round.
      fromLogin = false;
      if (!poorChoice(initials, password, -1)) break;
      poorPasswordMessage();
      if (!callUp()) return;
    }
    showCredentials(name, initials, password);
    int ok = terminal::askYesNo("OK", 2);
    if (ok != 1 && ok != 0) return;   // abort, or the call ended
    // No starts over with the name, and the initials and password are then asked for as well.
    if (ok == 0) continue;
    if (callUp()) createUser(name, initials, password);
    return;
  }
}

// Breaks only at a space or tab, which the newline replaces, once the line has reached 74 columns;
// words are never split. With 70 characters, a space and a ten-letter word the count is 81, and
// the next space becomes the break. A tab counts as 8 wherever it stands.
std::string wrapForNewUserLog(std::string_view text) {
  std::string out;
  int count = 0;
  for (char ch : text) {
    if ((ch == ' ' || ch == '\t') && count >= 74) {
      out += '\n';
      count = 0;
      continue;
    }
    out += ch;
    if (ch == '\n') count = 0;
    else if (ch == '\t') count += 8;
    else ++count;
  }
  return out;
}

void newUserQuestions() {
  const core::ConfigRecord& c = core::cfg();
  const LogRecord& u = state().curUser;
  std::string title, surname, phone;
  if (c.surnames) {
    title = terminal::askString("the title you desire", kNameField, false, true, "", false);
    surname = terminal::askString("the surname you desire", kNameField, false, true, "", false);
  }
  // Without a real name the phone question is skipped, and the log gets an empty Phone line. All
  // the answers are gathered before the file is opened, so it is not held open while the caller
  // types.
  std::string real = terminal::askString("your REAL name", 41, false, true, "", false);
  if (!real.empty())
    phone = terminal::askString("your phone number [(xxx)xxx-xxxx]", kNameField, false, true, "",
                                false);
  std::string text = session::hooks().newUserMessage ? session::hooks().newUserMessage(2048) : "";
  // The log is opened by a bare file name, so the current directory decides where it lands. If the
  // change to the home path fails, nothing is written.
  if (core::changeDir(core::resolvePath(c.homePath)) != 1) return;
  // Each new user's answers, his real name and phone number among them.
  std::FILE* f = platform::openPrivateFile("newuser.log", "a");
  if (!f) return;
  std::fprintf(f, "\n %s\n", vDate(0).c_str());
  if (!title.empty()) std::fprintf(f, " Nym:       [%s] %s\n", title.c_str(), u.name.c_str());
  else std::fprintf(f, " Nym:       %s\n", u.name.c_str());
  std::fprintf(f, " Real name: %s\n", real.c_str());
  std::fprintf(f, " Phone:     %s\n", phone.c_str());
  std::fprintf(f, " Baud:      %d\n", connectionRate());
  std::fputc('\n', f);
  std::string wrapped = wrapForNewUserLog(text);
  std::fwrite(wrapped.data(), 1, wrapped.size(), f);
  std::fclose(f);
}

void changePassword() {
  if (!loggedIn()) {
    userPrintf("\n --Must be logged in.\n ");
    return;
  }
  State& s = state();
  LogRecord& u = s.curUser;
  // The old password is passed as an empty string, so it does not appear on the screen.
  showCredentials(u.name, u.initials, "");
  if (terminal::askYesNo("Change", 0) != 1) return;
  std::string initials, password;
  if (!askInitialsAndPassword("your new initials", 41, "new password", initials, password)) return;
  // Empty initials cannot be mended by another password, so both are asked for again; otherwise
  // only the password is. Each new answer goes back through the test.
  while (poorChoice(initials, password, s.curUserSlot)) {
    poorPasswordMessage();
    if (initials.empty()) {
      if (!askInitialsAndPassword("your new initials", 41, "new password", initials, password))
        return;
      continue;
    }
    password = askHidden("new password", kNameField);
    // A caller who drops here keeps his old credentials: the record and
    // the table must never disagree about them.
    if (!callUp()) return;
  }
  // No question follows from here on, so a lost call cannot come between the record and the table.
  // setPassword must run before the password hash is taken, because that hash is made from
  // u.password and not from the typed text.
  u.initials = initials;
  setPassword(u, password);
  LogTabEntry& e = s.logTab[size_t(s.curUserTabIdx)];
  e.initialsHash = messages::nameHash(u.initials);
  e.passwordHash = storedPasswordHash(u.password);
  saveCurUser();
  showCredentials(u.name, initials, password);
  core::logLine("Password changed", core::TRAP_PASSWORD);
}

// An empty answer turns forwarding off, and an unknown name changes nothing. The name stored is
// the one in the record found, not the caller's spelling. For someone not logged in the change
// stays in curUser and is not saved.
void setForwarding() {
  State& s = state();
  std::string name = terminal::askString("forwarding name", kNameField, false, true, "", false);
  if (name.empty()) {
    s.curUser.forwardTo.clear();
    userPrintf("\n Private mail now routed to you");
  } else if (findUserRecord(name, s.otherUser) < 0) {
    userPrintf("\n No '%s' known.", name.c_str());
    terminal::newLine();
    return;
  } else {
    s.curUser.forwardTo = s.otherUser.name;
    userPrintf("\n Private mail now routed to %s", s.otherUser.name.c_str());
  }
  terminal::newLine();
  if (loggedIn()) saveCurUser();
}

void killAccount() {
  State& s = state();
  std::string name = terminal::askString("who", kNameField, false, true, "", false);
  int i = findUser(name);
  if (i < 0) {
    userPrintf("No '%s' known. \n ", name.c_str());
    return;
  }
  // The logged-in user's record is still in curUser, and his logout would save it back over the
  // blanked slot.
  if (loggedIn() && sameText(name, s.curUser.name)) {
    userPrintf("Cannot kill your own account, log out first.\n");
    return;
  }
  if (terminal::askYesNo("Confirm", 0) != 1) return;
  LogTabEntry& e = s.logTab[size_t(i)];
  int slot = e.slot;
  // Read before anything is cleared, since the message and the trap line need the name and the
  // blanked record is written back from this copy.
  getLog(s.otherUser, slot);
  userPrintf("'%s' terminated.\n ", s.otherUser.name.c_str());
  core::logLine("User " + s.otherUser.name + " terminated", core::TRAP_SYSOP);
  // The table entry and the record on disk are cleared together so that they agree. With permanent
  // at 0, findFreeSlot can hand the slot to a new user.
  e.passwordHash = e.initialsHash = e.nameHash = 0;
  e.permanent = 0;
  LogRecord& r = s.otherUser;
  r.name.clear();
  r.initials.clear();
  r.password.clear();
  r.inUse = false;
  r.permanent = false;
  putLog(r, slot);
}

}  // namespace users
