// The network form of a message (writeNetMessage, readNetMessage), mail
// routing (routeMail and saveMessage's check) and the export of a room's
// messages for a node. Incorporation is in net_import.cc.
#include "network/net_message.h"

#include <algorithm>

#include "base/misc.h"
#include "base/syslog.h"
#include "base/system.h"
#include "base/text.h"
#include "messaging/entry.h"
#include "messages/msg_file.h"
#include "messages/msg_parse.h"
#include "base/name_hash.h"
#include "messaging/reader.h"
#include "messages/nodes.h"
#include "base/clock.h"
#include "base/private_file.h"
#include "rooms/room_record.h"
#include "users/call_vars.h"
#include "login/login.h"
#include "users/state.h"

namespace network {

namespace netmsg {
namespace {
State gState;
}  // namespace
State& state() { return gState; }
void resetState() { gState = State{}; }
}  // namespace netmsg

void setDefaultGroupSource(std::function<std::string()> source) {
  netmsg::state().defaultGroupSource = std::move(source);
}

namespace {

using messages::MessageRecord;

constexpr size_t kNameMax = 30;       // most header values
constexpr size_t kPathMax = 255;      // P and p
constexpr size_t kPathLimit = 255;    // a path grows only while it stays below this
constexpr int kMaxCopyDepth = 20;     // chains of duplicates, as the reader follows them

MessageRecord& cur() { return messages::state().curMsg; }

int32_t now() {
  const messages::MsgSeams& s = messages::state().seams;
  return s.now ? s.now() : int32_t(platform::timeOfDay());
}

// --- writing -----------------------------------------------------------------

// A value goes out up to its first NUL, followed by one.
void putValue(std::FILE* f, const std::string& v) {
  size_t n = v.find('\0');
  if (n == std::string::npos) n = v.size();
  std::fwrite(v.data(), 1, n, f);
  std::fputc(0, f);
}

void putField(std::FILE* f, char letter, const std::string& v, bool always, bool strip) {
  if (v.empty() && !always) return;
  std::fputc(letter, f);
  putValue(f, strip ? withoutColours(v) : v);
}

// --- reading -----------------------------------------------------------------

enum class ValueEnd { kNul, kEof };

// A value up to its NUL or the end of the file, keeping at most `limit`
// characters. The rest of an over-long value is skipped, so that its tail is
// not taken for the next field. CR and 0xFF are dropped: a 0xFF kept in a
// value would read as the start of a message everywhere after.
ValueEnd getValue(std::FILE* f, std::string& out, size_t limit) {
  out.clear();
  for (;;) {
    int c = std::getc(f);
    if (c == EOF) return ValueEnd::kEof;
    if (c == 0) return ValueEnd::kNul;
    if (c == 0x0D || c == 0xFF) continue;
    if (out.size() < limit) out.push_back(char(c));
  }
}

// The member a letter of the network form is read into, and its limit.
std::string* netField(MessageRecord& m, int letter, size_t& limit) {
  limit = kNameMax;
  switch (letter) {
    case 'A': return &m.author;
    case 'D': return &m.date;
    case 'G': return &m.group;
    case 'I': return &m.replyTo;
    case 'N': return &m.title;
    case 'O': return &m.origin;
    case 'Q': return &m.originInfo;
    case 'R': return &m.roomName;
    case 'S': return &m.sourceId;
    case 'T': return &m.to;
    case 'X': return &m.restriction;
    case 'Z': return &m.destNode;
    case 'n': return &m.surname;
    case 'o': return &m.originRegion;
    case 'q': return &m.destInfo;
    case 'z': return &m.destRegion;
    case 'P': limit = kPathMax; return &m.path;
    case 'p': limit = kPathMax; return &m.destPath;
    default: return nullptr;
  }
}

// A note for the sysop. During an exchange it joins the pending aide
// message; at any other time it is posted at once, curMsg kept (the note is
// stored through it).
void postNotesNow(bool wasPending) {
  if (wasPending || !core::aideMessagePending()) return;
  MessageRecord saved = cur();
  core::postAideMessage();
  cur() = std::move(saved);
}

bool staffAccount() {
  const users::CallVars& v = users::callVars();
  return v.userSysop || v.userAide;
}

uint8_t attrOfEntry(const messages::MsgTabEntry& e) {
  using namespace messages;
  return uint8_t(((e.flags & MT_RECEIVED) ? ATTR_RECEIVED : 0) | ((e.flags & MT_REPLIED) ? ATTR_REPLIED : 0) |
                 ((e.flags & MT_RELEASED) ? ATTR_RELEASED : 0));
}

// The slot of a number in use, or -1.
int usedSlot(uint32_t number) {
  int64_t s = messages::slotOf(number, core::cfg().msgTabBase);
  int64_t count = std::min<int64_t>(messages::msgTabCount(), int64_t(messages::state().msgTab.size()));
  if (core::cfg().newestMsg < core::cfg().msgTabBase) count = 0;
  return s >= 0 && s < count ? int(s) : -1;
}

void clearCopyState() {
  messages::reader::State& r = messages::reader::state();
  r.copyReading = false;
  r.copyNumber = 0;
  r.copyAttr = 0;
}

}  // namespace

std::string withoutColours(const std::string& s) {
  std::string out = s;
  core::stripColours(out);
  return out;
}

std::string grownPath(const std::string& path, const std::string& nodeName, bool& overflow) {
  overflow = false;
  if (path.empty()) return nodeName;
  if (path.size() + nodeName.size() + 2 < kPathLimit) return path + "!" + nodeName;
  overflow = true;
  return path;
}

bool writeNetMessage(std::FILE* f) {
  MessageRecord& m = cur();
  const core::ConfigRecord& c = core::cfg();
  if (m.date.empty()) m.date = std::to_string(now());
  if (m.origin.empty()) {
    m.origin = c.nodeName.substr(0, kNameMax);
    m.originRegion = c.nodeRegion.substr(0, kNameMax);
  }
  bool overflow = false;
  m.path = grownPath(m.path, c.nodeName, overflow);
  if (overflow) {
    core::aideMessage(" \n Path overflow in message #%s\n", m.number.c_str());
    state().netError = true;
  }
  if (m.sourceId.empty()) m.sourceId = m.number;

  std::fputc(0xFF, f);
  std::fputc(m.attribute, f);
  putValue(f, m.number);
  putField(f, 'A', m.author, false, true);
  putField(f, 'D', m.date, true, false);
  putField(f, 'G', m.group, false, true);
  putField(f, 'I', m.replyTo, false, true);
  putField(f, 'O', m.origin, false, true);
  putField(f, 'o', m.originRegion, false, true);
  putField(f, 'Q', m.originInfo, false, true);
  putField(f, 'P', m.path, true, true);
  putField(f, 'p', m.destPath, false, true);
  putField(f, 'R', m.roomName, false, true);
  putField(f, 'S', m.sourceId, false, true);
  putField(f, 'N', m.title, false, false);
  putField(f, 'n', m.surname, false, false);
  putField(f, 'T', m.to, false, true);
  putField(f, 'X', m.restriction, false, true);
  putField(f, 'Z', m.destNode, false, true);
  putField(f, 'z', m.destRegion, false, true);
  putField(f, 'q', m.destInfo, false, true);
  std::fputc('M', f);
  putValue(f, m.text);
  return std::fflush(f) == 0 && !std::ferror(f);
}

bool readNetMessage(std::FILE* f) {
  MessageRecord& m = cur();
  messages::clearMessage(m);
  m.text.clear();
  int c;
  do {
    c = std::getc(f);
  } while (c != EOF && c != 0xFF);
  if (c == EOF) return false;
  if ((c = std::getc(f)) == EOF) return false;
  m.attribute = uint8_t(c);
  if (getValue(f, m.number, kNameMax) == ValueEnd::kEof) return false;

  const size_t textMax = size_t(messages::maxText()) - 1;
  std::string dropped;
  for (;;) {
    c = std::getc(f);
    if (c == EOF) return false;
    if (c == 'M') break;
    size_t limit = 0;
    std::string* field = netField(m, c, limit);
    // A letter the network form does not carry (C, F and L among them: a
    // node cannot make us link a file or a duplicate) is read and dropped.
    ValueEnd end = field ? getValue(f, *field, limit) : getValue(f, dropped, textMax);
    if (end == ValueEnd::kEof) return false;
  }
  if (getValue(f, m.text, textMax) == ValueEnd::kEof) return false;

  const NodeRecord& node = state().netNode;
  if (m.origin.empty()) m.origin = node.name;
  if (m.originRegion.empty()) m.originRegion = node.region;
  if (m.sourceId.empty()) m.sourceId = m.number;
  if (m.path.empty()) m.path = node.name;
  return true;
}

// --- mail routing ------------------------------------------------------------

bool routeMail() {
  MessageRecord& m = cur();
  const core::ConfigRecord& c = core::cfg();
  State& st = state();
  // Routing looks nodes up through netNode; the node being networked with
  // must still be there afterwards (its groups, expiry and defaults are in
  // use while its files are incorporated).
  const NodeRecord networked = st.netNode;
  struct Restore {
    State& st;
    const NodeRecord& n;
    ~Restore() { st.netNode = n; }
  } restore{st, networked};

  std::string node = m.destNode.substr(0, kNameMax);
  nodeRoute(node);
  if (!readNode(node)) {
    const std::string dflt = st.defaultRoute;
    if (dflt.empty() || !readNode(dflt)) {
      core::aideMessage(" \n Default mail route not found.");
      st.netError = true;
      return false;
    }
    core::aideMessage(" \n Can't find mail route to %s,", node.c_str());
    core::aideMessage(" defaulting mail route to %s.", dflt.c_str());
    st.netError = true;
  }
  if (m.path.find("!" + c.nodeName + "!") != std::string::npos) {
    core::aideMessage(" \n Circular route found in mail message #%s.", m.number.c_str());
    core::aideMessage("\n Path '%s'.", m.path.c_str());
    st.netError = true;
    return false;
  }
  const std::string& mailFile = st.netNode.mailFile;
  if (mailFile.empty()) return false;
  std::string path = core::resolvePath(c.homePath) + "/" + mailFile;
  std::string found = core::dosFindName(path);
  // Mail waiting for the node is private.
  std::FILE* f = platform::openPrivateFile(found.empty() ? path : found, "ab");
  if (f == nullptr) return false;
  bool ok = writeNetMessage(f);
  if (std::fclose(f) != 0) ok = false;
  return ok;
}

void checkMailRoute() {
  MessageRecord& m = cur();
  // Mail for this board is delivered here: it has nowhere to be routed to.
  if (m.destNode.empty() || core::sameName(m.destNode, core::cfg().nodeName)) return;
  bool pending = core::aideMessagePending();
  routeMail();
  postNotesNow(pending);
}

// --- export ------------------------------------------------------------------

bool canNodeSee(int room) {
  if (room < 0 || room >= core::MAXROOMS) return false;
  const rooms::RoomTabEntry& e = rooms::roomTab()[size_t(room)];
  using namespace rooms::roomFlag;
  if (!(e.flags & kInUse) || !(e.flags & kShared)) return false;
  const users::LogRecord& acct = users::state().curUser;
  bool open = rooms::groupAccess(room, rooms::GroupGens(acct.groupGen)) ||
              (e.flags & (kReadOnly | kDownloadOnly));
  if (!open) return false;
  return room != rooms::AIDEROOM || acct.aide;
}

void exportRoom(int room, const std::string& fileName) {
  if (room < 0 || room >= core::MAXROOMS) return;
  core::ConfigRecord& c = core::cfg();
  users::LogRecord& acct = users::state().curUser;
  users::RoomVisit& visit = acct.roomVisit[size_t(room)];
  uint32_t lo = acct.lastVisit[std::min<size_t>(visit.visitIndex, users::kLastVisits - 1)] + 1;
  uint32_t hi = c.newestMsg;
  // The next exchange starts from the marks of this login.
  visit.visitIndex = 0;
  lo = std::max(lo, c.oldestMsg);

  std::string dir = core::resolvePath(c.tempPath);
  std::FILE* f = platform::openPrivateFile(dir + "/" + fileName, "ab");
  if (f == nullptr) return;
  const uint16_t board = messages::nameHash(c.nodeName);
  const size_t count = usedSlot(c.newestMsg) + 1;
  uint16_t& read = users::session::state().msgsRead;
  for (size_t i = 0; i < count; ++i) {
    const messages::MsgTabEntry e = messages::state().msgTab[i];
    uint32_t n = c.msgTabBase + uint32_t(i);
    if (e.room != room || e.authorHash == board || (e.flags & messages::MT_MAIL)) continue;
    if (n < lo || n > hi) continue;
    exportMessage(n, f);
    if (read != 0xFFFF) ++read;
  }
  std::fclose(f);
}

void exportMessage(uint32_t number, std::FILE* f) {
  using namespace messages;
  reader::State& r = reader::state();
  MessageRecord& m = cur();
  int slot = usedSlot(number);
  if (slot < 0) return;
  clearCopyState();
  for (int depth = 0;; ++depth) {
    const MsgTabEntry& e = messages::state().msgTab[size_t(slot)];
    if (!(e.flags2 & MT_DUPLICATE)) break;
    r.copyReading = true;
    r.copyNumber = number;
    r.copyAttr = attrOfEntry(e);
    if (!staffAccount()) r.copyAttr &= uint8_t(~ATTR_RELEASED);
    if (depth >= kMaxCopyDepth || e.dupDistance == 0 || e.dupDistance > number) {
      clearCopyState();
      return;
    }
    number -= e.dupDistance;
    if ((slot = usedSlot(number)) < 0) {
      clearCopyState();
      return;
    }
  }
  struct Done {
    ~Done() { clearCopyState(); }
  } done;

  const MsgTabEntry e = messages::state().msgTab[size_t(slot)];
  const bool netMail = e.flags2 & MT_NETMAIL;
  m.forward.clear();
  m.to.clear();
  if (!r.copyReading && !msgVisible(slot) && !netMail) return;

  messages::state().msgFile.seek(e.location);
  if (!readMsgHeader()) return;
  std::string text, piece;
  const size_t textMax = size_t(maxText()) - 1;
  for (int c; text.size() < textMax;) {
    c = getMsgWord(piece, textMax - text.size() + 1);
    text += piece;
    if (c == 0) break;
  }
  m.text = std::move(text);
  uint32_t got = uint32_t(parseMsgNumber(m.number));
  if (got == 1) return;   // the placeholder of a cleared file
  if (!maySeeMessage() && !netMail) return;
  if (got != number) {
    core::consolePrintf(" Can't find message. Looking for %lu at byte %ld! (net)\n ", (unsigned long)number,
                        long(e.location));
    return;
  }
  if (!staffAccount()) {
    m.attribute &= uint8_t(~ATTR_RELEASED);
    m.restriction.clear();
  }
  if (!m.linkedFile.empty()) return;
  writeNetMessage(f);
}

}  // namespace network
