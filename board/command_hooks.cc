// The command loop meets the message reader, the message editor and room
// navigation here. The menus gather a request (a ReadRequest, EntryModes)
// and the hook gives it to the module that owns that state for the one
// read or entry; nothing of it is kept between commands, so the reader's
// restrictions and the entry modes have a single owner each.
//
// Still empty, because their modules are not part of the board yet: the
// Known menu's Room Info and the Enter menu's Default-hallway (room and
// hall administration), and the hooks of chat, transfers, doors, cron,
// accounting, the status display and the aide and sysop menus.
#include "board/command_hooks.h"

#include "messaging/entry.h"
#include "messaging/reader.h"
#include "navigation/navigation.h"
#include "rooms/room_record.h"

namespace core {

int readModeOf(uint8_t range) {
  switch (range) {
    case cmd::READ_ALL: return messages::READ_ALL;
    case cmd::READ_OLD: return messages::READ_OLD;
    default: return messages::READ_NEW;
  }
}

void applyReadRequest(const cmd::ReadRequest& req) {
  messages::clearReadRestrictions();
  const uint8_t f = req.readFlags;
  if (f & cmd::readFlag::kExclusive) messages::setReadRestriction(messages::READ_EXCLUSIVE);
  if (f & cmd::readFlag::kLimited) messages::setReadRestriction(messages::READ_LIMITED);
  if (f & cmd::readFlag::kPublic) messages::setReadRestriction(messages::READ_PUBLIC);
  if (f & cmd::readFlag::kByUser) messages::setReadByUser();
}

void applyEntryModes(const cmd::EntryModes& modes) {
  messages::entry::State& e = messages::entry::state();
  e.mailMode = modes.mailMode;
  e.groupMode = modes.groupMode;
  e.fileMode = modes.fileMode;
  e.oldMode = modes.oldMode;
  e.replying = false;
}

namespace {

void showMess(const cmd::ReadRequest& req) {
  applyReadRequest(req);
  messages::Showmess(readModeOf(req.range), req.reverse, req.verbose);
}

// All modes end with the entry. A file-linked mode left standing would
// make the next reply from the reader ask for a file.
void enterMessage(const cmd::EntryModes& modes) {
  applyEntryModes(modes);
  messages::enterMessage();
  messages::clearEntryModes();
}

int messagesEnteredIn(int room) {
  if (room < 0 || room >= MAXROOMS) return 0;
  return messages::entry::state().roomEntries[size_t(room)];
}

// The goto that leaves the room unread says so before it leaves.
void gotoRoom(const std::string& name, bool bypass) {
  rooms::nav::state().bypassMark = bypass;
  rooms::enterRoomByName(name);
}

}  // namespace

void installCommandHooks() {
  cmd::Hooks& h = cmd::hooks();
  h.showMess = showMess;
  h.enterMessage = enterMessage;
  h.messagesEnteredIn = messagesEnteredIn;

  h.gotoNextRoom = [](bool bypass) { gotoRoom("", bypass); };
  h.gotoRoom = gotoRoom;
  h.listUnreadRooms = [] { rooms::showRoomList(rooms::LIST_NEW, false, false); };
  h.jumpBack = rooms::jumpBack;
  h.stepRoom = [](int direction) { rooms::walkRoom(direction > 0 ? 1 : 0); };
  h.stepHall = [](int direction) { rooms::nextHall(direction > 0 ? 1 : -1); };
  h.showRoomList = rooms::showRoomList;
  h.listHalls = rooms::listHalls;
  h.selectHall = rooms::selectHall;
}

}  // namespace core
