// File information as the board keeps it and a caller meets it: the record
// image, the repairs of a cut or garbled FILEINFO.VEL, the rewrites, the
// description names, and the listing, set, register and move commands with
// typed keys over a captured modem line and scratch directory rooms.
#include "files/file_info.h"
#include "files/directory.h"

#include <sys/xattr.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "board/command_hooks.h"
#include "board/command_loop.h"
#include "base/syslog.h"
#include "base/system.h"
#include "platform/file_attr.h"
#include "terminal/modem.h"
#include "rooms/room_record.h"
#include "tests/scratch_dir.h"
#include "tests/terminal_fakes.h"
#include "users/state.h"

namespace {

using namespace files;
// 109 bytes: 13 for the file name, 31 for the uploader and 65 for the comment. FILEINFO.VEL is a
// plain run of such records, so the offsets in these tests are multiples of this size.
constexpr size_t kSize = fileInfoDisk::kSize;

// The image of one record the way the board writes it.
std::string image(const std::string& name, const std::string& uploader, const std::string& comment) {
  // The encoder fills the whole buffer, padding included, so whole files can be compared byte by
  // byte.
  uint8_t p[kSize];
  encodeFileInfo({name, uploader, comment}, p);
  return std::string(reinterpret_cast<char*>(p), kSize);
}

// The expected bytes are spelled out by hand, so the format does not rest on the encoder alone: 8
// + 5 for the name, 9 + 22 for the uploader and 11 + 54 for the comment.
TEST(FileInfoCodec, KnownImageAndBack) {
  const std::string want = std::string("GAME.ZIP\0\0\0\0\0", 13) +
                           std::string("Tom Jones") + std::string(22, '\0') +
                           std::string("A fine game") + std::string(54, '\0');
  ASSERT_EQ(want.size(), 109u);
  EXPECT_EQ(image("GAME.ZIP", "Tom Jones", "A fine game"), want);
  FileInfoRecord r = decodeFileInfo(reinterpret_cast<const uint8_t*>(want.data()));
  EXPECT_EQ(r.fileName, "GAME.ZIP");
  EXPECT_EQ(r.uploadedBy, "Tom Jones");
  EXPECT_EQ(r.comment, "A fine game");

  // Every text is cut to leave its terminator; only the importer's name may
  // fill its field.
  std::string cut = image(std::string(20, 'n'), std::string(40, 'u'), std::string(80, 'c'));
  // Texts of 20, 40 and 80 characters overrun their fields and are cut to 12, 30 and 64, each
  // leaving room for one zero byte.
  EXPECT_EQ(cut.substr(0, 13), std::string(12, 'n') + '\0');
  EXPECT_EQ(cut.substr(13, 31), std::string(30, 'u') + '\0');
  EXPECT_EQ(cut.substr(44), std::string(64, 'c') + '\0');
  uint8_t p[kSize];
  // The last argument lets the name take its full 13 bytes with no terminator. The 14th byte
  // compared is the first of the empty uploader, and the decoder has to stop at the end of the
  // field instead of looking for a zero.
  encodeFileInfo({"THIRTEENCHARS.ZIP", "", "x"}, p, true);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(p), 14), std::string("THIRTEENCHARS\0", 14));
  EXPECT_EQ(decodeFileInfo(p).fileName, "THIRTEENCHARS");

  // The first byte alone decides the state of a record: 0 marks it empty, a blank, a tilde or a
  // letter begins a name, and the values just outside the printable range, like 0xFF, make it
  // corrupt.
  struct {
    uint8_t first;
    bool empty, corrupt;
  } cases[] = {{0, true, false}, {' ', false, false}, {'~', false, false}, {'a', false, false},
               {0x1F, false, true}, {0x7F, false, true}, {0xFF, false, true}};
  for (auto c : cases) {
    p[0] = c.first;
    EXPECT_EQ(isEmptyRecord(p), c.empty) << int(c.first);
    EXPECT_EQ(isCorruptRecord(p), c.corrupt) << int(c.first);
  }
}

