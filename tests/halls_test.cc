// GRP.DAT and HALL.DAT: their codecs and files, the generations of groups,
// and the membership, hall access and lookup operations.
#include "rooms/halls.h"

#include <gtest/gtest.h>

#include "base/name_hash.h"
#include "rooms_fixture.h"

using namespace halls;
using namespace roomsTest;

namespace {

// One group record is 114 bytes, so 64 of them make 7296. The name starts at 0, the generation is
// at 31, the description at 32, the flags at 112 and a reserved byte at 113. Filling only slots 0
// and 63 pins both the stride and the end of the table.
TEST(GroupCodec, KnownImageOfFirstAndLastGroup) {
  GroupFile f{};
  f[0].name = "Null";
  f[0].gen = 1;
  f[0].flags = groupFlag::kInUse;
  f[63].name = "Last";
  f[63].gen = 0x7F;
  f[63].description = "Top";
  // The three named flags make 0x07; 0x80 is a bit without a name here. The byte must come out as
  // 0x87 and survive decoding, so the codec may not mask off bits it doesn't know.
  f[63].flags = uint8_t(groupFlag::kInUse | groupFlag::kLocked | groupFlag::kHidden | 0x80);
  f[63].reserved = 0xEE;
  std::vector<uint8_t> want = image(7296, {
                                              {0, "4e 75 6c 6c"}, {31, "01"}, {112, "01"},
                                              {63 * 114, "4c 61 73 74"},      // "Last"
                                              {63 * 114 + 31, "7f 54 6f 70"},  // gen, "Top"
                                              {63 * 114 + 112, "87 ee"},       // flags, reserved
                                          });
  std::vector<uint8_t> bytes = encodeGroupFile(f);
  EXPECT_EQ(want, bytes);
  GroupFile back = decodeGroupFile(want.data());
  EXPECT_EQ("Last", back[63].name);
  EXPECT_EQ("Top", back[63].description);
  EXPECT_EQ(0x87, back[63].flags);
  EXPECT_EQ(0xEE, back[63].reserved);
  // Encoding the decoded table again catches a field that both directions drop, which comparing
  // single members would miss.
  EXPECT_EQ(want, encodeGroupFile(back));
}

// A hall record is 548 bytes: name at 0, group at 31, flags at 32, a reserved byte at 33, 250 room
// words from 34, another reserved byte at 534 and the description file name at 535. Room words are
// little-endian, so 0xAB03 for room 249 lies at 34 + 498 = 532 as 03 ab.
TEST(HallCodec, KnownImageOfFirstAndLastHall) {
  HallFile f{};
  f[0].name = "Root";
  f[0].flags = hallFlag::kInUse;
  f[0].rooms[0] = hallRoom::kInHall;
  f[63].name = "Last";
  f[63].group = 9;
  f[63].flags = uint8_t(hallFlag::kInUse | hallFlag::kGroupOnly | hallFlag::kDescribed | 0x40);
  f[63].reserved33 = 0x33;
  f[63].rooms[249] = uint16_t(hallRoom::kInHall | hallRoom::kWindow | 0xAB00);   // reserved byte kept
  f[63].reserved534 = 0x34;
  f[63].hallDesc = "X.HLP";
  const size_t h = 63 * 548;
  std::vector<uint8_t> want = image(35072, {
                                               {0, "52 6f 6f 74"}, {32, "01"}, {34, "01 00"},
                                               {h, "4c 61 73 74"},
                                               {h + 31, "09 47 33"},          // group, flags, reserved
                                               {h + 34 + 2 * 249, "03 ab"},   // room 249
                                               {h + 534, "34 58 2e 48 4c 50"},  // reserved, "X.HLP"
                                           });
  EXPECT_EQ(want, encodeHallFile(f));
  HallFile back = decodeHallFile(want.data());
  EXPECT_EQ(9, back[63].group);
  EXPECT_EQ(0xAB03, back[63].rooms[249]);
  EXPECT_EQ("X.HLP", back[63].hallDesc);
  EXPECT_EQ(want, encodeHallFile(back));
}

// The expected bytes are written out by hand rather than taken from the encoder, so a change to
// either the defaults or the layout shows. Offsets 145 and 226 are the generation and flags of
// group 1 (114 + 31, 114 + 112); 580 and 582 are the flags and first room word of hall 1. In both
// halls rooms 0 to 2 belong to the hall, and room 2 is also a window (3 = 1 | 2).
TEST(DefaultTables, GroupsAndHallsOfANewInstallation) {
  std::vector<uint8_t> groups = image(7296, {
                                                {0, "4e 75 6c 6c"}, {31, "01"}, {112, "01"},
                                                {114, "52 65 73 65 72 76 65 64 5f 32"},
                                                {145, "01"}, {226, "01"},
                                            });
  EXPECT_EQ(groups, encodeGroupFile(defaultGroupFile()));
  std::vector<uint8_t> hallBytes = image(35072, {
                                                    {0, "52 6f 6f 74"}, {32, "01"},
                                                    {34, "01 00 01 00 03 00"},
                                                    {548, "4d 61 69 6e 74 65 6e 61 6e 63 65"},
                                                    {580, "01"}, {582, "01 00 01 00 03 00"},
                                                });
  EXPECT_EQ(hallBytes, encodeHallFile(defaultHallFile()));
}

TEST(Generations, SevenBitsWithTheStaleCopyOneBehind) {
  struct Case { uint8_t gen, next, stale; };
  // Both functions count modulo 128: 127 is followed by 0, and the stale value for 0 is 127.
  // Values at both ends are listed because a plain add or subtract would leave the seven-bit range
  // there.
  const Case cases[] = {{0, 1, 127}, {1, 2, 0}, {126, 127, 125}, {127, 0, 126}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.next, nextGen(c.gen)) << int(c.gen);
    EXPECT_EQ(c.stale, staleGen(c.gen)) << int(c.gen);
  }
}

