/*
 * Saves the board's tables, forgets them and loads them back, both whole and with files cut short,
 * altered or missing. SetUp builds a start directory for etc.tab, a home directory for the other
 * tables, and data files that agree with the tables, since a load compares the two. A typical test
 * calls saveTables, damages a file, calls forget to imitate a restart and checks what loadTables
 * returns and leaves on disk. Two tests cover allocTables instead: its order and sizes, and its
 * failures.
 */
#include "board/tables.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/cron_table.h"
#include "base/system.h"
#include "board/table_check.h"
#include "base/name_hash.h"
#include "rooms/room_record.h"
#include "users/log_record.h"
#include "users/user_log.h"
#include "messages/msg_file.h"
#include "messages/msg_tab.h"
#include "rooms/room_tab.h"
#include "scratch_dir.h"
#include "users/log_tab.h"

namespace {

// A start directory with a home directory below it, a record that names
// it, and tables with a distinctive entry at each end.
class Tables : public ::testing::Test {
 protected:
  void SetUp() override {
    core::resetState();
    core::resetCronState();
    dir.mkdir("home");
    dir.write("home/CRON.VEL", "#DO EXIT 5\n#HOURS 4\n#DAYS Any\n");
    core::setConsoleSink([this](std::string_view s) { printed += s; });
    core::setUserSink([this](std::string_view s) { printed += s; });
    core::state().startDir = dir.path();
    core::ConfigRecord& c = core::cfg();
    c.homePath = dir / "home";
    c.msgPath = dir / "home";
    c.maxLogTab = 40;
    c.nMessages = 7001;  // two whole pieces and a remainder
    c.messageK = 40;
    c.callCount = 1234;
    c.nodeName = "Harbour";
    // A mark inside a reserved area, to show later that a save and a load keep such bytes.
    c.reserved347[100] = 0x99;
    // allocTables takes its sizes from the record, so the counts above must be set first, and
    // writeDataFiles then fills entries of the tables it makes.
    core::allocTables();
    writeDataFiles();
    core::readCronFile();
    printed.clear();
  }

  // Data files the tables agree with: a user in slot 7 (the most recent
  // caller), rooms 0 and 249, and messages 1 to 3000 in a ring that has
  // not yet wrapped; slots past the newest message hold what they like.
  void writeDataFiles() {
    core::ConfigRecord& c = core::cfg();
    std::vector<uint8_t> log(40 * users::logDisk::kSize, 0);
    users::LogRecord ann;
    ann.name = "Ann";
    ann.initials = "AN";
    ann.password = "clear";
    ann.inUse = ann.permanent = true;
    ann.callNumber = 99;
    users::encodeLogRecord(ann, log.data() + 7 * users::logDisk::kSize);
    dir.writeBytes("home/LOG.DAT", log);
    users::logTab()[0] = users::tabEntryFor(ann, 7);
    // Slot 7 is already at the front, so entries 1 to 7 take slots 0 to 6 and entry 8 onwards its
    // own number. That way each of the 40 slots is named once.
    for (int i = 1; i < 40; ++i) users::logTab()[size_t(i)].slot = uint16_t(i <= 7 ? i - 1 : i);

    std::vector<uint8_t> rooms(250 * rooms::roomDisk::kSize, 0);
    rooms::RoomRecord lobby, attic;
    lobby.gen = 1;
    lobby.flags = 0x0003;
    lobby.name = "Lobby";
    attic.gen = 5;
    attic.group = 2;
    attic.groupGen = 3;
    attic.flags = 0x8001;
    attic.name = "Attic";
    rooms::encodeRoomRecord(lobby, rooms.data());
    rooms::encodeRoomRecord(attic, rooms.data() + 249 * rooms::roomDisk::kSize);
    dir.writeBytes("home/ROOM.DAT", rooms);
    rooms::roomTab()[0] = rooms::roomTabEntryOf(lobby);
    rooms::roomTab()[249] = rooms::roomTabEntryOf(attic);

    std::vector<uint8_t> ring;
    for (uint32_t n = 1; n <= 3000; ++n) {
      // The location is taken before the bytes are added. A message is 6 bytes plus its digits, so
      // messages 1 to 3 fill 21 bytes and message 4 starts at 21; the 3000 together take 28893 of
      // the ring's 40960 bytes.
      messages::msgTab()[n - 1].location = uint32_t(ring.size());
      messages::msgTab()[n - 1].room = n == 3000 ? 9 : 0;
      std::string number = std::to_string(n);
      ring.insert(ring.end(), {0xFF, uint8_t(n == 3000 ? 9 : 0), 0});
      ring.insert(ring.end(), number.begin(), number.end());
      ring.insert(ring.end(), {0, 'M', 0});
    }
    c.msgTabBase = c.oldestMsg = 1;
    c.newestMsg = 3000;
    // Must be read before the resize below pads the ring to its full 40 KB.
    c.writeLoc = uint32_t(ring.size());
    ring.resize(40 * 1024, 0);
    dir.writeBytes("home/MSG.DAT", ring);
    messages::msgTab()[2999].flags = messages::MT_RESTRICTED | messages::MT_MODERATED;
    messages::msgTab()[3000].authorHash = 0x4242;
    // 7000 is the last index that msg.tab holds: 7001 entries are saved, while the table in memory
    // has one more.
    messages::msgTab()[7000].sourceId = -7;
  }
  void TearDown() override {
    core::freeTables();
    core::setConsoleSink(nullptr);
    core::setUserSink(nullptr);
    core::resetCronState();
    core::resetState();
  }
  // Forgets every table, as a new start would.
  void forget() {
    core::freeTables();
    core::resetCronState();
    core::resetState();
    // resetState clears startDir, so the load has to find etc.tab from the current directory, as a
    // freshly started program would.
    std::filesystem::current_path(dir.path());
  }