// The base name ends at the first dot, so a.b.c gives a.des. A name that already ends in .des, in
// either case, gets an empty answer, so a description does not need a description of its own;
// x.des.zip ends in .zip and is treated as an ordinary file.
TEST(FileInfoNames, DescriptionNames) {
  struct {
    const char* name;
    const char* desc;
  } cases[] = {{"readme", "readme.des"}, {"game.zip", "game.des"}, {"a.b.c", "a.des"},
               {"notes.des", ""},        {"NOTES.DES", ""},         {"x.des.zip", "x.des"}};
  for (auto c : cases) EXPECT_EQ(descFileName(c.name), c.desc) << c.name;
}

// Two directories, room and other, stand for rooms, with the first as the current room and Alice
// as the user. Commands read keys from typed and write to line.sent, so a test queues its answers,
// runs a command, and then checks the output, the bytes of FILEINFO.VEL and the notes posted to
// the aide.
class FileInfoTest : public qtest::TerminalTest {
 protected:
  ScratchDir dir;
  std::vector<core::AideNote> notes;

  void SetUp() override {
    users::resetState();
    TerminalTest::SetUp();
    fileinfo::resetState();
    dir.mkdir("room");
    dir.mkdir("other");
    core::cfg().homePath = dir.path();
    core::cfg().tempPath = dir.path();
    core::cfg().maxFiles = 100;
    core::cfg().maxText = 8192;
    rooms::resetState();
    rooms::state().roomBuf.name = "Files";
    rooms::state().roomBuf.dirPath = dir / "room";
    users::state().curUser.name = "Alice";
    users::callVars().userExpert = true;
    // The poster holds a pointer to this fixture, so TearDown has to clear it before the object
    // goes away.
    core::setAidePoster([this](const core::AideNote& n) { notes.push_back(n); });
    // Sends user text through the terminal layer, which is how it reaches line.sent.
    core::setUserSink([](std::string_view t) { terminal::putString(t); });
    typed.clear();
  }
  void TearDown() override {
    core::setAidePoster(nullptr);
    core::syslog::resetState();
    TerminalTest::TearDown();
  }

  std::string info(const std::string& where = "room") { return dir.readText(where + "/FILEINFO.VEL"); }
  void setInfo(const std::string& bytes, const std::string& where = "room") {
    dir.write(where + "/FILEINFO.VEL", bytes);
  }
  // Keys have to be queued before the command runs, in the order of its prompts. A carriage return
  // ends a typed line.
  void answer(std::initializer_list<const char*> pieces) {
    for (const char* p : pieces) typed.push_back(p);
  }
  // Commands work inside the room's directory and have to change back before they return, on
  // success and on refusal alike, or later relative paths would lead to the wrong place.
  bool inHome() const { return std::filesystem::current_path() == dir.path(); }
  std::string notesText() const {
    std::string all;
    for (const auto& n : notes) all += n.text;
    return all;
  }
};

TEST_F(FileInfoTest, SettingAKnownFileReplacesItsRecordInPlace) {
  setInfo(image("A.TXT", "Bob", "one") + image("B.TXT", "Bob", "two"));
  // The name is matched without regard to case and then replaced by the spelling passed in, so
  // B.TXT becomes b.txt in the same slot. An unknown name such as C.TXT goes to the end as a third
  // record.
  ASSERT_TRUE(setFileInfo(dir / "room", "b.txt", "Alice", "new"));
  EXPECT_EQ(info(), image("A.TXT", "Bob", "one") + image("b.txt", "Alice", "new"));
  ASSERT_TRUE(setFileInfo(dir / "room", "C.TXT", "", "three"));
  EXPECT_EQ(info().size(), 3 * kSize);
  EXPECT_TRUE(notes.empty());
  // A directory without FILEINFO.VEL gets one.
  ASSERT_TRUE(setFileInfo(dir / "other", "D.TXT", "x", "y"));
  EXPECT_EQ(info("other"), image("D.TXT", "x", "y"));
}