// Gives each test the default tables plus three groups, and a user whose copy of the generations
// matches only groups 0 and 7 among those in use. The generations 12 and 3 differ from the user's
// 0, so groups 5 and 6 are not joined by chance.
class Groups : public ::testing::Test {
 protected:
  void SetUp() override {
    rooms::resetState();
    halls::resetState();
    state().groups = defaultGroupFile();
    state().halls = defaultHallFile();
    addGroup(5, "Sysops", 12);
    addGroup(6, "Games", 3);
    addGroup(7, "Gamers", 40);
    gens.fill(0);
    gens[0] = 1;
    gens[7] = 40;   // member of Gamers only, besides Null
  }
  void TearDown() override {
    rooms::resetState();
    halls::resetState();
  }
  void addGroup(int g, const char* name, uint8_t gen) {
    state().groups[size_t(g)].name = name;
    state().groups[size_t(g)].gen = gen;
    state().groups[size_t(g)].flags = groupFlag::kInUse;
  }
  std::array<uint8_t, 64> gens{};
};

TEST_F(Groups, MembershipNeedsTheGenerationAndAGroupInUse) {
  EXPECT_TRUE(inGroup(0, gens));
  EXPECT_TRUE(inGroup(7, gens));
  EXPECT_FALSE(inGroup(6, gens));
  // The generations still match at 40, so only the cleared in-use flag can refuse him here. Unused
  // slots need the same check: their generation is 0, and so is the user's copy.
  state().groups[7].flags = 0;   // deleted
  EXPECT_FALSE(inGroup(7, gens));
  EXPECT_FALSE(inGroup(-1, gens));
  EXPECT_FALSE(inGroup(64, gens));
}

TEST_F(Groups, DeletedAndRecreatedGroupDropsItsOldMembers) {
  // Deleting clears inUse; creating in the slot takes the next generation.
  state().groups[7].flags = 0;
  // The generation goes from 40 to 41 while the user's copy stays 40, which alone ends the
  // membership once the slot is in use again.
  state().groups[7].gen = nextGen(state().groups[7].gen);
  state().groups[7].flags = groupFlag::kInUse;
  EXPECT_FALSE(inGroup(7, gens));
  // At his next login his copy is put one behind the new generation, so no
  // later recreation can bring the old value round to a match by accident.
  refreshGroups(gens);
  EXPECT_EQ(40, gens[7]);
  EXPECT_EQ(1, gens[0]);   // current memberships stay
  // His copy was 0 against generation 3, so the refresh moves it to 2. Without that, a slot
  // recreated until its generation wrapped round to 0 would take him in again.
  EXPECT_EQ(staleGen(3), gens[6]);
  EXPECT_FALSE(inGroup(7, gens));
}

