// The staging directory of an upload: the name rules an arriving file
// meets, which file a one-file upload keeps, and the directory itself (what
// it lists, that it follows no link, that a move never replaces a file of
// the room, and that it goes away with everything in it).
#include "files/upload_staging.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "rooms/dir_scan.h"
#include "tests/scratch_dir.h"

namespace {

using namespace files;
namespace fs = std::filesystem;

TEST(UploadNames, ANewFileNeedsAValidNameInTheShortForm) {
  struct Case {
    const char* name;
    bool valid;
  } cases[] = {
      {"readme", true},         {"README.TXT", true},      {"a.b", true},         {"12345678.123", true},
      {"123456789.txt", false}, {"name.text", false},      {"a.b.c", false},      {"name.", false},
      {".profile", false},      {"", false},               {"a b.txt", false},    {"a*.txt", false},
      {"what?.txt", false},     {"-x.txt", false},         {"CON", false},        {"con.txt", false},
      {"fileinfo.vel", false},  {"FILEINFO.VEL", false},   {"sub/in.txt", false}, {"..", false},
      {"clock$", false},        {"consol.txt", true},      {"a+b.txt", false},    {"\x1b[2J.txt", false},
  };
  for (const Case& c : cases) EXPECT_EQ(validNewFileName(c.name), c.valid) << '"' << c.name << '"';
}

TEST(UploadNames, BatchArrivalsAndTheFileAOneFileUploadKeeps) {
  auto taken = [](const std::string& name) { return name == "readme.txt"; };
  struct Case {
    Arrival arrival;
    Refusal refusal;
  } cases[] = {
      {{"good.txt", true}, Refusal::none},         {{"readme.txt", true}, Refusal::fileExists},
      {{"CON", true}, Refusal::invalidName},       {{"sub/in.txt", true}, Refusal::invalidName},
      {{"link.txt", false}, Refusal::notAFile},    {{"FILEINFO.VEL", true}, Refusal::invalidName},
  };
  for (const Case& c : cases) EXPECT_EQ(batchRefusal(c.arrival, taken), c.refusal) << c.arrival.path;

  const std::vector<Arrival> one = {{"odd", false}, {"other.bin", true}};
  EXPECT_EQ(singleChoice(one, "typed.bin"), 1);
  const std::vector<Arrival> two = {{"EXTRA.BIN", true}, {"TYPED.BIN", true}};
  EXPECT_EQ(singleChoice(two, "typed.bin"), 1);
  EXPECT_EQ(singleChoice(two, "none.bin"), -1);
  EXPECT_EQ(singleChoice({{"odd", false}}, "odd"), -1);
  EXPECT_EQ(singleChoice({}, "x"), -1);
}

TEST(UploadStaging, ListsWhatArrivedFollowsNoLinkAndNeverReplaces) {
  ScratchDir dir;
  dir.mkdir("room");
  dir.write("room/KEEP.TXT", "the room's");
  dir.write("outside.txt", "outside");
  const std::string room = dir / "room";
  std::string staged;
  {
    UploadStaging staging(room);
    ASSERT_TRUE(staging.ok());
    staged = staging.path();
    EXPECT_EQ(fs::path(staged).parent_path(), room);
    EXPECT_EQ(fs::status(staged).permissions(), fs::perms::owner_all);
    fs::create_directories(staged + "/a/b");
    std::ofstream(staged + "/a/b/deep.txt") << "deep";
    std::ofstream(staged + "/keep.txt") << "impostor";
    std::ofstream(staged + "/new.txt") << "new";
    fs::create_symlink(dir / "outside.txt", staged + "/link.txt");
    fs::create_directory_symlink(dir.path(), staged + "/up");
    const std::vector<Arrival> got = staging.arrivals();
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0].path, "a/b/deep.txt");
    EXPECT_TRUE(got[0].regular);
    EXPECT_EQ(got[2].path, "link.txt");
    EXPECT_FALSE(got[2].regular);
    EXPECT_EQ(got[4].path, "up");
    EXPECT_FALSE(got[4].regular);

    EXPECT_FALSE(staging.moveIn("link.txt", "link.txt"));
    EXPECT_FALSE(staging.moveIn("new.txt", "KEEP.TXT"));
    EXPECT_TRUE(staging.moveIn("new.txt", "NEW.TXT"));
    EXPECT_TRUE(staging.moveIn("a/b/deep.txt", "deep.txt"));
    // A mode the sender's program sent that even the board may not read
    // keeps no file out.
    std::ofstream(staged + "/locked.txt") << "locked";
    fs::permissions(staged + "/locked.txt", fs::perms::owner_write);
    EXPECT_TRUE(staging.moveIn("locked.txt", "LOCKED.TXT"));
  }
  EXPECT_FALSE(fs::exists(staged));
  EXPECT_EQ(dir.readText("room/KEEP.TXT"), "the room's");
  EXPECT_EQ(dir.readText("room/NEW.TXT"), "new");
  EXPECT_EQ(dir.readText("room/deep.txt"), "deep");
  EXPECT_EQ(dir.readText("room/LOCKED.TXT"), "locked");
  EXPECT_FALSE(fs::exists(room + "/link.txt"));
  // The links went, not what they pointed at.
  EXPECT_EQ(dir.readText("outside.txt"), "outside");
  EXPECT_TRUE(fs::exists(dir / "room"));

  // A room that cannot be entered has no staging directory.
  UploadStaging none(dir / "missing");
  EXPECT_FALSE(none.ok());
}

}  // namespace
