// Deleting, marking, releasing and inserting messages, the system notes, and
// the new-mail flag in a recipient's record.
#include "messaging/maintenance.h"

#include <cstdio>

#include "base/config_record.h"
#include "base/syslog.h"
#include "base/system.h"
#include "messages/msg_file.h"
#include "messages/msg_parse.h"
#include "messaging/reader.h"
#include "rooms/room_record.h"
#include "terminal/output.h"
#include "users/state.h"
#include "users/user_log.h"

namespace messages {

namespace {

const std::string& userName() { return users::state().curUser.name; }

void postNote(int room) {
  MessageRecord& m = state().curMsg;
  clearMessage(m);
  m.room = uint8_t(room);
  m.author = core::cfg().nodeName;
  if (appendMessage()) registerMessage();
  correctNewCount(room);
}

// The note's text, logged for the aides and posted in Aide, then the copy
// of the message itself beside it.
void noteAndCopy(const std::string& text, uint32_t number) {
  core::logLine(text, core::TRAP_AIDE);
  state().curMsg.text = text;
  aideNote();
  if (copyMessage(number, uint8_t(rooms::AIDEROOM))) correctNewCount(rooms::AIDEROOM);
}

}  // namespace

void correctNewCount(int room) {
  if (room < 0 || room >= core::MAXROOMS) return;
  if (users::state().curUser.roomVisit[size_t(room)].visitIndex != 0) return;
  uint16_t& n = state().roomMsgCount[size_t(room)].news;
  if (n != 0) --n;
}

void aideNote() { postNote(rooms::AIDEROOM); }
void roomNote() { postNote(rooms::state().curRoomNo); }

void markMessage() {
  reader::State& r = reader::state();
  MessageRecord& m = state().curMsg;
  r.markedMsg = uint32_t(parseMsgNumber(m.number));
  uint32_t target = r.copyReading ? r.copyNumber : r.markedMsg;
  if (m.restriction.empty()) return;
  uint8_t& attr = r.copyReading ? r.copyAttr : m.attribute;
  attr ^= ATTR_RELEASED;
  bool released = attr & ATTR_RELEASED;
  changeMessage(target, 0xFF, attr);
  // Everyone else sees the message through this copy.
  if (released) copyMessage(target, uint8_t(rooms::state().curRoomNo));
}

void deleteMessage() {
  reader::State& r = reader::state();
  MessageRecord& m = state().curMsg;
  uint32_t n = r.copyReading ? r.copyNumber : uint32_t(parseMsgNumber(m.number));
  if (m.restriction.empty()) markMessage();
  changeMessage(n, uint8_t(rooms::DUMP), 0xFF);
  int here = rooms::state().curRoomNo;
  if (here == rooms::AIDEROOM || here == rooms::DUMP) return;
  char text[128];
  std::snprintf(text, sizeof text, "Message #%lu deleted by %s", (unsigned long)n, userName().c_str());
  noteAndCopy(text, n);
}

void insertMessage() {
  reader::State& r = reader::state();
  int here = rooms::state().curRoomNo;
  // The duplicate needs the marked message's slot: once it has left the
  // table there is nothing to insert.
  if (here == rooms::AIDEROOM || r.markedMsg == 0 || r.markedMsg > core::cfg().newestMsg ||
      msgIndex(r.markedMsg) < 0 || !copyMessage(r.markedMsg, uint8_t(here))) {
    terminal::userPrintf("\n Not here.\n ");
    return;
  }
  char text[160];
  std::snprintf(text, sizeof text, "Message #%s inserted in %s> by %s", state().curMsg.copyOf.c_str(),
                rooms::state().roomBuf.name.c_str(), userName().c_str());
  noteAndCopy(text, r.markedMsg);
}

void notelogmessage(std::string_view name, int room) {
  if (room < 0) room = rooms::state().curRoomNo;
  if (room >= core::MAXROOMS || name.empty()) return;
  if (sameName(name, "Sysop") || sameName(name, "Aide")) return;
  const MessageRecord& m = state().curMsg;
  if (!m.destNode.empty() && !sameName(m.destNode, core::cfg().nodeName)) return;
  users::LogRecord rec;
  int slot = users::findUserRecord(name, rec);
  if (slot < 0 || !rec.inUse) return;
  const rooms::RoomTabEntry& t = rooms::roomTab()[size_t(room)];
  users::RoomVisit& visit = rec.roomVisit[size_t(room)];
  if (visit.gen != t.gen && (t.flags & rooms::roomFlag::kPublic)) visit.gen = t.gen;
  visit.hasMail = true;
  users::putLog(rec, slot);
  // Mail to oneself: the record in memory is the one logout writes back.
  users::State& us = users::state();
  if (slot == us.curUserSlot && sameName(us.curUser.name, rec.name)) {
    us.curUser.roomVisit[size_t(room)].gen = visit.gen;
    us.curUser.roomVisit[size_t(room)].hasMail = true;
  }
}

}  // namespace messages
