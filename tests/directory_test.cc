// Directory rooms as a caller and an aide meet them: the name check, the
// listings of a scratch file area in both forms, the size display, and the
// aide commands with their log lines and Aide notes, over the demo board.
#include "files/directory.h"

#include <sys/stat.h>
#include <utime.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "base/datetime.h"
#include "base/syslog.h"
#include "rooms/dir_scan.h"
#include "messages/msg_file.h"
#include "platform/file_attr.h"
#include "terminal/modem.h"
#include "tests/demo_board.h"
#include "tests/scratch_dir.h"
#include "tests/terminal_fakes.h"
#include "login/login.h"

namespace {

using namespace files;

// A local time that packs into a DOS date and time with an even second.
time_t localWhen(int year, int mon, int day, int h, int m, int s) {
  std::tm t{};
  // std::tm counts years from 1900 and months from 0, so February 2005 is stored as 105 and 1.
  t.tm_year = year - 1900;
  t.tm_mon = mon - 1;
  t.tm_mday = day;
  t.tm_hour = h;
  t.tm_min = m;
  t.tm_sec = s;
  // -1 leaves it to mktime to find out whether summer time applies, so the hour given is the hour
  // on the wall clock.
  t.tm_isdst = -1;
  return std::mktime(&t);
}

// Tells whether the file system under path can hold the hidden attribute, by setting it and
// reading it back. A successful probe ends by clearing the file's attributes, so call it before
// giving the file any of its own.
bool xattrsWork(const std::string& path) {
  if (platform::setFileAttributes(path, platform::kAttrHidden) != 0) return false;
  bool ok = platform::getFileAttributes(path) & platform::kAttrHidden;
  platform::setFileAttributes(path, 0);
  return ok;
}

// Runs the directory commands as Zed, an aide, in a file room over a scratch copy of the demo
// installation. The file record hooks only note what they are called with, so a test sees which
// names a command passes on without a FILEINFO.VEL being changed.
class DirectoryRoomTest : public qtest::TerminalTest {
 protected:
  ScratchDir dir;
  // The full path of the room's directory, the same place that dir reaches as "files/".
  std::string area;
  std::vector<std::string> infoDeleted;
  std::vector<std::pair<std::string, std::string>> infoRenamed;

  void SetUp() override {
    TerminalTest::SetUp();
    qtest::copyDemoInstallation(dir);
    qtest::resetBoardModules();
    qtest::configureDemoBoard(dir, true);
    users::installLoginSeams();
    ASSERT_EQ(0, users::createUser("Zed", "ze", "pwZed"));
    // The aide flag is set in the stored record, so the new user is saved before the edit, and
    // made the current user only after it.
    users::saveCurUser();
    ASSERT_TRUE(qtest::editUserRecord("Zed", [](users::LogRecord& r) { r.aide = true; }));
    ASSERT_TRUE(qtest::becomeUser("Zed"));
    area = qtest::enterScratchFileRoom(dir);
    terminal::modem::state().baudIndex = 0;   // 300 baud: 1800 bytes a minute
    // Both hooks capture this fixture, and TearDown must take them off before it goes away.
    dirHooks().deleteFileInfo = [this](const std::string& n) { infoDeleted.push_back(n); };
    dirHooks().renameFileInfo = [this](const std::string& a, const std::string& b) {
      infoRenamed.emplace_back(a, b);
    };
    // What the setup sent is dropped, so a test may check for silence before its first command.
    line.sent.clear();
  }
  void TearDown() override {
    dirHooks() = {};
    core::closeDataFiles();
    core::closeTrapFile();
    qtest::resetBoardModules();
    core::setConsoleSink(nullptr);
    TerminalTest::TearDown();
  }

