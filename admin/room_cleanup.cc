// Removing rooms and messages: the aides' kill of the current room, the
// deletion of empty rooms, the sysop's removal of one author's messages and
// his read of any message by its number.
//
// Nothing is ever erased from MSG.DAT: a killed room's messages and a
// removed author's messages are moved to Dump, where the ring overwrites
// them in time.
#include <array>
#include <cstdio>

#include "base/syslog.h"
#include "base/system.h"
#include "messaging/maintenance.h"
#include "messages/msg_file.h"
#include "messages/msg_record.h"
#include "base/name_hash.h"
#include "messaging/reader.h"
#include "admin/edit_internal.h"
#include "rooms/halls.h"
#include "admin/room_edit.h"
#include "terminal/input.h"
#include "terminal/output.h"

namespace rooms {

using namespace editDetail;
using terminal::userPrintf;

namespace {

// Which rooms the message table holds at least one message for.
std::array<bool, core::MAXROOMS> roomsWithMessages() {
  std::array<bool, core::MAXROOMS> has{};
  const uint16_t n = messages::msgTabCount();
  const messages::MsgTabRing& tab = messages::state().msgTab;
  for (size_t slot = 0; slot < n && slot < tab.size(); ++slot)
    if (tab[slot].room < core::MAXROOMS) has[tab[slot].room] = true;
  return has;
}

}  // namespace

void killRoom() {
  State& s = state();
  const int r = s.curRoomNo;
  if (r <= DUMP) {
    const auto& t = roomTab();
    userPrintf(" Cannot kill %s>, %s>, %s), or %s>", t[LOBBY].name.c_str(), t[MAILROOM].name.c_str(),
               t[AIDEROOM].name.c_str(), t[DUMP].name.c_str());
    return;
  }
  if (terminal::askYesNo("Confirm", 0) != 1) return;
  moveRoomToDump(r);
  removeFromHalls(r);
  halls::putHall();
  char text[96];
  std::snprintf(text, sizeof text, "%s> killed by %s", s.roomBuf.name.c_str(), userName().c_str());
  logAndNote(text, core::TRAP_AIDE);
  s.roomBuf.flags &= uint16_t(~roomFlag::kInUse);
  putRoom(r);
  syncRoomTab();
  getRoom(LOBBY);
}

void zapRooms() {
  State& s = state();
  const std::array<bool, core::MAXROOMS> has = roomsWithMessages();
  std::string& list = messages::state().curMsg.text;
  for (int r = 0; r < core::MAXROOMS; ++r) {
    const RoomTabEntry& e = roomTab()[size_t(r)];
    if (!(e.flags & roomFlag::kInUse) || (e.flags & roomFlag::kPermanent) || has[size_t(r)]) continue;
    getRoom(r);
    s.roomBuf.flags &= uint16_t(~(0x00FFu | roomFlag::kModerated | roomFlag::kUploadOnly));
    putRoom(r);
    // The note's text has a fixed size: a name that does not fit is left
    // out of the list, the room is deleted all the same.
    std::string entry = s.roomBuf.name + "> ";
    if (list.size() + entry.size() < messages::kMaxMsgText) list += entry;
    syncRoomTab();
  }
}

void zapEmptyRooms() {
  if (terminal::askYesNo("Confirm", 0) != 1) return;
  char text[96];
  std::snprintf(text, sizeof text, "The following empty rooms deleted by %s: ", userName().c_str());
  core::logLine(text, core::TRAP_AIDE);
  messages::state().curMsg.text = text;
  const std::string here = state().roomBuf.name;
  zapRooms();
  returnToRoom(here);
  messages::aideNote();
}

void killUserMessages() {
  std::string who = terminal::askString("who", 31, false, true, "", true);
  if (who.empty()) return;
  char question[80];
  std::snprintf(question, sizeof question, "Delete all messages from %s", who.c_str());
  if (terminal::askYesNo(question, 0) != 1) return;
  const uint16_t hash = messages::nameHash(who);
  const uint32_t base = core::cfg().msgTabBase;
  const uint16_t n = messages::msgTabCount();
  const messages::MsgTabRing& tab = messages::state().msgTab;
  int killed = 0;
  for (uint32_t slot = 0; slot < n && slot < tab.size(); ++slot) {
    if (tab[slot].authorHash != hash || tab[slot].room == DUMP) continue;
    messages::changeMessage(base + slot, uint8_t(DUMP), 0xFF);
    ++killed;
  }
  userPrintf("%d messages killed", killed);
  if (killed > 0) {
    char text[80];
    std::snprintf(text, sizeof text, "All messages from %s deleted", who.c_str());
    core::logLine(text, core::TRAP_SYSOP);
  }
}

void readByNumber() {
  const core::ConfigRecord& c = core::cfg();
  terminal::newLine();
  // An empty table has no number to ask for: the question could never be
  // answered.
  if (c.newestMsg < c.msgTabBase) {
    userPrintf("Message not viewable.");
    terminal::newLine();
    return;
  }
  int32_t number = terminal::askNumber("message number to read", int32_t(c.msgTabBase),
                                       int32_t(c.newestMsg), int32_t(c.newestMsg));
  if (!terminal::callGoesOn()) return;
  if (!messages::msgVisible(messages::msgIndex(uint32_t(number)))) {
    userPrintf("Message not viewable.");
  } else {
    messages::showOneMessage(uint32_t(number), false);
  }
  terminal::newLine();
}

}  // namespace rooms
