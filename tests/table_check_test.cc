/*
 * Tries the checks that compare saved tables with the data files they describe. A check returns an
 * empty string for a table it accepts, or a reason that starts with the name of the refused file,
 * and verdict cuts that reason at its colon. Apart from the room test, a test starts from a sound
 * set, applies one change per row of a case table and compares the verdict. The set is made afresh
 * for each row, so one change cannot affect the next result.
 */
#include "board/table_check.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "messages/msg_record.h"
#include "messages/msg_tab.h"
#include "rooms/room_record.h"
#include "scratch_dir.h"
#include "users/log_record.h"
#include "users/log_tab.h"
#include "users/user_log.h"

namespace {

// The start of a refusal, or "" for a table taken.
std::string verdict(const std::string& why) { return why.substr(0, why.find(':')); }

// Four messages, 3 to 6, in a table of ten slots that starts at message 3, and a ring of 8 * 1024
// bytes. LogBoard and Ring rely on these numbers: four user slots, a callCount equal to Ann's call
// 9, and as many message slots as Ring::tab has entries.
core::ConfigRecord soundRecord() {
  core::ConfigRecord c;
  c.maxLogTab = 4;
  c.nMessages = 10;
  c.messageK = 8;
  c.maxText = 4000;
  c.msgTabBase = c.oldestMsg = 3;
  c.newestMsg = 6;
  c.writeLoc = 100;
  c.callCount = 9;
  return c;
}

// Numbers that must agree within the record, with no data file involved. The table covers messages
// 3 to 12 (base 3 and ten slots), so newestMsg 12 is accepted and 13 refused. writeLoc may equal
// the ring size, 8192, but not pass it. maxText 8000 is refused although it is below 8192, so the
// limit lies under the ring size.
TEST(TableCheck, RecordSizesAndCounters) {
  struct Case {
    const char* what;
    std::function<void(core::ConfigRecord&)> change;
    const char* want;
  } cases[] = {
      {"sound", [](core::ConfigRecord&) {}, ""},
      {"no user slots", [](core::ConfigRecord& c) { c.maxLogTab = 0; }, "etc.tab refused"},
      {"negative table", [](core::ConfigRecord& c) { c.nMessages = -1; }, "etc.tab refused"},
      {"a ring too small for a message", [](core::ConfigRecord& c) { c.messageK = 1; }, "etc.tab refused"},
      {"texts longer than the ring", [](core::ConfigRecord& c) { c.maxText = 8000; }, "etc.tab refused"},
      {"oldest above the table", [](core::ConfigRecord& c) { c.oldestMsg = 4; }, "etc.tab refused"},
      {"oldest 0", [](core::ConfigRecord& c) { c.oldestMsg = c.msgTabBase = 0; }, "etc.tab refused"},
      {"table base past newest", [](core::ConfigRecord& c) { c.msgTabBase = 7; }, "etc.tab refused"},
      {"more messages than slots", [](core::ConfigRecord& c) { c.newestMsg = 13; }, "etc.tab refused"},
      {"the last slot used", [](core::ConfigRecord& c) { c.newestMsg = 12; }, ""},
      {"writeLoc past the ring", [](core::ConfigRecord& c) { c.writeLoc = 8 * 1024 + 1; }, "etc.tab refused"},
      {"writeLoc at the ring's end", [](core::ConfigRecord& c) { c.writeLoc = 8 * 1024; }, ""},
  };
  for (const Case& k : cases) {
    core::ConfigRecord c = soundRecord();
    k.change(c);
    EXPECT_EQ(k.want, verdict(core::checkRecordSizes(c))) << k.what;
  }
}

// LOG.DAT of four slots: Ann (slot 2, call 9) and Ben (slot 0, call 5) live,
// slot 1 a killed account that called last, slot 3 never used.
struct LogBoard {
  std::vector<uint8_t> dat = std::vector<uint8_t>(4 * users::logDisk::kSize, 0);
  std::vector<users::LogTabEntry> tab;
  // The file is in slot order, the table in order of call numbers, newest first: 9, 8, 5, then the
  // unused slot. Each entry names its slot, which is how the two are matched.
  LogBoard() {
    users::LogRecord ann, ben, gone;
    ann.name = "Ann", ann.initials = "AN", ann.password = "pw", ann.inUse = true, ann.callNumber = 9;
    ben.name = "Ben", ben.initials = "BE", ben.password = "pw", ben.inUse = true, ben.callNumber = 5;
    gone.callNumber = 8;
    users::encodeLogRecord(ben, dat.data());
    users::encodeLogRecord(gone, dat.data() + users::logDisk::kSize);
    users::encodeLogRecord(ann, dat.data() + 2 * users::logDisk::kSize);
    tab = {users::tabEntryFor(ann, 2), users::tabEntryFor(gone, 1), users::tabEntryFor(ben, 0),
           users::tabEntryFor(users::LogRecord{}, 3)};
  }
  std::vector<uint8_t> tabBytes() const {
    std::vector<uint8_t> out(tab.size() * users::logTabDisk::kSize);
    for (size_t i = 0; i < tab.size(); ++i) users::encodeLogTabEntry(tab[i], out.data() + i * 13);
    return out;
  }
};

// A refusal names the file at fault. A callCount of 8, below Ann's call 9, is blamed on etc.tab,
// while a slot named twice, a wrong hash or a wrong length is blamed on log.tab. The order of the
// entries does not matter, as the two swaps show.
TEST(TableCheck, LogTabAgainstLogDat) {
  struct Case {
    const char* what;
    std::function<void(LogBoard&, core::ConfigRecord&)> change;
    const char* want;
  } cases[] = {
      {"sound", [](LogBoard&, core::ConfigRecord&) {}, ""},
      {"a slot past MAXLOGTAB", [](LogBoard& b, core::ConfigRecord&) { b.tab[3].slot = 4; }, "log.tab refused"},
      {"a slot twice", [](LogBoard& b, core::ConfigRecord&) { b.tab[3].slot = 0; }, "log.tab refused"},
      {"a user's hash", [](LogBoard& b, core::ConfigRecord&) { b.tab[0].nameHash ^= 1; }, "log.tab refused"},
      {"a live user's entry zeroed",
       [](LogBoard& b, core::ConfigRecord&) { b.tab[2] = users::LogTabEntry{0, 0, 0, 0, 5, 0}; }, "log.tab refused"},
      // A failed network call leaves its node first with an older call.
      {"callers out of order", [](LogBoard& b, core::ConfigRecord&) { std::swap(b.tab[0], b.tab[2]); }, ""},
      {"the free entries anywhere", [](LogBoard& b, core::ConfigRecord&) { std::swap(b.tab[1], b.tab[3]); }, ""},
      {"callCount below a call number", [](LogBoard&, core::ConfigRecord& c) { c.callCount = 8; }, "etc.tab refused"},
      {"a short table", [](LogBoard& b, core::ConfigRecord&) { b.tab.pop_back(); }, "log.tab refused"},
      {"MAXLOGTAB below a user's slot", [](LogBoard& b, core::ConfigRecord& c) {
         // The table still covers slots 0 and 1, but Ann lives in slot 2, so the limit itself must
         // be wrong and etc.tab is refused.
         c.maxLogTab = 2;
         b.tab = {b.tab[1], b.tab[2]};
       }, "etc.tab refused"},
      {"MAXLOGTAB below free slots only", [](LogBoard& b, core::ConfigRecord& c) {
         // Ann is moved from slot 2 to slot 1 and slot 2 is emptied. The slots beyond the limit of
         // 2 now hold no user, so leaving them out loses nobody.
         users::LogRecord ann = users::decodeLogRecord(b.dat.data() + 2 * users::logDisk::kSize);
         users::encodeLogRecord(ann, b.dat.data() + 1 * users::logDisk::kSize);
         users::encodeLogRecord(users::LogRecord{}, b.dat.data() + 2 * users::logDisk::kSize);
         c.maxLogTab = 2;
         b.tab = {users::tabEntryFor(ann, 1), b.tab[2]};
       }, ""},
      {"a short LOG.DAT", [](LogBoard& b, core::ConfigRecord&) { b.dat.resize(b.dat.size() - 1); }, "log.tab refused"},
  };
  for (const Case& k : cases) {
    LogBoard b;
    core::ConfigRecord c = soundRecord();
    k.change(b, c);
    std::vector<uint8_t> tab = b.tabBytes();
    EXPECT_EQ(k.want, verdict(core::checkLogTab(c, tab.data(), tab.size(), b.dat.data(), b.dat.size())))
        << k.what;
  }
}

TEST(TableCheck, RoomTabAgainstRoomDat) {
  const size_t rs = rooms::roomDisk::kSize, es = rooms::roomTabDisk::kSize;
  // Zeroed records are empty rooms and zeroed entries match them, so just room 0 needs to be
  // filled in on both sides.
  std::vector<uint8_t> dat(250 * rs, 0), tab(250 * es, 0);
  rooms::RoomRecord lobby;
  lobby.gen = 1, lobby.flags = rooms::roomFlag::kInUse, lobby.name = "Lobby";
  rooms::encodeRoomRecord(lobby, dat.data());
  rooms::encodeRoomTabEntry(rooms::roomTabEntryOf(lobby), tab.data());
  EXPECT_EQ("", core::checkRoomTab(tab.data(), tab.size(), dat.data(), dat.size()));
  // Entries a short file lacks count as those of empty records.
  EXPECT_EQ("", core::checkRoomTab(tab.data(), es * 3, dat.data(), dat.size()));
  rooms::RoomRecord attic = lobby;
  attic.name = "Attic";
  rooms::encodeRoomRecord(attic, dat.data() + 200 * rs);
  EXPECT_EQ("room.tab refused: entry 200 does not match room 200 of ROOM.DAT",
            core::checkRoomTab(tab.data(), tab.size(), dat.data(), dat.size()));
  // Missing entries count as empty, which no longer fits room 200, so the short file is refused
  // now.
  EXPECT_EQ("room.tab refused", verdict(core::checkRoomTab(tab.data(), es * 3, dat.data(), dat.size())));
  EXPECT_EQ("room.tab refused", verdict(core::checkRoomTab(tab.data(), tab.size(), dat.data(), dat.size() - 1)));
}

// A ring of 8 KB that has wrapped: message 3 ends at the end of the file,
// 4 starts at offset 0 (recorded at 8192), 5 and 6 follow, then the
// tail of message 2, overwritten at its start.
struct Ring {
  // The filler is 'z' so that bytes outside the messages cannot pass for the 0xFF that starts one.
  std::vector<uint8_t> dat = std::vector<uint8_t>(8192, 'z');
  std::vector<messages::MsgTabEntry> tab = std::vector<messages::MsgTabEntry>(10);
  core::ConfigRecord c = soundRecord();
  // Writes one message into the ring and enters it in the table. Besides the text it takes 12
  // bytes for a one-digit number: three for 0xFF, room and attribute, two for the number, five for
  // the A field, two for the M field's letter and closing zero. So textLen 20 gives 32 bytes.
  void message(uint32_t n, uint32_t at, uint8_t room, uint8_t attr, size_t textLen) {
    std::string bytes = std::string("\xFF") + char(room) + char(attr) + std::to_string(n) + '\0' + "Aann" +
                        '\0' + "M" + std::string(textLen, 't') + '\0';
    for (size_t k = 0; k < bytes.size(); ++k) dat[(at + k) % dat.size()] = uint8_t(bytes[k]);
    messages::MsgTabEntry& e = tab[n - c.msgTabBase];
    e.location = at;
    e.room = room;
    if (attr & messages::ATTR_RECEIVED) e.flags |= messages::MT_RECEIVED;
    // A message that ends exactly at 8192 leaves writeLoc at 8192 and not 0, which is where
    // message 4 is recorded. That one ends at 8192 + 32, which becomes 32.
    c.writeLoc = uint32_t(at + bytes.size() > 8192 ? at + bytes.size() - 8192 : at + bytes.size());
  }
  Ring() {
    message(3, 8192 - 4000, 0, 0, 4000 - 12);     // 4000 bytes: ends exactly at the end
    message(4, 8192, 1, messages::ATTR_RECEIVED, 20);
    // Continues where message 4 ended: 32 + 12 + 1000 is 1044, the start of message 6, which takes
    // 42 bytes and leaves writeLoc at 1086.
    message(5, 32, 0, 0, 1000);
    message(6, 1044, 2, 0, 30);
  }
  std::string check(const std::string& path) {
    std::vector<uint8_t> bytes(tab.size() * 21);
    for (size_t i = 0; i < tab.size(); ++i) messages::encodeMsgTabEntry(tab[i], bytes.data() + i * 21);
    return core::checkMsgTab(c, bytes.data(), bytes.size(), path);
  }
};

// tab[i] belongs to message i + 3, so tab[3] is the newest. In "newest one short" the record
// agrees with itself, ending at 1044 after message 5, and it is message 6, still standing in the
// ring there, that gives it away. messageK 9 expects 9216 bytes where the file has 8192.
TEST(TableCheck, MsgTabAgainstTheRing) {
  ScratchDir dir;
  struct Case {
    const char* what;
    std::function<void(Ring&)> change;
    const char* want;
  } cases[] = {
      {"sound", [](Ring&) {}, ""},
      {"a number the ring never held", [](Ring& r) { r.tab[2] = {}; }, ""},
      {"the newest entry zeroed", [](Ring& r) { r.tab[3] = {}; }, "msg.tab refused"},
      {"an entry a byte off", [](Ring& r) { r.tab[2].location += 1; }, "msg.tab refused"},
      {"an entry on another message", [](Ring& r) { r.tab[2].location = r.tab[3].location; }, "msg.tab refused"},
      {"another room", [](Ring& r) { r.tab[1].room = 3; }, "msg.tab refused"},
      {"the received mark lost", [](Ring& r) { r.tab[1].flags = 0; }, "msg.tab refused"},
      {"the address hash changed", [](Ring& r) { r.tab[1].addressHash = 7; }, ""},
      {"writeLoc inside the newest", [](Ring& r) { r.c.writeLoc -= 1; }, "etc.tab refused"},
      {"newest one short", [](Ring& r) { r.c.newestMsg = 5, r.c.writeLoc = 1044; }, "etc.tab refused"},
      {"oldest one high", [](Ring& r) { r.c.oldestMsg = 4; }, "etc.tab refused"},
      {"a ring of another size", [](Ring& r) { r.c.messageK = 9; }, "msg.tab refused"},
      {"a short table", [](Ring& r) { r.tab.pop_back(); }, "msg.tab refused"},
  };
  for (const Case& k : cases) {
    Ring r;
    // Message 2's start was overwritten: the oldest left is 3.
    r.c.oldestMsg = r.c.msgTabBase = 3;
    k.change(r);
    dir.writeBytes("MSG.DAT", r.dat);
    EXPECT_EQ(k.want, verdict(r.check(dir / "MSG.DAT"))) << k.what;
  }
  Ring r;
  EXPECT_EQ("msg.tab refused: MSG.DAT cannot be opened", r.check(dir / "none/MSG.DAT"));
}

TEST(TableCheck, CronTabAgainstCronVel) {
  core::CronState vel;
  for (core::CronEvent& e : vel.events) e.type = core::CRON_UNUSED;
  // The 60 is a redo time, and the zapped row stores it negated as -60. Event 1 has none, and zero
  // has no negative, so -1 marks it as zapped.
  vel.events[0] = {core::CRON_SHELL_1, "backup.sh", 0, {}, {}, 60, 5, 0, 0};
  vel.events[1] = {core::CRON_NETWORK, "Hub", 0, {}, {}, 0, 10, 0, 0};
  vel.events[0].hours.fill(1);
  // A fixed clock keeps the rows repeatable. Run times before it are accepted, one two days after
  // it is refused.
  const time_t now = 1800000000;
  struct Case {
    const char* what;
    std::function<void(core::CronState&)> change;
    const char* want;
  } cases[] = {
      {"as defined", [](core::CronState&) {}, ""},
      {"run times of the past", [](core::CronState& t) { t.events[0].lastRun = t.events[0].lastTry = 1700000000; }, ""},
      {"zapped", [](core::CronState& t) { t.events[0].redo = -60; }, ""},
      {"zapped with no redo time", [](core::CronState& t) { t.events[1].redo = -1; }, ""},
      {"another command", [](core::CronState& t) { t.events[0].text = "rm -rf x"; }, "cron.tab refused"},
      {"another type", [](core::CronState& t) { t.events[1].type = core::CRON_SHELL_1; }, "cron.tab refused"},
      {"other hours", [](core::CronState& t) { t.events[0].hours[3] = 0; }, "cron.tab refused"},
      {"an event CRON.VEL lacks", [](core::CronState& t) { t.events[5].type = core::CRON_EXIT; }, "cron.tab refused"},
      {"a run still to come", [](core::CronState& t) { t.events[1].lastTry = 1800000000 + 2 * 86400; }, "cron.tab refused"},
  };
  for (const Case& k : cases) {
    core::CronState saved = vel;
    k.change(saved);
    std::vector<uint8_t> tab(core::kCronTabSize);
    for (int i = 0; i < core::kCronSlots; ++i)
      core::encodeCronEvent(saved.events[size_t(i)], tab.data() + size_t(i) * core::kCronEventSize);
    EXPECT_EQ(k.want, verdict(core::checkCronTab(vel, tab.data(), tab.size(), now))) << k.what;
    // Cut by one byte on the sound row alone, so the length is the one possible reason for the
    // refusal.
    if (std::string(k.what) == "as defined") {
      EXPECT_EQ("cron.tab refused", verdict(core::checkCronTab(vel, tab.data(), tab.size() - 1, now)));
    }
  }
}

}  // namespace
