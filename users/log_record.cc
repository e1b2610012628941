// Codec of the 1099-byte user record. Field order and widths come from the
// stored file; docs/formats.md lists them.
#include "users/log_record.h"

#include "base/le.h"

namespace users {

namespace {

// A text field holds at most width - 1 characters and a NUL. A damaged
// record may fill the field to the brim; the last byte is then dropped so
// that every name stays within the 30 characters the rest of the system
// assumes.
std::string getField(const uint8_t* p, size_t width) { return le::getText(p, width - 1); }

// The bit number n runs from 0 to 7; a higher one would be lost in the cast to a byte.
uint8_t bit(bool b, int n) { return uint8_t(b ? 1u << n : 0u); }
bool isSet(uint8_t v, int n) { return (v >> n) & 1u; }

}  // namespace

// Each field goes to its own fixed offset, so the order of the statements does not matter. A field
// added here must be added to decodeLogRecord at the same offset, or it is lost when a record is
// read and written back.
void encodeLogRecord(const LogRecord& r, uint8_t* p) {
  using namespace logDisk;
  le::putText(p + kName, kTextWidth, r.name);
  le::putText(p + kInitials, kTextWidth, r.initials);
  le::putText(p + kPassword, kTextWidth, r.password);
  le::putText(p + kForwardTo, kTextWidth, r.forwardTo);
  le::putText(p + kSurname, kTextWidth, r.surname);
  le::putText(p + kTitle, kTextWidth, r.title);
  le::putS16(p + kDefaultHall, r.defaultHall);
  le::put8(p + kNulls, r.nulls);
  le::put8(p + kWidth, r.width);
  le::putS32(p + kLastCall, r.lastCall);
  le::put32(p + kCallNumber, r.callNumber);
  le::putFloat(p + kBalance, r.balance);
  for (int g = 0; g < kGroups; ++g) p[kGroupGen + g] = r.groupGen[g];
  for (int room = 0; room < core::MAXROOMS; ++room) {
    const RoomVisit& v = r.roomVisit[room];
    // Three bytes per room: room 2 starts at 266 + 3 * 2 = 272.
    uint8_t* q = p + kRoomVisit + kRoomVisitSize * room;
    q[0] = v.gen;
    // Bit 0 is excluded, bit 1 is hasMail, bits 2 to 6 hold the visit index and bit 7 is carried
    // through. Mail waiting with index 5 gives 2 | 5 << 2 = 22. The mask keeps an index above 31
    // from spilling into bit 7.
    q[1] = uint8_t(bit(v.excluded, 0) | bit(v.hasMail, 1) | (v.visitIndex & 0x1F) << 2 |
                   bit(v.reservedBit7 != 0, 7));
    q[2] = v.reserved2;
  }
  // Sixteen four-byte values from offset 1016; the last one fills bytes 1076 to 1079, right before
  // the reserved pair.
  for (int k = 0; k < kLastVisits; ++k) le::put32(p + kLastVisit + 4 * k, r.lastVisit[k]);
  p[kReserved1080] = r.reserved1080[0];
  p[kReserved1080 + 1] = r.reserved1080[1];
  le::put8(p + kLinesPerScreen, r.linesPerScreen);
  le::putText(p + kTermType, kTermTypeWidth, r.termType);
  p[kFlagsA] = uint8_t(bit(r.inUse, 0) | bit(r.upperOnly, 1) | bit(r.linefeeds, 2) |
                       bit(r.expert, 3) | bit(r.aide, 4) | bit(r.tabs, 5) | bit(r.lastOld, 6) |
                       bit(r.problemUser, 7));
  p[kFlagsB] = uint8_t(bit(r.unlisted, 0) | bit(r.permanent, 1) | bit(r.sysop, 2) |
                       bit(r.node, 3) | bit(r.netUser, 4) | bit(r.noAccounting, 5) |
                       bit(r.noMail, 6) | bit(r.roomDescriptions, 7));
  // The reserved bits are already in their places and are only masked, so a stray value there
  // cannot set a named flag. Dungeoned, nameLocked and a reserved value of 0x04 give 0x01 | 0x80 |
  // 0x04 = 0x85.
  p[kFlagsC] = uint8_t(bit(r.dungeoned, 0) | bit(r.moderator, 1) | bit(r.autoNextHall, 3) |
                       bit(r.unverified, 6) | bit(r.nameLocked, 7) |
                       (r.flagsCReserved & kFlagsCReservedMask));
  p[kFlagsD] = uint8_t(bit(r.ibmGraphics, 0) | (r.flagsDReserved & kFlagsDReservedMask));
  p[kCharset] = r.charset;
  p[kReserved1098] = r.reserved1098;
}

LogRecord decodeLogRecord(const uint8_t* p) {
  using namespace logDisk;
  LogRecord r;
  r.name = getField(p + kName, kTextWidth);
  r.initials = getField(p + kInitials, kTextWidth);
  r.password = getField(p + kPassword, kTextWidth);
  r.forwardTo = getField(p + kForwardTo, kTextWidth);
  r.surname = getField(p + kSurname, kTextWidth);
  r.title = getField(p + kTitle, kTextWidth);
  r.defaultHall = le::getS16(p + kDefaultHall);
  r.nulls = le::get8(p + kNulls);
  r.width = le::get8(p + kWidth);
  r.lastCall = le::getS32(p + kLastCall);
  r.callNumber = le::get32(p + kCallNumber);
  r.balance = le::getFloat(p + kBalance);
  for (int g = 0; g < kGroups; ++g) r.groupGen[g] = p[kGroupGen + g];
  for (int room = 0; room < core::MAXROOMS; ++room) {
    const uint8_t* q = p + kRoomVisit + kRoomVisitSize * room;
    RoomVisit& v = r.roomVisit[room];
    v.gen = q[0];
    v.excluded = isSet(q[1], 0);
    v.hasMail = isSet(q[1], 1);
    // Five bits can hold 0 to 31, but lastVisit has only 16 elements, so the index is limited
    // before anyone can use it as a subscript. The byte 0x52 has mail set and an index of 20,
    // which becomes 15; writing the record back then stores 15.
    uint8_t index = (q[1] >> 2) & 0x1F;
    v.visitIndex = index < kLastVisits ? index : uint8_t(kLastVisits - 1);
    // Kept as 0 or 1; the encoder tests it for nonzero and puts it back as bit 7.
    v.reservedBit7 = uint8_t(isSet(q[1], 7));
    v.reserved2 = q[2];
  }
  for (int k = 0; k < kLastVisits; ++k) r.lastVisit[k] = le::get32(p + kLastVisit + 4 * k);
  r.reserved1080 = {p[kReserved1080], p[kReserved1080 + 1]};
  r.linesPerScreen = le::get8(p + kLinesPerScreen);
  // The field is ten bytes wide, so at most nine characters come back.
  r.termType = getField(p + kTermType, kTermTypeWidth);
  // The bit numbers below must match those in encodeLogRecord one for one; a mismatch would turn
  // one privilege or setting into another on the next save.
  uint8_t a = p[kFlagsA], b = p[kFlagsB], c = p[kFlagsC], d = p[kFlagsD];
  r.inUse = isSet(a, 0);
  r.upperOnly = isSet(a, 1);
  r.linefeeds = isSet(a, 2);
  r.expert = isSet(a, 3);
  r.aide = isSet(a, 4);
  r.tabs = isSet(a, 5);
  r.lastOld = isSet(a, 6);
  r.problemUser = isSet(a, 7);
  r.unlisted = isSet(b, 0);
  r.permanent = isSet(b, 1);
  r.sysop = isSet(b, 2);
  r.node = isSet(b, 3);
  r.netUser = isSet(b, 4);
  r.noAccounting = isSet(b, 5);
  r.noMail = isSet(b, 6);
  r.roomDescriptions = isSet(b, 7);
  r.dungeoned = isSet(c, 0);
  r.moderator = isSet(c, 1);
  r.autoNextHall = isSet(c, 3);
  r.unverified = isSet(c, 6);
  r.nameLocked = isSet(c, 7);
  // Left unshifted, so that the encoder can OR the bits straight back into the byte.
  r.flagsCReserved = c & kFlagsCReservedMask;
  r.ibmGraphics = isSet(d, 0);
  r.flagsDReserved = d & kFlagsDReservedMask;
  r.charset = p[kCharset];
  r.reserved1098 = p[kReserved1098];
  return r;
}

}  // namespace users