TEST_F(Groups, LeaveAllGroupsAndRefreshAcrossTheWrap) {
  // Generation 0 is a valid one, reached after 127. Leaving must therefore store 127, since a zero
  // in the user's copy would mean membership.
  state().groups[6].gen = 0;
  leaveAllGroups(gens);
  for (int g = 0; g < MAXGROUPS; ++g) {
    EXPECT_EQ(staleGen(state().groups[size_t(g)].gen), gens[size_t(g)]) << g;
    EXPECT_FALSE(inGroup(g, gens)) << g;
  }
  EXPECT_EQ(127, gens[6]);
  // A copy of 0 equals the group's generation and must be kept by the refresh, not taken for an
  // empty entry.
  gens[6] = 0;   // joined
  refreshGroups(gens);
  EXPECT_TRUE(inGroup(6, gens));
}

TEST_F(Groups, ExactAndPartialGroupLookup) {
  EXPECT_EQ(6, findGroup("GAMES"));
  // Unused slots have empty names, so an empty search must not match one of them.
  EXPECT_EQ(-1, findGroup(""));
  EXPECT_EQ(-1, findGroup("Gam"));
  // The prefix finds only groups the user belongs to, unless he is an aide.
  EXPECT_EQ(7, findGroupPartial("gam", gens, false));
  // Both Games and Gamers begin with "gam"; with membership ignored, the lower slot is returned.
  EXPECT_EQ(6, findGroupPartial("gam", gens, true));
  EXPECT_EQ(-1, findGroupPartial("Sys", gens, false));
  EXPECT_EQ(5, findGroup("sysops"));   // the exact name still finds it
  EXPECT_EQ(5, findGroupPartial("Sys", gens, true));
  state().groups[5].flags = 0;
  EXPECT_EQ(-1, findGroup("Sysops"));
  EXPECT_EQ(-1, findGroupPartial("Sys", gens, true));
}

class Halls : public Groups {
 protected:
  void SetUp() override {
    Groups::SetUp();
    addHall(4, "Games Hall", 0);
    addHall(5, "Gamers Only", 6);   // owned by Games, of which the user is no member
    addHall(6, "Gamers Lounge", 7);
  }
  void addHall(int h, const char* name, int group) {
    Hall& hall = state().halls[size_t(h)];
    hall.name = name;
    hall.flags = hallFlag::kInUse;
    // Group 0 here means no owner: the group-only flag stays clear and the hall is open to
    // everybody, although 0 is also the number of a real group.
    if (group) {
      hall.flags = uint8_t(hall.flags | hallFlag::kGroupOnly);
      hall.group = uint8_t(group);
    }
  }
};

TEST_F(Halls, HallGroupAccess) {
  EXPECT_TRUE(hallGroupAccess(4, gens));
  EXPECT_FALSE(hallGroupAccess(5, gens));
  EXPECT_TRUE(hallGroupAccess(6, gens));
  // The owner comes from a byte on disk and can exceed 63. It must be refused before it serves as
  // an index into the 64 groups or the user's generations.
  state().halls[6].group = 99;   // damaged owner
  EXPECT_FALSE(hallGroupAccess(6, gens));
  EXPECT_FALSE(hallGroupAccess(64, gens));
}

TEST_F(Halls, HallAccessibleFromWindowsOnly) {
  rooms::state().curRoomNo = 20;
  for (int h : {4, 5, 6}) state().halls[size_t(h)].rooms[20] = hallRoom::kWindow;
  state().halls[8].rooms[20] = hallRoom::kWindow;   // hall 8 not in use
  struct Case { int hall; bool want; };
  // Hall 0 passes only because it is the current hall after the reset; room 20 is no window of it.
  // Hall 1 lacks the window, hall 5 fails on its group, and hall 8 has the window but is not in
  // use.
  const Case cases[] = {{0, true}, {1, false}, {4, true}, {5, false}, {6, true}, {8, false}, {9, false}};
  for (const Case& c : cases) EXPECT_EQ(c.want, hallAccessible(c.hall, gens)) << c.hall;
  // The current hall is always accessible, even one the user could not enter.
  state().curHallNo = 5;
  EXPECT_TRUE(hallAccessible(5, gens));
  EXPECT_FALSE(hallAccessible(0, gens));   // room 20 is no window of Root
  // Room 2 carries the window bit in Root's default table, so Root opens from there though hall 5
  // is still the current one.
  rooms::state().curRoomNo = 2;             // but Aide is
  EXPECT_TRUE(hallAccessible(0, gens));
}

