// The displays that read user records: one user's settings and privileges,
// and the userlog listing (all users, one user, a name pattern or one
// group's members).
#include <string>

#include "base/datetime.h"
#include "base/system.h"
#include "base/text.h"
#include "base/name_hash.h"
#include "navigation/hall_prompts.h"
#include "rooms/halls.h"
#include "terminal/input.h"
#include "terminal/output.h"
#include "users/call_vars.h"
#include "login/login.h"
#include "login/login_internal.h"
#include "users/state.h"
#include "users/user_log.h"

namespace users {

using terminal::newLine;
using terminal::userPrintf;

namespace {

constexpr int kNameField = 31;

// Each optional part prints its own leading line break, so a part that is skipped leaves no blank
// line behind.
void showIdentity(const LogRecord& r) {
  const core::ConfigRecord& c = core::cfg();
  if (c.surnames && !r.title.empty()) userPrintf("\n User [%s] %s", r.title.c_str(), r.name.c_str());
  else userPrintf("\n User %s", r.name.c_str());
  if (c.surnames && !r.surname.empty()) userPrintf(" [%s]", r.surname.c_str());
  // This test must name every flag printed below; a flag left out here would stay hidden whenever
  // it is the only one set.
  if (r.unlisted || r.sysop || r.node || r.netUser || r.dungeoned || r.moderator || r.aide) {
    newLine();
    if (r.sysop) userPrintf(" Sysop");
    if (r.aide) userPrintf(" Aide");
    if (r.unlisted) userPrintf(" Unlisted");
    if (r.node) userPrintf(" Node");
    if (r.netUser) userPrintf(" Netuser");
    if (r.moderator) userPrintf(" Moderator");
    if (r.dungeoned) userPrintf(" Dungeoned");
  }
  if (!r.forwardTo.empty()) {
    newLine();
    userPrintf(" Private mail forwarded to ");
    // The label is already printed, so a forwarding target that findUser does not find leaves it
    // without a name.
    if (findUser(r.forwardTo) >= 0) userPrintf("%s", r.forwardTo.c_str());
  }
  halls::GroupGens gens(r.groupGen);
  if (r.defaultHall != 0) {
    newLine();
    userPrintf(" Default hallway: ");
    // defaultHall holds a hash of the hall's name, not an index, so the halls are searched for it.
    // Hall 0 is left out, and a hall that is unused or closed to the record's groups prints
    // nothing after the label.
    for (int h = 1; h < halls::MAXHALLS; ++h) {
      const halls::Hall& hall = halls::state().halls[size_t(h)];
      if ((hall.flags & halls::hallFlag::kInUse) &&
          messages::nameHash(hall.name) == uint16_t(r.defaultHall) &&
          halls::hallGroupAccess(h, gens))
        userPrintf("%s", hall.name.c_str());
    }
  }
  newLine();
  userPrintf(" Groups: ");
  for (int g = 0; g < halls::MAXGROUPS; ++g)
    if (halls::inGroup(g, gens)) userPrintf("%s ", halls::state().groups[size_t(g)].name.c_str());
}

}  // namespace

// Identity, balance, terminal type and the room description choice are printed only under a login;
// the other settings appear without one. The login state is read once at the top, so showUserAsk
// can widen the display by setting the flag before the call.
void showUser(const LogRecord& r) {
  const core::ConfigRecord& c = core::cfg();
  const bool on = loggedIn();
  if (on) {
    varsToLog();
    showIdentity(r);
  }
  if (c.accounting && !r.noAccounting && on) {
    newLine();
    userPrintf(" Number of %s%s remaining %.0f", c.creditName.c_str(),
               long(r.balance) == 1 ? "" : "s", double(r.balance));
  }
  userPrintf("\n Width %d, ", int(r.width));
  if (r.upperOnly) userPrintf("UPPERCASE ONLY, ");
  if (!r.linefeeds) userPrintf("No ");
  userPrintf("Linefeeds, ");
  userPrintf("%d nulls, ", int(r.nulls));
  if (!r.tabs) userPrintf("No ");
  userPrintf("Tabs");
  userPrintf(r.lastOld ? "\n Print" : "\n Do not print");
  userPrintf(" last Old message on N>ew Message request.");
  if (on) userPrintf("\n Terminal type: %s", r.termType.c_str());
  if (r.autoNextHall) userPrintf("\n Auto-next hall on.");
  if (c.roomTell && on) {
    userPrintf(r.roomDescriptions ? "\n Display" : "\n Do not display");
    userPrintf(" room descriptions.");
  }
  newLine();
}

void showUserAsk() {
  State& s = state();
  session::State& l = session::state();
  std::string name = terminal::askString("who", kNameField, false, true, "", false);
  const bool wasLoggedIn = l.loggedIn;
  const int slot = s.curUserSlot;
  // The viewer's own name is answered from curUser in memory, which leaves otherUser untouched.
  if (wasLoggedIn && !name.empty() && sameText(name, s.curUser.name)) {
    showUser(s.curUser);
    return;
  }
  if (name.empty() || findUserRecord(name, s.otherUser) < 0) {
    userPrintf("No '%s' known. \n ", name.c_str());
    return;
  }
  // The full form is wanted whoever looks.
  l.loggedIn = true;
  showUser(s.otherUser);
  // The login flag was only borrowed for the call. Left set, it would make a guest count as logged
  // in afterwards.
  l.loggedIn = wasLoggedIn;
  s.curUserSlot = slot;
}

// Settles the filters first (name, pattern, group), then makes one pass over logTab, loading each
// candidate into the shared s.otherUser, whose former contents are lost. groupRestriction may be
// null; it is cleared when the viewer gives no group or has no right to restrict by one.
void userLogList(bool longForm, bool oneUser, bool* groupRestriction) {
  const core::ConfigRecord& c = core::cfg();
  const CallVars& v = callVars();
  State& s = state();
  if (!c.readLog && !v.userSysop && !(v.userAide && c.aideReadLog)) return;

  enum { kAll, kExact, kPattern } mode = kAll;
  std::string wanted;
  if (oneUser) {
    wanted = terminal::askString("user", kNameField, false, true, "", false);
    // A stored name wins over a pattern, so wildcard characters count only when findUser fails on
    // the text as typed.
    if (findUser(wanted) >= 0) {
      mode = kExact;
    } else if (wanted.find_first_of("?*[") != std::string::npos) {
      mode = kPattern;
    } else {
      userPrintf(" \nNo such user!\n ");
      return;
    }
  }
  const uint16_t wantedHash = messages::nameHash(wanted);

  int group = -1;
  if (groupRestriction && *groupRestriction) {
    // A viewer without these rights is not turned away: the restriction is switched off and the
    // listing runs with group at -1, which means no group filter.
    if (c.readLLog || v.userSysop || v.userAide) {
      std::string readGroup;
      if (!halls::askReadGroup(readGroup)) {
        *groupRestriction = false;
        return;
      }
      group = halls::findGroup(readGroup);
      if (group < 0) return;
    } else {
      *groupRestriction = false;
    }
  }

  if (!v.userExpert) userPrintf(" \n \n <J>ump <N>ext <P>ause <S>top");
  terminal::output::State& o = terminal::output::state();
  const bool viewerAide = v.userAide;
  const int n = logTabSize();
  for (int i = 0; i < n; ++i) {
    if (o.outputState == terminal::OUT_STOP) break;
    // A request for the next entry ends with the entry it interrupted; unless reset here, it would
    // carry over to the following ones.
    if (o.outputState == terminal::OUT_NEXT) o.outputState = terminal::OUT_NORMAL;
    const LogTabEntry e = s.logTab[size_t(i)];
    if (e.passwordHash == 0 || e.nameHash == 0) continue;
    // The hash in the table rules out most entries without loading their records. Different names
    // can share a hash, so the loaded name is compared as well.
    if (mode == kExact && e.nameHash != wantedHash) continue;
    LogRecord& r = s.otherUser;
    getLog(r, e.slot);
    if (mode == kExact && !sameText(r.name, wanted)) continue;
    if (mode == kPattern && !core::wildMatch(r.name.c_str(), wanted.c_str())) continue;
    if (group >= 0 && !halls::inGroup(group, halls::GroupGens(r.groupGen))) continue;
    // Entry 0 is shown to any logged-in viewer, even if unlisted or not in use. Elsewhere an
    // unlisted user appears only to an aide.
    bool visible = (r.inUse && (viewerAide || !r.unlisted)) || (i == 0 && loggedIn());
    if (!visible) continue;

    if (longForm) {
      std::string date = vDate(r.lastCall);
      unsigned long calls = r.callNumber;
      if (c.surnames) {
        newLine();
        userPrintf(" [%s] %s [%s]", r.title.c_str(), r.name.c_str(), r.surname.c_str());
        newLine();
        userPrintf(" #%lu %s", calls, date.c_str());
      } else {
        newLine();
        userPrintf(" %-30s #%lu %s", r.name.c_str(), calls, date.c_str());
      }
    } else {
      newLine();
      userPrintf(" %-30s", r.name.c_str());
    }
    if (viewerAide) {
      if (c.accounting) {
        // Both forms are at least ten characters wide, so the flags after them stay in line.
        if (r.noAccounting) userPrintf(" %10s", "N/A");
        else userPrintf(" %10.2f", double(r.balance));
      }
      const bool flags[10] = {r.aide,   r.problemUser, r.permanent,  r.unlisted,  r.netUser,
                              r.sysop,  r.noMail,      r.unverified, r.dungeoned, r.moderator};
      // Letters and flags pair up by position, so both lists must change together, along with the
      // size of field. An aide who is also a net user and a moderator gets A at 0, N at 4 and m at
      // 9, with blanks between.
      const char letters[] = "ATPUNSMVDm";
      char field[11];
      for (int k = 0; k < 10; ++k) field[k] = flags[k] ? letters[k] : ' ';
      field[10] = 0;
      userPrintf(" %s", field);
    }
    if (r.node && (viewerAide || !r.unlisted)) userPrintf(" (Node) ");
    if (longForm) newLine();
  }
  newLine();
}

}  // namespace users