TEST_F(FileInfoTest, CorruptRecordIsReportedAndWrittenOver) {
  std::string bad = image("Z.TXT", "", "");
  // The first byte 0x05 makes record 2 corrupt. The new record takes that slot, so the file keeps
  // its three records and B.TXT stays where it was. The note counts records from 1.
  bad[0] = '\x05';
  setInfo(image("A.TXT", "", "") + bad + image("B.TXT", "", "old"));
  ASSERT_TRUE(setFileInfo(dir / "room", "new.txt", "Alice", "fresh"));
  EXPECT_EQ(info(), image("A.TXT", "", "") + image("new.txt", "Alice", "fresh") +
                        image("B.TXT", "", "old"));
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].text.find("/FILEINFO.VEL corrupted at record 2."), std::string::npos)
      << notes[0].text;
  EXPECT_NE(notes[0].text.find("Erasing record 2."), std::string::npos);
}

TEST_F(FileInfoTest, CutFileIsPaddedBeforeTheNextRecord) {
  // Two records and 12 stray bytes: 97 zero bytes close the third record.
  std::string old = image("A.TXT", "", "") + image("B.TXT", "", "") + std::string(12, 'q');
  ASSERT_EQ(old.size(), 230u);
  setInfo(old);
  // Padding before the append keeps the new record on a boundary: 2 * 109 + 12 = 230, and 97 more
  // give 327 = 3 * 109. Without it the new record would start 12 bytes into the third slot and be
  // read out of step.
  ASSERT_TRUE(setFileInfo(dir / "room", "C.TXT", "Alice", "c"));
  std::string now = info();
  ASSERT_EQ(now.size(), 4 * kSize);
  EXPECT_EQ(now.substr(0, 230), old);
  EXPECT_EQ(now.substr(230, 97), std::string(97, '\0'));
  EXPECT_EQ(now.substr(3 * kSize), image("C.TXT", "Alice", "c"));
  EXPECT_NE(notesText().find("corrupted."), std::string::npos) << notesText();
  EXPECT_NE(notesText().find("Adjusting file length"), std::string::npos);

  // appendFileInfo repairs the same way.
  setInfo(old);
  // appendFileInfo works on the FILEINFO.VEL in the working directory, unlike setFileInfo, which
  // is given the directory.
  std::filesystem::current_path(dir / "room");
  ASSERT_TRUE(appendFileInfo("D.TXT", std::string(40, 'u'), std::string(90, 'c')));
  EXPECT_EQ(info().substr(3 * kSize), image("D.TXT", std::string(30, 'u'), std::string(64, 'c')));
}

// Each prefix of a two-record file is tried, from 0 to 218 bytes. Only whole records count: 108
// bytes hold none, 109 to 217 hold one, and b.txt is found only at 218.
TEST_F(FileInfoTest, ReadersSurviveEveryCutAndGarbage) {
  const std::string whole = image("A.TXT", "Ann", "first") + image("B.TXT", "Ben", "second");
  std::filesystem::current_path(dir / "room");
  for (size_t len = 0; len <= whole.size(); ++len) {
    setInfo(whole.substr(0, len));
    size_t records = len / kSize;
    EXPECT_EQ(loadFileInfo(), records) << len;
    EXPECT_EQ(findFileInfo("b.txt") >= 0, records == 2) << len;
    FileInfoRecord r;
    EXPECT_EQ(getFileInfo("a.txt", r), records >= 1) << len;
  }
  // Garbage of any byte value reads as records of some text; nothing beyond
  // the fields is ever taken.
  std::string junk(3 * kSize + 50, '\xff');
  setInfo(junk);
  // 3 * 109 + 50 bytes give three whole records, and the 50 left over are not loaded.
  EXPECT_EQ(loadFileInfo(), 3u);
  FileInfoRecord r = decodeFileInfo(fileinfo::state().fileInfo[0].data());
  // No field holds a zero byte here, so the texts come out as long as their fields, 13 and 65. A
  // decoder that searched for a terminator would run into the next field.
  EXPECT_EQ(r.fileName.size(), 13u);
  EXPECT_EQ(r.comment.size(), 65u);
  EXPECT_EQ(findFileInfo("x"), -1);
}