  ScratchDir dir;
  std::string printed;
};

}  // namespace

TEST_F(Tables, SaveThenLoadGivesBackEveryTable) {
  core::saveTables();
  EXPECT_EQ(std::filesystem::path(dir.path()), std::filesystem::current_path());
  EXPECT_EQ(core::kConfigRecordSize, dir.read("etc.tab").size());
  EXPECT_EQ(40u * 13, dir.read("home/log.tab").size());
  EXPECT_EQ(7001u * 21, dir.read("home/msg.tab").size());
  EXPECT_EQ(250u * 36, dir.read("home/room.tab").size());
  EXPECT_EQ(core::kCronTabSize, dir.read("home/cron.tab").size());
  std::vector<uint8_t> etc = dir.read("etc.tab");

  forget();
  ASSERT_TRUE(core::loadTables());
  EXPECT_EQ("", printed);
  EXPECT_TRUE(core::stampMatches(core::cfg()));
  // saveTables ends in the start directory, loadTables in the home directory.
  EXPECT_EQ(std::filesystem::path(dir / "home"), std::filesystem::current_path());
  EXPECT_EQ(dir.path(), core::state().startDir);
  // A load uses the files up, so tables from before a crash cannot be taken for current ones at a
  // later start.
  for (const char* f : {"etc.tab", "home/log.tab", "home/msg.tab", "home/room.tab", "home/cron.tab"})
    EXPECT_FALSE(dir.exists(f)) << f;

  EXPECT_EQ(1234u, core::cfg().callCount);
  EXPECT_EQ("Harbour", core::cfg().nodeName);
  ASSERT_EQ(41u, users::logTab().size());
  EXPECT_EQ(messages::nameHash("Ann"), users::logTab()[0].nameHash);
  EXPECT_EQ(99u, users::logTab()[0].callNumber);
  EXPECT_EQ(39, users::logTab()[39].slot);
  ASSERT_EQ(7002u, messages::msgTab().size());
  EXPECT_EQ(21u, messages::msgTab()[3].location);  // three messages of 7 bytes before it
  EXPECT_EQ(9, messages::msgTab()[2999].room);
  EXPECT_EQ(1u, messages::state().moderatedCount);   // counted again from the loaded marks
  EXPECT_EQ(0x4242, messages::msgTab()[3000].authorHash);
  EXPECT_EQ(-7, messages::msgTab()[7000].sourceId);
  EXPECT_EQ("Lobby", rooms::roomTab()[0].name);
  EXPECT_EQ(0x8001, rooms::roomTab()[249].flags);
  EXPECT_EQ(core::CRON_EXIT, core::cronState().events[0].type);
  EXPECT_EQ(0, core::cronState().lastSlot);

  // Saved again, etc.tab is the same bytes, reserved areas included.
  core::saveTables();
  EXPECT_EQ(etc, dir.read("etc.tab"));
  EXPECT_EQ(0x99, etc[347 + 100]);
}

