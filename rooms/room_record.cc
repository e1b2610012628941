// ROOM.DAT records, the current room and the room access rules.
#include "rooms/room_record.h"

#include <cctype>
#include <cstring>

#include "base/crash.h"
#include "base/system.h"
#include "rooms/halls.h"

namespace rooms {

namespace {
// One shared instance backs the whole module. roomBuf holds a single record at a time and
// curRoomNo says which room it stands for, so code that fills roomBuf by hand must set curRoomNo
// too before syncRoomTab.
State gState;

// Tested before room numbers are cast to size_t, since a negative number would turn into a huge
// index.
bool validRoom(int r) { return r >= 0 && r < core::MAXROOMS; }
}  // namespace

State& state() { return gState; }

// The file is closed first because the assignment overwrites the stream pointer, after which
// nothing could close it.
void resetState() {
  closeRoomFile();
  gState = State{};
  roomTab().fill(RoomTabEntry{});
}

// Each text width is the distance to the next field's offset: name starts at 3 and dirPath at 34,
// so name gets 31 bytes. Reordering fields in roomDisk therefore changes the widths here and in
// decodeRoomRecord together.
void encodeRoomRecord(const RoomRecord& r, uint8_t* p) {
  using namespace roomDisk;
  le::put8(p + kGen, r.gen);
  le::put16(p + kFlags, r.flags);
  le::putText(p + kName, kDirPath - kName, r.name);
  le::putText(p + kDirPath, kDescFile - kDirPath, r.dirPath);
  le::putText(p + kDescFile, kApplic - kDescFile, r.descFile);
  le::putText(p + kApplic, kGroupGen - kApplic, r.applic);
  le::put8(p + kGroupGen, r.groupGen);
  le::put8(p + kGroup, r.group);
  // Carried through unchanged, so rewriting a record does not wipe these bytes.
  std::memcpy(p + kReserved, r.reserved.data(), r.reserved.size());
  le::putText(p + kInfoLine, kSize - kInfoLine, r.infoLine);
}

RoomRecord decodeRoomRecord(const uint8_t* p) {
  using namespace roomDisk;
  RoomRecord r;
  r.gen = le::get8(p + kGen);
  r.flags = le::get16(p + kFlags);
  r.name = le::getText(p + kName, kDirPath - kName);
  r.dirPath = le::getText(p + kDirPath, kDescFile - kDirPath);
  r.descFile = le::getText(p + kDescFile, kApplic - kDescFile);
  r.applic = le::getText(p + kApplic, kGroupGen - kApplic);
  r.groupGen = le::get8(p + kGroupGen);
  r.group = le::get8(p + kGroup);
  std::memcpy(r.reserved.data(), p + kReserved, r.reserved.size());
  r.infoLine = le::getText(p + kInfoLine, kSize - kInfoLine);
  return r;
}

RoomTabEntry roomTabEntryOf(const RoomRecord& r) {
  RoomTabEntry e;
  e.gen = r.gen;
  e.group = r.group;
  e.groupGen = r.groupGen;
  e.flags = r.flags;
  // The table's field is as wide as the record's, so the name is the same.
  e.name = r.name.substr(0, 30);
  return e;
}

bool openRoomFile() {
  closeRoomFile();
  // "r+b" does not create a missing file; the open fails and the caller sees false.
  gState.roomFile = std::fopen("ROOM.DAT", "r+b");
  return gState.roomFile != nullptr;
}

core::DataFileOpen openOrCreateRoomFile() {
  closeRoomFile();
  core::OpenedDataFile f = core::openOrCreateDataFile("ROOM.DAT", uint64_t(roomDisk::kSize) * core::MAXROOMS);
  gState.roomFile = f.file;
  return f.how;
}

void closeRoomFile() {
  if (gState.roomFile) std::fclose(gState.roomFile);
  // Clearing the pointer makes a second call harmless, which the open functions and resetState
  // rely on.
  gState.roomFile = nullptr;
}

// The checks run left to right, so a bad room number or a closed file never reaches fseek. Room 3
// starts at byte 3 * 234 = 702. Loading replaces roomBuf, so edits not yet written with putRoom
// are lost.
void getRoom(int r) {
  uint8_t buf[roomDisk::kSize];
  if (!validRoom(r) || !gState.roomFile ||
      std::fseek(gState.roomFile, long(r) * long(roomDisk::kSize), SEEK_SET) != 0 ||
      std::fread(buf, roomDisk::kSize, 1, gState.roomFile) != 1)
    core::systemCrash("library", 171, "getRoom(): read failed error or EOF!");
  gState.curRoomNo = r;
  gState.roomBuf = decodeRoomRecord(buf);
}

// Writes whatever roomBuf holds to slot r without comparing r with curRoomNo; the caller must keep
// the two in step. The seek is also what C requires when an update stream switches from reading to
// writing. The room table is not touched, hence the syncRoomTab calls that follow.
void putRoom(int r) {
  uint8_t buf[roomDisk::kSize];
  encodeRoomRecord(gState.roomBuf, buf);
  if (!validRoom(r) || !gState.roomFile ||
      std::fseek(gState.roomFile, long(r) * long(roomDisk::kSize), SEEK_SET) != 0 ||
      std::fwrite(buf, roomDisk::kSize, 1, gState.roomFile) != 1 ||
      std::fflush(gState.roomFile) != 0)
    core::systemCrash("library", 186, "putRoom() crash! 0 returned.");
}

void syncRoomTab() {
  if (validRoom(gState.curRoomNo)) roomTab()[size_t(gState.curRoomNo)] = roomTabEntryOf(gState.roomBuf);
}

int lookupRoom(std::string_view name) {
  for (int r = 0; r < core::MAXROOMS; ++r) {
    const RoomTabEntry& e = roomTab()[size_t(r)];
    // Cleared slots are skipped whatever their name. With duplicate names the lowest room number
    // wins.
    if ((e.flags & roomFlag::kInUse) && sameName(e.name, name)) return r;
  }
  return -1;
}

bool groupAccess(int r, GroupGens groupGen) {
  if (!validRoom(r)) return false;
  const RoomTabEntry& e = roomTab()[size_t(r)];
  if (!(e.flags & roomFlag::kGroupOnly)) return true;
  // A group number beyond the table (a damaged record) lets nobody in.
  if (e.group >= kGroups) return false;
  // Equality, not order: if the group's generation moves from 4 to 5, users still holding 4 are
  // shut out at once.
  return groupGen[e.group] == halls::state().groups[e.group].gen;
}

bool inThisHall(int r) {
  int h = halls::state().curHallNo;
  if (!validRoom(r) || h < 0 || h >= halls::MAXHALLS) return false;
  return halls::state().halls[size_t(h)].rooms[size_t(r)] & halls::hallRoom::kInHall;
}

// Looks through every hall, not just the current one, so the answer does not change as the user
// moves between halls.
bool isWindow(int r) {
  if (!validRoom(r) || !(roomTab()[size_t(r)].flags & roomFlag::kInUse)) return false;
  for (const halls::Hall& h : halls::state().halls)
    if ((h.flags & halls::hallFlag::kInUse) && (h.rooms[size_t(r)] & halls::hallRoom::kWindow))
      return true;
  return false;
}

bool roomAccessible(int r, GroupGens groupGen, bool userAide) {
  if (!validRoom(r)) return false;
  const RoomTabEntry& e = roomTab()[size_t(r)];
  if (!(e.flags & roomFlag::kInUse)) return false;
  if (!inThisHall(r)) return false;
  constexpr uint16_t kOpenToAll = roomFlag::kReadOnly | roomFlag::kDownloadOnly | roomFlag::kUploadOnly;
  // Any one of the three bits waives the group test: flags 1 + 16 + 32 (in use, group-only,
  // read-only) let a non-member in, while 1 + 16 do not. Hall membership is still required.
  if (!groupAccess(r, groupGen) && !(e.flags & kOpenToAll)) return false;
  return r != AIDEROOM || userAide;
}

bool knowsRoom(int r, uint8_t visitGen) {
  return validRoom(r) && visitGen == roomTab()[size_t(r)].gen;
}

// Suffixes add up in a fixed order. In the plain set a hidden group-only directory room "X" gives
// "X]:)", a plain public one "X>", and the same room as a window "X>>". Hidden means that kPublic
// is missing. The legend flags are only ever set here, so they accumulate over a listing until
// clearLegend.
std::string formatRoomName(int r, bool ibm) {
  if (!validRoom(r)) return std::string();
  static constexpr char kPlain[5] = {']', ':', ')', '>', '>'};
  static constexpr char kIbm[5] = {'\xB9', '\xB3', ')', '>', '\xAF'};
  const char* set = ibm ? kIbm : kPlain;
  const RoomTabEntry& e = roomTab()[size_t(r)];
  const bool directory = e.flags & roomFlag::kDirectory;
  const bool groupOnly = e.flags & roomFlag::kGroupOnly;
  const bool hidden = !(e.flags & roomFlag::kPublic);
  std::string out = e.name;
  if (directory) {
    out += set[0];
    gState.legendDirectory = true;
  }
  if (groupOnly) {
    out += set[1];
    gState.legendGroupOnly = true;
  }
  if (hidden) {
    out += set[2];
    gState.legendHidden = true;
  } else if (!groupOnly && !directory) {
    out += set[3];
  }
  if (isWindow(r)) out += set[4];
  return out;
}

void clearLegend() {
  gState.legendHidden = gState.legendGroupOnly = gState.legendDirectory = false;
}

RoomRecord fixedRoomRecord(int r) {
  using namespace roomFlag;
  RoomRecord rec;
  switch (r) {
    case LOBBY: rec.name = "Lobby"; break;
    case MAILROOM: rec.name = "Mail"; break;
    case AIDEROOM: rec.name = "Aide"; break;
    case DUMP: rec.name = "Dump"; break;
    // Any other number yields a blank record whose flags are 0, so it is not in use.
    default: return rec;
  }
  rec.flags = r == AIDEROOM ? uint16_t(kInUse | kPermanent) : uint16_t(kInUse | kPublic | kPermanent);
  return rec;
}

void clearRoomFile() {
  gState.roomBuf = RoomRecord{};
  core::consolePrintf("MAXROOMS=%d\n", core::MAXROOMS);
  for (int r = 0; r < core::MAXROOMS; ++r) {
    core::consolePrintf("Clearing room %3d\r", r);
    // Set before syncRoomTab, which picks its table row from curRoomNo.
    gState.curRoomNo = r;
    putRoom(r);
    syncRoomTab();
  }
  core::consoleText("\n");
  // Runs after the blanking loop, which would otherwise erase these records. Dump stays behind as
  // the current room.
  for (int r : {LOBBY, MAILROOM, AIDEROOM, DUMP}) {
    gState.roomBuf = fixedRoomRecord(r);
    gState.curRoomNo = r;
    putRoom(r);
    syncRoomTab();
  }
}

void buildRoomTab() {
  core::consoleText("Building room table\n");
  int inUse = 0;
  for (int r = 0; r < core::MAXROOMS; ++r) {
    // Also sets curRoomNo, so syncRoomTab fills the matching row. The last room is left current,
    // and a file too short for MAXROOMS records ends the program here.
    getRoom(r);
    core::consolePrintf("Room No: %3d\r", r);
    if (gState.roomBuf.flags & roomFlag::kInUse) ++inUse;
    syncRoomTab();
    putRoom(r);
  }
  core::consolePrintf("\n %d of %d rooms in use\n", inUse, core::MAXROOMS);
}

void restoreRoomFromMessage(long roomNo, std::string_view roomName, bool duplicate) {
  // The range is tested on the long, before narrowing to int could turn a wild number into a valid
  // one.
  if (duplicate || roomNo < 0 || roomNo >= core::MAXROOMS) return;
  // A message without a room name cannot name the room back; a nameless room
  // in use could neither be found nor entered.
  if (roomName.empty()) return;
  int r = int(roomNo);
  getRoom(r);
  // A reference, so the edits below change the very buffer that putRoom writes.
  RoomRecord& rb = gState.roomBuf;
  if ((rb.flags & roomFlag::kInUse) && sameName(rb.name, roomName)) return;
  // The fixed rooms keep their flags and only take the name. For others, flags of 0 become 3 (in
  // use, public), and bits not named here, such as read-only, survive.
  if (r > DUMP) {
    using namespace roomFlag;
    rb.flags = uint16_t((rb.flags | kInUse | kPublic) & ~(kPermanent | kDirectory | kGroupOnly));
    rb.descFile.clear();
  }
  rb.name = std::string(roomName.substr(0, 30));
  putRoom(r);
  syncRoomTab();
}

void restoreRooms(std::span<const MessageRoom> seen) {
  for (const MessageRoom& m : seen) restoreRoomFromMessage(m.roomNo, m.roomName, m.duplicate);
}

}  // namespace rooms
