// Configuration time: the rebuild of msgTab and the message counters from
// one lap of MSG.DAT, and the clearing of a new MSG.DAT.
//
// The scan meets the messages in file order, which after the ring has wrapped
// is the middle of the number range first; when it reaches the older part it
// moves the table up to make room below, and as the table fills it drops the
// oldest slots. Done on msgTab itself that is a 700 KB block move per message
// once the table is full, so the scan works on a window twice the table's
// size whose start moves instead, and copies it into msgTab once at the end.
#include <algorithm>
#include <cstdio>

#include "core/system.h"
#include "messages/msg_file.h"
#include "messages/msg_parse.h"

namespace messages {

namespace {

// A table of `cap` slots whose shifts in either direction cost O(1)
// amortised. Every entry outside [start, start + cap) is kept zeroed.
class SlotWindow {
 public:
  explicit SlotWindow(size_t cap) : buf_(2 * cap + 1), cap_(cap) {}
  MsgTabEntry& at(size_t i) { return buf_[start_ + i]; }

  // Drops the k oldest slots; the k newest become empty.
  void shed(size_t k) {
    if (k >= cap_) {
      clear(start_, start_ + cap_);
      start_ = 0;
      return;
    }
    clear(start_, start_ + k);
    start_ += k;
    if (start_ + cap_ > buf_.size()) {
      // The slots past the end of the buffer are the empty newest ones.
      size_t live = buf_.size() - start_;
      std::move(buf_.begin() + long(start_), buf_.end(), buf_.begin());
      clear(live, buf_.size());
      start_ = 0;
    }
  }

  // Slots 0 .. cap-k-1 move to k .. cap-1; slots 0 .. k-1 become empty.
  void moveUp(size_t k) {
    if (k >= cap_) {
      clear(start_, start_ + cap_);
      start_ = 0;
      return;
    }
    clear(start_ + cap_ - k, start_ + cap_);
    if (start_ >= k) {
      start_ -= k;
      return;
    }
    std::move_backward(buf_.begin() + long(start_), buf_.begin() + long(start_ + cap_ - k),
                       buf_.begin() + long(cap_));
    clear(0, k);
    clear(cap_, buf_.size());
    start_ = 0;
  }

  void copyTo(std::vector<MsgTabEntry>& tab) const {
    std::copy(buf_.begin() + long(start_), buf_.begin() + long(start_ + cap_), tab.begin());
  }

 private:
  void clear(size_t from, size_t to) {
    std::fill(buf_.begin() + long(from), buf_.begin() + long(std::min(to, buf_.size())), MsgTabEntry{});
  }
  std::vector<MsgTabEntry> buf_;
  size_t cap_;
  size_t start_ = 0;
};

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
  std::fill(st.msgTab.begin(), st.msgTab.end(), MsgTabEntry{});

  core::consoleText("Building message table\n");
  auto enter = [&](SlotWindow& w, int64_t n, int64_t base) {
    w.at(size_t(n - base)) = entryFromMessage(m, uint32_t(n), c.nodeName);
    if (restoreRoom && m.copyOf.empty() && m.room < core::MAXROOMS) restoreRoom(m);
  };

  f.seek(0);
  if (cap == 0 || !readMsgHeader()) {
    // No message at all: the board starts as from a cleared file, with only
    // the placeholder's slot, so that nothing loops or indexes past the table.
    c.msgTabBase = c.oldestMsg = c.newestMsg = 1;
    c.writeLoc = 0;
    if (!st.msgTab.empty()) st.msgTab[0].room = 3;
    rebuildDupIndex();
    recountModerated();
    return;
  }
  SlotWindow w(cap);
  const uint64_t size = f.size();
  int64_t first = parseMsgNumber(m.number);
  if (first <= 0) first = 1;  // a number nobody could have written; the lap still ends at it
  progress(m, first, true);
  int64_t base = first, oldest = first, newest = first;
  enter(w, first, base);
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
        w.moveUp(size_t(gap - skip));
        base = n + skip;
      } else {
        w.moveUp(size_t(gap));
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
      w.shed(size_t(std::min<int64_t>(k, int64_t(cap))));
      base += k;
    }
    if (n < base) continue;   // older than the newest NMESSAGES
    enter(w, n, base);
  }

  w.copyTo(st.msgTab);
  c.msgTabBase = uint32_t(base);
  c.oldestMsg = uint32_t(oldest);
  c.newestMsg = uint32_t(newest);

  uint16_t count = msgTabCount();
  for (size_t i = 0; i < count && i < cap; ++i) {
    const MsgTabEntry& e = st.msgTab[i];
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