TEST_F(Tables, ShortEtcTabFailsAndIsGone) {
  core::saveTables();
  std::vector<uint8_t> etc = dir.read("etc.tab");
  // One byte short is enough to fail, and the bad file is removed too, so the next start finds
  // none.
  etc.pop_back();
  dir.writeBytes("etc.tab", etc);
  forget();
  EXPECT_FALSE(core::loadTables());
  EXPECT_FALSE(dir.exists("etc.tab"));

  forget();
  EXPECT_FALSE(core::loadTables());  // and now it is missing
}

TEST_F(Tables, ForeignStampLoadsButDoesNotMatch) {
  core::saveTables();
  std::vector<uint8_t> etc = dir.read("etc.tab");
  etc[20] = '0';  // another build time
  dir.writeBytes("etc.tab", etc);
  forget();
  EXPECT_TRUE(core::loadTables());
  // loadTables leaves a foreign stamp to its caller: the load succeeds and consumes the files, and
  // stampMatches tells the difference.
  EXPECT_FALSE(core::stampMatches(core::cfg()));
  for (const char* f : {"etc.tab", "home/log.tab", "home/msg.tab", "home/room.tab", "home/cron.tab"})
    EXPECT_FALSE(dir.exists(f)) << f;
}

// The missing entries of a short log.tab would all name slot 0: the next
// new user would be written over the user who lives there.
TEST_F(Tables, HalfALogTabIsRefused) {
  core::saveTables();
  std::vector<uint8_t> log = dir.read("home/log.tab");
  // 265 bytes hold 20 whole entries of 13 and a part of 5 bytes, which is not counted in the
  // message.
  log.resize(20 * 13 + 5);
  dir.writeBytes("home/log.tab", log);
  forget();
  EXPECT_FALSE(core::loadTables());
  EXPECT_EQ("log.tab refused: 20 of 40 entries", core::takeRefusedTable());
}

TEST_F(Tables, IncompleteTableFilesFailTheLoadAndAreAllRemoved) {
  struct Case {
    const char* file;
    size_t keep;  // bytes left in the file; npos = remove it
  } cases[] = {
      {"home/msg.tab", 7000 * 21},       // one entry short
      {"home/msg.tab", 3000 * 21 + 20},  // short in the second piece
      {"home/log.tab", 12},              // not one whole entry
      {"home/room.tab", 35},
      {"home/log.tab", std::string::npos},
      {"home/room.tab", std::string::npos},
  };
  for (const Case& c : cases) {
    // Saved anew in each round, as the load of the round before removed the files.
    core::saveTables();
    if (c.keep == std::string::npos) {
      std::filesystem::remove(dir / c.file);
    } else {
      std::vector<uint8_t> bytes = dir.read(c.file);
      bytes.resize(c.keep);
      dir.writeBytes(c.file, bytes);
    }
    forget();
    EXPECT_FALSE(core::loadTables()) << c.file << " " << c.keep;
    // One bad file costs the whole set: the sound ones are removed as well, so they cannot be
    // mixed with later tables.
    for (const char* f : {"etc.tab", "home/log.tab", "home/msg.tab", "home/room.tab", "home/cron.tab"})
      EXPECT_FALSE(dir.exists(f)) << c.file << " left " << f;
    // Set the fixture's record up again for the next save.
    core::state().startDir = dir.path();
    // forget and the failed load leave no usable record, so sizes and paths are set before
    // allocTables reads them and writeDataFiles fills the new tables.
    core::cfg().homePath = dir / "home";
    core::cfg().msgPath = dir / "home";
    core::cfg().maxLogTab = 40;
    core::cfg().nMessages = 7001;
    core::cfg().messageK = 40;
    core::cfg().callCount = 1234;
    core::allocTables();
    writeDataFiles();
    core::readCronFile();
  }
}

