// The full configuration over a scratch installation made from the demo
// configuration: the new data files, a second configuration over them, and
// the rooms and halls restored from an intact message file.
#include "board/configure.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/syslog.h"
#include "base/system.h"
#include "board/tables.h"
#include "messages/msg_file.h"
#include "rooms/halls.h"
#include "rooms/room_record.h"
#include "rooms/room_tab.h"
#include "tests/demo_board.h"
#include "tests/scratch_dir.h"
#include "users/log_tab.h"
#include "users/state.h"

namespace {

namespace fs = std::filesystem;

// Each test gets its own copy of the demo installation and starts with blank global state in five
// modules. configureAgain() imitates a restart by dropping what those modules hold in memory, so
// whatever a second run knows it has read from the files.
class ConfigureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qtest::copyDemoInstallation(dir);
    resetAll();
  }
  void TearDown() override {
    // The files are closed while the state that goes with them still stands, and before the
    // scratch directory, a member, is destroyed.
    core::closeDataFiles();
    resetAll();
  }
  static void resetAll() {
    core::resetState();
    users::resetState();
    rooms::resetState();
    halls::resetState();
    messages::resetState();
  }
  // A configuration as a fresh start runs it, with its console text kept.
  std::string configureAgain() {
    core::closeDataFiles();
    resetAll();
    // Set after resetAll(), which would wipe it.
    core::state().startDir = dir.path();
    std::string said;
    core::setConsoleSink([&](std::string_view t) { said += t; });
    core::configure();
    // The sink refers to the local string said, so it must be gone before the function returns.
    core::setConsoleSink(nullptr);
    return said;
  }
  ScratchDir dir;
};

TEST_F(ConfigureTest, EmptyHomeGetsTheFiveFilesWithTheirFixedContents) {
  std::string said = configureAgain();
  for (const char* f : {"GRP.DAT", "HALL.DAT", "LOG.DAT", "msgs/MSG.DAT", "ROOM.DAT"}) {
    EXPECT_NE(said.find(std::string(f) + " not found, creating new file. \n It will be initialized. \n"),
              std::string::npos) << f << "\n" << said;
  }
  EXPECT_NE(said.find("Configuration Complete\n"), std::string::npos);

  const auto& c = core::cfg();
  EXPECT_EQ(7296u, fs::file_size(dir / "GRP.DAT"));
  EXPECT_EQ(35072u, fs::file_size(dir / "HALL.DAT"));
  EXPECT_EQ(58500u, fs::file_size(dir / "ROOM.DAT"));
  // LOG.DAT and MSG.DAT grow with the configuration, by 1099 bytes for each entry of maxLogTab and
  // 1024 for each unit of messageK; the other three are checked against fixed sizes.
  EXPECT_EQ(uintmax_t(c.maxLogTab) * 1099u, fs::file_size(dir / "LOG.DAT"));
  EXPECT_EQ(uintmax_t(c.messageK) * 1024u, fs::file_size(dir / "msgs/MSG.DAT"));
  std::vector<uint8_t> msg = dir.read("msgs/MSG.DAT");
  EXPECT_EQ((std::vector<uint8_t>{0xFF, 0x03, 0x00, 0x31, 0x00, 0x4D, 0x00, 0x00}),
            std::vector<uint8_t>(msg.begin(), msg.begin() + 8));
  // Oldest and newest number are both 1: the new file starts out with a single message.
  EXPECT_EQ(1u, c.oldestMsg);
  EXPECT_EQ(1u, c.newestMsg);

  const char* names[] = {"Lobby", "Mail", "Aide", "Dump"};
  for (int r = 0; r < 4; ++r) {
    EXPECT_EQ(names[r], rooms::roomTab()[size_t(r)].name);
    EXPECT_TRUE(rooms::roomTab()[size_t(r)].flags & rooms::roomFlag::kInUse);
  }
  // Slot 4 is the first one after the four rooms made at the start and must still be free.
  EXPECT_FALSE(rooms::roomTab()[4].flags & rooms::roomFlag::kInUse);
  EXPECT_FALSE(rooms::roomTab()[2].flags & rooms::roomFlag::kPublic);  // Aide is hidden
  EXPECT_EQ("Null", halls::state().groups[0].name);
  EXPECT_EQ("Reserved_2", halls::state().groups[1].name);
  EXPECT_EQ("Root", halls::state().halls[0].name);
  EXPECT_EQ("Maintenance", halls::state().halls[1].name);
}

