// The message table: slot arithmetic, building and linking entries,
// dropping the oldest slots, and the visibility test and room counts that
// are answered from the table alone.
#include <algorithm>

#include "base/system.h"
#include "messages/msg_file.h"
#include "messages/msg_parse.h"
#include "base/name_hash.h"
#include "users/call_vars.h"

namespace messages {

// A slot is returned for a number above newestMsg too, so long as it lies inside the table: a
// result of 0 or more shows that the slot exists, not that a message is stored there.
int16_t msgIndex(uint32_t number) {
  const core::ConfigRecord& c = core::cfg();
  int64_t s = slotOf(number, c.msgTabBase);
  if (s < 0) {
    if (core::state().debugMode) core::consoleText("Can't find attribute");
    return -1;
  }
  // A number past the table has no slot either; callers treat it alike.
  if (s >= int64_t(state().msgTab.size())) return -1;
  return int16_t(s);
}

// Both ends count: base 101 and newest 350 give 250, and newest 100 gives 0 for an empty table.
// With newest further below the base the result wraps to a large count, so newestMsg has to be
// compared with msgTabBase first where that can happen.
uint16_t msgTabCount() {
  const core::ConfigRecord& c = core::cfg();
  return uint16_t(c.newestMsg - c.msgTabBase + 1);
}

MsgTabEntry entryFromMessage(const MessageRecord& m, uint32_t number, const std::string& nodeName) {
  MsgTabEntry e;
  e.room = 3;
  e.location = m.location;
  if (!m.sourceId.empty()) e.sourceId = parseMsgNumber(m.sourceId);
  if (!m.author.empty()) e.authorHash = nameHash(m.author);
  if (!m.to.empty()) {
    e.flags |= MT_MAIL;
    e.addressHash = nameHash(m.to);
    if (!m.forward.empty()) e.forwardHash = nameHash(m.forward);
  } else if (!m.group.empty()) {
    e.flags |= MT_GROUP;
    e.addressHash = nameHash(m.group);
  }
  if (!m.origin.empty()) e.originHash = nameHash(m.origin);
  // For mail to another node addressHash holds the node's name in place of the recipient's or
  // group's set above, so this has to come after them. MT_NETMAIL records which kind of name was
  // hashed.
  if (!m.destNode.empty() && !sameName(m.destNode, nodeName)) {
    e.flags2 |= MT_NETMAIL;
    e.addressHash = nameHash(m.destNode);
  }
  if (!m.restriction.empty()) {
    e.flags |= MT_RESTRICTED;
    if (!sameName(m.restriction, "Y")) e.flags |= MT_MODERATED;
  }
  if (m.attribute & ATTR_RECEIVED) e.flags |= MT_RECEIVED;
  if (m.attribute & ATTR_REPLIED) e.flags |= MT_REPLIED;
  if (m.attribute & ATTR_RELEASED) e.flags |= MT_RELEASED;
  e.room = m.room;
  if (!m.copyOf.empty()) {
    e.flags2 |= MT_DUPLICATE;
    // Number 120 as a copy of 115 stores 5, the count of slots back to the base message. A
    // distance stays right when old slots are dropped, since both slots shift alike.
    e.dupDistance = uint16_t(number - uint32_t(parseMsgNumber(m.copyOf)));
  }
  return e;
}

// Takes an entry out of the moderated count before it changes and puts it
// back after, so that every write to a slot keeps the count right.
static void unheld(const MsgTabEntry& e) {
  uint32_t& n = state().moderatedCount;
  // The count is unsigned; without the test for 0 a count that is too low would wrap to a huge
  // one.
  if (heldForModeration(e) && n > 0) --n;
}
static void held(const MsgTabEntry& e) {
  if (heldForModeration(e)) ++state().moderatedCount;
}

// The entry is built from curMsg, which must already hold the message with this number, its
// location included. A number without a slot changes nothing.
void fillMsgTabEntry(uint32_t number) {
  int16_t s = msgIndex(number);
  if (s < 0) return;
  MsgTabEntry& e = state().msgTab[size_t(s)];
  unheld(e);
  e = entryFromMessage(state().curMsg, number, core::cfg().nodeName);
  held(e);
  state().dupIndex.add(e, number);
}

void recountModerated() {
  State& st = state();
  const core::ConfigRecord& c = core::cfg();
  // With newest 100 and base 105 msgTabCount() would give 65532, hence the comparison before it is
  // used.
  size_t n = c.newestMsg >= c.msgTabBase ? std::min<size_t>(msgTabCount(), st.msgTab.size()) : 0;
  uint32_t held = 0;
  for (size_t i = 0; i < n; ++i) held += heldForModeration(st.msgTab[i]) ? 1 : 0;
  st.moderatedCount = held;
}

// The attribute and flag bits differ in value (0x02 is ATTR_REPLIED but MT_RECEIVED), so each is
// translated by itself. Flags 0x4A with attribute 0x04 become 0x48, then 0x58; the kind and
// restriction bits are kept.
void setEntryAttribute(MsgTabEntry& e, uint8_t attr) {
  unheld(e);
  e.flags = uint8_t(e.flags & ~(MT_RECEIVED | MT_REPLIED | MT_RELEASED));
  if (attr & ATTR_RECEIVED) e.flags |= MT_RECEIVED;
  if (attr & ATTR_REPLIED) e.flags |= MT_REPLIED;
  if (attr & ATTR_RELEASED) e.flags |= MT_RELEASED;
  held(e);
}

void rebuildDupIndex() {
  const core::ConfigRecord& c = core::cfg();
  uint32_t used = c.newestMsg >= c.msgTabBase ? msgTabCount() : 0;
  state().dupIndex.rebuild(state().msgTab, c.msgTabBase, used, c.newestMsg);
}

// The index is brought up to date here, on demand: a lookup rebuilds it when it is invalid or has
// not seen the newest message. With 1000 slots the limit on stored numbers is 3024.
std::vector<uint32_t> messagesFromSource(uint16_t originHash, int32_t sourceId) {
  State& st = state();
  const core::ConfigRecord& c = core::cfg();
  DupIndex& ix = st.dupIndex;
  // Dropped slots leave stale numbers behind; past twice the table's size
  // they are cleared out by one rebuild.
  if (!ix.valid() || ix.newestSeen() != c.newestMsg || ix.stored() > 2 * st.msgTab.size() + 1024)
    rebuildDupIndex();
  uint32_t used = c.newestMsg >= c.msgTabBase ? msgTabCount() : 0;
  return ix.lookup(originHash, sourceId, st.msgTab, c.msgTabBase, used);
}

void linkDuplicate(int dupSlot, int baseSlot) {
  MsgTabRing& tab = state().msgTab;
  if (dupSlot < 0 || baseSlot < 0 || size_t(dupSlot) >= tab.size() || size_t(baseSlot) >= tab.size())
    return;
  MsgTabEntry& d = tab[size_t(dupSlot)];
  const MsgTabEntry& b = tab[size_t(baseSlot)];
  // These bits say who may read the message and must match the base. Received, replied and
  // released stay the duplicate's own, as do its location, room and dupDistance, which this
  // function does not set.
  constexpr uint8_t kCopied = MT_MAIL | MT_GROUP | MT_RESTRICTED | MT_MODERATED;
  unheld(d);
  d.addressHash = b.addressHash;
  d.sourceId = b.sourceId;
  d.originHash = b.originHash;
  d.authorHash = b.authorHash;
  d.forwardHash = b.forwardHash;
  d.flags = uint8_t((d.flags & ~kCopied) | (b.flags & kCopied));
  d.flags2 |= MT_DUPLICATE;
  held(d);
}

static uint32_t lastSeenMark(int room) {
  const MsgSeams& s = state().seams;
  // Without a callback the mark is 0, so every visible message numbered above 0 counts as new.
  return s.lastSeen ? s.lastSeen(room) : 0;
}

static void drop(uint16_t& v) {
  if (v != 0) --v;
}
static void bump(uint16_t& v) {
  if (v != 0xFFFF) ++v;
}

// The counts are taken down first, while slot i still holds number msgTabBase + i, because
// visibility depends on the slot and newness on the number. Only then are the entries dropped and
// the base raised.
void shedOldSlots(uint32_t k) {
  State& st = state();
  core::ConfigRecord& c = core::cfg();
  // The room counts cover the slots in use only; never let them wrap below 0
  // when a count and the table have drifted apart.
  uint32_t counted = std::min<uint32_t>(k, msgTabCount());
  counted = std::min<uint32_t>(counted, uint32_t(st.msgTab.size()));
  if (counted > 0) {
    Viewer v = currentViewer();
    for (uint32_t i = 0; i < counted; ++i) {
      const MsgTabEntry& e = st.msgTab[i];
      if (e.room >= core::MAXROOMS) continue;
      RoomMsgCount& rc = st.roomMsgCount[e.room];
      drop(rc.total);
      if (msgVisibleTo(e, int(i), v)) {
        drop(rc.visible);
        if (c.msgTabBase + i > lastSeenMark(e.room)) drop(rc.news);
      }
    }
  }
  size_t gone = std::min<size_t>(k, std::min<size_t>(size_t(nMessages()), st.msgTab.size()));
  for (size_t i = 0; i < gone; ++i) unheld(st.msgTab[i]);
  st.msgTab.dropOldest(k);
  // Goes together with dropOldest: with base 101 and k 10, message 111 moves from slot 10 to slot
  // 0 and the base becomes 111, so number minus base still gives the slot.
  c.msgTabBase += k;
}

Viewer currentViewer() {
  const MsgSeams& s = state().seams;
  const users::CallVars& cv = users::callVars();
  Viewer v;
  v.loggedIn = s.loggedIn && s.loggedIn();
  if (v.loggedIn) {
    v.name = s.userName ? nameHash(s.userName()) : 0;
    v.aide = cv.userAide;
    v.sysop = cv.userSysop;
    if (s.memberGroupHashes) v.groups = s.memberGroupHashes();
  }
  v.readGroup = s.readGroupHash ? s.readGroupHash() : 0;
  return v;
}

bool msgVisibleTo(const MsgTabEntry& e, int slot, const Viewer& v) {
  // A distance of 5 at slot 5 points to slot 0 and passes; at slot 4 the base would lie below the
  // table. An ordinary entry has distance 0 and passes at any slot.
  if (e.dupDistance > slot) return false;   // the base message has left the table
  if (e.addressHash == 0 && !(e.flags & (MT_RESTRICTED | MT_GROUP))) return true;
  if (!v.loggedIn) return false;
  bool dup = e.flags2 & MT_DUPLICATE;
  if (e.flags & MT_RESTRICTED) {
    if (dup) {
      // The author sees his own message, not the copy released for others.
      if (e.authorHash == v.name) return false;
    } else if ((!v.aide && !v.sysop) || (e.flags & MT_RELEASED)) {
      // Aides and sysops reach an original only until it is released; after that it is left to its
      // author, and others read the copy.
      if (e.authorHash != v.name) return false;
    }
  }
  if (e.flags & MT_MAIL) {
    static const uint16_t kSysop = nameHash("Sysop"), kAide = nameHash("Aide");
    // The author must have no origin node, so a remote author whose name hashes alike does not
    // match. Netmail is kept from the recipient test because its addressHash is a node's.
    return (e.authorHash == v.name && e.originHash == 0) ||
           (e.addressHash == v.name && !(e.flags2 & MT_NETMAIL)) || e.forwardHash == v.name ||
           (v.sysop && e.addressHash == kSysop) || (v.aide && e.addressHash == kAide);
  }
  if (!(e.flags & MT_GROUP)) return true;
  // A readGroup of 0 sets no limit; otherwise only that group's messages pass, and membership is
  // still required, for aides and sysops as well.
  if (v.readGroup != 0 && v.readGroup != e.addressHash) return false;
  return std::find(v.groups.begin(), v.groups.end(), e.addressHash) != v.groups.end();
}

bool msgVisible(int slot) {
  const MsgTabRing& tab = state().msgTab;
  if (slot < 0 || size_t(slot) >= tab.size()) return false;
  return msgVisibleTo(tab[size_t(slot)], slot, currentViewer());
}

void countRoomMessages() {
  State& st = state();
  const core::ConfigRecord& c = core::cfg();
  st.roomMsgCount.fill(RoomMsgCount{});
  Viewer v = currentViewer();
  std::array<uint32_t, core::MAXROOMS> mark;
  // Marks are fetched once per room, so the callback does not run for each message.
  for (int r = 0; r < core::MAXROOMS; ++r) mark[size_t(r)] = lastSeenMark(r);
  size_t n = std::min<size_t>(msgTabCount(), st.msgTab.size());
  for (size_t i = 0; i < n; ++i) {
    const MsgTabEntry& e = st.msgTab[i];
    if (e.room >= core::MAXROOMS) continue;
    RoomMsgCount& rc = st.roomMsgCount[e.room];
    if (e.dupDistance <= i) bump(rc.total);
    if (msgVisibleTo(e, int(i), v)) {
      bump(rc.visible);
      if (c.msgTabBase + i > mark[e.room]) bump(rc.news);
    }
  }
}

}  // namespace messages