TEST_F(Halls, ExactAndPartialHallLookup) {
  EXPECT_EQ(1, findHall("MAINTENANCE"));
  EXPECT_EQ(-1, findHall("Maint"));
  // No window leads to hall 4 in this fixture, yet it is found: the partial lookup goes by group
  // access and not by the current room. The exact lookup takes no generations at all.
  EXPECT_EQ(4, findHallPartial("games", gens));
  EXPECT_EQ(6, findHallPartial("Gamers", gens));   // 5 is closed to him
  EXPECT_EQ(-1, findHallPartial("Gamers O", gens));
  state().halls[4].flags = 0;
  EXPECT_EQ(-1, findHall("Games Hall"));
}

TEST_F(Halls, PickDefaultHall) {
  addHall(9, "Games Hall", 0);   // the same name again: the last one wins
  // The choice is held as a hash of the name, not a hall number. The lower-case spelling must give
  // the same hash as "Games Hall" for the lookup to work.
  uint16_t games = messages::nameHash("games hall");
  pickDefaultHall(games, gens);
  EXPECT_EQ(9, state().curHallNo);
  state().halls[9].flags = 0;     // deleted
  pickDefaultHall(games, gens);
  EXPECT_EQ(4, state().curHallNo);
  pickDefaultHall(messages::nameHash("Gamers Lounge"), gens);
  EXPECT_EQ(6, state().curHallNo);
  // The stale value is 39 against the group's 40, so the hash still matches hall 6 but the access
  // check turns it down, and the pick falls back to ROOT.
  gens[7] = staleGen(40);         // he left the owning group
  pickDefaultHall(messages::nameHash("Gamers Lounge"), gens);
  EXPECT_EQ(ROOT, state().curHallNo);
  // Moves off ROOT first, so that the next check proves hash 0 sets the hall back instead of
  // leaving it alone.
  state().curHallNo = 4;
  pickDefaultHall(0, gens);
  EXPECT_EQ(ROOT, state().curHallNo);
  pickDefaultHall(messages::nameHash("Root"), gens);   // hall 0 is never a default
  EXPECT_EQ(ROOT, state().curHallNo);
}

// The tests must answer, never run off their tables, on any damaged byte.
TEST_F(Halls, ByteFlippedTablesAreAnsweredNotFollowed) {
  std::vector<uint8_t> hallGood = encodeHallFile(state().halls);
  std::vector<uint8_t> groupGood = encodeGroupFile(state().groups);
  rooms::roomTab()[2].flags = rooms::roomFlag::kInUse;
  // Bytes 31 to 33 are the owner, flags and reserved byte of hall 0; 38 and 39 are its word for
  // room 2 (34 + 2 * 2). The last entry turns the owner of the group-only hall 5 from 6 into 249,
  // far outside the group table.
  const size_t hallBytes[] = {31, 32, 33, 38, 39, 548 + 31, 4 * 548 + 31, 4 * 548 + 32, 5 * 548 + 31};
  for (size_t i : hallBytes) {
    std::vector<uint8_t> bad = hallGood;
    bad[i] ^= 0xFF;
    state().halls = decodeHallFile(bad.data());
    for (int h = 0; h < MAXHALLS; ++h) (void)hallAccessible(h, gens);
    (void)rooms::isWindow(2);
    (void)rooms::inThisHall(2);
    (void)findHallPartial("", gens);
    // Damage must pass through the codec unchanged; a decoder that repaired or clipped values
    // would alter the file at the next write.
    EXPECT_EQ(bad, encodeHallFile(state().halls)) << i;
  }
  // Since 7 and 114 share no factor, the flips reach every offset within a record over the run,
  // names and flags included, at a seventh of the cost of trying each byte.
  for (size_t i = 0; i < groupGood.size(); i += 7) {
    std::vector<uint8_t> bad = groupGood;
    bad[i] ^= 0xFF;
    state().groups = decodeGroupFile(bad.data());
    (void)findGroup("Games");
    (void)findGroupPartial("", gens, true);
    // The user's copy is carried from round to round, so each refresh starts from what the
    // previous damaged table left. Every entry must still end up either matching or one behind,
    // even where a generation of 0 was flipped to 255.
    refreshGroups(gens);
    for (size_t g = 0; g < gens.size(); ++g) {
      uint8_t gen = state().groups[g].gen;
      EXPECT_TRUE(gens[g] == gen || gens[g] == staleGen(gen)) << i << " group " << g;
    }
  }
}

// GRP.DAT and HALL.DAT on disk.
class HallFiles : public Scratch {};

