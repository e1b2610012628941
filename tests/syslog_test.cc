// The trap file, the pending aide message and changeDir's note to the aides.
#include "base/syslog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <vector>

#include "base/misc.h"
#include "base/system.h"
#include "tests/scratch_dir.h"

namespace {

// Gives each test a scratch directory for its files and catches what would reach the board: aide
// notes land in notes, text for the user in userSaw. No room source is set at the start, so notes
// name no room unless a test installs one.
class SyslogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core::resetState();
    core::syslog::resetState();
    core::cfg().tempPath = dir.path();
    core::cfg().trapFile = dir.path() + "/trap.log";
    core::cfg().nodeName = "qvel demo board";
    core::setAidePoster([this](const core::AideNote& n) { notes.push_back(n); });
    core::setUserSink([this](std::string_view t) { userSaw += t; });
    core::setLoggedInRoomSource(nullptr);
  }
  void TearDown() override {
    core::syslog::resetState();
    // The sinks installed in SetUp capture this, so they are taken out before the fixture is
    // destroyed.
    core::setAidePoster(nullptr);
    core::setUserSink(nullptr);
    core::setLoggedInRoomSource(nullptr);
    core::resetState();
  }
  bool aideFileExists() { return std::filesystem::exists(dir.path() + "/aidemsg.tmp"); }

  ScratchDir dir;
  std::vector<core::AideNote> notes;
  std::string userSaw;
};

TEST_F(SyslogTest, OnlySwitchedOnCategoriesAreLoggedWithTheStamp) {
  core::cfg().trap[core::TRAP_LOGIN] = 1;
  ASSERT_TRUE(core::openTrapFile());
  core::logLine("Login Bob Smith", core::TRAP_LOGIN);
  core::logLine("Room created", core::TRAP_NEWROOM);
  // 16 and -1 lie outside the trap categories and must be dropped without being used as an index
  // into cfg().trap.
  core::logLine("out of range", 16);
  core::logLine("out of range", -1);
  // The trap file is still open here, so logLine has to get its line to disk without waiting for
  // closeTrapFile.
  std::string trap = dir.readText("trap.log");
  // regex_match has to cover the whole text, so a second logged line would fail it. An accepted
  // line looks like "05Mar91 14:02:33:  Login Bob Smith".
  EXPECT_TRUE(std::regex_match(trap, std::regex("[0-9]{2}[A-Z][a-z]{2}[0-9]{2} "
                                                "[0-9]{2}:[0-9]{2}:[0-9]{2}:  Login Bob Smith\n")))
      << trap;
}

TEST_F(SyslogTest, NoTrapFileMeansNoLinesAndNoFailure) {
  core::cfg().trap.fill(1);
  core::cfg().trapFile = dir.path() + "/missing/dir/trap.log";
  EXPECT_FALSE(core::openTrapFile());
  core::logLine("Login", core::TRAP_LOGIN);
  EXPECT_FALSE(std::filesystem::exists(core::cfg().trapFile));
  EXPECT_EQ(userSaw, "");
}

TEST_F(SyslogTest, TrapLinesAreAppendedAcrossReopens) {
  core::cfg().trap[core::TRAP_SYSOP] = 1;
  dir.write("trap.log", "old line\n");
  ASSERT_TRUE(core::openTrapFile());
  core::logLine("one", core::TRAP_SYSOP);
  core::closeTrapFile();
  ASSERT_TRUE(core::openTrapFile());
  core::logLine("two", core::TRAP_SYSOP);
  std::string trap = dir.readText("trap.log");
  // rfind with position 0 can match only at the start, so this proves that opening the file did
  // not truncate it.
  EXPECT_EQ(trap.rfind("old line\n", 0), 0u);
  EXPECT_NE(trap.find(":  one\n"), std::string::npos);
  EXPECT_NE(trap.find(":  two\n"), std::string::npos);
}

TEST_F(SyslogTest, AideMessageIsCollectedAndPostedInAideAsOneNote) {
  core::aideMessage(" \n Room %s killed", "Games");
  // The second call adds to the pending text with no separator, which is why its text starts with
  // a space.
  core::aideMessage(" by %s.", "Bob");
  EXPECT_TRUE(core::aideMessagePending());
  EXPECT_TRUE(aideFileExists());
  core::postAideMessage();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].text, " \n Room Games killed by Bob.");
  EXPECT_EQ(notes[0].author, "qvel demo board");
  EXPECT_EQ(notes[0].room, 2);
  EXPECT_FALSE(core::aideMessagePending());
  EXPECT_FALSE(aideFileExists());
  core::postAideMessage();  // nothing pending: nothing posted
  EXPECT_EQ(notes.size(), 1u);
}

TEST_F(SyslogTest, ShortAideMessageIsDroppedAndItsFileDeleted) {
  // Nine characters are dropped and ten are posted, so the shortest note kept is ten characters
  // long.
  core::aideMessage("123456789");
  core::postAideMessage();
  EXPECT_TRUE(notes.empty());
  EXPECT_FALSE(aideFileExists());
  core::aideMessage("1234567890");
  core::postAideMessage();
  ASSERT_EQ(notes.size(), 1u);
}

