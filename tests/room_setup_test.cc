// What the configuration does to the room and hall files: a new ROOM.DAT
// with the fixed rooms, the room table built from ROOM.DAT, rooms restored
// from the messages after ROOM.DAT was lost, and the rooms put into the
// Maintenance hall after HALL.DAT was lost.
#include <gtest/gtest.h>

#include "rooms/halls.h"
#include "rooms/room_record.h"
#include "rooms_fixture.h"

using namespace rooms;
using namespace roomsTest;

namespace {

constexpr size_t kRoomFileSize = 250 * 234;

class RoomSetup : public Scratch {};

TEST_F(RoomSetup, NewRoomFileHoldsTheFixedRoomsAndNothingElse) {
  roomTab()[100].name = "stale";
  roomTab()[100].flags = roomFlag::kInUse;
  ASSERT_EQ(core::DataFileOpen::created, openOrCreateRoomFile());
  clearRoomFile();
  ASSERT_EQ("", core::commitNewDataFiles());
  std::vector<uint8_t> want = image(kRoomFileSize, {
                                                       {0, "00 0b 00 4c 6f 62 62 79"},      // Lobby
                                                       {234, "00 0b 00 4d 61 69 6c"},       // Mail
                                                       {468, "00 09 00 41 69 64 65"},       // Aide, hidden
                                                       {702, "00 0b 00 44 75 6d 70"},       // Dump
                                                   });
  EXPECT_EQ(want, readFile("ROOM.DAT"));
  for (int r = 0; r < 250; ++r) {
    uint8_t entry[36];
    encodeRoomTabEntry(roomTab()[size_t(r)], entry);
    // gen, then flags and name; group and groupGen are zero in every record.
    EXPECT_EQ(want[size_t(r) * 234], entry[0]) << r;
    EXPECT_EQ(0, entry[1] | entry[2]) << r;
    EXPECT_EQ(0, std::memcmp(entry + 3, want.data() + r * 234 + 1, 33)) << r;
  }
  EXPECT_EQ("Aide", roomTab()[2].name);
  EXPECT_EQ(0, roomTab()[100].flags);
  EXPECT_EQ(0u, console_.find(" ROOM.DAT not found, creating new file. \n It will be initialized. \nMAXROOMS=250\n"))
      << console_;
  EXPECT_NE(std::string::npos, console_.find("Clearing room   0\rClearing room   1\r"));
  EXPECT_NE(std::string::npos, console_.find("Clearing room 249\r"));
}

TEST_F(RoomSetup, RoomTableIsBuiltFromTheFileWhichStaysAsItWas) {
  ASSERT_EQ(core::DataFileOpen::created, openOrCreateRoomFile());
  clearRoomFile();
  ASSERT_EQ("", core::commitNewDataFiles());
  RoomRecord r;
  r.gen = 17;
  r.flags = uint16_t(roomFlag::kInUse | roomFlag::kGroupOnly | 0x8000);
  r.name = "Club";
  r.group = 12;
  r.groupGen = 4;
  r.reserved = {9, 9, 9, 9, 9, 9, 9, 9};
  r.infoLine = "members only";
  state().roomBuf = r;
  putRoom(249);
  std::vector<uint8_t> before = readFile("ROOM.DAT");
  resetState();
  console_.clear();

  ASSERT_TRUE(openRoomFile());
  buildRoomTab();
  EXPECT_EQ(before, readFile("ROOM.DAT"));
  const RoomTabEntry& e = roomTab()[249];
  EXPECT_EQ(17, e.gen);
  EXPECT_EQ(12, e.group);
  EXPECT_EQ(4, e.groupGen);
  EXPECT_EQ(0x8011, e.flags);
  EXPECT_EQ("Club", e.name);
  EXPECT_EQ("Lobby", roomTab()[0].name);
  EXPECT_EQ(0, console_.find("Building room table\n"));
  EXPECT_NE(std::string::npos, console_.find("Room No: 249\r"));
  EXPECT_NE(std::string::npos, console_.find(" 5 of 250 rooms in use")) << console_;
}

TEST_F(RoomSetup, RoomsComeBackFromTheMessagesThatNameThem) {
  ASSERT_EQ(core::DataFileOpen::created, openOrCreateRoomFile());
  clearRoomFile();
  ASSERT_EQ("", core::commitNewDataFiles());
  // A slot whose old record survived in part: what the restore clears and
  // what it keeps.
  RoomRecord old;
  old.flags = uint16_t(roomFlag::kPermanent | roomFlag::kDirectory | roomFlag::kGroupOnly | roomFlag::kShared);
  old.name = "Old";
  old.dirPath = "/srv/old";
  old.descFile = "OLD.DES";
  state().roomBuf = old;
  putRoom(20);

  const MessageRoom seen[] = {
      {7, "Games", false},
      {0, "Lobby", false},        // already right: untouched
      {3, "Trash", false},        // a fixed room only gets the name
      {8, "Copies", true},        // duplicates are skipped
      {250, "Beyond", false},     // no such room
      {-1, "Negative", false},
      {9, "", false},             // a message without a room name
      {20, "Shared Stuff", false},
      {7, "Games", false},
  };
  restoreRooms(seen);

  std::vector<uint8_t> disk = readFile("ROOM.DAT");
  ASSERT_EQ(kRoomFileSize, disk.size());
  auto record = [&](int r) { return decodeRoomRecord(disk.data() + r * 234); };
  EXPECT_EQ(image(234, {{1, "03 00 47 61 6d 65 73"}}),
            std::vector<uint8_t>(disk.begin() + 7 * 234, disk.begin() + 8 * 234));
  EXPECT_EQ("Trash", record(3).name);
  EXPECT_EQ(0x0B, record(3).flags);
  EXPECT_EQ("Lobby", record(0).name);
  EXPECT_EQ(0, record(8).flags);
  EXPECT_EQ(0, record(9).flags);
  RoomRecord shared = record(20);
  EXPECT_EQ("Shared Stuff", shared.name);
  EXPECT_EQ(roomFlag::kInUse | roomFlag::kPublic | roomFlag::kShared, shared.flags);
  EXPECT_EQ("", shared.descFile);
  EXPECT_EQ("/srv/old", shared.dirPath);
  EXPECT_EQ("Games", roomTab()[7].name);
  EXPECT_EQ(7, lookupRoom("games"));
}

// ROOM.DAT and HALL.DAT lost beside an intact MSG.DAT: the configuration
// creates both, restores the rooms from the messages, builds the room table
// and puts every room beyond the fixed ones into Maintenance.
TEST_F(RoomSetup, LostRoomAndHallFilesAreRebuiltIntoMaintenance) {
  ASSERT_EQ(core::DataFileOpen::created, halls::openOrCreateHallFile());
  ASSERT_EQ(core::DataFileOpen::created, openOrCreateRoomFile());
  halls::writeDefaultHalls();
  clearRoomFile();
  ASSERT_EQ("", core::commitNewDataFiles());
  const MessageRoom seen[] = {{3, "Dump", false}, {12, "Chat", false}, {200, "Ads", false}};
  restoreRooms(seen);
  buildRoomTab();
  // A stray window bit must not survive: Maintenance only holds the rooms.
  halls::state().halls[halls::MAINTENANCE].rooms[12] = halls::hallRoom::kWindow;
  console_.clear();
  halls::buildHalls();
  EXPECT_EQ("Building hall file \n", console_);

  std::vector<uint8_t> want = halls::encodeHallFile(halls::defaultHallFile());
  want[548 + 34 + 2 * 12] = 0x01;
  want[548 + 34 + 2 * 200] = 0x01;
  EXPECT_EQ(want, readFile("HALL.DAT"));   // Dump stays in no hall

  std::array<uint8_t, 64> gens{};
  halls::state().curHallNo = halls::MAINTENANCE;
  EXPECT_TRUE(roomAccessible(12, gens, false));
  EXPECT_TRUE(roomAccessible(200, gens, false));
  EXPECT_FALSE(roomAccessible(3, gens, true));
  halls::state().curHallNo = halls::ROOT;
  EXPECT_FALSE(roomAccessible(12, gens, false));
}

}  // namespace