TEST_F(Tables, DamagedSizesInEtcTabFailWithoutCrashing) {
  core::saveTables();
  std::vector<uint8_t> etc = dir.read("etc.tab");
  // Low byte first, 0x00 0x80 reads as 0x8000, which is -32768 in 16 bits. A count like this must
  // end in a refusal, not in an allocation.
  etc[1866] = 0x00;
  etc[1867] = 0x80;  // MAXLOGTAB -32768
  dir.writeBytes("etc.tab", etc);
  forget();
  EXPECT_FALSE(core::loadTables());
  EXPECT_FALSE(dir.exists("home/msg.tab"));
}

TEST_F(Tables, AllocationOrderAndSizes) {
  std::vector<std::pair<core::TableId, size_t>> calls;
  for (int i = 0; i < core::TABLE_COUNT; ++i)
    core::setTableAllocator(core::TableId(i), {[&calls, i](size_t n, size_t bytes) {
                                                 // Notes the id and the total bytes and returns true
                                                 // without allocating, which allocTables takes as
                                                 // success.
                                                 calls.push_back({core::TableId(i), n * bytes});
                                                 return true;
                                               },
                                               nullptr});
  core::allocTables();
  // The allocators refer to the local calls, so they are replaced by empty ones before it goes out
  // of scope.
  for (int i = 0; i < core::TABLE_COUNT; ++i) core::setTableAllocator(core::TableId(i), {});
  // The owners' tables in order; the log, room and message tables are the
  // core's own and do not go through an allocator.
  std::vector<std::pair<core::TableId, size_t>> want = {
      {core::TABLE_EDITORS, 30 * 62},     {core::TABLE_HALLS, 35072},
      {core::TABLE_CUR_MSG, 9361},        {core::TABLE_MSG_BUF2, 9361},
      {core::TABLE_PROTOCOLS, 30 * 116},  {core::TABLE_COMMANDS, 30 * 72},
      {core::TABLE_ACCOUNTING, 64 * 76},
  };
  EXPECT_EQ(want, calls);
  EXPECT_EQ(41u, core::tableEntries(core::TABLE_LOG_TAB));
  EXPECT_EQ(7002u, core::tableEntries(core::TABLE_MSG_TAB));
  EXPECT_EQ(250u, core::tableEntries(core::TABLE_ROOM_TAB));
}

TEST_F(Tables, AllocationFailureCrashesWithTheTablesMessage) {
  struct Case {
    core::TableId id;
    const char* message;
  } cases[] = {
      {core::TABLE_HALLS, "Can not allocate memory for halls"},
      {core::TABLE_ACCOUNTING, "Can not allocate memory for user accounting"},
  };
  // EXPECT_EXIT runs the block in a child process and matches the text against its stderr, so the
  // console sink is sent there. The failing allocator is set in the child and does not reach the
  // next round.
  for (const Case& c : cases)
    EXPECT_EXIT(
        {
          core::setConsoleSink([](std::string_view s) { std::fwrite(s.data(), 1, s.size(), stderr); });
          core::setTableAllocator(c.id, {[](size_t, size_t) { return false; }, nullptr});
          core::allocTables();
        },
        [](int st) { return WIFEXITED(st) && WEXITSTATUS(st) != 0; }, c.message);
  // The log table has no allocator to replace, so a negative size is what makes it fail.
  EXPECT_EXIT(
      {
        core::setConsoleSink([](std::string_view s) { std::fwrite(s.data(), 1, s.size(), stderr); });
        core::cfg().maxLogTab = -5;
        core::allocTables();
      },
      [](int st) { return WIFEXITED(st) && WEXITSTATUS(st) != 0; },
      "Can not allocate memory for user log");
}

TEST_F(Tables, UnwritableMsgTabIsSkippedAndTheNextLoadConfigures) {
  std::filesystem::create_directory(dir / "home/msg.tab");  // cannot be created as a file
  // saveTables passes over the table it cannot write and still writes etc.tab.
  core::saveTables();
  EXPECT_TRUE(dir.exists("etc.tab"));
  // With the directory gone, the load meets a missing msg.tab, the same state as a removed file.
  std::filesystem::remove(dir / "home/msg.tab");
  forget();
  EXPECT_FALSE(core::loadTables());
}
