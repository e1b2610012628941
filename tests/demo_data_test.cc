// The demo's shipped data files: the committed ROOM.DAT, HALL.DAT and
// files/FILEINFO.VEL are byte for byte what the generator makes (so they
// never drift from the code that documents them), and what they say fits
// the rest of demo/: the application is there and runs, the file area and
// every file its records name exist, and every file has a record.
#include "tests/demo_data/demo_data.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "files/file_info.h"
#include "rooms/halls.h"
#include "rooms/room_record.h"

namespace {

// The trailing slash lets names relative to demo/, such as DataFile::path, be appended as they
// are. It points into the source tree, so the tests read the committed files and not a scratch
// copy.
const std::string kDemo = std::string(QVEL_SOURCE_DIR) + "/demo/";

// A file that cannot be opened gives an empty vector and no error, since the iterator over a
// failed stream is at its end at once. Each caller therefore checks the size before it decodes or
// compares.
std::vector<uint8_t> readDemo(const std::string& name) {
  std::ifstream in(kDemo + name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

rooms::RoomRecord shippedRoom(int r) {
  std::vector<uint8_t> file = readDemo("ROOM.DAT");
  EXPECT_EQ(file.size(), size_t(core::MAXROOMS) * rooms::roomDisk::kSize);
  // EXPECT_EQ above records a wrong size but goes on, so this guard keeps the decoder inside the
  // buffer. Slot 7, for example, needs eight whole records in the file; with fewer a blank record
  // is returned.
  if (file.size() < size_t(r + 1) * rooms::roomDisk::kSize) return {};
  return rooms::decodeRoomRecord(file.data() + size_t(r) * rooms::roomDisk::kSize);
}

TEST(DemoData, CommittedFilesAreWhatTheGeneratorMakes) {
  for (const demo::DataFile& f : demo::demoDataFiles()) {
    std::vector<uint8_t> committed = readDemo(f.path);
    // A missing file shows up here as size 0. ASSERT ends the test at the first wrong size, so
    // later files are not compared in that run.
    ASSERT_EQ(committed.size(), f.bytes.size()) << f.path << ": run scripts/make-demo-data.sh";
    // Comparing inside EXPECT_TRUE keeps a failure to one line; EXPECT_EQ would print the bytes of
    // both vectors.
    EXPECT_TRUE(committed == f.bytes) << f.path << ": run scripts/make-demo-data.sh";
  }
}

TEST(DemoData, RoomsAndTheirHalls) {
  using namespace rooms::roomFlag;
  struct Case {
    int slot;
    const char* name;
    uint16_t flags;
  };
  const Case cases[] = {
      {rooms::LOBBY, "Lobby", kInUse | kPublic | kPermanent},
      {rooms::MAILROOM, "Mail", kInUse | kPublic | kPermanent},
      {rooms::AIDEROOM, "Aide", kInUse | kPermanent},
      {rooms::DUMP, "Dump", kInUse | kPublic | kPermanent},
      {demo::DOOR_LOUNGE, "Door Lounge", kInUse | kPublic | kPermanent | kApplication},
      {demo::FILES, "Files", kInUse | kPublic | kPermanent | kDirectory},
      {demo::CHATTER, "Chatter", kInUse | kPublic | kPermanent},
      {demo::HIDEAWAY, "Hideaway", kInUse | kPermanent},
  };
  std::vector<uint8_t> hallBytes = readDemo("HALL.DAT");
  // decodeHallFile gets a bare pointer and no length, so the size has to be settled, and the test
  // ended if it is wrong, before the call.
  ASSERT_EQ(hallBytes.size(), halls::hallDisk::kFileSize);
  halls::HallFile hf = halls::decodeHallFile(hallBytes.data());
  std::set<std::string> names;
  for (const Case& c : cases) {
    rooms::RoomRecord rb = shippedRoom(c.slot);
    EXPECT_EQ(rb.name, c.name);
    EXPECT_EQ(rb.flags, c.flags) << c.name;
    // insert() reports false in second when the name is already in the set, which is how a
    // duplicate room name is caught.
    EXPECT_TRUE(names.insert(rb.name).second) << "two rooms named " << c.name;
    // A fixed room keeps the hall membership of a new installation.
    if (c.slot > rooms::DUMP) {
      // The comparison is for equality, not for a set bit, so a demo room with any further hall
      // flag would fail as well.
      for (int h : {halls::ROOT, halls::MAINTENANCE})
        EXPECT_EQ(hf[size_t(h)].rooms[size_t(c.slot)], halls::hallRoom::kInHall) << c.name;
    }
  }
  EXPECT_EQ(hf[halls::ROOT].name, "Root");
  EXPECT_EQ(hf[halls::MAINTENANCE].name, "Maintenance");
  EXPECT_EQ(hf[halls::ROOT].rooms[rooms::DUMP], 0);
  // Slots after the last demo room must be free: flags of 0 mean that not even kInUse is set, and
  // Root must not list them.
  for (int r = demo::kLastRoom + 1; r < core::MAXROOMS; ++r) {
    EXPECT_EQ(shippedRoom(r).flags, 0) << "room " << r;
    EXPECT_EQ(hf[halls::ROOT].rooms[size_t(r)], 0) << "room " << r;
  }
}

TEST(DemoData, TheApplicationAndTheFileAreaAreShipped) {
  rooms::RoomRecord lounge = shippedRoom(demo::DOOR_LOUNGE);
  std::string app = kDemo + "apps/" + lounge.applic;
  EXPECT_EQ(::access(app.c_str(), X_OK), 0) << app << " is missing or not executable";
  rooms::RoomRecord filesRoom = shippedRoom(demo::FILES);
  EXPECT_EQ(filesRoom.dirPath, demo::kFilesDir);

  std::vector<uint8_t> info = readDemo(filesRoom.dirPath + "/" + files::kFileInfoName);
  ASSERT_FALSE(info.empty());
  // Whole records only: the loop below steps by kSize and would otherwise decode past the end at a
  // partial last record.
  ASSERT_EQ(info.size() % files::fileInfoDisk::kSize, 0u);
  std::set<std::string> recorded;
  for (size_t at = 0; at < info.size(); at += files::fileInfoDisk::kSize) {
    files::FileInfoRecord r = files::decodeFileInfo(info.data() + at);
    EXPECT_TRUE(std::filesystem::is_regular_file(kDemo + filesRoom.dirPath + "/" + r.fileName))
        << r.fileName << " has a record but is not shipped";
    EXPECT_FALSE(r.comment.empty()) << r.fileName;
    recorded.insert(r.fileName);
  }
  // This is the other direction of the check, from files to records. FILEINFO.VEL holds the
  // records and has none for itself; names are compared with their exact case.
  for (const auto& e : std::filesystem::directory_iterator(kDemo + filesRoom.dirPath)) {
    std::string name = e.path().filename().string();
    if (name == files::kFileInfoName) continue;
    EXPECT_EQ(recorded.count(name), 1u) << name << " has no record";
  }
}

}  // namespace
