// Creating and opening the data files: a missing file is made under its
// .new name, private and at its whole size, and takes its name only at the
// commit; a file that is there but unusable is refused with the reason and
// never touched.
#include "base/data_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "base/system.h"
#include "base/private_file.h"
#include "tests/scratch_dir.h"

namespace {

// Permission bits only. A file that cannot be examined gives 0, so a missing file fails a
// comparison with 0600 instead of passing unnoticed.
unsigned modeOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? unsigned(st.st_mode & 0777) : 0u;
}

class DataFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core::setConsoleSink([this](std::string_view t) { console += t; });
    // Under this mask a file asked for as 0600 would come out as 0400. The 0600 checks below
    // therefore show that the mode is set whatever the mask.
    oldMask = ::umask(0277);   // would leave a plain creation unwritable by us
  }
  void TearDown() override {
    ::umask(oldMask);
    // Pending creations are kept outside the fixture, so one that a test left uncommitted would
    // otherwise reach the next test's commit.
    core::abandonNewDataFiles();
    core::setConsoleSink(nullptr);
  }
  // Built before SetUp changes the mask, so the directory itself stays writable. The tests open
  // bare names and look for them under dir, which needs the scratch directory to be the current
  // one.
  ScratchDir dir;
  std::string console;
  mode_t oldMask = 0;
};

TEST_F(DataFileTest, AMissingFileIsMadeAsideAndNamedOnlyWhenCommitted) {
  core::OpenedDataFile f = core::openOrCreateDataFile("LOG.DAT", 5000);
  ASSERT_EQ(core::DataFileOpen::created, f.how) << f.error;
  EXPECT_EQ(" LOG.DAT not found, creating new file. \n It will be initialized. \n", console);
  EXPECT_FALSE(dir.exists("LOG.DAT"));
  EXPECT_EQ(5000u, dir.read("LOG.DAT.new").size());   // the whole size at once
  EXPECT_EQ(0600u, modeOf(dir / "LOG.DAT.new"));
  EXPECT_EQ(dir / "LOG.DAT.new", core::dataFileInUse("LOG.DAT"));
  // Written while the file still has its .new name; finding 'a' in LOG.DAT afterwards shows that
  // the commit keeps the contents.
  ASSERT_EQ(1u, std::fwrite("abc", 3, 1, f.file));
  std::fclose(f.file);

  // An empty string is success; otherwise the text would be the reason.
  EXPECT_EQ("", core::commitNewDataFiles());
  EXPECT_FALSE(dir.exists("LOG.DAT.new"));
  std::vector<uint8_t> data = dir.read("LOG.DAT");
  ASSERT_EQ(5000u, data.size());
  EXPECT_EQ('a', data[0]);
  EXPECT_EQ(0600u, modeOf(dir / "LOG.DAT"));
  // Before the commit the answer was the path of the .new file; now the name comes back as it was
  // passed in.
  EXPECT_EQ("LOG.DAT", core::dataFileInUse("LOG.DAT"));

  // Now it is there, and a leftover .new beside it goes.
  dir.write("LOG.DAT.new", "stale");
  f = core::openOrCreateDataFile("LOG.DAT", 5000);
  ASSERT_EQ(core::DataFileOpen::opened, f.how);
  std::fclose(f.file);
  EXPECT_FALSE(dir.exists("LOG.DAT.new"));
}

TEST_F(DataFileTest, AnAbandonedCreationLeavesNothing) {
  dir.write("ROOM.DAT.new", std::string(10, 'x'));   // a killed start's
  ::chmod((dir / "ROOM.DAT.new").c_str(), 0644);
  core::OpenedDataFile f = core::openOrCreateDataFile("ROOM.DAT", 100);
  ASSERT_EQ(core::DataFileOpen::created, f.how);
  // The leftover had 10 bytes and mode 0644. A result of 100 zero bytes with 0600 means it was
  // replaced, not extended.
  EXPECT_EQ(std::vector<uint8_t>(100, 0), dir.read("ROOM.DAT.new"));   // not the old bytes
  EXPECT_EQ(0600u, modeOf(dir / "ROOM.DAT.new"));
  std::fclose(f.file);
  core::abandonNewDataFiles();
  EXPECT_FALSE(dir.exists("ROOM.DAT.new"));
  EXPECT_FALSE(dir.exists("ROOM.DAT"));
  EXPECT_EQ("", core::commitNewDataFiles());   // nothing left to commit
  EXPECT_FALSE(dir.exists("ROOM.DAT"));
}

