// The read loop, the message display and the actions after a message. The
// header and the visibility test on the loaded message are in msg_header.cc.
#include "messaging/reader.h"

#include <algorithm>
#include <cstdio>

#include "base/system.h"
#include "rooms/help_files.h"
#include "messaging/maintenance.h"
#include "messages/msg_file.h"
#include "messages/msg_parse.h"
#include "base/name_hash.h"
#include "navigation/hall_prompts.h"
#include "rooms/room_record.h"
#include "terminal/carrier.h"
#include "terminal/input.h"
#include "terminal/output.h"
#include "users/call_vars.h"
#include "users/session.h"
#include "users/state.h"

namespace messages {

namespace reader {
namespace {
State gState;
Hooks gHooks;
}  // namespace
State& state() { return gState; }
void resetState() { gState = State{}; }
Hooks& hooks() { return gHooks; }
}  // namespace reader

using terminal::userPrintf;

namespace {

// Chains of duplicates are followed this deep; a longer one shows nothing.
constexpr int kMaxCopyDepth = 20;
// Pieces of text handed to the output layer.
constexpr size_t kPieceSize = 150;

terminal::output::State& out() { return terminal::output::state(); }

bool atConsole() {
  return terminal::carrier::state().onConsole || out().whichIO == terminal::IO_CONSOLE;
}

uint32_t lastSeenHere() {
  const MsgSeams& s = state().seams;
  return s.lastSeen ? s.lastSeen(rooms::state().curRoomNo) : 0;
}

void clearCopyState() {
  reader::State& r = reader::state();
  r.copyReading = false;
  r.copyNumber = 0;
  r.copyAttr = 0;
}

uint8_t attrOfEntry(const MsgTabEntry& e) {
  return uint8_t(((e.flags & MT_RECEIVED) ? ATTR_RECEIVED : 0) | ((e.flags & MT_REPLIED) ? ATTR_REPLIED : 0) |
                 ((e.flags & MT_RELEASED) ? ATTR_RELEASED : 0));
}

// The slot of a number in use, or -1.
int usedSlot(uint32_t number) {
  int64_t s = slotOf(number, core::cfg().msgTabBase);
  int64_t count = std::min<int64_t>(msgTabCount(), int64_t(state().msgTab.size()));
  return s >= 0 && s < count ? int(s) : -1;
}

bool isUser(const std::string& name) {
  return !name.empty() && users::loggedIn() && sameName(name, users::state().curUser.name);
}

void showText() {
  std::string piece;
  for (;;) {
    int c = getMsgWord(piece, kPieceSize);
    // A form feed or an escape would clear or reprogram the reader's
    // terminal: the piece ends there.
    size_t cut = piece.find_first_of("\x0C\x1B");
    if (cut != std::string::npos) piece.resize(cut);
    int stopped = terminal::putString(piece);
    if (c == 0 || stopped) break;
    uint8_t st = out().outputState;
    if (st == terminal::OUT_NEXT || st == terminal::OUT_STOP) break;
    if (terminal::checkOutputKeys()) break;
  }
}

void showOneAt(uint32_t number, bool verbose, int depth, bool countRead) {
  reader::State& r = reader::state();
  MessageRecord& m = state().curMsg;
  int i = usedSlot(number);
  if (i < 0) return;
  const MsgTabEntry e = state().msgTab[size_t(i)];
  if (e.flags2 & MT_DUPLICATE) {
    r.copyReading = true;
    r.copyNumber = number;
    r.copyAttr = attrOfEntry(e);
    if (depth >= kMaxCopyDepth || e.dupDistance == 0) return;
    uint32_t base = number - e.dupDistance;
    if (base > number || usedSlot(base) < 0) return;
    showOneAt(base, verbose, depth + 1, countRead);
    return;
  }
  m.forward.clear();
  m.to.clear();
  int visSlot = r.copyReading ? usedSlot(r.copyNumber) : i;
  if (visSlot < 0 || !msgVisible(visSlot)) return;

  state().msgFile.seek(e.location);
  if (!readMsgHeader()) return;
  out().dotoMessage = DOTO_NONE;
  uint32_t got = uint32_t(parseMsgNumber(m.number));
  if (number == 1 || got == 1) return;   // the placeholder of a cleared file
  if (!maySeeMessage()) return;
  if (got != number) {
    // The slot's location has been overwritten by a newer message.
    if (core::state().debugMode)
      userPrintf("Can't find message. Looking for %lu at byte %ld!\n ", (unsigned long)number, long(e.location));
    return;
  }
  if (countRead) {
    uint16_t& read = users::session::state().msgsRead;
    if (read != 0xFFFF) ++read;
  }
  printHeader(number, verbose, i);
  r.messageShown = true;

  // A linked file is the sysop's own; one named by a message from another
  // node is not opened, its text is shown instead.
  if (!m.linkedFile.empty() && m.origin.empty()) {
    files::typeTextFile(m.linkedFile);
  } else {
    showText();
  }
  if (out().outputState == terminal::OUT_NEXT) terminal::newLine();
  terminal::setColour('0');
  terminal::newLine();
  out().echoMode = terminal::ECHO_BOTH;
}

void showAgain(uint32_t number, bool verbose) {
  uint8_t& st = out().outputState;
  if (st == terminal::OUT_NEXT || st == terminal::OUT_JUMP) st = terminal::OUT_NORMAL;
  clearCopyState();
  showOneAt(number, verbose, 0, false);
}

// What the reader asks for after a message; step and the range may change.
struct Walk {
  int mode;
  bool verbose;
  int step;
  uint32_t lo, hi, cur;
};

void releaseAndRespond(Walk& w) {
  reader::State& r = reader::state();
  MessageRecord& m = state().curMsg;
  if (!r.messageShown) return;
  bool released = ((r.copyReading ? r.copyAttr : m.attribute) & ATTR_RELEASED) != 0;
  if (!m.restriction.empty() && users::callVars().userAide && !released &&
      out().outputState == terminal::OUT_NORMAL) {
    if (terminal::askYesNo("Release", 0) == 1) {
      // The release writes a duplicate through curMsg; the reply below is
      // to the message shown.
      MessageRecord shown = m;
      markMessage();
      if (!r.copyReading) shown.attribute ^= ATTR_RELEASED;
      m = shown;
    }
  }
  if (w.mode != READ_NEW || !users::loggedIn() || !(isUser(m.to) || isUser(m.forward))) return;
  terminal::newLine();
  if (terminal::askYesNo("Respond", 1) != 1) return;
  // The reply is composed in curMsg: keep what marks the original first.
  uint32_t target = r.copyReading ? r.copyNumber : uint32_t(parseMsgNumber(m.number));
  uint8_t attr = r.copyReading ? r.copyAttr : m.attribute;
  bool copy = r.copyReading;
  if (reader::hooks().respond && reader::hooks().respond()) {
    attr |= ATTR_REPLIED;
    if (copy) r.copyAttr = attr;
    changeMessage(target, 0xFF, attr);
  }
  const core::ConfigRecord& c = core::cfg();
  if (c.oldestMsg > w.lo) w.lo = c.oldestMsg;
  if (w.cur < c.oldestMsg) w.cur = w.lo;
}

// Pull and Mark: only for the message actually shown, and only for those the
// key is for; a key pressed between messages or by a user who may no longer
// use it does nothing.
bool mayPull() {
  const users::CallVars& v = users::callVars();
  return v.userAide || (core::cfg().kill && isUser(state().curMsg.author));
}

void actOnRequest(Walk& w) {
  reader::State& r = reader::state();
  uint8_t doto = out().dotoMessage;
  out().dotoMessage = DOTO_NONE;
  switch (doto) {
    case DOTO_NONE:
      releaseAndRespond(w);
      break;
    case DOTO_PULL:
      if (!r.messageShown || !mayPull()) break;
      showAgain(w.cur, w.verbose);
      out().dotoMessage = DOTO_NONE;
      terminal::newLine();
      if (terminal::askYesNo("Pull", 0) == 1) deleteMessage();
      out().outputState = terminal::OUT_NORMAL;
      break;
    case DOTO_MARK:
      if (!r.messageShown || !users::callVars().userAide) break;
      showAgain(w.cur, w.verbose);
      out().dotoMessage = DOTO_NONE;
      if (terminal::askYesNo("Mark", 1) == 1) markMessage();
      out().outputState = terminal::OUT_NORMAL;
      break;
    case DOTO_REVERSE:
      w.step = -w.step;
      terminal::newLine();
      userPrintf("<Reversed %c>", w.step > 0 ? '+' : '-');
      terminal::newLine();
      break;
    case DOTO_SAVE:
      if (r.messageShown && users::callVars().userSysop && atConsole()) {
        std::string path = terminal::askString("save path", 65, false, true, "", false);
        if (!path.empty()) saveToFile(path);
      }
      out().outputState = terminal::OUT_NORMAL;
      break;
    default:
      userPrintf("Showmess(), dotoMessage == BAD_VALUE\n");
      break;
  }
}

void endRead() {
  out().echoMode = terminal::ECHO_BOTH;
  clearReadRestrictions();
  clearCopyState();
  // A stop or skip of the last message must not silence the prompt.
  uint8_t& st = out().outputState;
  if (st == terminal::OUT_NEXT || st == terminal::OUT_STOP || st == terminal::OUT_JUMP)
    st = terminal::OUT_NORMAL;
}

}  // namespace

// --- restrictions --------------------------------------------------------------

void setReadRestriction(uint8_t flag) { reader::state().readFlags |= flag; }
void setReadByUser() {
  // Built in place: GCC 12 warns falsely (-Wrestrict) on assigning the
  // marker text to a string that may already hold characters.
  std::string& u = reader::state().readUser;
  u.clear();
  u.push_back(kReadUserMarker[0]);
}
void clearReadRestrictions() {
  reader::State& r = reader::state();
  r.readFlags = 0;
  r.readUser.clear();
  r.readGroup.clear();
}

bool passesReadFlags(uint8_t entryFlags, uint8_t readFlags) {
  if ((readFlags & READ_EXCLUSIVE) && !(entryFlags & MT_MAIL)) return false;
  if ((readFlags & READ_LIMITED) && !(entryFlags & MT_GROUP)) return false;
  if ((readFlags & READ_PUBLIC) && (entryFlags & (MT_GROUP | MT_MAIL))) return false;
  return true;
}

bool nextMessage(uint32_t& number, int step) {
  const State& st = state();
  const core::ConfigRecord& c = core::cfg();
  int64_t count = std::min<int64_t>(msgTabCount(), int64_t(st.msgTab.size()));
  int64_t i = slotOf(number, c.msgTabBase) + step;
  int room = rooms::state().curRoomNo;
  uint8_t flags = reader::state().readFlags;
  Viewer v = currentViewer();
  for (; i >= 0 && i < count; i += step) {
    const MsgTabEntry& e = st.msgTab[size_t(i)];
    if (e.room == room && passesReadFlags(e.flags, flags) && msgVisibleTo(e, int(i), v)) {
      number = c.msgTabBase + uint32_t(i);
      return true;
    }
  }
  return false;
}

void showOneMessage(uint32_t number, bool verbose) {
  reader::state().messageShown = false;
  showOneAt(number, verbose, 0, true);
}

// --- the loop ------------------------------------------------------------------

void Showmess(int mode, bool reverse, bool verbose) {
  reader::State& r = reader::state();
  const core::ConfigRecord& c = core::cfg();
  terminal::setColour('0');
  if (r.readFlags & READ_LIMITED) {
    if (!halls::askReadGroup(r.readGroup)) {
      endRead();
      return;
    }
  } else {
    terminal::newLine();
  }
  if (!r.readUser.empty()) {
    r.readUser = terminal::askString("user", 31, false, true, "", false);
    if (r.readUser.empty()) {
      endRead();
      return;
    }
  }
  out().outputState = terminal::OUT_NORMAL;
  if (!users::callVars().userExpert) userPrintf("\n <J>ump <N>ext <P>ause <S>top");

  Walk w{mode, verbose, reverse ? -1 : 1, 0, c.newestMsg, 0};
  uint32_t seen = lastSeenHere();
  switch (mode) {
    case READ_NEW:
      w.lo = seen + 1;
      if (!reverse && users::callVars().userLastOld && w.hi >= w.lo) nextMessage(w.lo, -1);
      break;
    case READ_OLD:
      w.lo = c.oldestMsg;
      w.hi = std::min(seen, c.newestMsg);
      break;
    default:
      w.lo = c.oldestMsg;
      break;
  }
  w.lo = std::max(w.lo, c.oldestMsg);
  w.cur = reverse ? w.hi + 1 : w.lo - 1;

  bool found = nextMessage(w.cur, w.step);
  while (found && w.lo <= w.cur && w.cur <= w.hi && terminal::callGoesOn()) {
    if (terminal::keyWaiting()) terminal::checkOutputKeys();
    uint8_t& st = out().outputState;
    if (st == terminal::OUT_NEXT || st == terminal::OUT_JUMP) {
      st = terminal::OUT_NORMAL;
    } else if (st == terminal::OUT_STOP) {
      terminal::setColour('0');
      endRead();
      return;
    }
    showOneMessage(w.cur, verbose);
    actOnRequest(w);
    clearCopyState();
    found = nextMessage(w.cur, w.step);
  }
  endRead();
}

// --- saving --------------------------------------------------------------------

bool isBlankText(std::string_view text) {
  for (char ch : text) {
    uint8_t b = uint8_t(ch);
    if (b > ' ' && b != 0x7F && b != 0xFF) return false;
  }
  return true;
}

void saveToFile(const std::string& path) {
  MessageRecord& m = state().curMsg;
  // The display reads the text piece by piece; read it whole once more.
  std::string text;
  RingStream& f = state().msgFile;
  uint64_t here = f.tell();
  f.seek(m.location);
  if (readMsgHeader()) {
    std::string piece;
    int c;
    do {
      c = getMsgWord(piece, kMaxMsgText - text.size());
      text += piece;
    } while (c != 0 && text.size() + 1 < kMaxMsgText);
  }
  f.seek(here);
  if (isBlankText(text)) {
    userPrintf("Message is blank\n");
    return;
  }
  std::FILE* fp = std::fopen(path.c_str(), "ab");
  if (!fp) {
    userPrintf("Can not save to file %s\n", path.c_str());
    return;
  }
  bool ok = std::fwrite(text.data(), 1, text.size(), fp) == text.size();
  if (std::fclose(fp) != 0) ok = false;
  if (!ok) userPrintf("Can not write to file %s\n", path.c_str());
}

// --- seams ---------------------------------------------------------------------

void installReaderSeams() {
  MsgSeams& s = state().seams;
  s.maySeeMessage = maySeeMessage;
  s.readGroupHash = [] {
    const std::string& g = reader::state().readGroup;
    return g.empty() ? uint16_t(0) : nameHash(g);
  };
  terminal::output::hooks().ownMessageOnDisplay = [] { return isUser(state().curMsg.author); };
}

}  // namespace messages
