// The user record: one LogRecord per slot of LOG.DAT, 1099 bytes each,
// record n at byte n * 1099. In memory it is a plain struct; on disk it is
// the image that encodeLogRecord/decodeLogRecord produce, and those two are
// the only code that knows the offsets (docs/formats.md has the table).
//
// Reserved bytes and reserved flag bits are carried through, so a record
// read and written back is unchanged except where a field was changed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/config_record.h"

namespace users {

constexpr int kGroups = 64;
constexpr int kLastVisits = 16;

// What the user knows of one room.
struct RoomVisit {
  uint8_t gen = 0;            // the room generation he has seen
  bool excluded = false;      // left out of the G)oto loop
  bool hasMail = false;       // private mail here not yet seen
  uint8_t visitIndex = 0;     // index 0 .. 15 into lastVisit
  uint8_t reservedBit7 = 0;   // bit 7 of the second byte, carried through
  uint8_t reserved2 = 0;      // the third byte, carried through
};

struct LogRecord {
  std::string name;
  std::string initials;
  std::string password;       // the stored password text (users/password.h), never a clear one we wrote
  std::string forwardTo;
  std::string surname;
  std::string title;
  int16_t defaultHall = 0;    // nameHash of the default hall's name; 0 = none
  uint8_t nulls = 0;
  uint8_t width = 0;
  int32_t lastCall = 0;
  uint32_t callNumber = 0;
  float balance = 0;
  std::array<uint8_t, kGroups> groupGen{};
  std::array<RoomVisit, core::MAXROOMS> roomVisit{};
  std::array<uint32_t, kLastVisits> lastVisit{};
  std::array<uint8_t, 2> reserved1080{};
  uint8_t linesPerScreen = 0;
  std::string termType;

  // Flags A
  bool inUse = false;
  bool upperOnly = false;
  bool linefeeds = false;
  bool expert = false;
  bool aide = false;
  bool tabs = false;
  bool lastOld = false;
  bool problemUser = false;
  // Flags B
  bool unlisted = false;
  bool permanent = false;
  bool sysop = false;
  bool node = false;
  bool netUser = false;
  bool noAccounting = false;
  bool noMail = false;
  bool roomDescriptions = false;
  // Flags C
  bool dungeoned = false;
  bool moderator = false;
  bool autoNextHall = false;
  bool unverified = false;
  bool nameLocked = false;
  uint8_t flagsCReserved = 0;  // bits 2, 4 and 5 of flags C, in place
  // Flags D
  bool ibmGraphics = false;
  uint8_t flagsDReserved = 0;  // bits 1 .. 7 of flags D, in place

  // The character set the user chose (terminal/settings.h's codes: 0 as
  // his client says, 1 CP437, 2 UTF-8). The byte was reserved and never
  // written by anything but the carry-through, so every record made
  // before holds 0 there: as the client says.
  uint8_t charset = 0;
  uint8_t reserved1098 = 0;
};

namespace logDisk {  // each offset built from the one before
constexpr size_t kTextWidth = 31;
constexpr size_t kName = 0, kInitials = kName + kTextWidth, kPassword = kInitials + kTextWidth,
                 kForwardTo = kPassword + kTextWidth, kSurname = kForwardTo + kTextWidth,
                 kTitle = kSurname + kTextWidth, kDefaultHall = kTitle + kTextWidth,
                 kNulls = kDefaultHall + 2, kWidth = kNulls + 1, kLastCall = kWidth + 1,
                 kCallNumber = kLastCall + 4, kBalance = kCallNumber + 4, kGroupGen = kBalance + 4,
                 kRoomVisit = kGroupGen + kGroups, kRoomVisitSize = 3,
                 kLastVisit = kRoomVisit + kRoomVisitSize * core::MAXROOMS,
                 kReserved1080 = kLastVisit + 4 * kLastVisits, kLinesPerScreen = kReserved1080 + 2,
                 kTermType = kLinesPerScreen + 1, kTermTypeWidth = 10,
                 kFlagsA = kTermType + kTermTypeWidth, kFlagsB = kFlagsA + 1, kFlagsC = kFlagsB + 1,
                 kFlagsD = kFlagsC + 1, kCharset = kFlagsD + 1, kReserved1098 = kCharset + 1,
                 kSize = kReserved1098 + 1;
static_assert(kGroupGen == 202 && kRoomVisit == 266 && kLastVisit == 1016);
static_assert(kLinesPerScreen == 1082 && kFlagsA == 1093 && kCharset == 1097 && kSize == 1099);

constexpr uint8_t kFlagsCReservedMask = 0x34;  // bits 2, 4, 5
constexpr uint8_t kFlagsDReservedMask = 0xFE;  // bits 1 .. 7
}  // namespace logDisk

// Exactly logDisk::kSize bytes at p.
void encodeLogRecord(const LogRecord& r, uint8_t* p);
// Reads logDisk::kSize bytes at p. A record from a damaged file decodes to
// something every caller can use safely: texts end at 30 characters, and a
// visit index beyond 15 reads as 15 (all of that room's messages new).
LogRecord decodeLogRecord(const uint8_t* p);

}  // namespace users