// Deletion keeps the remaining records in their old order. A name that is not listed leaves the
// file at its size, and once the last record goes FILEINFO.VEL itself is removed, with no
// FILEINFO.TMP left behind.
TEST_F(FileInfoTest, DeletingRecordsKeepsTheOthersAndTheLastDeletesTheFile) {
  setInfo(image("A.TXT", "", "1") + image("B.TXT", "", "2") + image("C.TXT", "", "3"));
  deleteFileInfo("b.txt");
  EXPECT_EQ(info(), image("A.TXT", "", "1") + image("C.TXT", "", "3"));
  EXPECT_TRUE(inHome());
  deleteFileInfo("nothing.txt");
  EXPECT_EQ(info().size(), 2 * kSize);
  deleteFileInfo("A.TXT");
  deleteFileInfo("C.TXT");
  EXPECT_FALSE(dir.exists("room/FILEINFO.VEL"));
  EXPECT_FALSE(dir.exists("room/FILEINFO.TMP"));
}

// Only the name field changes; uploader, comment and position stay. The lookup ignores case, and
// an unknown name adds no record.
TEST_F(FileInfoTest, ARenamedFileKeepsItsRecordUnderTheNewName) {
  setInfo(image("A.TXT", "Ann", "first") + image("B.TXT", "Bob", "second"));
  renameFileInfo("a.txt", "c.txt");
  EXPECT_EQ(info(), image("c.txt", "Ann", "first") + image("B.TXT", "Bob", "second"));
  EXPECT_TRUE(inHome());
  renameFileInfo("none.txt", "d.txt");
  EXPECT_EQ(info(), image("c.txt", "Ann", "first") + image("B.TXT", "Bob", "second"));
}

// resetFileInfo drops the records whose file is gone and keeps the others unchanged, here one,
// three and five. With no file left to describe, FILEINFO.VEL is deleted rather than left empty.
TEST_F(FileInfoTest, ResetKeepsTheRecordsOfFilesStillThereInOrder) {
  std::string all;
  for (const char* f : {"one.txt", "two.txt", "three.txt", "four.txt", "five.txt"}) {
    dir.write(std::string("room/") + f, "x");
    all += image(f, "Bob", f);
  }
  dir.write("secret.txt", "outside the room");
  // Three more records that must go: a path leading out of the room to a file that does exist, a
  // blank name, and a name with no file in the room. The 7 bytes of the word partial are too short
  // for a record and go as well.
  all += image("../secret.txt", "", "") + image("", "", "") + image("room", "", "");
  dir.mkdir("room/sub");
  setInfo(all + "partial");
  std::filesystem::remove(dir / "room/two.txt");
  std::filesystem::remove(dir / "room/FOUR.TXT");  // not there under this name either
  std::filesystem::remove(dir / "room/four.txt");
  resetFileInfo();
  EXPECT_EQ(info(), image("one.txt", "Bob", "one.txt") + image("three.txt", "Bob", "three.txt") +
                        image("five.txt", "Bob", "five.txt"));
  EXPECT_TRUE(inHome());
  for (const char* f : {"one.txt", "three.txt", "five.txt"})
    std::filesystem::remove(dir / (std::string("room/") + f));
  resetFileInfo();
  EXPECT_FALSE(dir.exists("room/FILEINFO.VEL"));
}

// A typed name is matched without case against the files of the room, and the answer is the
// spelling on disk, which later file calls need on a case-sensitive file system. An empty answer
// refuses the name, as for paths, dot names, wildcards, directories and a leading dash, which a
// program run on the file could take for an option.
TEST_F(FileInfoTest, TypedNamesStayInTheRoomAndAreFoundAsDosWould) {
  dir.write("room/README.TXT", "r");
  // This file exists, so its refusal comes from the dash and not from a failed search.
  dir.write("room/-rf", "dash");
  dir.write("outside.txt", "o");
  std::filesystem::current_path(dir / "room");
  struct {
    const char* typed;
    const char* found;
  } cases[] = {{"readme.txt", "README.TXT"}, {"README.TXT", "README.TXT"},
               {"../outside.txt", ""},       {"..", ""},
               {".", ""},                    {"-rf", ""},
               {"*.txt", ""},                {"/etc/passwd", ""},
               {"sub", ""},                  {"", ""}};
  dir.mkdir("room/sub");
  for (auto c : cases) EXPECT_EQ(findTypedFile(c.typed), c.found) << c.typed;
}

