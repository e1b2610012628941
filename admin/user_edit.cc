// The sysop's user edit screen. It works on otherUser, a copy of the
// record; nothing reaches LOG.DAT until the sysop answers Yes to "Save
// changes", so a caller who drops during the edit leaves the record as it
// was. A sysop editing himself edits a copy of curUser with his call
// variables folded in, and the saved record becomes curUser again.
//
// The password is stored as a hash (users/password.h): the console shows
// only whether one is set, never the stored text.
#include "admin/user_edit.h"

#include <cstdio>
#include <string>

#include "base/syslog.h"
#include "base/system.h"
#include "base/text.h"
#include "base/name_hash.h"
#include "admin/group_admin.h"
#include "terminal/input.h"
#include "terminal/output.h"
#include "users/call_vars.h"
#include "login/edit_screen.h"
#include "login/login.h"
#include "login/login_internal.h"
#include "users/state.h"
#include "users/user_log.h"

namespace users {

using screen::listLine;
using screen::toggle;
using screen::yesNo;
using terminal::newLine;
using terminal::userPrintf;

namespace {

constexpr int kNameField = 31;   // 30 characters and the NUL of the record

struct Edit {
  int slot = -1;            // LOG.DAT record
  int tabIdx = -1;          // logTab entry
  bool self = false;        // the sysop edits his own record
  bool resetDone = false;   // "Reset all messages to new" was answered Yes
};

// The title, the surname and their lock belong to a sysop who set the lock;
// another sysop may not touch them.
bool lockedAgainstUs(const Edit& e, const LogRecord& r) { return !e.self && r.sysop && r.nameLocked; }

std::string balanceText(const LogRecord& r) {
  if (r.noAccounting) return "N/A";
  char text[48];
  std::snprintf(text, sizeof text, "%.0f", double(r.balance));
  return text;
}

void showList(const Edit& e, const LogRecord& r) {
  newLine();
  terminal::output::state().outputState = terminal::OUT_NORMAL;
  listLine("<N>ame............... ", r.name);
  terminal::consolePrintf("Initials............. %s\n", r.initials.c_str());
  terminal::consolePrintf("Password............. %s\n", r.password.empty() ? "(none)" : "(set)");
  listLine("<Z> (Title).......... ", r.title);
  listLine("s<U>rname............ ", r.surname);
  listLine("    <L>ocked......... ", yesNo(r.nameLocked));
  listLine("<S>ysop.............. ", yesNo(r.sysop));
  listLine("<A>ide............... ", yesNo(r.aide));
  listLine("n<O>de............... ", yesNo(r.node));
  if (core::cfg().accounting) listLine("m<I>nutes............ ", balanceText(r));
  listLine("p<E>rmanent.......... ", yesNo(r.permanent));
  listLine("ne<T>user............ ", yesNo(r.netUser));
  listLine("<P>roblem User....... ", yesNo(r.problemUser));
  listLine("No <M>ail............ ", yesNo(r.noMail));
  listLine("<V>erified........... ", yesNo(!r.unverified));
  listLine("<R>eset messages..... ", yesNo(e.resetDone));
  newLine();
  terminal::markedPrintf("<Q> to save and quit.");
}

// A new text for a name field: cleaned, and an empty answer keeps the old.
void askText(const char* prompt, std::string& field) {
  std::string t = core::normalizedText(terminal::askString(prompt, kNameField, false, true, field, false));
  if (!t.empty() && callUp()) field = t;
}

void minutes(LogRecord& r) {
  const core::ConfigRecord& c = core::cfg();
  if (!c.accounting) {
    userPrintf("Accounting turned off for system.");
    newLine();
    return;
  }
  int a = terminal::askYesNo("Disable user's accounting", r.noAccounting ? 1 : 0);
  if (a < 0) return;
  r.noAccounting = a == 1;
  if (r.noAccounting) return;
  const int32_t high = c.maxBalance > 0 ? int32_t(c.maxBalance) : 0;
  int32_t now = int32_t(r.balance);
  if (now < 0) now = 0;
  if (now > high) now = high;
  int32_t n = terminal::askNumber(c.creditName + "s left", 0, high, now);
  if (n >= 0 && n <= high && callUp()) r.balance = float(n);
}

void resetMessages(LogRecord& r, Edit& e) {
  if (terminal::askYesNo("Reset all messages to new", 0) != 1) return;
  userPrintf("Resetting all messages to new");
  newLine();
  for (RoomVisit& v : r.roomVisit) v.visitIndex = 0;
  r.lastVisit.fill(0);
  e.resetDone = true;
}

void save(std::string_view typedName, const Edit& e) {
  State& s = state();
  LogRecord& r = s.otherUser;
  core::logLine(editLogLine(typedName, r), core::TRAP_SYSOP);
  if (loggedIn() && e.self) {
    s.curUser = r;
    logToVars();
  }
  putLog(r, e.slot);
  LogTabEntry& t = s.logTab[size_t(e.tabIdx)];
  t.permanent = r.permanent ? 1 : 0;
  t.nameHash = messages::nameHash(r.name);
}

}  // namespace

std::string editLogLine(std::string_view typedName, const LogRecord& r) {
  const core::ConfigRecord& c = core::cfg();
  std::string line = std::string(typedName) + " has:";
  if (r.sysop) line += " Sysop Priv:";
  if (r.aide) line += " Aide Priv:";
  if (r.node) line += " Node status:";
  if (c.accounting) {
    if (r.noAccounting) line += " No Accounting:";
    else line += " " + balanceText(r) + " " + c.creditName + ":";
  }
  if (r.permanent) line += " Permanent Log Entry:";
  if (r.netUser) line += " Network User:";
  if (r.problemUser) line += " Problem User:";
  if (r.noMail) line += " No Mail:";
  if (r.unverified) line += " Un-Verified:";
  return line;
}

void editUser(std::string_view name) {
  State& s = state();
  Edit e;
  e.slot = name.empty() ? -1 : findUserRecord(name, s.otherUser);
  e.tabIdx = e.slot < 0 ? -1 : findUser(name);
  if (e.slot < 0 || e.tabIdx < 0) {
    userPrintf("No '%.*s' known. \n ", int(name.size()), name.data());
    return;
  }
  if (loggedIn() && sameText(name, s.curUser.name)) {
    // His call variables may carry privileges of the moment (the console
    // makes anyone a sysop); the record keeps its own sysop flag.
    const bool sysop = s.curUser.sysop;
    varsToLog();
    s.curUser.sysop = sysop;
    s.otherUser = s.curUser;
    e.self = true;
  }
  LogRecord& r = s.otherUser;
  bool listDue = true;
  for (;;) {
    if (listDue) showList(e, r);
    listDue = !callVars().userExpert;
    const int key = screen::changeKey();
    if (key == screen::kCallGone) return;
    if (key == screen::kNoKey) {
      listDue = false;
      continue;
    }
    switch (key) {
      case 'N':
        userPrintf("Name");
        askText("new name", r.name);
        break;
      case 'Z':
        userPrintf("Title");
        if (lockedAgainstUs(e, r)) {
          newLine();
          userPrintf("User has locked their title!");
          newLine();
        } else {
          askText("new title", r.title);
        }
        break;
      case 'U':
        userPrintf("sUrname");
        if (lockedAgainstUs(e, r)) {
          newLine();
          userPrintf("User has locked their surname!");
          newLine();
        } else {
          askText("new surname", r.surname);
        }
        break;
      case 'L':
        if (!lockedAgainstUs(e, r)) r.nameLocked = !r.nameLocked;
        userPrintf("Surname Locked %s", yesNo(r.nameLocked));
        newLine();
        if (lockedAgainstUs(e, r)) {
          userPrintf("You can not change that!");
          newLine();
        }
        break;
      case 'S': toggle(r.sysop, "Sysop", true); break;
      case 'A': toggle(r.aide, "Aide", true); break;
      case 'O': toggle(r.node, "nOde", true); break;
      case 'I':
        userPrintf("mInutes");
        newLine();
        minutes(r);
        break;
      case 'E': toggle(r.permanent, "pErmanent", true); break;
      case 'T': toggle(r.netUser, "neTuser", true); break;
      case 'P': toggle(r.problemUser, "Problem user", true); break;
      case 'M': toggle(r.noMail, "no Mail", true); break;
      case 'V': toggle(r.unverified, "Verified", true, true); break;
      case 'R': resetMessages(r, e); break;
      case 'Q': {
        userPrintf("Quit");
        const int a = terminal::askYesNo("Save changes", 0);
        if (a == 1 && callUp()) save(name, e);
        return;
      }
      case '\r': case '\n': case '?':
        screen::menuWord();
        listDue = true;
        break;
      default:
        screen::unknownKey(key);
        break;
    }
  }
}

void editUserAsk() {
  std::string who = terminal::askString("who", kNameField, false, true, "", false);
  if (!callUp()) return;
  editUser(core::normalizedText(who));
}

void installUserEditHooks() {
  halls::adminHooks().editUser = [](const std::string& name) { editUser(name); };
}

}  // namespace users
