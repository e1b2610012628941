// Configuration time: the rebuild of msgTab and the message counters from
// one lap of MSG.DAT, and the clearing of a new MSG.DAT.
//
// The scan meets the messages in file order, which after the ring has wrapped
// is the middle of the number range first; when it reaches the older part it
// makes room below the oldest slot, and as the table fills it drops the
// oldest slots. The table's ring of slots does both without moving entries.
#include <algorithm>
#include <cstdio>

#include "base/system.h"
#include "messages/msg_file.h"
#include "messages/msg_parse.h"

namespace messages {

namespace {

// One progress line in a hundred: the lines overwrite each other anyway, and
// a console that draws every one of them would dominate the scan.
void progress(const MessageRecord& m, int64_t n, bool always) {
  if (!always && n % 100 != 0) return;
  const char* kind = "Pub";
  if (!m.copyOf.empty())
    kind = "Dup";
  else if (!m.to.empty())
    kind = "Pri";
  else if (m.restriction == "Y")
    kind = "Prb";
  else if (m.restriction == "M")
    kind = "Mod";
  else if (!m.group.empty())
    kind = "Grp";
  core::consolePrintf("%s Mess# %6lu\r", kind, (unsigned long)n);
}

}  // namespace

void buildMsgTab(const std::function<void(const MessageRecord&)>& restoreRoom) {
  State& st = state();
  core::ConfigRecord& c = core::cfg();
  RingStream& f = st.msgFile;
  MessageRecord& m = st.curMsg;
  const size_t cap = size_t(nMessages());
  if (st.msgTab.size() != cap + 1) allocMsgTab();
  st.msgTab.assign(cap + 1, MsgTabEntry{});

  core::consoleText("Building message table\n");
  MsgTabRing& tab = st.msgTab;
  auto enter = [&](int64_t n, int64_t base) {
    tab[size_t(n - base)] = entryFromMessage(m, uint32_t(n), c.nodeName);
    if (restoreRoom && m.copyOf.empty() && m.room < core::MAXROOMS) restoreRoom(m);
  };

  f.seek(0);
  if (cap == 0 || !readMsgHeader()) {
    // No message at all: the board starts as from a cleared file, with only
    // the placeholder's slot, so that nothing loops or indexes past the table.
    c.msgTabBase = c.oldestMsg = c.newestMsg = 1;
    c.writeLoc = 0;
    if (!tab.empty()) tab[0].room = 3;
    rebuildDupIndex();
    recountModerated();
    return;
  }
  const uint64_t size = f.size();
  int64_t first = parseMsgNumber(m.number);
  if (first <= 0) first = 1;  // a number nobody could have written; the lap still ends at it
  progress(m, first, true);
  int64_t base = first, oldest = first, newest = first;
  enter(first, base);
  skipMsgText();
  c.writeLoc = uint32_t(f.tell());

  // A damaged file can hide a start marker inside a value, so the lap is also
  // bounded by distance: two turns of the file at most.
  uint64_t prevLoc = m.location, travelled = 0;
  while (readMsgHeader()) {
    uint64_t step = (m.location + size - prevLoc) % size;
    travelled += step == 0 ? size : step;
    prevLoc = m.location;
    if (travelled > 2 * size) break;
    int64_t n = parseMsgNumber(m.number);
    if (n == first) break;
    if (n <= 0) continue;   // not a number the board writes: skipped
    progress(m, n, false);
    if (n < oldest) {
      // The older part of the ring: make room below for n and what follows.
      int64_t used = std::min<int64_t>(newest - base + 1, int64_t(cap));
      int64_t gap = base - n;
      if (gap + used > int64_t(cap)) {
        int64_t skip = gap + used - int64_t(cap);
        tab.makeRoomBelow(size_t(gap - skip));
        base = n + skip;
      } else {
        tab.makeRoomBelow(size_t(gap));
        base = n;
      }
      oldest = n;
    }
    if (n > newest) {
      newest = n;
      skipMsgText();
      c.writeLoc = uint32_t(f.tell());
    }
    // Normally one slot; a jump in the numbers of a damaged file may need more.
    if (n - base >= int64_t(cap)) {
      int64_t k = n - base - int64_t(cap) + 1;
      tab.dropOldest(size_t(std::min<int64_t>(k, int64_t(cap))));
      base += k;
    }
    if (n < base) continue;   // older than the newest NMESSAGES
    enter(n, base);
  }

  c.msgTabBase = uint32_t(base);
  c.oldestMsg = uint32_t(oldest);
  c.newestMsg = uint32_t(newest);

  uint16_t count = msgTabCount();
  for (size_t i = 0; i < count && i < cap; ++i) {
    const MsgTabEntry& e = tab[i];
    if ((e.flags2 & MT_DUPLICATE) && e.dupDistance <= i) linkDuplicate(int(i), int(i - e.dupDistance));
  }
  rebuildDupIndex();
  recountModerated();
  core::consoleText("\n");
}

void zapMsgFil() {
  RingStream& f = state().msgFile;
  core::ConfigRecord& c = core::cfg();
  uint8_t block[128] = {0xFF, 0x03, 0x00, 0x31, 0x00, 0x4D, 0x00};
  f.seek(0);
  if (!f.writeThrough(block, sizeof block)) core::consoleText("zapMsgFil: write failed\n");
  c.oldestMsg = c.newestMsg = 1;
  c.writeLoc = 7;
  core::consolePrintf("MESSAGEK=%d\n", int(uint16_t(c.messageK)));
  std::fill(block, block + sizeof block, 0);
  unsigned blocks = unsigned(uint16_t(c.messageK)) * 8u;
  for (unsigned b = 1; b < blocks; ++b) {
    if (b % 256 == 0 || b + 1 == blocks) core::consolePrintf("Clearing block %4u\r", b);
    if (!f.writeThrough(block, sizeof block)) core::consoleText("zapMsgFil: write failed\n");
  }
  core::consoleText("\n");
}

}  // namespace messages