// The listing joins directory entries with their records without regard to case, so game.zip on
// disk shows the comment of GAME.ZIP. The extended form adds the uploader, the download time and
// the text of the .des file.
TEST_F(FileInfoTest, BriefAndExtendedListings) {
  dir.write("room/game.zip", std::string(1800, 'g'));
  // Has no record, and must still be listed, with an empty comment.
  dir.write("room/readme", "r");
  dir.write("room/game.des", "A game of skill.\r\nTwo lines.");
  setInfo(image("GAME.ZIP", "Tom", "A fine game") + image("game.des", "Tom", "Description for game.zip"));
  // An empty answer to the file prompt lists the whole directory; the later answers are wildcard
  // patterns.
  answer({"\r"});
  fileInfoCommand(false);
  EXPECT_NE(line.sent.find("Filename        Size  Comments"), std::string::npos) << line.sent;
  EXPECT_NE(line.sent.find("game.zip        1800  A fine game"), std::string::npos) << line.sent;
  EXPECT_NE(line.sent.find("readme             1  "), std::string::npos) << line.sent;
  EXPECT_TRUE(inHome());

  line.sent.clear();
  terminal::modem::state().baudIndex = 0;   // 300 baud, whatever ran before
  answer({"*.zip\r"});
  fileInfoCommand(true);
  EXPECT_EQ(line.sent.find("readme"), std::string::npos) << line.sent;
  EXPECT_NE(line.sent.find("Filename:     "), std::string::npos) << line.sent;
  // 300 baud: 1800 bytes a minute.
  EXPECT_NE(line.sent.find("1800 (1.00 minutes to download)"), std::string::npos) << line.sent;
  EXPECT_NE(line.sent.find("Tom"), std::string::npos);
  // The output layer joins the lines of a description as a paragraph.
  EXPECT_NE(line.sent.find("A game of skill. Two lines."), std::string::npos) << line.sent;

  line.sent.clear();
  answer({"*.arc\r"});
  fileInfoCommand(false);
  EXPECT_NE(line.sent.find("No file *.arc"), std::string::npos) << line.sent;
}

// The room has no FILEINFO.VEL, so the command hands over to the plain directory listing through a
// hook. The hook is first checked to be installed and then replaced by a recorder, which shows
// that an empty answer is passed on as *.* together with the extended flag.
TEST_F(FileInfoTest, ReadMenuHookAndTheListingWithoutFileInfo) {
  dir.write("room/a.txt", "a");
  std::vector<std::pair<std::string, bool>> listed;
  installFileInfoHooks();
  core::installFileCommands();
  ASSERT_TRUE(bool(fileinfo::state().listDirectory));   // the directory listing
  fileinfo::state().listDirectory = [&](const std::string& p, bool ext) { listed.push_back({p, ext}); };
  ASSERT_TRUE(bool(core::cmd::hooks().fileInfoList));
  answer({"\r"});
  core::cmd::hooks().fileInfoList(true);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0], std::make_pair(std::string("*.*"), true));
  EXPECT_TRUE(inHome());
  // These hooks are global, so they are emptied to keep them out of later tests.
  core::cmd::hooks().fileInfoList = nullptr;
  dirHooks() = {};
}

// Mode 0 gives each file without a record a blank one and returns 0. Run before an upload, it
// leaves only the new files unregistered, which are the ones fileSet(1) then asks about.
// FILEINFO.VEL gets no record for itself.
TEST_F(FileInfoTest, FileSetBeforeAnUploadAsksNothing) {
  for (const char* f : {"a.txt", "b.txt", "c.txt"}) dir.write(std::string("room/") + f, "x");
  setInfo(image("B.TXT", "Bob", "has one"));
  line.sent.clear();
  EXPECT_EQ(fileSet(0), 0);
  EXPECT_EQ(line.sent.find("Please enter"), std::string::npos) << line.sent;
  EXPECT_EQ(info(), image("B.TXT", "Bob", "has one") + image("a.txt", "", "") + image("c.txt", "", ""));
  EXPECT_TRUE(inHome());
  // A second run finds every file registered.
  EXPECT_EQ(fileSet(0), 0);
  EXPECT_EQ(info().size(), 3 * kSize);
}