TEST_F(DataFileTest, AFileThatIsThereButUnusableIsRefusedAndKept) {
  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas cannot capture and are handed the directory
    // instead.
    void (*make)(const ScratchDir&);
    const char* error;
  };
  const Case cases[] = {
      {"short", [](const ScratchDir& d) { d.write("GRP.DAT", std::string(99, 'g')); },
       "GRP.DAT is short: 99 of 100 bytes"},
      {"empty", [](const ScratchDir& d) { d.write("GRP.DAT", ""); },
       "GRP.DAT is short: 0 of 100 bytes"},
      {"a directory", [](const ScratchDir& d) { d.mkdir("GRP.DAT"); },
       "GRP.DAT: Is a directory"},
      {"a link to nothing",
       [](const ScratchDir& d) { (void)::symlink((d / "gone/GRP.DAT").c_str(), "GRP.DAT"); },
       "GRP.DAT: No such file or directory"},
  };
  for (const Case& c : cases) {
    // Clears what the previous case left, be it file, directory or link; for a link only the link
    // itself goes.
    std::filesystem::remove_all(dir / "GRP.DAT");
    c.make(dir);
    console.clear();
    core::OpenedDataFile f = core::openOrCreateDataFile("GRP.DAT", 100);
    EXPECT_EQ(core::DataFileOpen::failed, f.how) << c.what;
    EXPECT_EQ(nullptr, f.file) << c.what;
    EXPECT_EQ(c.error, f.error) << c.what;
    EXPECT_EQ(c.error, core::lastDataFileError()) << c.what;
    // Tells a refused file from a failed creation: nothing was to be created here, since the name
    // was already taken.
    EXPECT_FALSE(core::lastDataFileCreationFailed()) << c.what;
    EXPECT_EQ("", console) << c.what;   // never "not found"
    EXPECT_EQ(c.error, core::dataFileProblem("GRP.DAT", 100)) << c.what;
    EXPECT_FALSE(dir.exists("GRP.DAT.new")) << c.what;
    // A link to nothing looks absent to a check that follows links, so the link itself is tested
    // first.
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "GRP.DAT") || dir.exists("GRP.DAT")) << c.what;
  }
  std::filesystem::remove_all(dir / "GRP.DAT");
  // Exactly the wanted size is enough; at 99 bytes the same file was refused.
  dir.write("GRP.DAT", std::string(100, 'g'));
  EXPECT_EQ("", core::dataFileProblem("GRP.DAT", 100));
  EXPECT_EQ(std::string(100, 'g'), dir.readText("GRP.DAT"));
}

TEST_F(DataFileTest, ACreationThatFailsSaysWhyOnTheConsole) {
  // The missing directory stops the .new file from being made. The notice is printed before the
  // attempt, so the console shows it first and the reason after it.
  core::OpenedDataFile f = core::openOrCreateDataFile("nodir/MSG.DAT", 100);
  EXPECT_EQ(core::DataFileOpen::failed, f.how);
  EXPECT_TRUE(core::lastDataFileCreationFailed());
  EXPECT_EQ(" nodir/MSG.DAT not found, creating new file. \n nodir/MSG.DAT: No such file or directory \n",
            console);
}

TEST_F(DataFileTest, PrivateFilesAreMadeOwnerOnlyAndOthersKeepTheirMode) {
  for (const char* mode : {"a", "ab", "w", "wb", "w+b", "wx"}) {
    // Each mode gets a file of its own, so each one is a creation, which "wx" requires. For "a"
    // and "w", mode[1] is the terminating null and still valid to read.
    std::string name = std::string("f_") + (mode[1] == '+' ? "wplus" : mode);
    std::FILE* f = platform::openPrivateFile(dir / name, mode);
    ASSERT_NE(nullptr, f) << mode;
    EXPECT_EQ(1u, std::fwrite("x", 1, 1, f)) << mode;
    EXPECT_EQ(0, std::fclose(f)) << mode;
    EXPECT_EQ(0600u, modeOf(dir / name)) << mode;
  }
  dir.write("old.log", "one\n");
  ::chmod((dir / "old.log").c_str(), 0644);
  // Appending to an existing file keeps its text and its 0644: the private mode is applied only
  // when a file is made.
  std::FILE* f = platform::openPrivateFile(dir / "old.log", "a");
  ASSERT_NE(nullptr, f);
  std::fputs("two\n", f);
  std::fclose(f);
  EXPECT_EQ("one\ntwo\n", dir.readText("old.log"));
  EXPECT_EQ(0644u, modeOf(dir / "old.log"));
  EXPECT_EQ(nullptr, platform::openPrivateFile(dir / "old.log", "wx"));   // x: only a new one
  // The file exists, so the null comes from the mode: plain reading is not accepted here.
  EXPECT_EQ(nullptr, platform::openPrivateFile(dir / "old.log", "r"));
}

}  // namespace
