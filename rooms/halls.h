// Halls and groups: GRP.DAT (64 groups of 114 bytes) and HALL.DAT (64 halls
// of 548 bytes), each held in memory whole and read and written as one
// block; the current hall; the membership and hall access tests; and the
// default tables a new installation starts with.
//
// Membership lives in the user's record as a copy of each group's 7-bit
// generation. The user's copy is passed in (GroupGens), so this module does
// not depend on the layout of the user record.
//
// Record layouts: docs/formats.md, GRP.DAT and HALL.DAT.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/config_record.h"
#include "base/data_file.h"
#include "rooms/room_record.h"

namespace halls {

constexpr int MAXGROUPS = rooms::kGroups;
constexpr int MAXHALLS = 64;
constexpr int ROOT = 0, MAINTENANCE = 1;
constexpr int NULLGROUP = 0, RESERVED2GROUP = 1;

namespace groupFlag {
constexpr uint8_t kInUse = 1u << 0, kLocked = 1u << 1, kHidden = 1u << 2;
}
namespace hallFlag {
constexpr uint8_t kInUse = 1u << 0, kGroupOnly = 1u << 1, kDescribed = 1u << 2;
}
// Bits of a hall's per-room entry.
namespace hallRoom {
constexpr uint16_t kInHall = 1u << 0, kWindow = 1u << 1;
}

struct Group {
  std::string name;          // at most 30 characters
  uint8_t gen = 0;           // 0 .. 127
  std::string description;
  uint8_t flags = 0;         // groupFlag bits; reserved bits carried through
  uint8_t reserved = 0;
};
using GroupFile = std::array<Group, MAXGROUPS>;

struct Hall {
  std::string name;          // at most 30 characters
  uint8_t group = 0;         // owner, when groupOnly
  uint8_t flags = 0;         // hallFlag bits
  uint8_t reserved33 = 0;
  std::array<uint16_t, core::MAXROOMS> rooms{};   // hallRoom bits per room
  uint8_t reserved534 = 0;
  std::string hallDesc;      // description file (8.3)
};
using HallFile = std::array<Hall, MAXHALLS>;

namespace groupDisk {
constexpr size_t kName = 0, kGen = kName + 31, kDescription = kGen + 1,
                 kFlags = kDescription + 80, kReserved = kFlags + 1, kSize = kReserved + 1;
static_assert(kSize == 114);
constexpr size_t kFileSize = kSize * MAXGROUPS;
static_assert(kFileSize == 7296);
}  // namespace groupDisk

namespace hallDisk {
constexpr size_t kName = 0, kGroup = kName + 31, kFlags = kGroup + 1, kReserved33 = kFlags + 1,
                 kRooms = kReserved33 + 1, kReserved534 = kRooms + 2 * core::MAXROOMS,
                 kHallDesc = kReserved534 + 1, kSize = kHallDesc + 13;
static_assert(kSize == 548);
constexpr size_t kFileSize = kSize * MAXHALLS;
static_assert(kFileSize == 35072);
}  // namespace hallDisk

void encodeGroup(const Group& g, uint8_t* p);   // p: groupDisk::kSize bytes
Group decodeGroup(const uint8_t* p);
std::vector<uint8_t> encodeGroupFile(const GroupFile& f);
GroupFile decodeGroupFile(const uint8_t* p);    // p: groupDisk::kFileSize bytes

void encodeHall(const Hall& h, uint8_t* p);     // p: hallDisk::kSize bytes
Hall decodeHall(const uint8_t* p);
std::vector<uint8_t> encodeHallFile(const HallFile& f);
HallFile decodeHallFile(const uint8_t* p);      // p: hallDisk::kFileSize bytes

// Generations are 7 bits. A new use of a slot takes the next one; a user's
// copy that must not match is held one behind, so that no later advance can
// make it match by accident.
inline uint8_t nextGen(uint8_t gen) { return uint8_t((gen + 1) % 128); }
inline uint8_t staleGen(uint8_t gen) { return uint8_t((gen + 127) % 128); }

struct State {
  GroupFile groups{};
  HallFile halls{};
  int curHallNo = 0;
  std::FILE* groupFile = nullptr;   // GRP.DAT, open for update
  std::FILE* hallFile = nullptr;    // HALL.DAT, open for update
};
State& state();
void resetState();   // closes both files if open

// GRP.DAT and HALL.DAT in the current directory, for update; false when the
// file cannot be opened.
bool openGroupFile();
bool openHallFile();
// The configuration's open: a missing file is created empty and must then be
// given its defaults (writeDefaultGroups, writeDefaultHalls).
core::DataFileOpen openOrCreateGroupFile();
core::DataFileOpen openOrCreateHallFile();
void closeGroupFile();
void closeHallFile();

// The whole table from / to offset 0 of its file; a short read or a failed
// write ends the program.
void getGroup();
void putGroup();
void getHall();
void putHall();

using GroupGens = rooms::GroupGens;
using MutableGroupGens = std::span<uint8_t, MAXGROUPS>;

// The user holds g's current generation and g is in use.
bool inGroup(int g, GroupGens groupGen);
// h is not group-only, or the user holds its group's current generation.
bool hallGroupAccess(int h, GroupGens groupGen);
// The current hall; or a hall in use of which the current room is a window
// and whose group lets the user in.
bool hallAccessible(int h, GroupGens groupGen);

// -1 when nothing matches. An empty name finds no group.
int findGroup(std::string_view name);
// The first group in use whose name begins with text and of which the user
// is a member; any such group for an aide.
int findGroupPartial(std::string_view text, GroupGens groupGen, bool userAide);
int findHall(std::string_view name);
int findHallPartial(std::string_view text, GroupGens groupGen);

// The user drops out of every group.
void leaveAllGroups(MutableGroupGens groupGen);
// Every copy that is not a current membership is set one behind the group.
void refreshGroups(MutableGroupGens groupGen);
// At login: the last hall 1 .. 63 in use whose name hash is defaultHall and
// that lets the user in becomes the current hall; without one (or with
// defaultHall 0) the current hall is Root.
void pickDefaultHall(uint16_t defaultHall, GroupGens groupGen);

// The tables of a new installation: groups Null and Reserved_2 (in use,
// generation 1); halls Root and Maintenance, each holding Lobby, Mail and
// Aide with Aide a window. Everything else is zero.
GroupFile defaultGroupFile();
HallFile defaultHallFile();
// The same, made the current tables and written to their files.
void writeDefaultGroups();
void writeDefaultHalls();
// After HALL.DAT was lost: every room in use beyond the fixed ones goes into
// Maintenance, so that the sysop can reach it and sort it into halls again.
void buildHalls();

}  // namespace halls
