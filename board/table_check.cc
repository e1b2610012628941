// The checks of the saved tables against the data files.
#include "board/table_check.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/system.h"
#include "base/text.h"
#include "messages/msg_parse.h"
#include "messages/msg_record.h"
#include "messages/msg_tab.h"
#include "messages/ring.h"
#include "base/clock.h"
#include "rooms/room_record.h"
#include "users/log_record.h"
#include "users/log_tab.h"
#include "users/user_log.h"

namespace core {

namespace {

std::string gRefused;

// Up to `limit` bytes of a file; false when it cannot be opened.
bool readUpTo(const std::string& path, size_t limit, std::vector<uint8_t>& out) {
  out.clear();
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  out.resize(limit);
  size_t got = limit ? std::fread(out.data(), 1, limit, f) : 0;
  std::fclose(f);
  out.resize(got);
  return true;
}

bool isLetter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The number string of a message whose start marker was just read.
std::string readNumber(messages::RingStream& f) {
  std::string s;
  for (int n = 0; n < 32; ++n) {
    int c = f.ringGet();
    if (c <= 0) break;
    s.push_back(char(c));
  }
  return s;
}

// Past the rest of a message whose number was just read, as the header
// reader and the text skip of the rebuild go: every field a letter and a
// value, the header ending at M (or at a byte that is no letter, after its
// value), then the text.
void skipRestOfMessage(messages::RingStream& f) {
  const uint64_t lap = f.size() + 1;
  for (uint64_t budget = lap; budget > 0; --budget) {
    int c = f.ringGet();
    if (c == 'M' || c < 0) break;
    if (f.ringSkipPast(0, lap) < 0) break;
    if (!isLetter(c)) break;
  }
  f.ringSkipPast(0, lap);
}

uint8_t attributeMarks(uint8_t flags) {
  return flags & (messages::MT_RECEIVED | messages::MT_REPLIED | messages::MT_RELEASED);
}

// The marks of an entry that a stored attribute byte gives.
uint8_t marksOf(int attr) {
  uint8_t m = 0;
  if (attr & messages::ATTR_RECEIVED) m |= messages::MT_RECEIVED;
  if (attr & messages::ATTR_REPLIED) m |= messages::MT_REPLIED;
  if (attr & messages::ATTR_RELEASED) m |= messages::MT_RELEASED;
  return m;
}

}  // namespace

std::string checkRecordSizes(const ConfigRecord& c) {
  if (c.maxLogTab < 1) return textf("etc.tab refused: #MAXLOGTAB %d", int(c.maxLogTab));
  if (c.nMessages < 1) return textf("etc.tab refused: #NMESSAGES %d", int(c.nMessages));
  const int ringText = ringTextLimit(c.messageK);
  if (ringText <= kMaxTextUnset)
    return textf("etc.tab refused: #MESSAGEK %u holds no message", unsigned(uint16_t(c.messageK)));
  if (messageTextLimit(c.maxText) > ringText)
    return textf("etc.tab refused: #MAXTEXT %d is more than #MESSAGEK %u holds", int(c.maxText),
                 unsigned(uint16_t(c.messageK)));
  const unsigned long oldest = c.oldestMsg, newest = c.newestMsg, base = c.msgTabBase;
  if (oldest < 1 || oldest > base || base > newest || newest - base >= unsigned(c.nMessages))
    return textf("etc.tab refused: message counters oldest %lu, table base %lu, newest %lu", oldest, base,
                 newest);
  const uint32_t ring = messages::ringSizeOf(uint16_t(c.messageK));
  if (c.writeLoc > ring)
    return textf("etc.tab refused: writeLoc %lu lies past MSG.DAT's %lu bytes", (unsigned long)c.writeLoc,
                 (unsigned long)ring);
  return "";
}

std::string checkLogTab(const ConfigRecord& c, const uint8_t* tab, size_t tabBytes, const uint8_t* logDat,
                        size_t logBytes) {
  using users::logDisk::kSize;
  const size_t n = size_t(c.maxLogTab > 0 ? c.maxLogTab : 0);
  if (logBytes < n * kSize)
    return textf("log.tab refused: LOG.DAT holds %zu records, #MAXLOGTAB is %zu", logBytes / kSize, n);
  // A short log.tab would leave the missing entries all naming slot 0, where
  // the next new user would be written over whoever lives there.
  if (tabBytes < n * users::logTabDisk::kSize)
    return textf("log.tab refused: %zu of %zu entries", tabBytes / users::logTabDisk::kSize, n);
  std::vector<bool> seen(n, false);
  // The order is not checked: a network call that fails leaves its node
  // first with an older call number, and the order only decides which
  // slot a new user takes.
  uint32_t highestCall = 0;
  for (size_t i = 0; i < n; ++i) {
    users::LogTabEntry e = users::decodeLogTabEntry(tab + i * users::logTabDisk::kSize);
    if (e.slot >= n) return textf("log.tab refused: entry %zu names slot %u", i, unsigned(e.slot));
    if (seen[e.slot]) return textf("log.tab refused: slot %u is listed twice", unsigned(e.slot));
    seen[e.slot] = true;
    users::LogRecord rec = users::decodeLogRecord(logDat + size_t(e.slot) * kSize);
    if (rec.callNumber > highestCall) highestCall = rec.callNumber;
    if (e != users::tabEntryFor(rec, e.slot))
      return textf("log.tab refused: entry %zu does not match record %u of LOG.DAT", i, unsigned(e.slot));
  }
  // A user past MAXLOGTAB would be out of every search: a damaged
  // #MAXLOGTAB, or a sysop's lowered one, which the start then names.
  for (size_t slot = n; (slot + 1) * kSize <= logBytes; ++slot)
    if (users::decodeLogRecord(logDat + slot * kSize).inUse)
      return textf("etc.tab refused: #MAXLOGTAB %zu, but LOG.DAT has a user in slot %zu", n, slot);
  if (c.callCount < highestCall)
    return textf("etc.tab refused: callCount %lu is below call number %lu of LOG.DAT",
                 (unsigned long)c.callCount, (unsigned long)highestCall);
  return "";
}

std::string checkRoomTab(const uint8_t* tab, size_t tabBytes, const uint8_t* roomDat, size_t roomBytes) {
  const size_t es = rooms::roomTabDisk::kSize, rs = rooms::roomDisk::kSize;
  if (roomBytes < size_t(MAXROOMS) * rs)
    return textf("room.tab refused: ROOM.DAT holds %zu of %d rooms", roomBytes / rs, MAXROOMS);
  const size_t entries = std::min(tabBytes / es, size_t(MAXROOMS));
  if (entries == 0) return "room.tab refused: no entry";
  for (size_t r = 0; r < size_t(MAXROOMS); ++r) {
    rooms::RoomTabEntry want = rooms::roomTabEntryOf(rooms::decodeRoomRecord(roomDat + r * rs));
    rooms::RoomTabEntry got = r < entries ? rooms::decodeRoomTabEntry(tab + r * es) : rooms::RoomTabEntry{};
    if (got != want) return textf("room.tab refused: entry %zu does not match room %zu of ROOM.DAT", r, r);
  }
  return "";
}

std::string checkMsgTab(const ConfigRecord& c, const uint8_t* tab, size_t tabBytes,
                        const std::string& msgDatPath) {
  const uint32_t ring = messages::ringSizeOf(uint16_t(c.messageK));
  const size_t cap = size_t(c.nMessages > 0 ? c.nMessages : 0), es = messages::msgTabDisk::kSize;
  if (tabBytes < cap * es) return textf("msg.tab refused: %zu of %zu entries", tabBytes / es, cap);
  messages::RingStream f;
  if (!f.open(msgDatPath)) return "msg.tab refused: MSG.DAT cannot be opened";
  if (f.size() != ring)
    return textf("msg.tab refused: MSG.DAT is %llu bytes, #MESSAGEK %u makes %lu",
                 (unsigned long long)f.size(), unsigned(uint16_t(c.messageK)), (unsigned long)ring);

  // Every entry in use: the start of the message of its number, in its room,
  // with its marks. A zeroed entry is a number the ring never held.
  const uint32_t used = c.newestMsg - c.msgTabBase + 1;
  messages::MsgTabEntry newest;
  for (uint32_t i = 0; i < used; ++i) {
    const unsigned long n = (unsigned long)c.msgTabBase + i;
    messages::MsgTabEntry e = messages::decodeMsgTabEntry(tab + size_t(i) * es);
    if (e == messages::MsgTabEntry{}) {
      if (i + 1 == used) return textf("msg.tab refused: no entry for the newest message %lu", n);
      continue;
    }
    if (e.location > ring) return textf("msg.tab refused: message %lu lies past the end of MSG.DAT", n);
    f.seek(e.location);
    if (f.ringGet() != 0xFF) return textf("msg.tab refused: message %lu's entry points at no message", n);
    int room = f.ringGet(), attr = f.ringGet();
    std::string number = readNumber(f);
    if ((unsigned long)uint32_t(messages::parseMsgNumber(number)) != n)
      return textf("msg.tab refused: message %lu's entry points at message %.31s", n, number.c_str());
    if (room != e.room)
      return textf("msg.tab refused: message %lu is in room %d, its entry says %d", n, room, int(e.room));
    if (marksOf(attr < 0 ? 0 : attr) != attributeMarks(e.flags))
      return textf("msg.tab refused: message %lu's marks differ from MSG.DAT", n);
    if (i + 1 == used) newest = e;
  }

  // The next message goes at writeLoc: exactly where the newest one ends,
  // with the oldest one the first after it, so that it overwrites nothing
  // but what the ring gives up.
  f.seek(newest.location);
  f.ringGet();
  f.ringGet();
  f.ringGet();
  readNumber(f);
  skipRestOfMessage(f);
  if (f.tell() != c.writeLoc)
    return textf("etc.tab refused: writeLoc %lu, the newest message ends at %llu", (unsigned long)c.writeLoc,
                 (unsigned long long)f.tell());
  f.seek(messages::ringWritePos(c.writeLoc, ring));
  if (f.ringSkipPast(0xFF, uint64_t(ring) + 1) < 0) return "etc.tab refused: MSG.DAT holds no message";
  f.ringGet();
  f.ringGet();
  std::string next = readNumber(f);
  if (uint32_t(messages::parseMsgNumber(next)) != c.oldestMsg)
    return textf("etc.tab refused: oldestMsg %lu, the message after the newest is %.31s",
                 (unsigned long)c.oldestMsg, next.c_str());
  return "";
}

std::string checkCronTab(const CronState& fromVel, const uint8_t* tab, size_t tabBytes, time_t now) {
  if (tabBytes < kCronTabSize) return textf("cron.tab refused: %zu of %zu bytes", tabBytes, kCronTabSize);
  for (int i = 0; i < kCronSlots; ++i) {
    const CronEvent saved = decodeCronEvent(tab + size_t(i) * kCronEventSize);
    const CronEvent& vel = fromVel.events[size_t(i)];
    if (vel.type == CRON_UNUSED) {
      if (saved.type != CRON_UNUSED) return textf("cron.tab refused: event %d is not in CRON.VEL", i);
      continue;
    }
    // Zapping negates the redo time, and makes -1 of a redo time of 0.
    const bool redoSame = saved.redo == vel.redo || saved.redo == -vel.redo || (vel.redo == 0 && saved.redo == -1);
    if (saved.type != vel.type || saved.text != vel.text || saved.hours != vel.hours ||
        saved.days != vel.days || !redoSame || saved.retry != vel.retry)
      return textf("cron.tab refused: event %d is not the one CRON.VEL defines", i);
    const uint64_t ahead = uint64_t(now > 0 ? now : 0) + 86400;
    if (saved.lastRun > ahead || saved.lastTry > ahead)
      return textf("cron.tab refused: event %d last ran at a time still to come", i);
  }
  return "";
}

std::string checkSavedTables() {
  const ConfigRecord& c = cfg();
  std::string why = checkRecordSizes(c);
  if (!why.empty()) return why;

  std::vector<uint8_t> tab, data;
  const size_t slots = size_t(c.maxLogTab);
  if (!readUpTo("log.tab", slots * users::logTabDisk::kSize, tab)) return "log.tab refused: missing";
  if (!readUpTo(users::logDatPath(), size_t(INT16_MAX) * users::logDisk::kSize, data))
    return "log.tab refused: LOG.DAT cannot be read";
  if (!(why = checkLogTab(c, tab.data(), tab.size(), data.data(), data.size())).empty()) return why;

  if (!readUpTo("room.tab", size_t(MAXROOMS) * rooms::roomTabDisk::kSize, tab)) return "room.tab refused: missing";
  if (!readUpTo("ROOM.DAT", size_t(MAXROOMS) * rooms::roomDisk::kSize, data))
    return "room.tab refused: ROOM.DAT cannot be read";
  if (!(why = checkRoomTab(tab.data(), tab.size(), data.data(), data.size())).empty()) return why;

  std::string msgPath = c.msgPath;
  while (msgPath.size() > 1 && (msgPath.back() == '/' || msgPath.back() == '\\')) msgPath.pop_back();
  const std::string msgTab = c.homePath + "/msg.tab";
  if (!readUpTo(msgTab, size_t(c.nMessages) * messages::msgTabDisk::kSize, tab)) return "msg.tab refused: missing";
  return checkMsgTab(c, tab.data(), tab.size(), msgPath + "/MSG.DAT");
}

std::string checkSavedCronTab() {
  std::vector<uint8_t> tab;
  // No cron.tab leaves the events as CRON.VEL gives them, with no run times.
  if (!readUpTo("cron.tab", kCronTabSize, tab)) return "";
  return checkCronTab(cronState(), tab.data(), tab.size(), platform::timeOfDay());
}

void noteRefusedTable(const std::string& why) {
  gRefused = why;
  consolePrintf("%s\n", why.c_str());
}

std::string takeRefusedTable() {
  std::string why;
  why.swap(gRefused);
  return why;
}

}  // namespace core
