// GRP.DAT and HALL.DAT, the current hall and the group and hall tests.
#include "rooms/halls.h"

#include "base/crash.h"
#include "base/system.h"
#include "base/name_hash.h"
#include "rooms/room_tab.h"

namespace halls {

namespace {
// Keeps both tables, the current hall and the two open files in one shared state that every
// function here works on. Data travels as whole blocks: a get call reads and decodes a full file
// into the state, a put call encodes the full table back. So a file must be opened before get or
// put, and the tables filled before the access tests and searches give useful answers.
State gState;

bool validGroup(int g) { return g >= 0 && g < MAXGROUPS; }
bool validHall(int h) { return h >= 0 && h < MAXHALLS; }

// The block counts as one item, so a file even one byte short fails as a whole. A null file fails
// too, which makes getGroup or getHall without an open file end the program.
bool readBlock(std::FILE* f, uint8_t* p, size_t n) {
  return f && std::fseek(f, 0, SEEK_SET) == 0 && std::fread(p, n, 1, f) == 1;
}

// The seek also satisfies the C rule that an update stream be repositioned between a read and a
// write. Flushing brings a delayed write error to light here instead of at close.
bool writeBlock(std::FILE* f, const std::vector<uint8_t>& bytes) {
  return f && std::fseek(f, 0, SEEK_SET) == 0 &&
         std::fwrite(bytes.data(), bytes.size(), 1, f) == 1 && std::fflush(f) == 0;
}

// Takes the pointer by reference to null it, so closing twice does nothing.
void closeFile(std::FILE*& f) {
  if (f) std::fclose(f);
  f = nullptr;
}
}  // namespace

State& state() { return gState; }

void resetState() {
  // Both files are closed before the state is replaced, or their handles would be lost while still
  // open.
  closeGroupFile();
  closeHallFile();
  gState = State{};
}

bool openGroupFile() {
  closeGroupFile();
  gState.groupFile = std::fopen("GRP.DAT", "r+b");
  return gState.groupFile != nullptr;
}

bool openHallFile() {
  closeHallFile();
  gState.hallFile = std::fopen("HALL.DAT", "r+b");
  return gState.hallFile != nullptr;
}

core::DataFileOpen openOrCreateGroupFile() {
  closeGroupFile();
  // A newly created file holds no full table, so getGroup would end the program on it until
  // putGroup has run; the returned value tells the caller which case it is.
  core::OpenedDataFile f = core::openOrCreateDataFile("GRP.DAT", groupDisk::kFileSize);
  gState.groupFile = f.file;
  return f.how;
}

core::DataFileOpen openOrCreateHallFile() {
  closeHallFile();
  core::OpenedDataFile f = core::openOrCreateDataFile("HALL.DAT", hallDisk::kFileSize);
  gState.hallFile = f.file;
  return f.how;
}

void closeGroupFile() { closeFile(gState.groupFile); }
void closeHallFile() { closeFile(gState.hallFile); }

void getGroup() {
  std::vector<uint8_t> buf(groupDisk::kFileSize);
  if (!readBlock(gState.groupFile, buf.data(), buf.size()))
    core::systemCrash("library", 80, "getGroup-read fail EOF detected!");
  // Replaced only after a complete read.
  gState.groups = decodeGroupFile(buf.data());
}

void putGroup() {
  if (!writeBlock(gState.groupFile, encodeGroupFile(gState.groups)))
    core::systemCrash("library", 92, "putGroup-write fail");
}

void getHall() {
  std::vector<uint8_t> buf(hallDisk::kFileSize);
  if (!readBlock(gState.hallFile, buf.data(), buf.size()))
    core::systemCrash("library", 105, "getHall-read fail EOF detected!");
  gState.halls = decodeHallFile(buf.data());
}

void putHall() {
  if (!writeBlock(gState.hallFile, encodeHallFile(gState.halls)))
    core::systemCrash("library", 117, "putHall-write fail");
}

bool inGroup(int g, GroupGens groupGen) {
  if (!validGroup(g)) return false;
  const Group& grp = gState.groups[size_t(g)];
  // With the group at generation 5, a user's copy of 5 is a membership and 4 is not.
  return (grp.flags & groupFlag::kInUse) && groupGen[size_t(g)] == grp.gen;
}

// Does not look at the hall's in-use flag; the callers here test that themselves.
bool hallGroupAccess(int h, GroupGens groupGen) {
  if (!validHall(h)) return false;
  const Hall& hall = gState.halls[size_t(h)];
  if (!(hall.flags & hallFlag::kGroupOnly)) return true;
  // An owner beyond the group table (a damaged HALL.DAT) lets nobody in.
  if (!validGroup(hall.group)) return false;
  return groupGen[hall.group] == gState.groups[hall.group].gen;
}

bool hallAccessible(int h, GroupGens groupGen) {
  if (!validHall(h)) return false;
  // The current hall passes before the in-use, window and group tests.
  if (h == gState.curHallNo) return true;
  const Hall& hall = gState.halls[size_t(h)];
  int room = rooms::state().curRoomNo;
  if (!(hall.flags & hallFlag::kInUse)) return false;
  // The range test must come first, since the room number indexes the hall's array.
  if (room < 0 || room >= core::MAXROOMS || !(hall.rooms[size_t(room)] & hallRoom::kWindow)) return false;
  return hallGroupAccess(h, groupGen);
}

int findGroup(std::string_view name) {
  if (name.empty()) return -1;
  for (int g = 0; g < MAXGROUPS; ++g) {
    const Group& grp = gState.groups[size_t(g)];
    if ((grp.flags & groupFlag::kInUse) && rooms::sameName(grp.name, name)) return g;
  }
  return -1;
}

int findGroupPartial(std::string_view text, GroupGens groupGen, bool userAide) {
  for (int g = 0; g < MAXGROUPS; ++g) {
    const Group& grp = gState.groups[size_t(g)];
    if (!(grp.flags & groupFlag::kInUse) || !rooms::nameBegins(grp.name, text)) continue;
    // A matching group the user may not see is passed over and the search goes on, so a later slot
    // can still be found.
    if (userAide || inGroup(g, groupGen)) return g;
  }
  return -1;
}

int findHall(std::string_view name) {
  for (int h = 0; h < MAXHALLS; ++h) {
    const Hall& hall = gState.halls[size_t(h)];
    if ((hall.flags & hallFlag::kInUse) && rooms::sameName(hall.name, name)) return h;
  }
  return -1;
}

int findHallPartial(std::string_view text, GroupGens groupGen) {
  for (int h = 0; h < MAXHALLS; ++h) {
    const Hall& hall = gState.halls[size_t(h)];
    if ((hall.flags & hallFlag::kInUse) && rooms::nameBegins(hall.name, text) &&
        hallGroupAccess(h, groupGen))
      return h;
  }
  return -1;
}

void leaveAllGroups(MutableGroupGens groupGen) {
  // Generation 5 gives 4, and 0 wraps to 127.
  for (size_t g = 0; g < groupGen.size(); ++g) groupGen[g] = staleGen(gState.groups[g].gen);
}

void refreshGroups(MutableGroupGens groupGen) {
  for (size_t g = 0; g < groupGen.size(); ++g)
    if (groupGen[g] != gState.groups[g].gen) groupGen[g] = staleGen(gState.groups[g].gen);
}

void pickDefaultHall(uint16_t defaultHall, GroupGens groupGen) {
  // Without a usable default the caller starts in Root, as after logout.
  gState.curHallNo = ROOT;
  if (defaultHall == 0) return;
  // Runs downward, so when two names share a hash the higher slot wins.
  for (int h = MAXHALLS - 1; h >= 1; --h) {
    const Hall& hall = gState.halls[size_t(h)];
    if ((hall.flags & hallFlag::kInUse) && messages::nameHash(hall.name) == defaultHall &&
        hallGroupAccess(h, groupGen)) {
      gState.curHallNo = h;
      return;
    }
  }
}

GroupFile defaultGroupFile() {
  GroupFile f{};
  for (int g : {NULLGROUP, RESERVED2GROUP}) {
    f[size_t(g)].name = g == NULLGROUP ? "Null" : "Reserved_2";
    f[size_t(g)].flags = groupFlag::kInUse;
    f[size_t(g)].gen = 1;
  }
  return f;
}

HallFile defaultHallFile() {
  HallFile f{};
  for (int h : {ROOT, MAINTENANCE}) {
    Hall& hall = f[size_t(h)];
    hall.name = h == ROOT ? "Root" : "Maintenance";
    hall.flags = hallFlag::kInUse;
    hall.rooms[rooms::LOBBY] = hallRoom::kInHall;
    hall.rooms[rooms::MAILROOM] = hallRoom::kInHall;
    // Only Aide is a window, so from there hallAccessible lets a user cross between these two
    // halls, but not from Lobby or Mail.
    hall.rooms[rooms::AIDEROOM] = hallRoom::kInHall | hallRoom::kWindow;
  }
  return f;
}

void writeDefaultGroups() {
  core::consoleText("Writing group table.\n");
  // Set first, because putGroup writes whatever the state holds.
  gState.groups = defaultGroupFile();
  putGroup();
}

void writeDefaultHalls() {
  core::consoleText("Writing hall table.\n");
  gState.halls = defaultHallFile();
  putHall();
}

// Works on the tables in memory, so the halls and the room table must be filled beforehand.
void buildHalls() {
  core::consoleText("Building hall file \n");
  Hall& maintenance = gState.halls[MAINTENANCE];
  for (int r = rooms::DUMP + 1; r < core::MAXROOMS; ++r) {
    if (!(rooms::roomTab()[size_t(r)].flags & rooms::roomFlag::kInUse)) continue;
    uint16_t& bits = maintenance.rooms[size_t(r)];
    // Clears the window bit and keeps any other bits: 0 and 2 both become 1. Running it again
    // changes nothing.
    bits = uint16_t((bits | hallRoom::kInHall) & ~hallRoom::kWindow);
  }
  putHall();
}

}  // namespace halls