TEST_F(SyslogTest, AideMessageIsCutAtMaxText) {
  core::cfg().maxText = 20;
  core::aideMessage("%s", std::string(50, 'x').c_str());
  core::postAideMessage();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].text, std::string(20, 'x'));
}

TEST_F(SyslogTest, StaleFileIsReplacedAndDiscardRemovesIt) {
  dir.write("aidemsg.tmp", "left over from a crash");
  // The first aideMessage of a note must start the file afresh, or the leftover text would be
  // posted along with it.
  core::aideMessage(" \n Fresh note text");
  core::discardAideMessage();
  EXPECT_FALSE(aideFileExists());
  EXPECT_FALSE(core::aideMessagePending());
  core::postAideMessage();
  EXPECT_TRUE(notes.empty());

  dir.write("aidemsg.tmp", "left over from a crash");
  core::aideMessage(" \n Fresh note text");
  core::postAideMessage();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].text, " \n Fresh note text");
  // Discarding with nothing pending still removes a stray file.
  dir.write("aidemsg.tmp", "stray");
  core::discardAideMessage();
  EXPECT_FALSE(aideFileExists());
}

TEST_F(SyslogTest, PendingMessageSurvivesAChildProgram) {
  core::aideMessage(" \n Before the door,");
  core::suspendAideFile();
  // Suspending closes the handle but leaves the note pending and the file on disk, so whether a
  // note is pending cannot be judged by the handle.
  EXPECT_EQ(core::syslog::state().aideFile, nullptr);
  EXPECT_TRUE(core::aideMessagePending());
  EXPECT_TRUE(aideFileExists());
  // The reopened file must be continued at its end, otherwise the first half of the note would be
  // lost.
  core::resumeAideFile();
  core::aideMessage(" after it.");
  core::postAideMessage();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].text, " \n Before the door, after it.");
}

TEST_F(SyslogTest, UnwritableTempPathIsFatal) {
  core::cfg().tempPath = dir.path() + "/no/such/dir";
  // EXPECT_EXIT runs the call in a child process. The exit code is the errno of the failed open,
  // and the crash report the child leaves in the scratch directory is read by the parent.
  EXPECT_EXIT(core::aideMessage("x"), ::testing::ExitedWithCode(ENOENT), "");
  EXPECT_NE(dir.readText("crash.vel").find("Can not open AIDEMSG.TMP!"), std::string::npos);
  EXPECT_NE(dir.readText("crash.vel").find("source module misc"), std::string::npos);
}

TEST_F(SyslogTest, VanishedAideFileIsFatalAtPosting) {
  EXPECT_EXIT(
      {
        core::aideMessage(" \n Some note text");
        std::filesystem::remove(dir.path() + "/aidemsg.tmp");
        core::postAideMessage();
      },
      ::testing::ExitedWithCode(ENOENT), "");
  EXPECT_NE(dir.readText("crash.vel").find("AIDEMSG.TMP file not found during aide message save!"),
            std::string::npos);
}

TEST_F(SyslogTest, EachFailedChangeDirPostsItsOwnNote) {
  std::filesystem::create_directory(dir.path() + "/good");
  EXPECT_EQ(core::changeDir(dir.path() + "/good"), 1);
  EXPECT_EQ(std::filesystem::current_path(), dir.path() + "/good");
  EXPECT_TRUE(notes.empty());

  // The drive in the note is just the path's first character: 'n' from nowhere, '/' from
  // /elsewhere.
  EXPECT_EQ(core::changeDir("nowhere"), -1);
  // Set between the two failures, so only the second note names a room.
  core::setLoggedInRoomSource([] { return std::string("Lobby"); });
  EXPECT_EQ(core::changeDir("/elsewhere"), -1);
  // A failure changes nothing.
  EXPECT_EQ(std::filesystem::current_path(), dir.path() + "/good");
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].text, " \n Invalid directory 'nowhere' on drive 'n:'");
  EXPECT_EQ(notes[1].text, " \n Invalid directory '/elsewhere' on drive '/:' in room 'Lobby'");
  EXPECT_EQ(userSaw, " \n Directory path invalid. \n Directory path invalid.");
  EXPECT_FALSE(aideFileExists());
}

TEST_F(SyslogTest, ChangeDirTakesARelativePathFromTheStartDirectory) {
  std::filesystem::create_directories(dir.path() + "/help");
  core::state().startDir = dir.path();
  // The current directory is moved away from the start directory, so that a lookup from here would
  // mean /help instead.
  std::filesystem::current_path("/");
  EXPECT_EQ(core::changeDir("help"), 1);
  EXPECT_EQ(std::filesystem::current_path(), dir.path() + "/help");
  // A note collected before the failure is posted with it, as one message.
}

TEST_F(SyslogTest, ChangeDirFailurePostsANoteAlreadyBeingCollected) {
  core::aideMessage(" \n Moving files:");
  // changeDir posts by itself, with no postAideMessage call here, and its text is added behind the
  // pending one.
  EXPECT_EQ(core::changeDir("gone"), -1);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].text, " \n Moving files: \n Invalid directory 'gone' on drive 'g:'");
}

}  // namespace
