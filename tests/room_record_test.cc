// The room record and room table codecs, the current room's reads and
// writes, and the access, knowledge and naming rules of rooms.
#include "rooms/room_record.h"

#include <gtest/gtest.h>

#include "rooms/halls.h"
#include "rooms_fixture.h"

using namespace rooms;
using namespace roomsTest;

namespace {

// Every field filled, flag bits including a reserved one (14), and the
// reserved bytes set, at the offsets of the stored format.
std::vector<uint8_t> sampleRoomImage() {
  return image(234, {
                        {0, "2a"},                              // gen
                        {1, "0f 48"},                           // inUse public directory permanent uploadOnly, bit 14
                        {3, "4c 6f 62 62 79"},                  // "Lobby"
                        {34, "2f 73 72 76 2f 66 69 6c 65 73"},  // "/srv/files"
                        {98, "4c 4f 42 42 59 2e 44 45 53"},     // "LOBBY.DES"
                        {111, "47 41 4d 45 2e 45 58 45"},       // "GAME.EXE"
                        {124, "05 3f"},                         // groupGen, group
                        {126, "01 02 03 04 05 06 07 08"},       // reserved
                        {134, "57 65 6c 63 6f 6d 65"},          // "Welcome"
                    });
}

TEST(RoomRecordCodec, DecodesKnownImageAndEncodesItBack) {
  std::vector<uint8_t> img = sampleRoomImage();
  RoomRecord r = decodeRoomRecord(img.data());
  EXPECT_EQ(0x2A, r.gen);
  EXPECT_EQ(0x480F, r.flags);
  EXPECT_TRUE(r.flags & roomFlag::kUploadOnly);
  EXPECT_TRUE(r.flags & roomFlag::kDirectory);
  EXPECT_FALSE(r.flags & roomFlag::kGroupOnly);
  EXPECT_EQ("Lobby", r.name);
  EXPECT_EQ("/srv/files", r.dirPath);
  EXPECT_EQ("LOBBY.DES", r.descFile);
  EXPECT_EQ("GAME.EXE", r.applic);
  EXPECT_EQ(5, r.groupGen);
  EXPECT_EQ(63, r.group);
  EXPECT_EQ((std::array<uint8_t, 8>{1, 2, 3, 4, 5, 6, 7, 8}), r.reserved);
  EXPECT_EQ("Welcome", r.infoLine);

  std::vector<uint8_t> out(234, 0xEE);
  encodeRoomRecord(r, out.data());
  EXPECT_EQ(img, out);
}

TEST(RoomRecordCodec, FlagBitsSitWhereTheFormatPutsThem) {
  struct Case { uint16_t flag; size_t byte; uint8_t value; };
  using namespace roomFlag;
  const Case cases[] = {
      {kInUse, 1, 0x01},       {kPublic, 1, 0x02},       {kDirectory, 1, 0x04},
      {kPermanent, 1, 0x08},   {kGroupOnly, 1, 0x10},    {kReadOnly, 1, 0x20},
      {kDownloadOnly, 1, 0x40}, {kShared, 1, 0x80},      {kModerated, 2, 0x01},
      {kApplication, 2, 0x02}, {kUploadOnly, 2, 0x08},   {kAnonymous, 2, 0x20},
  };
  for (const Case& c : cases) {
    RoomRecord r;
    r.flags = c.flag;
    uint8_t buf[234];
    encodeRoomRecord(r, buf);
    EXPECT_EQ(c.value, buf[c.byte]) << "flag " << c.flag;
    EXPECT_EQ(0, buf[c.byte == 1 ? 2 : 1]) << "flag " << c.flag;
  }
}

TEST(RoomRecordCodec, OverlongTextsAreCutToTheirFields) {
  RoomRecord r;
  r.name = std::string(40, 'n');
  r.infoLine = std::string(120, 'i');
  r.descFile = "ABCDEFGHIJKLMNOP";
  uint8_t buf[234];
  encodeRoomRecord(r, buf);
  RoomRecord back = decodeRoomRecord(buf);
  EXPECT_EQ(std::string(30, 'n'), back.name);
  EXPECT_EQ(std::string(99, 'i'), back.infoLine);
  EXPECT_EQ("ABCDEFGHIJKL", back.descFile);
  EXPECT_EQ(0, buf[3 + 30]);    // the NUL ends the name inside its field
  EXPECT_EQ(0, buf[34]);        // and dirPath after it is untouched
}

TEST(RoomTabCodec, EntryMirrorsTheRecordInItsOwnLayout) {
  RoomRecord r = decodeRoomRecord(sampleRoomImage().data());
  uint8_t buf[36];
  encodeRoomTabEntry(roomTabEntryOf(r), buf);
  std::vector<uint8_t> want = image(36, {{0, "2a 3f 05 0f 48"}, {5, "4c 6f 62 62 79"}});
  EXPECT_EQ(want, std::vector<uint8_t>(buf, buf + 36));
  RoomTabEntry e = decodeRoomTabEntry(want.data());
  EXPECT_EQ(0x2A, e.gen);
  EXPECT_EQ(63, e.group);
  EXPECT_EQ(5, e.groupGen);
  EXPECT_EQ(0x480F, e.flags);
  EXPECT_EQ("Lobby", e.name);
}

// The access and naming rules work on roomTab and the hall and group tables
// only; the user's part is handed in.
class RoomAccess : public ::testing::Test {
 protected:
  void SetUp() override {
    rooms::resetState();
    halls::resetState();
    halls::state().groups = halls::defaultGroupFile();
    halls::state().halls = halls::defaultHallFile();
    for (int r = 0; r < 4; ++r) roomTab()[size_t(r)] = roomTabEntryOf(fixedRoomRecord(r));
    gens.fill(0);
    gens[0] = 1;   // member of Null
  }
  void TearDown() override {
    rooms::resetState();
    halls::resetState();
  }
  // Room r in use with the given extra flags, in the Root hall.
  void makeRoom(int r, const char* name, uint16_t flags, uint8_t group = 0) {
    RoomTabEntry& e = roomTab()[size_t(r)];
    e = RoomTabEntry{};
    e.name = name;
    e.flags = uint16_t(roomFlag::kInUse | flags);
    e.group = group;
    halls::state().halls[halls::ROOT].rooms[size_t(r)] = halls::hallRoom::kInHall;
  }
  std::array<uint8_t, 64> gens{};
};

TEST_F(RoomAccess, GroupAccessFollowsTheGroupsCurrentGeneration) {
  using namespace roomFlag;
  halls::state().groups[5].gen = 9;
  halls::state().groups[5].flags = halls::groupFlag::kInUse;
  makeRoom(10, "Open", kPublic);
  makeRoom(11, "Club", kPublic | kGroupOnly, 5);
  makeRoom(12, "Damaged", kPublic | kGroupOnly, 200);   // group beyond the table
  EXPECT_TRUE(groupAccess(10, gens));
  EXPECT_FALSE(groupAccess(11, gens));
  gens[5] = 9;
  EXPECT_TRUE(groupAccess(11, gens));
  // The room's own copy of the group generation does not decide.
  roomTab()[11].groupGen = 3;
  EXPECT_TRUE(groupAccess(11, gens));
  // Nor does the group being in use: that test is inGroup's.
  halls::state().groups[5].flags = 0;
  EXPECT_TRUE(groupAccess(11, gens));
  gens.fill(9);
  EXPECT_FALSE(groupAccess(12, gens));
}

TEST_F(RoomAccess, HallMembershipAndWindows) {
  makeRoom(20, "Games", roomFlag::kPublic);
  EXPECT_TRUE(inThisHall(20));
  EXPECT_FALSE(inThisHall(3));   // Dump is in no hall at first
  halls::state().curHallNo = 1;
  EXPECT_FALSE(inThisHall(20));
  EXPECT_TRUE(inThisHall(2));

  EXPECT_TRUE(isWindow(2));      // Aide is a window of Root and Maintenance
  EXPECT_FALSE(isWindow(20));
  halls::state().halls[7].rooms[20] = halls::hallRoom::kWindow;
  EXPECT_FALSE(isWindow(20));    // hall 7 is not in use
  halls::state().halls[7].flags = halls::hallFlag::kInUse;
  EXPECT_TRUE(isWindow(20));
  roomTab()[20].flags = 0;       // a room not in use is nobody's window
  EXPECT_FALSE(isWindow(20));
}

TEST_F(RoomAccess, AccessRuleInItsFourSteps) {
  using namespace roomFlag;
  halls::state().groups[4].gen = 2;
  halls::state().groups[4].flags = halls::groupFlag::kInUse;
  makeRoom(30, "Plain", kPublic);
  makeRoom(31, "Members", kPublic | kGroupOnly, 4);
  makeRoom(32, "ReadOnly", kPublic | kGroupOnly | kReadOnly, 4);
  makeRoom(33, "Downloads", kPublic | kGroupOnly | kDirectory | kDownloadOnly, 4);
  makeRoom(34, "Uploads", kPublic | kGroupOnly | kDirectory | kUploadOnly, 4);
  makeRoom(35, "Elsewhere", kPublic);
  halls::state().halls[halls::ROOT].rooms[35] = 0;
  makeRoom(36, "Gone", kPublic);
  roomTab()[36].flags = kPublic;   // not in use

  struct Case { int room; bool aide; bool member; bool want; };
  const Case cases[] = {
      {30, false, false, true},  {31, false, false, false}, {31, false, true, true},
      {32, false, false, true},  {33, false, false, true},  {34, false, false, true},
      {35, false, true, false},  {36, false, true, false},  {2, false, true, false},
      {2, true, false, true},    {0, false, false, true},   {3, true, true, false},
  };
  for (const Case& c : cases) {
    gens[4] = c.member ? 2 : 1;
    EXPECT_EQ(c.want, roomAccessible(c.room, gens, c.aide))
        << "room " << c.room << " aide " << c.aide << " member " << c.member;
  }
}

TEST_F(RoomAccess, KnowledgeIsTheSameGenerationAcrossTheWrap) {
  makeRoom(40, "Hidden", 0);
  roomTab()[40].gen = 0;
  EXPECT_TRUE(knowsRoom(40, 0));
  EXPECT_FALSE(knowsRoom(40, halls::staleGen(0)));
  EXPECT_EQ(127, halls::staleGen(0));
  // A slot reused after generation 127 comes back to 0: a user who knew the
  // old room (127) does not know the new one.
  roomTab()[40].gen = halls::nextGen(127);
  EXPECT_EQ(0, roomTab()[40].gen);
  EXPECT_FALSE(knowsRoom(40, 127));
}

TEST_F(RoomAccess, LookupIgnoresCaseAndRoomsNotInUse) {
  makeRoom(50, "Games", roomFlag::kPublic);
  makeRoom(60, "games", roomFlag::kPublic);
  EXPECT_EQ(50, lookupRoom("GAMES"));
  EXPECT_EQ(0, lookupRoom("lobby"));
  roomTab()[50].flags = 0;
  EXPECT_EQ(60, lookupRoom("Games"));
  EXPECT_EQ(-1, lookupRoom("Game"));
  EXPECT_EQ(-1, lookupRoom(""));
}

TEST_F(RoomAccess, NameSuffixesAndTheLegend) {
  using namespace roomFlag;
  makeRoom(70, "Files", kPublic | kDirectory);
  makeRoom(71, "Club", kPublic | kGroupOnly);
  makeRoom(72, "Secret", kGroupOnly);
  makeRoom(73, "Archive", kPublic | kDirectory | kGroupOnly);
  makeRoom(74, "Portal", kPublic);
  makeRoom(75, "Vault", kDirectory);
  halls::state().halls[halls::MAINTENANCE].rooms[74] = halls::hallRoom::kWindow;
  halls::state().halls[halls::MAINTENANCE].rooms[72] = halls::hallRoom::kWindow;

  struct Case { int room; bool ibm; const char* want; };
  const Case cases[] = {
      {0, false, "Lobby>"},        {1, false, "Mail>"},        {3, false, "Dump>"},
      {2, false, "Aide)>"},        // hidden, and a window of both fixed halls
      {70, false, "Files]"},       {71, false, "Club:"},       {72, false, "Secret:)>"},
      {73, false, "Archive]:"},    {74, false, "Portal>>"},    {75, false, "Vault])"},
      {70, true, "Files\xB9"},     {71, true, "Club\xB3"},     {74, true, "Portal>\xAF"},
      {72, true, "Secret\xB3)\xAF"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, formatRoomName(c.room, c.ibm)) << c.room;

  struct Legend { int room; bool hidden, groupOnly, directory; };
  const Legend legends[] = {
      {0, false, false, false}, {74, false, false, false}, {2, true, false, false},
      {71, false, true, false}, {70, false, false, true},  {72, true, true, false},
  };
  for (const Legend& l : legends) {
    clearLegend();
    formatRoomName(l.room, false);
    EXPECT_EQ(l.hidden, state().legendHidden) << l.room;
    EXPECT_EQ(l.groupOnly, state().legendGroupOnly) << l.room;
    EXPECT_EQ(l.directory, state().legendDirectory) << l.room;
  }
  // The marks gather over a listing until cleared.
  clearLegend();
  formatRoomName(2, false);
  formatRoomName(70, false);
  EXPECT_TRUE(state().legendHidden && state().legendDirectory && !state().legendGroupOnly);
}

// A damaged record must not lead the tests out of their tables: every byte
// of a group-only directory room flipped in turn still gives an answer.
TEST_F(RoomAccess, ByteFlippedRecordsAreAnsweredNotFollowed) {
  RoomRecord base = decodeRoomRecord(sampleRoomImage().data());
  base.flags = uint16_t(base.flags | roomFlag::kGroupOnly);
  uint8_t good[234];
  encodeRoomRecord(base, good);
  for (size_t i = 0; i < 234; ++i) {
    uint8_t bad[234];
    std::memcpy(bad, good, sizeof bad);
    bad[i] ^= 0xFF;
    state().roomBuf = decodeRoomRecord(bad);
    state().curRoomNo = 80;
    syncRoomTab();
    (void)roomAccessible(80, gens, true);
    (void)formatRoomName(80, true);
    EXPECT_LE(roomTab()[80].name.size(), 31u);
    // Reserved bytes and flags come back as they were, damaged or not.
    if (i < 3 || (i >= 124 && i < 134)) {
      uint8_t again[234];
      encodeRoomRecord(state().roomBuf, again);
      EXPECT_EQ(bad[i], again[i]) << i;
    }
  }
}

// ROOM.DAT itself, in a scratch directory.
class RoomFile : public Scratch {};

TEST_F(RoomFile, PutThenGetGoesThroughTheRecordsOffset) {
  writeFile("ROOM.DAT", std::vector<uint8_t>(250 * 234, 0));
  ASSERT_TRUE(openRoomFile());
  state().roomBuf = decodeRoomRecord(sampleRoomImage().data());
  putRoom(7);
  std::vector<uint8_t> disk = readFile("ROOM.DAT");   // flushed at once
  ASSERT_EQ(250u * 234, disk.size());
  EXPECT_EQ(sampleRoomImage(), std::vector<uint8_t>(disk.begin() + 7 * 234, disk.begin() + 8 * 234));
  EXPECT_EQ(std::vector<uint8_t>(7 * 234, 0), std::vector<uint8_t>(disk.begin(), disk.begin() + 7 * 234));

  state().roomBuf = RoomRecord{};
  getRoom(7);
  EXPECT_EQ(7, state().curRoomNo);
  EXPECT_EQ("Lobby", state().roomBuf.name);
  syncRoomTab();
  EXPECT_EQ("Lobby", roomTab()[7].name);
  EXPECT_EQ(0x480F, roomTab()[7].flags);
  EXPECT_EQ(63, roomTab()[7].group);
}

TEST_F(RoomFile, ReadingPastATruncatedFileEndsWithTheCrashReport) {
  // Cut inside record 5: records 0 .. 4 still read, record 5 does not.
  std::vector<uint8_t> bytes(5 * 234 + 100, 0);
  bytes[4 * 234 + 3] = 'X';
  writeFile("ROOM.DAT", bytes);
  ASSERT_TRUE(openRoomFile());
  getRoom(4);
  EXPECT_EQ("X", state().roomBuf.name);
  EXPECT_EXIT((consoleToStderr(), getRoom(5)), crashed, "getRoom\\(\\): read failed error or EOF!");
  std::string report = readText("crash.vel");
  EXPECT_NE(std::string::npos, report.find("getRoom(): read failed error or EOF!")) << report;
  EXPECT_NE(std::string::npos, report.find("source module library at line 171")) << report;
}

TEST_F(RoomFile, AFailedWriteEndsWithTheCrashReport) {
  writeFile("ROOM.DAT", std::vector<uint8_t>(250 * 234, 0));
  state().roomFile = std::fopen("ROOM.DAT", "rb");   // writes must fail
  ASSERT_NE(nullptr, state().roomFile);
  EXPECT_EXIT((consoleToStderr(), putRoom(0)), crashed, "putRoom\\(\\) crash! 0 returned\\.");
  EXPECT_NE(std::string::npos, readText("crash.vel").find("source module library at line 186"));
  EXPECT_EQ(std::vector<uint8_t>(250 * 234, 0), readFile("ROOM.DAT"));
}

}  // namespace