TEST_F(FileInfoTest, AideFileSetCompletesBlankRecordsInPlace) {
  for (const char* f : {"a.txt", "b.txt", "c.txt"}) dir.write(std::string("room/") + f, "x");
  // With the descriptions already on disk the editor does not start, and one answer for each file
  // is enough.
  dir.write("room/a.des", "described");
  dir.write("room/b.des", "described");
  dir.write("room/c.des", "described");
  setInfo(image("a.txt", "", "") + image("b.txt", "Bob", "kept") + image("a.des", "", "d") +
          image("b.des", "", "d") + image("c.des", "", "d"));
  answer({"first\r", "third\r"});
  std::string note;
  // The result counts the files asked about, a.txt and c.txt, and the note has one line for each
  // below its heading.
  EXPECT_EQ(fileSet(2, &note), 2);
  EXPECT_EQ(info(), image("a.txt", "Alice", "first") + image("b.txt", "Bob", "kept") +
                        image("a.des", "", "d") + image("b.des", "", "d") +
                        image("c.des", "", "d") + image("c.txt", "Alice", "third"));
  EXPECT_EQ(note, "Batch upload by Alice\n a.txt: first\n c.txt: third\n");
  EXPECT_NE(line.sent.find("c.txt              1 "), std::string::npos) << line.sent;
  // After a batch upload a blank record counts as registered.
  setInfo(image("a.txt", "", ""));
  for (const char* f : {"b.txt", "c.txt", "a.des", "b.des", "c.des"})
    std::filesystem::remove(dir / (std::string("room/") + f));
  // Mode 1 passes over the blank record of a.txt, so the note holds just the heading. The text of
  // the earlier run is replaced, not extended.
  EXPECT_EQ(fileSet(1, &note), 0);
  EXPECT_EQ(note, "Batch upload by Alice\n");
}

TEST_F(FileInfoTest, FileSetRunsTheEditorForAMissingDescription) {
  dir.write("room/new.zip", "z");
  // The answers in order: the comment, one line for the editor, an empty line that ends the input,
  // and S to save.
  answer({"a new file\r", "Its long story.\r", "\r", "S"});
  // The new description file gets a record too, but the count returned is 1, for the upload alone.
  EXPECT_EQ(fileSet(1), 1);
  EXPECT_EQ(dir.readText("room/new.des"), "Its long story.\n");
  EXPECT_EQ(info(), image("new.zip", "Alice", "a new file") +
                        image("new.des", "Alice", "Description for new.zip"));
  EXPECT_NE(line.sent.find("Please enter the file description."), std::string::npos) << line.sent;
  EXPECT_TRUE(inHome());
}

// Changing a comment does not take over the upload: Tom stays the uploader. GAME.DES had no
// record, so it gets one under Alice. A refused name leaves the records as they were.
TEST_F(FileInfoTest, SetFileInfoKeepsTheUploaderAndRefusesStrayNames) {
  dir.write("room/GAME.ZIP", "g");
  dir.write("room/GAME.DES", "old story");
  dir.write("room/nodesc.des", "a .des file has no description");
  dir.write("secret.txt", "s");
  setInfo(image("GAME.ZIP", "Tom", "old"));
  // The editor goes on with the last line of the old description.
  answer({"game.zip\r", "better\r", " more\r", "\r", "S"});
  setFileInfoCommand();
  EXPECT_EQ(info().substr(0, kSize), image("GAME.ZIP", "Tom", "better"));
  EXPECT_NE(line.sent.find("Please edit the file description."), std::string::npos) << line.sent;
  EXPECT_TRUE(inHome());
  EXPECT_EQ(dir.readText("room/GAME.DES"), "old story more\n");
  EXPECT_EQ(info().substr(kSize), image("GAME.DES", "Alice", "Description for GAME.ZIP"));

  // One name for each kind of refusal: a path to a file that exists outside the room, a leading
  // dash, a missing file and a wildcard.
  for (const char* bad : {"../secret.txt\r", "-x\r", "none.txt\r", "*.zip\r"}) {
    line.sent.clear();
    std::string before = info();
    answer({bad});
    setFileInfoCommand();
    // Drops the final carriage return, which is not part of the name in the message.
    std::string name(bad, std::strlen(bad) - 1);
    EXPECT_NE(line.sent.find("No file " + name + "."), std::string::npos) << name << ": " << line.sent;
    EXPECT_EQ(info(), before);
    EXPECT_TRUE(inHome());
  }

  // A file without a record gets the aide as uploader; a .des file is asked
  // for no description of its own.
  line.sent.clear();
  answer({"nodesc.des\r", "just text\r"});
  setFileInfoCommand();
  // This is the third record, at offset 2 * 109 = 218, after those of GAME.ZIP and GAME.DES.
  EXPECT_EQ(info().substr(2 * kSize), image("nodesc.des", "Alice", "just text"));
  EXPECT_EQ(line.sent.find("file description"), std::string::npos) << line.sent;
}