TEST_F(ConfigureTest, SecondConfigurationRebuildsTheSameTablesAndTouchesNoFile) {
  configureAgain();
  auto bytesOf = [&] {
    std::string all;
    for (const char* f : {"GRP.DAT", "HALL.DAT", "LOG.DAT", "msgs/MSG.DAT", "ROOM.DAT"})
      all += dir.readText(f);
    return all;
  };
  std::string before = bytesOf();
  // auto makes copies here. They are needed because configureAgain() resets the live tables before
  // building them again; references would compare the new tables with themselves.
  auto rooms1 = rooms::roomTab();
  auto log1 = users::logTab();
  auto msgs1 = messages::msgTab();
  uint32_t newest = core::cfg().newestMsg, writeLoc = core::cfg().writeLoc;

  std::string said = configureAgain();
  // No file may be reported as created, or equal bytes could simply mean that the same fresh
  // contents were written twice.
  EXPECT_EQ(said.find("not found"), std::string::npos) << said;
  EXPECT_EQ(before, bytesOf());
  EXPECT_TRUE(rooms1 == rooms::roomTab());
  EXPECT_TRUE(log1 == users::logTab());
  EXPECT_TRUE(msgs1 == messages::msgTab());
  EXPECT_EQ(newest, core::cfg().newestMsg);
  EXPECT_EQ(writeLoc, core::cfg().writeLoc);
}

TEST_F(ConfigureTest, LostRoomAndHallFilesComeBackFromTheMessages) {
  configureAgain();
  // Two messages in a room of a sysop's own, which the next start must
  // find again although ROOM.DAT and HALL.DAT are gone.
  core::openDataFiles();
  // The room is filled in through the shared buffer, written as room 7 and synced into the room
  // table before any message is appended. The messages below set just the number 7, so the name
  // "Chatter" has to reach the message file from this room state.
  rooms::RoomRecord& room = rooms::state().roomBuf;
  room = rooms::RoomRecord{};
  room.name = "Chatter";
  room.flags = rooms::roomFlag::kInUse | rooms::roomFlag::kPublic;
  rooms::state().curRoomNo = 7;
  rooms::putRoom(7);
  rooms::syncRoomTab();
  for (const char* text : {"first words", "second words"}) {
    auto& m = messages::state().curMsg;
    m = messages::MessageRecord{};
    m.room = 7;
    m.author = "Sysop";
    m.text = text;
    // The assertion ends the test before a message that could not be appended is registered.
    // newestMsg is read after the loop and so covers both messages.
    ASSERT_TRUE(messages::appendMessage());
    messages::registerMessage();
  }
  uint32_t newest = core::cfg().newestMsg;
  core::closeDataFiles();
  fs::remove(dir / "ROOM.DAT");
  fs::remove(dir / "HALL.DAT");

  std::string said = configureAgain();
  EXPECT_NE(said.find("ROOM.DAT not found"), std::string::npos);
  EXPECT_EQ(newest, core::cfg().newestMsg);
  const rooms::RoomTabEntry& e = rooms::roomTab()[7];
  EXPECT_EQ("Chatter", e.name);
  EXPECT_TRUE(e.flags & rooms::roomFlag::kInUse);
  EXPECT_TRUE(e.flags & rooms::roomFlag::kPublic);
  // The rebuilt room is in use and public but not permanent. It is placed in the Maintenance hall
  // without a window, and not in Root.
  EXPECT_FALSE(e.flags & rooms::roomFlag::kPermanent);
  const halls::Hall& maintenance = halls::state().halls[halls::MAINTENANCE];
  EXPECT_TRUE(maintenance.rooms[7] & halls::hallRoom::kInHall);
  EXPECT_FALSE(maintenance.rooms[7] & halls::hallRoom::kWindow);
  EXPECT_FALSE(halls::state().halls[halls::ROOT].rooms[7] & halls::hallRoom::kInHall);
}

TEST_F(ConfigureTest, AideNotesBecomeMessagesInAideSignedByTheBoard) {
  configureAgain();
  core::openDataFiles();
  core::cfg().tempPath = dir.path();
  // The poster is the hook through which core hands the note to the message code. It must be set
  // before postAideMessage() and is taken out afterwards so that later tests do not inherit it.
  core::setAidePoster(messages::postAideNote);
  uint32_t before = core::cfg().newestMsg;
  core::aideMessage(" \n A note the aides must see");
  core::postAideMessage();
  core::setAidePoster(nullptr);
  ASSERT_EQ(before + 1, core::cfg().newestMsg);
  const messages::MsgTabEntry& e = messages::msgTab()[size_t(messages::msgIndex(core::cfg().newestMsg))];
  EXPECT_EQ(rooms::AIDEROOM, e.room);
  std::string bytes = dir.readText("msgs/MSG.DAT");
  // Looks in the raw file for an A directly followed by the node name, so the name standing alone
  // in some text is not enough.
  EXPECT_NE(bytes.find(std::string("A") + core::cfg().nodeName), std::string::npos);
  EXPECT_NE(bytes.find("A note the aides must see"), std::string::npos);
}

}  // namespace
