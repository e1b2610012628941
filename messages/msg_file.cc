// MSG.DAT as a ring: the byte and string primitives, the header reader, and
// the writers (appendMessage, registerMessage, changeMessage, copyMessage).
// The table operations are in msg_index.cc, the configuration-time rebuild
// in msg_build.cc.
#include "messages/msg_file.h"

#include <algorithm>

#include "base/crash.h"
#include "base/system.h"
#include "messages/msg_parse.h"
#include "base/name_hash.h"
#include "base/clock.h"
#include "rooms/room_tab.h"

namespace messages {

namespace {
State gState;
// Bytes of text read since the last header: a file without any NUL ends a
// text after one lap instead of looping for ever.
uint64_t gTextRead = 0;
}  // namespace

State& state() { return gState; }

void resetState() {
  gState.msgFile.close();
  gState = State{};
  gTextRead = 0;
}

uint32_t ringSize() { return ringSizeOf(uint16_t(core::cfg().messageK)); }
int nMessages() { return uint16_t(core::cfg().nMessages); }

void allocMsgTab() {
  gState.msgTab.assign(size_t(nMessages()) + 1, MsgTabEntry{});
  gState.dupIndex.clear();
  gState.moderatedCount = 0;
}

bool openMsgFile(const std::string& path) { return gState.msgFile.open(path); }
bool createMsgFile(const std::string& path) { return gState.msgFile.create(path); }
bool closeMsgFile() { return gState.msgFile.close(); }

const MsgField* msgFieldOf(int letter) {
  for (const MsgField& f : kMsgFields)
    if (f.letter == letter) return &f;
  return nullptr;
}

void clearMessage(MessageRecord& m) {
  for (const MsgField& f : kMsgFields) (m.*f.member).clear();
  m.number.clear();
  m.room = 0;
  m.attribute = 0;
}

// --- the ring --------------------------------------------------------------

int readRingByte() { return gState.msgFile.ringGet(); }

void writeRingByte(uint8_t byte) {
  RingStream& f = gState.msgFile;
  if (f.tell() >= ringSize()) f.seek(0);
  f.put(byte);
}

void claimRingSpace(uint32_t n) {
  RingStream& f = gState.msgFile;
  uint64_t here = f.tell();
  f.seek(ringWritePos(here, ringSize()));
  uint64_t starts = f.ringCount(0xFF, n);
  core::ConfigRecord& c = core::cfg();
  for (uint64_t i = 0; i < starts; ++i) {
    c.oldestMsg += 1;
    if (gState.seams.setLastVisit) gState.seams.setLastVisit(15, c.oldestMsg);
  }
  f.seek(here);
}

// A value stops at its first NUL, and a 0xFF inside it would be taken for the
// start of a message by every later reader, so neither is written. Appends
// the value as stored, with its NUL.
static void appendStorable(std::string& out, const std::string& s) {
  for (char ch : s) {
    if (ch == '\0') break;
    if (uint8_t(ch) != 0xFF) out.push_back(ch);
  }
  out.push_back('\0');
}

// Bytes written as writeRingByte writes each, a run at a time up to the end
// of the ring.
static void writeRingBytes(const char* p, size_t n) {
  RingStream& f = gState.msgFile;
  const uint32_t ring = ringSize();
  while (n > 0) {
    if (f.tell() >= ring) f.seek(0);
    size_t run = std::min<uint64_t>(n, ring - f.tell());
    f.put(reinterpret_cast<const uint8_t*>(p), run);
    p += run;
    n -= run;
  }
}

// Announces and writes bytes in runs of at most the ring's size: a run never
// meets its own bytes, so each byte is announced before it is written, and
// what the announcement reads is what lay there before, as byte by byte.
static void writeClaimed(const std::string& bytes) {
  const size_t ring = ringSize();
  for (size_t at = 0; at < bytes.size();) {
    size_t run = std::min(bytes.size() - at, ring);
    claimRingSpace(uint32_t(run));
    writeRingBytes(bytes.data() + at, run);
    at += run;
  }
}

void writeRingString(const std::string& s) {
  std::string v;
  v.reserve(s.size() + 1);
  appendStorable(v, s);
  writeClaimed(v);
}

// Reads a value of at most `budget` bytes, less what it took from budget.
static void readRingValue(std::string& out, size_t limit, uint64_t& budget) {
  out.clear();
  while (budget > 0) {
    --budget;
    int c = readRingByte();
    if (c <= 0) break;
    if (out.size() < limit) out.push_back(char(c));
  }
}

void readRingString(std::string& out, size_t limit) {
  uint64_t lap = gState.msgFile.size() + 1;
  readRingValue(out, limit, lap);
}

int getMsgWord(std::string& out, size_t n) {
  RingStream& f = gState.msgFile;
  out.clear();
  int phase = 0;   // 0 leading spaces, 1 the word, 2 trailing spaces
  uint64_t lap = f.size();
  for (;;) {
    if (gTextRead++ > lap) return 0;
    int c = readRingByte();
    if (c <= 0) return 0;
    if (out.size() + 1 >= n) {
      f.seek(f.tell() - 1);
      return c;
    }
    bool space = c == ' ';
    if (phase == 0 && !space) {
      phase = 1;
    } else if (phase == 1 && space) {
      phase = 2;
    } else if (phase == 2 && !space) {
      f.seek(f.tell() - 1);
      return c;
    }
    out.push_back(char(c));
  }
}

static bool isLetter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool readMsgHeader() {
  RingStream& f = gState.msgFile;
  MessageRecord& m = gState.curMsg;
  clearMessage(m);
  gTextRead = 0;
  uint64_t lap = f.size();
  if (lap == 0 || f.ringSkipPast(0xFF, lap + 1) < 0) return false;
  m.location = uint32_t(f.tell() - 1);
  int c = readRingByte();
  m.room = uint8_t(c < 0 ? 0 : c);
  c = readRingByte();
  m.attribute = uint8_t(c < 0 ? 0 : c);
  // A header ends at its M field; a damaged file may hold letters without a
  // NUL or an M anywhere, which would go round the ring for ever. A header
  // never runs longer than the ring, so one lap is all it may take.
  uint64_t budget = lap + 1;
  readRingValue(m.number, 30, budget);
  while (budget > 0) {
    --budget;
    c = readRingByte();
    if (c == 'M' || c < 0) break;
    if (const MsgField* fd = msgFieldOf(c)) {
      readRingValue(m.*fd->member, fd->limit, budget);
    } else {
      // An unknown field is skipped with its value, as the text buffer would
      // have taken it and been emptied again.
      int64_t skipped = f.ringSkipPast(0, budget);
      budget = skipped < 0 ? 0 : budget - uint64_t(skipped);
      m.text.clear();
    }
    if (!isLetter(c)) break;
  }
  return true;
}

void skipMsgText() {
  RingStream& f = gState.msgFile;
  f.ringSkipPast(0, f.size() + 1);
}

// --- messages --------------------------------------------------------------

static void bump(uint16_t& v) {
  if (v != 0xFFFF) ++v;
}

static void writeClaimedByte(uint8_t b) {
  claimRingSpace(1);
  writeRingByte(b);
}

static bool loggedIn() { return gState.seams.loggedIn && gState.seams.loggedIn(); }

bool appendMessage() {
  MessageRecord& m = gState.curMsg;
  core::ConfigRecord& c = core::cfg();
  RingStream& f = gState.msgFile;
  m.number = std::to_string(c.newestMsg + 1);
  int32_t now = gState.seams.now ? gState.seams.now() : int32_t(platform::timeOfDay());
  std::string nowText = std::to_string(now);

  // The message is put together first and written as one piece.
  std::string rec;
  rec.reserve(256 + m.text.size());
  rec.push_back(char(0xFF));
  rec.push_back(char(m.room));
  rec.push_back(char(m.attribute));
  appendStorable(rec, m.number);
  auto writeField = [&rec](char letter, const std::string& value) {
    if (value.empty()) return;
    rec.push_back(letter);
    appendStorable(rec, value);
  };

  bool dup = !m.copyOf.empty();
  for (const MsgField& fd : kMsgFields) {
    const std::string& v = m.*fd.member;
    switch (fd.letter) {
      case 'A':
        // Without a login only the board itself signs a message.
        if (!dup && (loggedIn() || sameName(v, c.nodeName))) writeField('A', v);
        break;
      case 'D':
        if (!dup) writeField('D', v.empty() ? nowText : v);
        break;
      case 'R':
        if (!m.origin.empty())
          writeField('R', v);
        else if (!dup && m.room < core::MAXROOMS)
          writeField('R', rooms::roomTab()[m.room].name);
        break;
      default:
        writeField(fd.letter, v);
    }
  }
  rec.push_back('M');
  // A text longer than the ring holds beside its own header would run over
  // the message's start: the message would be lost and its table entry would
  // point at the bytes of another. The editor stops at what fits; a peer's
  // message or a board note that reaches the store longer keeps what fits.
  const uint64_t ring = ringSize();
  const uint64_t used = rec.size() % ring;
  if (used + m.text.size() + 1 > ring) m.text.resize(ring > used + 1 ? size_t(ring - used - 1) : 0);
  appendStorable(rec, m.text);

  m.location = c.writeLoc;
  f.seek(c.writeLoc);
  writeClaimed(rec);
  if (!f.flush()) core::systemCrash("msg", __LINE__, "MSG.DAT write failed");
  c.writeLoc = uint32_t(f.tell());

  if (m.room < core::MAXROOMS) {
    RoomMsgCount& rc = gState.roomMsgCount[m.room];
    bump(rc.total);
    bool may = gState.seams.maySeeMessage
                   ? gState.seams.maySeeMessage()
                   : (m.to.empty() && m.restriction.empty() && m.group.empty());
    if (may) {
      bump(rc.visible);
      bump(rc.news);
    }
  }
  return true;
}

void registerMessage() {
  core::ConfigRecord& c = core::cfg();
  MessageRecord& m = gState.curMsg;
  c.newestMsg += 1;
  if (gState.seams.setLastVisit) gState.seams.setLastVisit(0, c.newestMsg);
  uint32_t n = uint32_t(parseMsgNumber(m.number));

  // Drop the slots of the messages the write destroyed and, when the table
  // is full, the one more that makes room; whichever is more. Adding the two
  // would also drop a message still in the file and leave msgTabBase above
  // oldestMsg.
  int64_t k = 0;
  if (c.msgTabBase < c.oldestMsg) k = int64_t(c.oldestMsg) - int64_t(c.msgTabBase);
  int64_t over = int64_t(n) - int64_t(c.msgTabBase) - nMessages() + 1;
  if (over > k) k = over;
  if (k > 0) shedOldSlots(uint32_t(k));

  fillMsgTabEntry(n);
  if (!m.copyOf.empty()) {
    int16_t o = msgIndex(uint32_t(parseMsgNumber(m.copyOf)));
    int16_t d = msgIndex(n);
    if (o != -1 && d != -1) linkDuplicate(d, o);
  }
}

static uint32_t lastSeenMark(int room) {
  return gState.seams.lastSeen ? gState.seams.lastSeen(room) : 0;
}

static void drop(uint16_t& v) {
  if (v != 0) --v;
}

void changeMessage(uint32_t number, uint8_t newRoom, uint8_t newAttr) {
  int16_t s = msgIndex(number);
  if (s < 0) return;
  RingStream& f = gState.msgFile;
  MsgTabEntry& e = gState.msgTab[size_t(s)];
  uint64_t here = f.tell();
  uint32_t n = core::cfg().msgTabBase + uint32_t(s);

  if (newRoom != 0xFF) {
    bool vis = msgVisible(s);
    if (e.room < core::MAXROOMS) {
      RoomMsgCount& rc = gState.roomMsgCount[e.room];
      drop(rc.total);
      if (vis) {
        drop(rc.visible);
        if (n > lastSeenMark(e.room)) drop(rc.news);
      }
    }
    if (newRoom < core::MAXROOMS) {
      RoomMsgCount& rc = gState.roomMsgCount[newRoom];
      bump(rc.total);
      if (vis) {
        bump(rc.visible);
        if (n > lastSeenMark(newRoom)) bump(rc.news);
      }
    }
  }

  f.seek(e.location);
  if (f.ringSkipPast(0xFF, f.size() + 1) >= 0) {
    if (newRoom != 0xFF) {
      writeClaimedByte(newRoom);
      e.room = newRoom;
    } else {
      readRingByte();
    }
    if (newAttr != 0xFF) {
      writeClaimedByte(newAttr);
      setEntryAttribute(e, newAttr);
    }
    if (!f.flush()) core::systemCrash("msg", __LINE__, "MSG.DAT write failed");
  }
  f.seek(here);
}

bool copyMessage(uint32_t number, uint8_t room) {
  int16_t s = msgIndex(number);
  if (s < 0) return false;
  MessageRecord& m = gState.curMsg;
  gState.msgFile.seek(gState.msgTab[size_t(s)].location);
  if (!readMsgHeader()) return false;
  uint8_t attr = m.attribute;
  std::string base = m.number;
  clearMessage(m);
  m.text.clear();
  m.copyOf = base;
  m.attribute = attr;
  m.room = room;
  appendMessage();
  registerMessage();
  return true;
}

void postAideNote(const core::AideNote& note) {
  MessageRecord& m = gState.curMsg;
  m = MessageRecord{};
  m.author = note.author;
  m.room = uint8_t(note.room);
  m.text = note.text;
  if (appendMessage()) registerMessage();
}

}  // namespace messages