// The record follows the file: it is appended to the list of the other directory and removed from
// the old one. Uploader, comment and the spelling GAME.ZIP are carried over as they were, although
// the file on disk is game.zip.
TEST_F(FileInfoTest, MoveFileTakesTheRecordToTheOtherRoom) {
  dir.write("room/game.zip", "game");
  setInfo(image("a.txt", "", "") + image("GAME.ZIP", "Tom", "A fine game"));
  setInfo(image("x.txt", "", "x"), "other");
  answer({"game.zip\r", "other\r"});
  moveFile();
  EXPECT_TRUE(dir.exists("other/game.zip")) << line.sent;
  EXPECT_FALSE(dir.exists("room/game.zip"));
  EXPECT_EQ(info("other"), image("x.txt", "", "x") + image("GAME.ZIP", "Tom", "A fine game"));
  EXPECT_EQ(info(), image("a.txt", "", ""));
  EXPECT_NE(notesText().find("File game.zip moved to other in Files] by Alice"), std::string::npos)
      << notesText();
  EXPECT_TRUE(inHome());
}

// After each refusal the source file must be intact, the target must have gained no FILEINFO.VEL,
// and the working directory must be home again.
TEST_F(FileInfoTest, MoveFileRefusals) {
  dir.write("room/a.zip", "room copy");
  // Differs from a.zip only in case and still counts as the same name, so the move is refused
  // instead of placing a second file beside it.
  dir.write("other/A.ZIP", "other copy");
  dir.write("room/b.zip", "b");
  struct {
    std::vector<const char*> keys;
    const char* message;
  } cases[] = {
      {{"a.zip\r", "other\r"}, "File exists."},
      {{"a.zip\r", "nowhere\r"}, "Invalid pathname."},
      {{"../x\r", "other\r"}, "Invalid filename."},
      {{"*.zip\r", "other\r"}, "Invalid filename."},
      {{"c.zip\r", "other\r"}, "No file c.zip"},
  };
  for (const auto& c : cases) {
    line.sent.clear();
    for (const char* k : c.keys) typed.push_back(k);
    moveFile();
    EXPECT_NE(line.sent.find(c.message), std::string::npos) << c.message << " in " << line.sent;
    EXPECT_EQ(dir.readText("room/a.zip"), "room copy");
    EXPECT_FALSE(dir.exists("other/FILEINFO.VEL"));
    EXPECT_TRUE(inHome());
  }
  // An empty answer ends the command at once.
  answer({"\r"});
  moveFile();
  EXPECT_TRUE(typed.empty());
}

// Hiding the upload alone would leave up.des visible in the listing, so both files must carry the
// bit. The name is given in upper case and the files are found regardless.
TEST_F(FileInfoTest, HiddenUploadHidesItsDescriptionToo) {
  dir.write("room/up.zip", "u");
  dir.write("room/up.des", "d");
  uint8_t probe = 0;
  // The hidden bit is kept in an extended attribute, so the check cannot work where the file
  // system has none.
  if (::setxattr((dir / "room/up.zip").c_str(), "user.qvel.probe", &probe, 1, 0) != 0)
    GTEST_SKIP() << "no user extended attributes here";
  // hideUpload is given a bare name, so the working directory has to be the room.
  std::filesystem::current_path(dir / "room");
  hideUpload("UP.ZIP");
  EXPECT_TRUE(platform::getFileAttributes("up.zip") & platform::kAttrHidden);
  EXPECT_TRUE(platform::getFileAttributes("up.des") & platform::kAttrHidden);
}

}  // namespace