TEST_F(HallFiles, DefaultsWrittenToNewFilesAndReadBack) {
  EXPECT_EQ(core::DataFileOpen::created, openOrCreateGroupFile());
  EXPECT_EQ(core::DataFileOpen::created, openOrCreateHallFile());
  writeDefaultGroups();
  writeDefaultHalls();
  // The files are read by their final names below, so the test stops here if the commit reports an
  // error.
  ASSERT_EQ("", core::commitNewDataFiles());
  EXPECT_EQ(" GRP.DAT not found, creating new file. \n It will be initialized. \n"
            " HALL.DAT not found, creating new file. \n It will be initialized. \n"
            "Writing group table.\nWriting hall table.\n",
            console_);
  EXPECT_EQ(encodeGroupFile(defaultGroupFile()), readFile("GRP.DAT"));
  EXPECT_EQ(encodeHallFile(defaultHallFile()), readFile("HALL.DAT"));

  // A second open finds them and says nothing; get reads back what put wrote.
  halls::resetState();
  console_.clear();
  EXPECT_EQ(core::DataFileOpen::opened, openOrCreateGroupFile());
  ASSERT_TRUE(openHallFile());
  EXPECT_EQ("", console_);
  getGroup();
  getHall();
  // The state was reset before the second open, so this name can only have come from the disk.
  EXPECT_EQ("Reserved_2", state().groups[1].name);
  EXPECT_EQ(hallRoom::kInHall | hallRoom::kWindow, state().halls[1].rooms[2]);
  state().groups[9].name = "New";
  putGroup();
  // The table's own file is still open here, so the bytes are visible to a separate read only if
  // the write was flushed.
  EXPECT_EQ(encodeGroupFile(state().groups), readFile("GRP.DAT"));   // flushed
}

// Opening accepts a file of any length; the size is found wanting only when the whole table is
// read. The cases include an empty file, whole records but too few of them, and tables one byte
// short (7295 and 35071).
TEST_F(HallFiles, ShortFilesEndWithTheCrashReport) {
  struct Case { const char* file; size_t size; bool hall; const char* regex; const char* line; };
  const Case cases[] = {
      {"GRP.DAT", 0, false, "getGroup-read fail EOF detected!", "line 80"},
      {"GRP.DAT", 32 * 114, false, "getGroup-read fail EOF detected!", "line 80"},   // the old layout
      {"GRP.DAT", 7295, false, "getGroup-read fail EOF detected!", "line 80"},
      {"HALL.DAT", 548, true, "getHall-read fail EOF detected!", "line 105"},
      {"HALL.DAT", 35071, true, "getHall-read fail EOF detected!", "line 105"},
  };
  for (const Case& c : cases) {
    writeFile(c.file, std::vector<uint8_t>(c.size, 0));
    ::unlink("crash.vel");
    ASSERT_TRUE(c.hall ? openHallFile() : openGroupFile());
    // EXPECT_EXIT runs the call in a child process, so the exit doesn't end the test. The crash
    // report is a file, which the parent can read afterwards; the old one is removed first so that
    // it can't satisfy a later case.
    if (c.hall)
      EXPECT_EXIT((consoleToStderr(), getHall()), crashed, c.regex) << c.size;
    else
      EXPECT_EXIT((consoleToStderr(), getGroup()), crashed, c.regex) << c.size;
    EXPECT_NE(std::string::npos, readText("crash.vel").find(c.line)) << c.size;
    EXPECT_EQ(c.size, readFile(c.file).size());   // nothing written
  }
}

TEST_F(HallFiles, FailedWritesEndWithTheCrashReport) {
  writeFile("GRP.DAT", encodeGroupFile(defaultGroupFile()));
  writeFile("HALL.DAT", encodeHallFile(defaultHallFile()));
  // A stream opened for reading only makes the write fail without needing a full disk. The handles
  // are put straight into the state because the usual openers would not give such a stream.
  state().groupFile = std::fopen("GRP.DAT", "rb");
  state().hallFile = std::fopen("HALL.DAT", "rb");
  EXPECT_EXIT((consoleToStderr(), putGroup()), crashed, "putGroup-write fail");
  EXPECT_NE(std::string::npos, readText("crash.vel").find("line 92"));
  EXPECT_EXIT((consoleToStderr(), putHall()), crashed, "putHall-write fail");
  EXPECT_NE(std::string::npos, readText("crash.vel").find("line 117"));
}

}  // namespace
