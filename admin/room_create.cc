// The new-room dialogue and the helpers the room editor's files share.
//
// A slot is reused by a new room with the next generation, so that nobody
// who knew the slot's earlier room takes the new one for known and read;
// the messages the earlier room left in the table go to Dump.
#include "admin/room_edit.h"

#include <cstdio>

#include "base/syslog.h"
#include "base/system.h"
#include "base/text.h"
#include "rooms/help_files.h"
#include "messaging/maintenance.h"
#include "messages/msg_file.h"
#include "admin/edit_internal.h"
#include "rooms/halls.h"
#include "terminal/carrier.h"
#include "terminal/input.h"
#include "terminal/output.h"
#include "users/call_vars.h"
#include "users/state.h"

namespace rooms {

namespace edit {
Hooks& hooks() {
  static Hooks h;
  return h;
}
}  // namespace edit

namespace editDetail {

const std::string& userName() { return users::state().curUser.name; }

GroupGens userGroups() { return GroupGens(users::state().curUser.groupGen); }

bool atConsole() {
  return terminal::carrier::state().onConsole ||
         terminal::output::state().whichIO == terminal::IO_CONSOLE;
}

void helpFile(const char* name) {
  if (edit::hooks().helpFile) edit::hooks().helpFile(name);
  else files::showHelp(name);
}

void logAndNote(const std::string& text, int category) {
  core::logLine(text, category);
  messages::state().curMsg.text = text;
  messages::aideNote();
}

void moveRoomToDump(int r) {
  const uint32_t base = core::cfg().msgTabBase;
  const uint16_t n = messages::msgTabCount();
  const messages::MsgTabRing& tab = messages::state().msgTab;
  for (uint32_t slot = 0; slot < n && slot < tab.size(); ++slot)
    if (tab[slot].room == r) messages::changeMessage(base + slot, uint8_t(DUMP), 0xFF);
}

void removeFromHalls(int r) {
  for (halls::Hall& h : halls::state().halls)
    h.rooms[size_t(r)] &= uint16_t(~(halls::hallRoom::kInHall | halls::hallRoom::kWindow));
}

void returnToRoom(const std::string& name) {
  int r = lookupRoom(name);
  getRoom(r >= 0 ? r : LOBBY);
}

void askFlag(const char* question, uint16_t flag) {
  uint16_t& flags = state().roomBuf.flags;
  int answer = terminal::askYesNo(question, (flags & flag) ? 1 : 0);
  if (answer == 1) flags |= flag;
  else if (answer == 0) flags &= uint16_t(~flag);
}

}  // namespace editDetail

using namespace editDetail;
using terminal::userPrintf;

int findFreeRoom() {
  for (int r = 0; r < core::MAXROOMS; ++r)
    if (!(roomTab()[size_t(r)].flags & roomFlag::kInUse)) return r;
  return -1;
}

namespace {

// The flag bits this system does not use: a new room keeps what the slot
// held there.
constexpr uint16_t kUnusedFlags = uint16_t(~(roomFlag::kInUse | roomFlag::kPublic | roomFlag::kDirectory |
                                             roomFlag::kPermanent | roomFlag::kGroupOnly |
                                             roomFlag::kReadOnly | roomFlag::kDownloadOnly |
                                             roomFlag::kShared | roomFlag::kModerated |
                                             roomFlag::kApplication | roomFlag::kUploadOnly |
                                             roomFlag::kAnonymous));

struct NewRoom {
  std::string name;
  bool groupOnly = false;
  int group = 0;
  bool readOnly = false;
  std::string infoLine;
  bool isPublic = true;
};

// The dialogue's questions; false when the user went back.
bool askNewRoom(NewRoom& n) {
  users::CallVars& v = users::callVars();
  n.name = core::normalizedText(terminal::askString("name for new room", 31, false, true, "", true));
  if (n.name.empty()) return false;
  if (lookupRoom(n.name) >= 0) {
    userPrintf(" A \"%s\" room already exists.\n", n.name.c_str());
    return false;
  }
  if (n.groupOnly) {
    std::string text = terminal::askString("group for new room", 31, false, true, "", true);
    int g = halls::findGroup(text);
    if (g < 0) g = halls::findGroupPartial(text, userGroups(), v.userAide);
    if (text.empty() || g < 0 || !halls::inGroup(g, userGroups())) {
      userPrintf("No such group.");
      return false;
    }
    n.group = g;
    n.readOnly = terminal::askYesNo("Read-only", 0) == 1;
  }
  if (!v.userExpert) helpFile("newroom");
  n.infoLine = terminal::askString("Description for new room", 81, false, true, "", true);
  n.isPublic = terminal::askYesNo("Make room public", 1) != 0;
  char question[96];
  std::snprintf(question, sizeof question, "Install \"%s\" as a %s room", n.name.c_str(),
                n.isPublic ? "public" : "private");
  return terminal::askYesNo(question, 0) == 1;
}

// Slot r becomes the new room and the current one.
void installRoom(int r, const NewRoom& n) {
  getRoom(r);   // the slot's record, for the bits this system does not use
  RoomRecord& rb = state().roomBuf;
  rb.name = n.name;
  // A fresh room: nothing of the slot's earlier room (directory, read-only,
  // upload or download only) may carry over into it.
  rb.flags = uint16_t((rb.flags & kUnusedFlags) | roomFlag::kInUse);
  if (n.isPublic) rb.flags |= roomFlag::kPublic;
  if (n.groupOnly) {
    rb.flags |= roomFlag::kGroupOnly;
    if (n.readOnly) rb.flags |= roomFlag::kReadOnly;
    rb.group = uint8_t(n.group);
    rb.groupGen = halls::state().groups[size_t(n.group)].gen;
  }
  rb.dirPath.clear();
  rb.applic.clear();
  rb.descFile.clear();
  rb.infoLine = n.infoLine;
  moveRoomToDump(r);

  rb.gen = halls::nextGen(roomTab()[size_t(r)].gen);
  syncRoomTab();
  if (roomTab()[size_t(r)].name != rb.name)
    core::consolePrintf("Room names changed roomTab = \"%s\", roomBuf = \"%s\"\n",
                        roomTab()[size_t(r)].name.c_str(), rb.name.c_str());
  putRoom(r);

  removeFromHalls(r);
  halls::HallFile& hf = halls::state().halls;
  int here = halls::state().curHallNo;
  if (here >= 0 && here < halls::MAXHALLS) hf[size_t(here)].rooms[size_t(r)] |= halls::hallRoom::kInHall;
  hf[halls::MAINTENANCE].rooms[size_t(r)] |= halls::hallRoom::kInHall;
  halls::putHall();
}

}  // namespace

void createRoom(bool groupRoom) {
  State& s = state();
  users::State& us = users::state();
  const int left = s.curRoomNo;
  users::RoomVisit& visit = us.curUser.roomVisit[size_t(left)];
  visit.gen = roomTab()[size_t(left)].gen;
  visit.visitIndex = 0;
  messages::state().roomMsgCount[size_t(left)].news = 0;
  const std::string leftName = s.roomBuf.name;

  int r = findFreeRoom();
  if (r < 0) {
    zapRooms();
    r = findFreeRoom();
  }
  NewRoom n;
  n.groupOnly = groupRoom;
  if (r < 0) {
    userPrintf(" Room table full.\n");
  } else if (askNewRoom(n)) {
    installRoom(r, n);
    char text[96];
    std::snprintf(text, sizeof text, "%s> created by %s", n.name.c_str(), userName().c_str());
    logAndNote(text, core::TRAP_NEWROOM);
    users::RoomVisit& mine = us.curUser.roomVisit[size_t(r)];
    mine.gen = s.roomBuf.gen;
    mine.visitIndex = 0;
    return;
  }
  returnToRoom(leftName);
}

}  // namespace rooms
