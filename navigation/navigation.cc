// Goto, the room steps, the return to the previous room, the hall steps,
// and what is shown on entering a room. The listings are in room_list.cc.
#include "navigation/navigation.h"

#include <string>

#include "base/config_record.h"
#include "base/misc.h"
#include "base/system.h"
#include "rooms/dir_scan.h"
#include "rooms/help_files.h"
#include "messages/msg_file.h"
#include "rooms/halls.h"
#include "navigation/nav_internal.h"
#include "rooms/room_record.h"
#include "terminal/input.h"
#include "terminal/output.h"
#include "users/call_vars.h"
#include "users/session.h"
#include "users/state.h"

namespace rooms {

namespace nav {
namespace {
// Moves the user between rooms and halls and prints what they meet on arrival. A normal move runs
// leaveRoom, enterRoom and roomSummary in that order, because leaveRoom works on the room number
// and roomBuf of the room being left, before getRoom loads the next one. This state carries the
// previous room's number, visit index and new count from leaveRoom to jumpBack, together with the
// bypass mark. Hall moves change the current hall number and leave the room as it is.
State gState;
}
State& state() { return gState; }
void resetState() { gState = State{}; }
}  // namespace nav

namespace navDetail {

users::RoomVisit& visit(int r) { return users::state().curUser.roomVisit[size_t(r)]; }
messages::RoomMsgCount& msgCount(int r) { return messages::state().roomMsgCount[size_t(r)]; }
GroupGens userGroups() { return GroupGens(users::state().curUser.groupGen); }
bool open(int r) { return roomAccessible(r, userGroups(), users::callVars().userAide); }
bool known(int r) { return knowsRoom(r, visit(r).gen); }

int searchAfter(int from, const std::function<bool(int)>& qualifies) {
  // The remainder wraps the walk: from 248 it tries 249, 0, 1 and so on up to 247. Stopping one
  // step short of a full circle keeps the starting room out.
  for (int i = 1; i < core::MAXROOMS; ++i) {
    int r = (from + i) % core::MAXROOMS;
    if (qualifies(r)) return r;
  }
  return -1;
}

}  // namespace navDetail

using namespace navDetail;

namespace {

using terminal::newLine;
using terminal::putString;
using terminal::userPrintf;

int curRoom() { return state().curRoomNo; }

// Shows a description file of #ROOMPATH after the reader's key line: 1
// when shown, 0 when the file is not there, -1 when it could not be looked
// for. #HOMEPATH is current again afterwards.
int showDescriptionFile(const std::string& name, const char* keyLine) {
  const core::ConfigRecord& c = core::cfg();
  if (core::changeDir(core::resolvePath(c.roomPath)) != 1) return -1;
  // Stays -1 for an invalid name, so that callers, who report a missing file only on 0, print
  // nothing.
  int shown = -1;
  if (files::validFilename(name, 0) == 1) {
    shown = core::fileExists(name) ? 1 : 0;
    if (shown) {
      if (!users::callVars().userExpert) putString(keyLine);
      files::typeTextFile(core::dosFindName(name));
      // A stop or skip of the description must not silence the output that follows.
      terminal::output::state().outputState = terminal::OUT_NORMAL;
    }
  }
  core::changeDir(core::resolvePath(c.homePath));
  return shown;
}

}  // namespace

// The room left keeps its unread state for jumpBack even when it is
// bypassed: otherwise a bypass would leave the saved values of an earlier
// room behind, and a return would give them to the wrong room.
void markRoomRead() {
  nav::State& n = nav::state();
  int r = curRoom();
  users::RoomVisit& v = visit(r);
  n.savedVisitIndex = v.visitIndex;
  n.savedNewCount = msgCount(r).news;
  // Must come after the saves above. A zero index also keeps roomDescription from showing the
  // description file again.
  v.visitIndex = 0;
  v.hasMail = false;
  msgCount(r).news = 0;
}

void leaveRoom(bool honourBypass) {
  nav::State& n = nav::state();
  int r = curRoom();
  n.prevRoomNo = r;
  // Records which generation of the room the user has seen; enterRoom compares against it on the
  // next visit.
  visit(r).gen = state().roomBuf.gen;
  if (honourBypass && n.bypassMark) {
    n.savedVisitIndex = visit(r).visitIndex;
    n.savedNewCount = msgCount(r).news;
  } else {
    markRoomRead();
  }
  // The mark covers one departure, even one that did not honour it.
  n.bypassMark = false;
}

void enterRoom(int r) {
  getRoom(r);
  users::RoomVisit& v = visit(r);
  // A different generation means the entry belongs to an earlier room under this number. If
  // leaveRoom stored 3 and the record now has 4, the entry becomes 4 and the visit index restarts
  // at 15, which also lets the description file show.
  if (v.gen != state().roomBuf.gen) {
    v.gen = state().roomBuf.gen;
    v.visitIndex = 15;
  }
}

int findRoomByName(std::string_view text) {
  auto candidate = [](int r) {
    return (roomTab()[size_t(r)].flags & roomFlag::kInUse) && known(r) && inThisHall(r) && open(r);
  };
  // The search starts after the current room and ends with it.
  auto pass = [&](auto matches) {
    for (int i = 1; i <= core::MAXROOMS; ++i) {
      int r = (curRoom() + i) % core::MAXROOMS;
      if (candidate(r) && matches(roomTab()[size_t(r)].name)) return r;
    }
    return -1;
  };
  // The whole circle is tried for names that begin with the text first, so a distant room of that
  // kind wins over a near one that merely contains it.
  int r = pass([&](const std::string& name) { return nameBegins(name, text); });
  if (r >= 0) return r;
  return pass([&](const std::string& name) {
    if (text.size() > name.size()) return false;
    // For "ob" and "Lobby" the offsets 0 to 3 are tried, and the match is at 1.
    for (size_t at = 0; at + text.size() <= name.size(); ++at)
      if (sameName(std::string_view(name).substr(at, text.size()), text)) return true;
    return false;
  });
}

int nextNewRoom() {
  const int cur = curRoom();
  // Mail overrides the user's exclusion of a room in the first two searches, but not in the later
  // ones.
  auto unlessExcluded = [](int r) { return !visit(r).excluded || visit(r).hasMail; };
  int r = searchAfter(cur, [&](int x) { return open(x) && msgCount(x).news > 0 && known(x) && unlessExcluded(x); });
  if (r >= 0) return r;
  if (core::cfg().subHubs == 0) return LOBBY;
  if (halls::state().curHallNo != halls::MAINTENANCE) {
    r = searchAfter(cur, [&](int x) { return isWindow(x) && open(x) && known(x) && unlessExcluded(x); });
    if (r >= 0) return r;
  }
  // Reached with candidates left only in the maintenance hall, where the search above is skipped.
  r = searchAfter(cur, [](int x) { return isWindow(x) && open(x) && known(x) && !visit(x).excluded; });
  if (r >= 0) return r;
  if (isWindow(cur)) return cur;
  if (inThisHall(LOBBY)) return LOBBY;
  // Last resort: neither a window nor the lobby is at hand, so any known open room will do, and
  // failing that the user stays put.
  r = searchAfter(cur, [](int x) { return open(x) && known(x) && !visit(x).excluded; });
  return r >= 0 ? r : cur;
}

int enterRoomByName(std::string_view name) {
  leaveRoom(true);
  if (name.empty()) {
    enterRoom(nextNewRoom());
    userPrintf("%s ", state().roomBuf.name.c_str());
    // The window test comes first because nextHall outside a window room only prints a hint.
    if (isWindow(curRoom()) && users::state().curUser.autoNextHall) {
      userPrintf("AutoSkip to ");
      nextHall(1);
      newLine();
    }
    newLine();
    putString(" ");
    roomSummary();
    return curRoom();
  }
  int r = lookupRoom(name);
  if (r >= 0 && !open(r)) r = -1;
  // A closed room counts as not found, so the text gets a second chance as a partial name. This
  // search also demands a known room in the current hall, which is not tested here for a
  // lookupRoom result.
  if (r < 0) r = findRoomByName(name);
  if (r >= 0 && open(r)) {
    enterRoom(r);
  } else {
    // A string_view need not end in a null character, which %s relies on.
    const std::string text(name);
    userPrintf(" No '%s' room\n ", text.c_str());
  }
  roomSummary();
  return curRoom();
}

void walkRoom(int direction) {
  // A step marks the room read even when the bypass mark is set.
  if (users::loggedIn()) leaveRoom(false);
  const int cur = curRoom();
  const bool sysop = users::callVars().userSysop;
  int r = cur;
  do {
    // Adding MAXROOMS before subtracting keeps the remainder from going negative: from 0 the step
    // back gives 249. If no other room qualifies, the loop ends at the starting room, which is
    // then entered again.
    r = direction == 1 ? (r + 1) % core::MAXROOMS : (r + core::MAXROOMS - 1) % core::MAXROOMS;
  } while (r != cur && !(open(r) && (known(r) || sysop)));
  userPrintf("%s\n ", roomTab()[size_t(r)].name.c_str());
  enterRoom(r);
  roomSummary();
}

void jumpBack() {
  nav::State& n = nav::state();
  const int r = n.prevRoomNo;
  if (r == curRoom() || !open(r)) return;
  userPrintf("%s\n ", roomTab()[size_t(r)].name.c_str());
  // There is no leaveRoom here, so the room being left keeps its unread state and prevRoomNo
  // stays; a second jump straight afterwards does nothing.
  getRoom(r);
  // Restored before roomSummary, which reads both values for the description and the new count.
  visit(r).visitIndex = n.savedVisitIndex;
  msgCount(r).news = n.savedNewCount;
  roomSummary();
}

void nextHall(int direction) {
  const users::CallVars& v = users::callVars();
  if (!isWindow(curRoom())) {
    if (v.userExpert) userPrintf("? ");
    else userPrintf("%s is not a window room. Try .kw ", state().roomBuf.name.c_str());
    return;
  }
  halls::State& hs = halls::state();
  const int cur = hs.curHallNo;
  int h = cur;
  do {
    h = direction == 1 ? (h + 1) % halls::MAXHALLS : (h + halls::MAXHALLS - 1) % halls::MAXHALLS;
  } while (h != cur && !halls::hallAccessible(h, userGroups()));
  // The circle came back to the start: no other hall admits the user.
  if (h == cur) return;
  const halls::Hall& hall = hs.halls[size_t(h)];
  userPrintf("%s ", hall.name.c_str());
  hs.curHallNo = h;
  if ((hall.flags & halls::hallFlag::kDescribed) && !hall.hallDesc.empty() && v.userRoomDesc)
    if (showDescriptionFile(hall.hallDesc, "<J>ump <P>ause <S>top") == 0)
      userPrintf("No hallway description %s", hall.hallDesc.c_str());
}

void selectHall() {
  std::string answer = terminal::askString("hall", 31, false, true, "", false);
  int h = halls::findHall(answer);
  if (h < 0) h = halls::findHallPartial(answer, userGroups());
  // A hall closed to the user gets the same answer as one that does not exist, and the current
  // hall is kept.
  if (h >= 0 && !answer.empty() && halls::hallAccessible(h, userGroups()))
    halls::state().curHallNo = h;
  else
    userPrintf(" No such hall.");
}

void roomSummary() {
  const int r = curRoom();
  const messages::RoomMsgCount& m = msgCount(r);
  const bool aide = users::callVars().userAide;
  const bool on = users::loggedIn();
  if (core::cfg().roomTell) roomDescription();
  if (on && aide) userPrintf("%d total ", int(m.total));
  const char* noun = m.visible == 1 ? "message" : "messages";
  if (aide) {
    newLine();
    userPrintf(" %d %s ", int(m.visible), noun);
  } else {
    userPrintf("%d %s ", int(m.visible), noun);
  }
  if (!on) return;
  if (m.news > 0) {
    newLine();
    userPrintf(" %d new ", int(m.news));
  }
  if (visit(r).hasMail) {
    newLine();
    userPrintf(" You have mail here. ");
  }
}

void roomDescription() {
  // Done before the return below, so output resumes even for users who have descriptions turned
  // off.
  terminal::output::state().outputState = terminal::OUT_NORMAL;
  if (!users::callVars().userRoomDesc) return;
  const RoomRecord& room = state().roomBuf;
  if (!room.infoLine.empty()) {
    userPrintf("%s", room.infoLine.c_str());
    newLine();
    putString(" ");
  }
  // The info line above appears on every visit, the file only while the visit index is not zero.
  if (visit(curRoom()).visitIndex == 0 || room.descFile.empty()) return;
  int shown = showDescriptionFile(room.descFile, "\n <J>ump <N>ext <P>ause <S>top\n");
  if (shown == 0) userPrintf("No room description %s\n \n ", room.descFile.c_str());
  if (shown == 1) putString("\n ");
}

}  // namespace rooms