  // Makes a file of size bytes in the room's directory. With when left at 0 the file keeps the
  // time of its writing; otherwise access and modification time are both set to it.
  void file(const std::string& name, size_t size, time_t when = 0) {
    dir.write("files/" + name, std::string(size, 'x'));
    if (when) {
      utimbuf t{when, when};
      ::utime((area + "/" + name).c_str(), &t);
    }
  }
  // What one command sends with the answers typed (lines end in CR; a
  // yes/no question takes one key).
  std::string run(std::initializer_list<const char*> answers, const std::function<void()>& command) {
    // The answers are queued before the command starts, since it reads them while it runs.
    for (const char* a : answers) typed.push_back(a);
    // Clearing here makes the result the output of this one command.
    line.sent.clear();
    command();
    return line.sent;
  }
  // Commands change into the room's directory to work; this checks that they came back to the home
  // directory.
  bool inHome() const { return std::filesystem::current_path() == core::resolvePath(core::cfg().homePath); }
  // Gives the text of the last message in the Aide room, in table order, or an empty string if
  // there is none. Every match overwrites note, so the loop runs through the whole table instead
  // of stopping early.
  std::string lastNote() {
    // The text is read through a second opening of the file, so messages still in the buffer have
    // to be written out first.
    messages::state().msgFile.flush();
    std::string all = dir.readText("msgs/MSG.DAT");
    const auto& tab = messages::state().msgTab;
    std::string note;
    for (size_t i = 0; i < messages::msgTabCount(); ++i) {
      if (tab[i].room != rooms::AIDEROOM) continue;
      // The text field starts after a NUL and the letter M. The length 2 is needed because the
      // literal begins with a NUL and would otherwise make an empty string; the + 2 then steps
      // over both bytes, and the text runs to the next NUL.
      size_t start = all.find(std::string("\0M", 2), tab[i].location) + 2;
      note = all.substr(start, all.find('\0', start) - start);
    }
    return note;
  }
  std::string trap() {
    // Log lines may still be in the stream's buffer, where reading the file by name would miss
    // them.
    std::fflush(core::syslog::state().trapFile);
    return dir.readText("trap.log");
  }
};

// The result is 1 for a usable name and -1 for a refused one. A device name is refused in small
// letters and with an extension too, while console.txt passes, as it only begins like one. Dots
// alone are refused, but a leading dot or two dots inside a name are not.
TEST(FileNameCheck, RefusesDevicesEscapesAndOptionsAndAcceptsConsole) {
  struct Case {
    const char* name;
    int result;
  } cases[] = {
      {"NUL", -1},       {"nul.txt", -1},   {"a+b.txt", -1},  {"a b.txt", -1}, {"..", -1},
      {".", -1},         {"...", -1},       {"../x.txt", -1}, {"a/b", -1},     {"/etc", -1},
      {"-rf", -1},       {"-", -1},         {"", -1},         {"console.txt", 1},
      {"a-b.txt", 1},    {".profile", 1},   {"x..y", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(validFilename(c.name, 0), c.result) << '"' << c.name << '"';
}

// The rate follows baudIndex: 1800 bytes a minute at 0, 7200 at 1, 14400 at 2 and 230400 at 6. So
// 7200 bytes take 1.0 minute at index 1 and 0.5 at index 2. The index 42 has no speed of its own
// and counts as 14400 a minute.
TEST(FileNameCheck, TransferMinutesFollowTheLineSpeed) {
  terminal::modem::resetState();
  struct Case {
    int baudIndex;
    int64_t size;
    double minutes;
  } cases[] = {{0, 1800, 1.0}, {1, 7200, 1.0}, {2, 7200, 0.5}, {6, 230400 * 3, 3.0}, {42, 14400, 1.0}};
  for (const Case& c : cases) {
    terminal::modem::state().baudIndex = uint8_t(c.baudIndex);
    EXPECT_DOUBLE_EQ(transferMinutes(c.size), c.minutes) << c.baudIndex;
  }
  // The modem state is global and outlives the test, so the last index must not stay for the next
  // one.
  terminal::modem::resetState();
}

TEST(FileNameCheck, ExtendedEntriesCarryDateSizeMinutesAndTime) {
  terminal::modem::resetState();
  // DOS packing: the year since 1980 above bit 9, the month above bit 5 and the day below; then
  // hours, minutes and seconds in steps of two, so 29 stands for 58 seconds.
  uint16_t date = uint16_t((2005 - 1980) << 9 | 2 << 5 | 15), time = uint16_t(13 << 11 | 4 << 5 | 29);
  EXPECT_EQ(extendedEntry("readme", false, date, time, 1800), " readme       05Feb15    1800      1.00 13:04:58 ");
  // A zero date has month 0 and day 0, yet it shows as January 1, 1980. The star is the hidden
  // mark.
  EXPECT_EQ(extendedEntry("a.b", true, 0, 0, 0), " a.b         *80Jan01       0      0.00 00:00:00 ");
  // The mark follows a space and the name padded to 12, so it is in column 13. The longer name has
  // 18 characters and pushes it to 19.
  EXPECT_EQ(markerColumn("a.b"), 13u);
  EXPECT_EQ(markerColumn("averylongname.text"), 19u);
  // A packed date cannot hold a year before 1980, and 0 stands for it.
  EXPECT_EQ(dosDateOf(localWhen(1979, 12, 31, 12, 0, 0)), 0);
  time_t when = localWhen(2005, 2, 15, 13, 4, 58);
  EXPECT_EQ(dosDateOf(when), date);
  EXPECT_EQ(dosTimeOf(when), time);
}

TEST_F(DirectoryRoomTest, BriefListingIsSortedLowerCaseWithoutFileInfoAndDirectories) {
  file("Zeta.TXT", 3);
  file("readme", 1);
  file("alpha.zip", 2);
  file("FILEINFO.VEL", 109);
  dir.mkdir("files/sub");
  // Enter alone asks for the whole directory.
  std::string sent = run({"\r"}, [] { directoryCommand(false); });
  // Each name is padded to 13 columns: alpha.zip has nine characters and gets four blanks.
  // Zeta.TXT is shown in small letters, whatever its case on the disk.
  EXPECT_NE(sent.find("alpha.zip    readme       zeta.txt     "), std::string::npos) << sent;
  EXPECT_EQ(sent.find("fileinfo"), std::string::npos);
  EXPECT_EQ(sent.find("sub"), std::string::npos);
  EXPECT_TRUE(inHome());

  sent = run({"*.zip\r"}, [] { directoryCommand(false); });
  EXPECT_NE(sent.find("alpha.zip"), std::string::npos);
  EXPECT_EQ(sent.find("readme"), std::string::npos);
  sent = run({"*.arc\r"}, [] { directoryCommand(false); });
  EXPECT_NE(sent.find("No file *.arc"), std::string::npos) << sent;
  // A pattern that is no valid name lists nothing.
  sent = run({"../*.*\r"}, [] { directoryCommand(false); });
  EXPECT_NE(sent.find("No file ../*.*"), std::string::npos) << sent;
  EXPECT_EQ(sent.find("readme"), std::string::npos);
}

TEST_F(DirectoryRoomTest, ExtendedListingShowsDateSizeAndMinutesAndCountsTheFiles) {
  time_t when = localWhen(2005, 2, 15, 13, 4, 58);
  file("readme", 1800, when);
  file("b.txt", 900, when);
  std::string sent = run({"*.*\r"}, [] { directoryCommand(true); });
  EXPECT_NE(sent.find(" Filename     Date      Size   D/L Time"), std::string::npos) << sent;
  // At 300 baud 900 bytes are half of a minute's 1800, so the entry shows 0.50.
  EXPECT_NE(sent.find(" b.txt        05Feb15     900      0.50 \r\n"), std::string::npos) << sent;
  EXPECT_NE(sent.find(" readme       05Feb15    1800      1.00 \r\n"), std::string::npos) << sent;
  EXPECT_EQ(sent.find("13:04:58"), std::string::npos);   // the time is cut off
  EXPECT_NE(sent.find("        2 Files    "), std::string::npos) << sent;
  EXPECT_NE(sent.find(" bytes free"), std::string::npos);

  sent = run({"read*\r"}, [] { directoryCommand(true); });
  EXPECT_NE(sent.find("        1 File    "), std::string::npos) << sent;
}

TEST_F(DirectoryRoomTest, HiddenFilesAreMarkedForAidesAndUnseenByOthers) {
  file("secret.txt", 5, localWhen(2005, 2, 15, 13, 4, 58));
  file("plain.txt", 5);
  // Without extended attributes the hidden mark cannot be stored, and there would be nothing to
  // test.
  if (!xattrsWork(area + "/secret.txt")) GTEST_SKIP() << "no extended attributes here";
  platform::setFileAttributes(area + "/secret.txt", platform::kAttrHidden);
  std::string sent = run({"\r"}, [] { directoryCommand(true); });
  // In the listing the star takes the place of the blank before the name, whereas extendedEntry
  // puts it behind the name at markerColumn.
  EXPECT_NE(sent.find("*secret.txt   05"), std::string::npos) << sent;
  EXPECT_NE(sent.find(" plain.txt    "), std::string::npos) << sent;
  users::callVars().userAide = false;
  sent = run({"\r"}, [] { directoryCommand(true); });
  EXPECT_EQ(sent.find("secret"), std::string::npos) << sent;
  // The hidden file is left out of the count as well, so the total does not give it away.
  EXPECT_NE(sent.find("        1 File "), std::string::npos) << sent;
}

TEST_F(DirectoryRoomTest, FileSizeInBytesOrBlocksAndTheTransferTime) {
  file("big.dat", 1800);
  file("one.dat", 1);
  // showFileSize is given a bare name and looks in the current directory, so the test has to go
  // there first.
  ASSERT_EQ(core::changeDir(area), 1);
  // A block size of 0 leaves the blocks out. A part of a block counts as a whole one: 1800 / 128
  // is 14.06, shown as 15, and one byte is 1 block of 1024. One byte takes 0 minutes.
  struct Case {
    const char* name;
    int block;
    const char* size;
    const char* minutes;
  } cases[] = {
      {"big.dat", 0, "File Size: 1800 bytes\r\n", "Transfer Time: 1 minutes\r\n"},
      {"BIG.DAT", 128, "File Size: 15 blocks, 1800 bytes\r\n", "Transfer Time: 1 minutes"},
      {"one.dat", 0, "File Size: 1 byte\r\n", "Transfer Time: 0 minutes"},
      {"one.dat", 1024, "File Size: 1 block, 1 byte", "Transfer Time: 0 minutes"},
  };
  for (const Case& c : cases) {
    std::string sent = run({}, [&] { showFileSize(c.name, c.block); });
    EXPECT_NE(sent.find(c.size), std::string::npos) << c.name << ": " << sent;
    EXPECT_NE(sent.find(c.minutes), std::string::npos) << c.name << ": " << sent;
  }
  // A missing file is passed over in silence; reporting it is left to the caller.
  EXPECT_EQ(run({}, [] { showFileSize("none.dat", 0); }), "");
}

TEST_F(DirectoryRoomTest, NewFileCheckRefusesWildcardsBadNamesAndFilesThatExistInAnyCase) {
  file("Taken.Zip", 1);
  EXPECT_EQ(checkNewFile("*.zip"), -1);
  // A wildcard is refused without a word, unlike the bad names below, which are answered with
  // "Invalid filename."
  EXPECT_EQ(line.sent, "");
  for (const char* name : {"-x.zip", "toolongname.zip", "a.b.zip"}) {
    std::string sent = run({}, [&] { EXPECT_EQ(checkNewFile(name), -1); });
    EXPECT_NE(sent.find("Invalid filename."), std::string::npos) << name;
  }
  std::string sent;
  sent = run({}, [&] { EXPECT_EQ(checkNewFile("taken.zip"), -1); });
  EXPECT_NE(sent.find("File exists."), std::string::npos);
  EXPECT_TRUE(inHome());
  EXPECT_EQ(checkNewFile("fresh.zip"), 1);
  // Only an accepted name leaves the room's directory current, ready for the new file; a refusal
  // returns to the home directory.
  EXPECT_EQ(std::filesystem::current_path(), area);
  rooms::state().roomBuf.dirPath = dir / "missing";
  // 0 tells a directory that cannot be entered from a refused name, which gives -1.
  EXPECT_EQ(checkNewFile("fresh.zip"), 0);
}

TEST_F(DirectoryRoomTest, RenameMovesTheFileAndItsRecordAndTellsTheAides) {
  file("OLD.TXT", 4);
  file("other.txt", 4);
  std::string sent = run({"old.txt\r", "new.txt\r"}, renameFile);
  EXPECT_TRUE(dir.exists("files/new.txt"));
  EXPECT_FALSE(dir.exists("files/OLD.TXT"));
  EXPECT_TRUE(inHome());
  ASSERT_EQ(infoRenamed.size(), 1u);
  // The record hook gets the old name as it is on the disk, OLD.TXT, though old.txt was typed. The
  // note and the log line below keep the typed form.
  EXPECT_EQ(infoRenamed[0], std::make_pair(std::string("OLD.TXT"), std::string("new.txt")));
  EXPECT_EQ(lastNote(), "File old.txt renamed to file new.txt in Files] by Zed");
  EXPECT_NE(trap().find("File old.txt renamed to file new.txt in Files] by Zed"), std::string::npos);

  struct Case {
    const char* from;
    const char* to;
    const char* said;
  } refused[] = {
      {"new.txt", "OTHER.TXT", "\r\n File exists."},
      {"gone.txt", "x.txt", " No file gone.txt"},
      {"new.txt", "../escaped.txt", "\r\n Invalid filename."},
      {"../CONFIG.VEL", "x.txt", "\r\n Invalid filename."},
      {"*.txt", "x.txt", "\r\n Invalid filename."},
  };
  for (const Case& c : refused) {
    // The temporary strings live until run returns, so the pointers in the list stay good while
    // the answers are queued.
    sent = run({(std::string(c.from) + "\r").c_str(), (std::string(c.to) + "\r").c_str()}, renameFile);
    EXPECT_NE(sent.find(c.said), std::string::npos) << c.from << " -> " << c.to << ": " << sent;
  }
  EXPECT_TRUE(dir.exists("files/new.txt"));
  EXPECT_TRUE(dir.exists("CONFIG.VEL"));
  EXPECT_FALSE(dir.exists("escaped.txt"));
  // Still the one rename from above: no refused pair reached the record hook.
  EXPECT_EQ(infoRenamed.size(), 1u);

  // A change of case only is a rename of the file to itself.
  run({"new.txt\r", "NEW.TXT\r"}, renameFile);
  // The new name matches the old file when case is ignored, so the "File exists." check must let a
  // file take its own name.
  EXPECT_TRUE(dir.exists("files/NEW.TXT"));
  EXPECT_FALSE(dir.exists("files/new.txt"));
  // An empty answer ends the command.
  sent = run({"\r"}, renameFile);
  EXPECT_EQ(sent.find("No file"), std::string::npos);
}

TEST_F(DirectoryRoomTest, UnlinkRemovesTheFileAndItsRecordButNotAReadOnlyOne) {
  file("Junk.Bin", 4);
  file("kept.bin", 4);
  std::string sent = run({"junk.bin\r"}, unlinkFile);
  EXPECT_FALSE(dir.exists("files/Junk.Bin"));
  // As with a rename, the hook gets the name on the disk, not the typed junk.bin.
  EXPECT_EQ(infoDeleted, std::vector<std::string>{"Junk.Bin"});
  EXPECT_EQ(lastNote(), "File junk.bin unlinked in Files] by Zed");
  EXPECT_TRUE(inHome());

  platform::setFileAttributes(area + "/kept.bin", platform::kAttrReadOnly);
  sent = run({"kept.bin\r"}, unlinkFile);
  EXPECT_NE(sent.find("Cannot unlink kept.bin"), std::string::npos) << sent;
  EXPECT_TRUE(dir.exists("files/kept.bin"));
  for (const char* name : {"junk.bin", "../CONFIG.VEL", "*.bin", "files"}) {
    sent = run({(std::string(name) + "\r").c_str()}, unlinkFile);
    // Wildcards and paths out of the directory get the same answer as a missing file here, where
    // renameFile says "Invalid filename."
    EXPECT_NE(sent.find(std::string(" No file ") + name), std::string::npos) << name << ": " << sent;
  }
  EXPECT_TRUE(dir.exists("CONFIG.VEL"));
  EXPECT_EQ(infoDeleted.size(), 1u);
}

TEST_F(DirectoryRoomTest, AttributesFollowTheAnswersAndAreLoggedAndNoted) {
  file("doc.txt", 4);
  bool xattrs = xattrsWork(area + "/doc.txt");
  // Where the hidden mark cannot be stored the second answer is n, so the rest of the test holds
  // on such a file system too.
  std::string sent = run({"DOC.TXT\r", "y", xattrs ? "y" : "n"}, changeAttributes);
  int attr = platform::getFileAttributes(area + "/doc.txt");
  EXPECT_TRUE(attr & platform::kAttrReadOnly);
  EXPECT_EQ(bool(attr & platform::kAttrHidden), xattrs);
  EXPECT_EQ(lastNote(), "Attributes of file DOC.TXT changed in Files] by Zed");
  EXPECT_NE(trap().find("Attributes of file DOC.TXT changed in Files] by Zed"), std::string::npos);
  EXPECT_TRUE(inHome());

  // The questions offer what the file has: Enter keeps it.
  sent = run({"doc.txt\r", "\r", "\r"}, changeAttributes);
  // The [Y] is the default, taken from the read-only attribute set by the first run, so Enter must
  // leave attr unchanged.
  EXPECT_NE(sent.find("Read only? (Y/N)[Y]"), std::string::npos) << sent;
  EXPECT_EQ(platform::getFileAttributes(area + "/doc.txt"), attr);
  sent = run({"doc.txt\r", "n", "n"}, changeAttributes);
  EXPECT_EQ(platform::getFileAttributes(area + "/doc.txt") & 0x03, 0);

  sent = run({"none.txt\r"}, changeAttributes);
  EXPECT_NE(sent.find(" File not found"), std::string::npos) << sent;
  sent = run({"*.txt\r"}, changeAttributes);
  EXPECT_NE(sent.find("Invalid filename."), std::string::npos) << sent;
}

TEST_F(DirectoryRoomTest, AttributesStayWhenTheCallEndsDuringTheQuestions) {
  file("doc.txt", 4);
  typed.push_back("doc.txt\r");
  typed.push_back("y");
  // This wait feeds one queued answer at a time and drops the carrier when none is left. The name
  // and the first y get through, and the call ends at the question about hiding.
  terminal::input::hooks().wait = [this](int) {
    if (typed.empty()) {
      line.carrier = false;
      return;
    }
    for (char c : typed.front()) line.rx.push_back(uint8_t(c));
    typed.pop_front();
  };
  std::string before = lastNote();
  changeAttributes();
  // The y was already given, yet nothing is set: changes are applied only once both questions are
  // answered.
  EXPECT_EQ(platform::getFileAttributes(area + "/doc.txt") & platform::kAttrReadOnly, 0);
  EXPECT_EQ(lastNote(), before);
}

TEST_F(DirectoryRoomTest, DeleteMatchingRemovesTheListedFilesOnly) {
  for (const char* f : {"a.tmp", "B.TMP", "keep.txt", "FILEINFO.VEL"}) file(f, 1);
  // The result is the number of files removed, and case is ignored, so B.TMP counts too.
  EXPECT_EQ(deleteMatching("*.tmp", true), 2);
  EXPECT_FALSE(dir.exists("files/a.tmp"));
  EXPECT_FALSE(dir.exists("files/B.TMP"));
  EXPECT_TRUE(dir.exists("files/keep.txt"));
  EXPECT_TRUE(dir.exists("files/FILEINFO.VEL"));
  EXPECT_TRUE(inHome());
  // Without the room: the current directory, which stays current.
  ASSERT_EQ(core::changeDir(area), 1);
  // Two files are left, keep.txt and FILEINFO.VEL. Even *.* spares the record file, so the count
  // is 1.
  EXPECT_EQ(deleteMatching("*.*", false), 1);
  EXPECT_FALSE(dir.exists("files/keep.txt"));
  EXPECT_EQ(std::filesystem::current_path(), area);
  rooms::state().roomBuf.dirPath = dir / "missing";
  EXPECT_EQ(deleteMatching("*.*", true), 0);
}

}  // namespace
