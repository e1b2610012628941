// Group administration: membership (one user in one group, one group for
// every user, one user in every group), the verification of new users, and
// the creation, renaming, deletion and listing of groups.
//
// Membership is the user's copy of the group's generation, so a change is a
// write of his LOG.DAT record; when that record is the logged-in user's own,
// curUser gets the same value, or his next save would undo the change.
#include "admin/group_admin.h"

#include <cstdarg>

#include "base/syslog.h"
#include "base/system.h"
#include "base/text.h"
#include "messaging/maintenance.h"
#include "messages/msg_file.h"
#include "admin/admin_internal.h"
#include "rooms/halls.h"
#include "rooms/room_record.h"
#include "terminal/carrier.h"
#include "terminal/input.h"
#include "terminal/output.h"
#include "users/call_vars.h"
#include "login/login.h"
#include "users/state.h"
#include "users/user_log.h"

namespace halls {

namespace adminDetail {

std::string actorName() {
  if (users::loggedIn()) return users::state().curUser.name;
  return core::cfg().sysop.empty() ? std::string("Sysop") : core::cfg().sysop;
}

GroupGens myGroups() { return GroupGens(users::state().curUser.groupGen); }
bool actorIsSysop() { return users::callVars().userSysop; }
bool actorIsAide() { return users::callVars().userAide; }
bool atConsole() { return terminal::carrier::state().onConsole; }

void reportAndNote(const std::string& text, int category) {
  core::logLine(text, category);
  messages::state().curMsg.text = text;
  messages::aideNote();
}

std::string askName(const char* prompt) {
  return terminal::askString(prompt, 31, false, true, "", false);
}

}  // namespace adminDetail

using namespace adminDetail;
using terminal::askYesNo;
using terminal::newLine;
using terminal::userPrintf;

namespace {

// askYesNo modes.
constexpr int kNoDefault = 0, kYesDefault = 1, kSeriesNoDefault = 3;
constexpr int kAnswerYes = 1, kAnswerAbort = 2;

AdminHooks gHooks;

Group& groupAt(int g) { return state().groups[size_t(g)]; }
bool locked(int g) { return groupAt(g).flags & groupFlag::kLocked; }
bool hidden(int g) { return groupAt(g).flags & groupFlag::kHidden; }

// The exact name, else the beginning of one the user may see; a hidden
// group only for its members.
int lookupGroup(std::string_view name) {
  if (name.empty()) return -1;
  int g = findGroup(name);
  if (g < 0) g = findGroupPartial(name, myGroups(), actorIsAide());
  if (g >= 0 && hidden(g) && !inGroup(g, myGroups())) return -1;
  return g;
}

bool ownRecord(const users::LogRecord& rec) {
  return users::loggedIn() && core::sameName(rec.name, users::state().curUser.name);
}

// Makes the user a member of g or not, writes his record, and keeps
// curUser in step when it is his own.
void setMember(users::LogRecord& rec, int slot, int g, bool member) {
  const Group& grp = groupAt(g);
  rec.groupGen[size_t(g)] = member ? grp.gen : staleGen(grp.gen);
  users::putLog(rec, slot);
  if (ownRecord(rec)) users::state().curUser.groupGen[size_t(g)] = rec.groupGen[size_t(g)];
}

std::string addedText(const std::string& user, int g) {
  return textf("%s added to group %s by %s", user.c_str(), groupAt(g).name.c_str(), actorName().c_str());
}
std::string kickedText(const std::string& user, int g) {
  return textf("%s kicked out of group %s by %s", user.c_str(), groupAt(g).name.c_str(),
               actorName().c_str());
}

// A line of a series: logged and appended to the aide message.
void seriesReport(const std::string& text, int category) {
  core::logLine(text, category);
  core::aideMessage(" %s\n", text.c_str());
}

bool liveEntry(const users::LogTabEntry& e) { return e.passwordHash != 0 && e.nameHash != 0; }

bool outputStopped() { return terminal::output::state().outputState == terminal::OUT_STOP; }
bool listCut() {
  uint8_t s = terminal::output::state().outputState;
  return s == terminal::OUT_STOP || s == terminal::OUT_NEXT;
}
// After a list the user skipped, the next list is shown again.
void nextList() {
  uint8_t& s = terminal::output::state().outputState;
  if (s == terminal::OUT_NEXT) s = terminal::OUT_NORMAL;
}

// A room in use that the group owns as it is now (a room owned by an
// earlier group of the same slot holds an older generation).
bool ownsRoom(int g, int r) {
  const rooms::RoomTabEntry& e = rooms::roomTab()[size_t(r)];
  return (e.flags & rooms::roomFlag::kInUse) && (e.flags & rooms::roomFlag::kGroupOnly) &&
         e.group == g && e.groupGen == groupAt(g).gen;
}
bool ownsHall(int g, int h) {
  const Hall& hall = state().halls[size_t(h)];
  return (hall.flags & hallFlag::kInUse) && (hall.flags & hallFlag::kGroupOnly) && hall.group == g;
}

void killUnverified(users::LogTabEntry& e, users::LogRecord& rec) {
  userPrintf("\n '%s' terminated.\n ", rec.name.c_str());
  core::logLine(textf("Un-verified user %s terminated", rec.name.c_str()), core::TRAP_SYSOP);
  e.passwordHash = e.initialsHash = e.nameHash = 0;
  e.permanent = 0;
  rec.name.clear();
  rec.initials.clear();
  rec.password.clear();
  rec.inUse = false;
  rec.permanent = false;
  users::putLog(rec, e.slot);
}

}  // namespace

AdminHooks& adminHooks() { return gHooks; }


AddRemove askAddRemove() {
  terminal::colourPrintf('2', "Add, remove, or both (A/R/[B]):");
  int c = terminal::getChar();
  if (c == 0) return AR_NONE;
  switch (c) {
    case 'a': case 'A':
      userPrintf("\bAdd\n ");
      return AR_ADD;
    case 'r': case 'R':
      userPrintf("\bRemove\n ");
      return AR_REMOVE;
    default:
      userPrintf("\bBoth\n ");
      return AR_BOTH;
  }
}

void groupMember() {
  std::string name = askName("group");
  int g = lookupGroup(name);
  if (g >= 0 && locked(g) && !actorIsSysop()) g = -1;
  if (g < 0) {
    userPrintf("\n No such group.");
    return;
  }
  std::string who = askName("who");
  users::LogRecord& rec = users::state().otherUser;
  int slot = who.empty() ? -1 : users::findUserRecord(who, rec);
  if (slot < 0) {
    userPrintf("No '%s' known. \n ", who.c_str());
    return;
  }
  if (inGroup(g, GroupGens(rec.groupGen))) {
    if (askYesNo("Remove from group", kNoDefault) != kAnswerYes) return;
    setMember(rec, slot, g, false);
    reportAndNote(kickedText(rec.name, g), core::TRAP_AIDE);
  } else {
    if (askYesNo("Add to group", kNoDefault) != kAnswerYes) return;
    setMember(rec, slot, g, true);
    reportAndNote(addedText(rec.name, g), core::TRAP_AIDE);
  }
}

void groupAllUsers(std::string_view groupName, AddRemove mode) {
  if (mode == AR_NONE) return;
  int g = lookupGroup(groupName);
  if (g < 0) {
    userPrintf("\n No such group.");
    return;
  }
  if (locked(g) && !actorIsSysop()) {
    userPrintf("\n Group is locked.");
    return;
  }
  users::State& us = users::state();
  for (int i = 0; i < users::logTabSize(); ++i) {
    const users::LogTabEntry e = us.logTab[size_t(i)];
    if (!liveEntry(e)) continue;
    users::LogRecord& rec = us.otherUser;
    users::getLog(rec, e.slot);
    bool member = inGroup(g, GroupGens(rec.groupGen));
    if (member && !(mode & AR_REMOVE)) continue;
    if (!member && !(mode & AR_ADD)) continue;
    userPrintf(" %s", rec.name.c_str());
    int a = askYesNo(member ? "Remove from group" : "Add to group", kSeriesNoDefault);
    if (a == kAnswerAbort || a < 0) break;
    if (a != kAnswerYes) continue;
    setMember(rec, e.slot, g, !member);
    // The two directions log under different categories, as the board
    // always has; trap settings of existing installations rely on it.
    if (member)
      seriesReport(kickedText(rec.name, g), core::TRAP_SYSOP);
    else
      seriesReport(addedText(rec.name, g), core::TRAP_AIDE);
  }
  core::postAideMessage();
}

void userAllGroups(std::string_view userName) {
  users::LogRecord& rec = users::state().otherUser;
  int slot = userName.empty() ? -1 : users::findUserRecord(userName, rec);
  if (slot < 0) {
    userPrintf("No '%s' known. \n ", std::string(userName).c_str());
    return;
  }
  AddRemove mode = askAddRemove();
  if (mode == AR_NONE) return;
  for (int g = 0; g < MAXGROUPS; ++g) {
    const Group& grp = groupAt(g);
    if (!(grp.flags & groupFlag::kInUse)) continue;
    if (locked(g) && !actorIsSysop()) continue;
    if (hidden(g) && !inGroup(g, myGroups())) continue;
    bool member = inGroup(g, GroupGens(rec.groupGen));
    if (member && !(mode & AR_REMOVE)) continue;
    userPrintf(" %s", grp.name.c_str());
    if (!member && !(mode & AR_ADD)) continue;
    int a = askYesNo(member ? "Remove from group" : "Add to group", kSeriesNoDefault);
    if (a == kAnswerAbort || a < 0) break;
    if (a != kAnswerYes) continue;
    setMember(rec, slot, g, !member);
    if (member)
      seriesReport(kickedText(rec.name, g), core::TRAP_AIDE);
    else
      seriesReport(addedText(rec.name, g), core::TRAP_SYSOP);
  }
  core::postAideMessage();
}

void verifyUsers() {
  terminal::output::state().outputState = terminal::OUT_NORMAL;
  users::State& us = users::state();
  for (int i = 0; i < users::logTabSize(); ++i) {
    if (outputStopped() || terminal::checkOutputKeys()) break;
    users::LogTabEntry& e = us.logTab[size_t(i)];
    if (!liveEntry(e)) continue;
    users::LogRecord& rec = us.otherUser;
    const int slot = e.slot;
    users::getLog(rec, slot);
    if (!rec.unverified) continue;
    const bool own = users::loggedIn() && slot == us.curUserSlot;
    userPrintf("\n %s", rec.name.c_str());
    int a = askYesNo("Verify", kSeriesNoDefault);
    if (a == kAnswerAbort || a < 0) break;
    if (a == kAnswerYes) {
      rec.unverified = false;
      if (own) us.curUser.unverified = false;
      seriesReport(textf("%s verified by %s", rec.name.c_str(), actorName().c_str()), core::TRAP_SYSOP);
      users::putLog(rec, slot);
      if (gHooks.editUser && askYesNo("Edit account", kNoDefault) == kAnswerYes) {
        gHooks.editUser(rec.name);
        users::getLog(rec, slot);   // the editor may have renamed him
      }
      if (askYesNo("Add to groups", kNoDefault) == kAnswerYes) userAllGroups(rec.name);
    } else if (!own && askYesNo("Kill account", kNoDefault) == kAnswerYes) {
      killUnverified(e, rec);
    }
  }
  core::postAideMessage();
}

void newGroup() {
  std::string name = askName("group");
  if (name.empty() || findGroup(name) >= 0) {
    userPrintf("\n We already have a '%s' group.", name.c_str());
    return;
  }
  int g = 0;
  while (g < MAXGROUPS && (groupAt(g).flags & groupFlag::kInUse)) ++g;
  if (g == MAXGROUPS) {
    userPrintf("\n Group table full.");
    return;
  }
  Group& grp = groupAt(g);
  grp.description = terminal::askString("group description", 81, false, true, "", false);
  bool lock = askYesNo("Lock group from aides", kNoDefault) == kAnswerYes;
  bool hide = askYesNo("Hide group", kNoDefault) == kAnswerYes;
  grp.name = name;
  grp.flags = uint8_t((grp.flags & ~(groupFlag::kLocked | groupFlag::kHidden)) | groupFlag::kInUse |
                      (lock ? groupFlag::kLocked : 0) | (hide ? groupFlag::kHidden : 0));
  // A new generation: whoever held the slot's old one is not a member.
  grp.gen = nextGen(grp.gen);
  if (askYesNo("Confirm", kNoDefault) != kAnswerYes) {
    getGroup();
    return;
  }
  putGroup();
  core::logLine(textf("Group %s created", name.c_str()), core::TRAP_SYSOP);
  if (users::loggedIn()) {
    users::state().curUser.groupGen[size_t(g)] = grp.gen;
    users::saveCurUser();
  }
  if (askYesNo("Add users to new group", kNoDefault) == kAnswerYes) groupAllUsers(name, AR_ADD);
}

void renameGroup() {
  std::string name = askName("group name");
  int g = findGroup(name);
  if (g >= 0 && hidden(g) && !inGroup(g, myGroups()) && !atConsole()) g = -1;
  if (g < 0) {
    userPrintf("\n No such group.");
    return;
  }
  std::string newName = askName("new group name");
  int other = findGroup(newName);
  if (other >= 0 && other != g) {
    userPrintf("\n A '%s' group already exists.", newName.c_str());
    return;
  }
  Group& grp = groupAt(g);
  // The old description is the default, so that a rename keeps it.
  grp.description = terminal::askString("group description", 81, false, true, grp.description, false);
  bool lock = askYesNo("Lock group from aides", locked(g) ? kYesDefault : kNoDefault) == kAnswerYes;
  bool hide = askYesNo("Make group hidden", hidden(g) ? kYesDefault : kNoDefault) == kAnswerYes;
  if (askYesNo("Confirm", kNoDefault) != kAnswerYes) {
    getGroup();   // the description typed goes too
    return;
  }
  grp.flags = uint8_t((grp.flags & ~(groupFlag::kLocked | groupFlag::kHidden)) |
                      (lock ? groupFlag::kLocked : 0) | (hide ? groupFlag::kHidden : 0));
  std::string oldName = grp.name;
  if (!newName.empty()) grp.name = newName;
  core::logLine(textf("Group %s renamed %s", oldName.c_str(), grp.name.c_str()), core::TRAP_SYSOP);
  putGroup();
}

void killGroup() {
  std::string name = askName("group");
  int g = findGroup(name);
  if (g == NULLGROUP || g == RESERVED2GROUP) {
    userPrintf("\n Cannot delete Null or Reserved_2 groups.");
    return;
  }
  if (g < 0) {
    userPrintf("\n No such group.");
    return;
  }
  for (int r = 0; r < core::MAXROOMS; ++r) {
    if (ownsRoom(g, r)) {
      userPrintf("\n Group still has rooms.");
      return;
    }
  }
  for (int h = 0; h < MAXHALLS; ++h) {
    if (ownsHall(g, h)) {
      userPrintf("\n Group still has hallways.");
      return;
    }
  }
  if (askYesNo("Confirm", kNoDefault) != kAnswerYes) return;
  // The generation stays: the next group in the slot advances it, and that
  // is what ends the old memberships.
  groupAt(g).flags &= uint8_t(~groupFlag::kInUse);
  putGroup();
  core::logLine(textf("Group %s deleted", groupAt(g).name.c_str()), core::TRAP_SYSOP);
}

void listGroups() {
  std::string name = terminal::askString("", 31, false, true, "", false);
  terminal::output::state().outputState = terminal::OUT_NORMAL;
  if (name.empty()) {
    for (int g = 0; g < MAXGROUPS && !outputStopped(); ++g) {
      const Group& grp = groupAt(g);
      if (!(grp.flags & groupFlag::kInUse)) continue;
      if (locked(g) && !actorIsSysop()) continue;
      if (hidden(g) && !atConsole() && !inGroup(g, myGroups())) continue;
      userPrintf(" %-*s ", 30, grp.name.c_str());
      if (locked(g)) userPrintf("(Locked) ");
      if (hidden(g)) userPrintf("(Hidden) ");
      userPrintf(" %s", grp.description.c_str());
      newLine();
    }
    return;
  }
  int g = lookupGroup(name);
  if (g < 0) {
    userPrintf("\n No such group.");
    return;
  }
  if (locked(g) && !actorIsSysop() && !atConsole()) {
    userPrintf("\n Group is locked.");
    return;
  }
  users::State& us = users::state();
  terminal::colourPrintf('3', " Users:");
  newLine();
  for (int i = 0; i < users::logTabSize() && !listCut(); ++i) {
    const users::LogTabEntry e = us.logTab[size_t(i)];
    if (!liveEntry(e)) continue;
    users::getLog(us.otherUser, e.slot);
    if (!inGroup(g, GroupGens(us.otherUser.groupGen))) continue;
    userPrintf(" %s", us.otherUser.name.c_str());
    newLine();
  }
  nextList();
  if (outputStopped()) return;
  newLine();
  userPrintf(" Rooms:");
  newLine();
  for (int r = 0; r < core::MAXROOMS && !listCut(); ++r) {
    if (!ownsRoom(g, r)) continue;
    userPrintf(" %s", rooms::roomTab()[size_t(r)].name.c_str());
    newLine();
  }
  nextList();
  if (outputStopped()) return;
  newLine();
  userPrintf(" Hallways:");
  newLine();
  for (int h = 0; h < MAXHALLS && !listCut(); ++h) {
    if (!ownsHall(g, h)) continue;
    userPrintf(" %s", state().halls[size_t(h)].name.c_str());
    newLine();
  }
  nextList();
}

}  // namespace halls
