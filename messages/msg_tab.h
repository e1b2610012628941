// The message table: one 21-byte MsgTabEntry per message number from
// msgTabBase to newestMsg, saved as msg.tab. It answers where a message lies,
// its room, its kind and its addressing without touching MSG.DAT.
#pragma once

#include <cstdint>
#include <vector>

#include "base/le.h"

namespace messages {

// flags
constexpr uint8_t MT_MAIL = 0x01, MT_RECEIVED = 0x02, MT_REPLIED = 0x04, MT_RESTRICTED = 0x08,
                  MT_RELEASED = 0x10, MT_GROUP = 0x20;
// Restricted because its room is moderated (X other than "Y"), not because
// its author is a problem user: restriction alone cannot tell the two
// apart, and the status display counts them separately.
constexpr uint8_t MT_MODERATED = 0x40;
// flags2
constexpr uint8_t MT_DUPLICATE = 0x01, MT_NETMAIL = 0x02;

struct MsgTabEntry {
  uint8_t flags = 0;
  uint8_t flags2 = 0;
  uint32_t location = 0;       // offset of the start marker in MSG.DAT
  uint16_t dupDistance = 0;    // duplicate: its number minus the base message's
  uint8_t room = 0;
  uint16_t addressHash = 0;
  uint16_t authorHash = 0;
  uint16_t forwardHash = 0;
  int32_t sourceId = 0;
  uint16_t originHash = 0;
  bool operator==(const MsgTabEntry&) const = default;
};

namespace msgTabDisk {
constexpr size_t kFlags = 0, kFlags2 = kFlags + 1, kLocation = kFlags2 + 1, kDupDistance = kLocation + 4,
                 kRoom = kDupDistance + 2, kAddressHash = kRoom + 1, kAuthorHash = kAddressHash + 2,
                 kForwardHash = kAuthorHash + 2, kSourceId = kForwardHash + 2,
                 kOriginHash = kSourceId + 4, kSize = kOriginHash + 2;
static_assert(kSize == 21);
}  // namespace msgTabDisk

inline void encodeMsgTabEntry(const MsgTabEntry& e, uint8_t* p) {
  using namespace msgTabDisk;
  le::put8(p + kFlags, e.flags);
  le::put8(p + kFlags2, e.flags2);
  le::put32(p + kLocation, e.location);
  le::put16(p + kDupDistance, e.dupDistance);
  le::put8(p + kRoom, e.room);
  le::put16(p + kAddressHash, e.addressHash);
  le::put16(p + kAuthorHash, e.authorHash);
  le::put16(p + kForwardHash, e.forwardHash);
  le::putS32(p + kSourceId, e.sourceId);
  le::put16(p + kOriginHash, e.originHash);
}

inline MsgTabEntry decodeMsgTabEntry(const uint8_t* p) {
  using namespace msgTabDisk;
  MsgTabEntry e;
  e.flags = le::get8(p + kFlags);
  e.flags2 = le::get8(p + kFlags2);
  e.location = le::get32(p + kLocation);
  e.dupDistance = le::get16(p + kDupDistance);
  e.room = le::get8(p + kRoom);
  e.addressHash = le::get16(p + kAddressHash);
  e.authorHash = le::get16(p + kAuthorHash);
  e.forwardHash = le::get16(p + kForwardHash);
  e.sourceId = le::getS32(p + kSourceId);
  e.originHash = le::get16(p + kOriginHash);
  return e;
}

// msgTab itself: entries addressed by slot, slot 0 holding msgTabBase.
// All but the last slot form a ring: dropping the oldest slots, or making
// room below the oldest, moves where slot 0 lies instead of moving the
// entries, so that storing a message costs the same at any table size. The
// last slot (the one past NMESSAGES) never moves.
//
// Slot by slot it holds what a plain array moved by block moves would hold,
// the slots freed at the far end reading as empty, so msg.tab, written and
// read in slot order, has the same bytes as ever.
class MsgTabRing {
 public:
  size_t size() const { return buf_.size(); }
  bool empty() const { return buf_.empty(); }
  MsgTabEntry& operator[](size_t slot) { return buf_[at(slot)]; }
  const MsgTabEntry& operator[](size_t slot) const { return buf_[at(slot)]; }

  // n entries equal to e, slot 0 at the start again.
  void assign(size_t n, const MsgTabEntry& e);
  void clear() { assign(0, MsgTabEntry{}); }
  void shrink_to_fit() { buf_.shrink_to_fit(); }

  // Slots k .. become slots 0 ..; the k newest slots of the ring are empty.
  void dropOldest(size_t k);
  // The reverse: slots 0 .. become slots k ..; the k oldest are empty, and
  // what was in the k newest slots of the ring is gone.
  void makeRoomBelow(size_t k);

  // Slot by slot.
  bool operator==(const MsgTabRing& other) const;

 private:
  size_t at(size_t slot) const {
    if (slot >= ring_) return slot;
    size_t p = head_ + slot;
    return p >= ring_ ? p - ring_ : p;
  }
  void emptyRing();

  std::vector<MsgTabEntry> buf_;
  size_t ring_ = 0;   // slots that rotate: all but the last
  size_t head_ = 0;   // where slot 0 lies in buf_
};

// The table lives in the messages module's state: NMESSAGES + 1 entries,
// allocated by allocTables.
MsgTabRing& msgTab();

}  // namespace messages
