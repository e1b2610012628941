// The rooms: the 234-byte RoomRecord of ROOM.DAT and its codec, the current
// room (roomBuf, curRoomNo), the open ROOM.DAT stream, and the access and
// knowledge tests that every room list, goto and prompt go through.
//
// The tests read only roomTab and the hall table in memory; ROOM.DAT is read
// when a room is entered and written when one changes. The current user's
// part (group generations, stored room generation, aide flag) is passed in,
// so that this module does not depend on the layout of the user record.
//
// Record layout: docs/formats.md, ROOM.DAT.
#pragma once

#include "base/text.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "base/config_record.h"
#include "base/data_file.h"
#include "base/le.h"
#include "base/system.h"
#include "rooms/room_tab.h"

namespace rooms {

// The fixed rooms.
constexpr int LOBBY = 0, MAILROOM = 1, AIDEROOM = 2, DUMP = 3;
constexpr int kGroups = 64;   // groups a room may belong to (GRP.DAT)

// Flag bits of RoomRecord::flags and RoomTabEntry::flags.
namespace roomFlag {
constexpr uint16_t kInUse = 1u << 0, kPublic = 1u << 1, kDirectory = 1u << 2,
                   kPermanent = 1u << 3, kGroupOnly = 1u << 4, kReadOnly = 1u << 5,
                   kDownloadOnly = 1u << 6, kShared = 1u << 7, kModerated = 1u << 8,
                   kApplication = 1u << 9, kUploadOnly = 1u << 11, kAnonymous = 1u << 13;
}  // namespace roomFlag

struct RoomRecord {
  uint8_t gen = 0;             // 0 .. 127
  uint16_t flags = 0;          // roomFlag bits; reserved bits carried through
  std::string name;            // at most 30 characters
  std::string dirPath;         // directory rooms: the file area
  std::string descFile;        // description file (8.3), empty = none
  std::string applic;          // application rooms: the program (8.3)
  uint8_t groupGen = 0;        // the owning group's generation when assigned
  uint8_t group = 0;           // the owning group, 0 .. 63
  std::array<uint8_t, 8> reserved{};
  std::string infoLine;        // shown in room listings

  // The file area as a path the board can use from any directory: a
  // relative one (as the shipped demo has) is taken from the start
  // directory, like the paths of the configuration.
  std::string dirPathResolved() const { return core::resolvePath(dirPath); }
};

namespace roomDisk {
constexpr size_t kGen = 0, kFlags = kGen + 1, kName = kFlags + 2, kDirPath = kName + 31,
                 kDescFile = kDirPath + 64, kApplic = kDescFile + 13, kGroupGen = kApplic + 13,
                 kGroup = kGroupGen + 1, kReserved = kGroup + 1, kInfoLine = kReserved + 8,
                 kSize = kInfoLine + 100;
static_assert(kSize == 234);
}  // namespace roomDisk

void encodeRoomRecord(const RoomRecord& r, uint8_t* p);    // p: roomDisk::kSize bytes
RoomRecord decodeRoomRecord(const uint8_t* p);

// The table entry that mirrors a record.
RoomTabEntry roomTabEntryOf(const RoomRecord& r);

struct State {
  RoomRecord roomBuf;
  int curRoomNo = 0;
  std::FILE* roomFile = nullptr;   // ROOM.DAT, open for update
  // Which kinds of suffix formatRoomName has shown since the last
  // clearLegend: the listings print a legend line for each.
  bool legendHidden = false;
  bool legendGroupOnly = false;
  bool legendDirectory = false;
};
State& state();
void resetState();   // closes ROOM.DAT if it is open

// ROOM.DAT in the current directory, for update. false when it cannot be
// opened.
bool openRoomFile();
// The configuration's open: a missing ROOM.DAT is created empty and must then
// be cleared with clearRoomFile.
core::DataFileOpen openOrCreateRoomFile();
void closeRoomFile();

// Record r into roomBuf, curRoomNo = r. A failed read ends the program.
void getRoom(int r);
// roomBuf as record r, flushed at once. A failed write ends the program.
void putRoom(int r);
// roomTab[curRoomNo] = the mirrored fields of roomBuf.
void syncRoomTab();

// The first room in use whose name equals name ignoring case, else -1.
int lookupRoom(std::string_view name);

// The user's part in the access tests: his 64 group generations.
using GroupGens = std::span<const uint8_t, kGroups>;

// Not group-only, or the user holds the owning group's current generation.
bool groupAccess(int r, GroupGens groupGen);
// Room r belongs to the current hall.
bool inThisHall(int r);
// Room r is in use and a window of at least one hall in use.
bool isWindow(int r);
// In use, in this hall, open to the user's groups (or read/download/upload
// only), and room 2 only for aides.
bool roomAccessible(int r, GroupGens groupGen, bool userAide);
// The user's stored generation for the room is the room's.
bool knowsRoom(int r, uint8_t visitGen);

// The room's name with its suffix characters, in the code-page-437 set when
// ibm is set; records the suffix kinds shown for the legend.
std::string formatRoomName(int r, bool ibm);
void clearLegend();

// Room 0 .. 3 as a new installation has it: Lobby, Mail and Dump in use,
// public and permanent; Aide in use and permanent but hidden.
RoomRecord fixedRoomRecord(int r);
// Creating the data files: every record cleared, then the four fixed rooms.
void clearRoomFile();
// Every record read, mirrored into roomTab and written back.
void buildRoomTab();
// While the message table is rebuilt over a lost ROOM.DAT: the room a message
// names comes back under the name the message carries.
void restoreRoomFromMessage(long roomNo, std::string_view roomName, bool duplicate);
// What the message scan knows of one message, in the order it met them.
struct MessageRoom {
  long roomNo = 0;           // the message's room number
  std::string roomName;      // the room name the message carries
  bool duplicate = false;    // a copy of another message
};
// restoreRoomFromMessage for each, in order: a later message of a room wins.
void restoreRooms(std::span<const MessageRoom> seen);

// Names are compared without regard to case.
using core::nameBegins;
using core::sameName;

}  // namespace rooms
