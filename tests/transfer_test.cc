// Transfers in a directory room of the demo board, with a fake program
// runner that records each command line and the directory it ran in, and
// plays the protocol by leaving files behind: the lines built from the
// templates, the batch lists, the refusals, the log lines, the FILEINFO.VEL
// records and room notes of uploads, the countdown and the text transfers.
#include "files/transfer.h"
#include "terminal/carrier.h"
#include "terminal/line_timing.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "base/external_file.h"
#include "base/syslog.h"
#include "files/file_info.h"
#include "messages/msg_file.h"
#include "terminal/modem.h"
#include "tests/demo_board.h"
#include "tests/scratch_dir.h"
#include "tests/terminal_fakes.h"
#include "login/login.h"

namespace {

using namespace files;

// The number of keys is the next free slot, so protocol i and key i belong together. The key is
// appended last for that reason: appending it earlier would shift the slot. Two protocols may get
// the same key, as Zmodem and Zeta do.
void addProtocol(const char* name, int batch, int netConsole, const char* receive, const char* send) {
  core::external::State& s = core::external::state();
  core::Protocol& p = s.protocols[s.protocolKeys.size()];
  p.name = name;
  p.batch = uint8_t(batch);
  p.netConsole = uint16_t(netConsole);
  p.block = 1024;
  p.receive = receive;
  p.send = send;
  s.protocolKeys += char(std::tolower(uint8_t(name[0])));
}

class TransferTest : public qtest::TerminalTest {
 protected:
  ScratchDir dir;
  std::string area;
  std::vector<std::string> commands;
  std::vector<std::string> ranIn;
  // What the fake protocol leaves in the directory it runs in: files (a
  // '/' in the name makes the directories first), with their modes, and
  // symbolic links (name, target).
  std::vector<std::pair<std::string, std::string>> arrives;
  std::map<std::string, std::filesystem::perms> modes;
  std::vector<std::pair<std::string, std::string>> links;
  std::vector<std::filesystem::perms> ranInModes;

  void SetUp() override {
    TerminalTest::SetUp();
    qtest::copyDemoInstallation(dir);
    qtest::resetBoardModules();
    qtest::configureDemoBoard(dir, true);
    users::installLoginSeams();
    ASSERT_EQ(0, users::createUser("Zed O'Neil", "ze", "pwZed"));
    users::saveCurUser();
    ASSERT_TRUE(qtest::becomeUser("Zed O'Neil"));
    users::session::state().loggedIn = true;
    area = qtest::enterScratchFileRoom(dir);
    core::external::resetState();
    addProtocol("Zmodem", 0, 0, "rz -b -e", "sz -b -e %f");
    addProtocol("Batch Zmodem", 1, 0, "rz -b -e", "sz -b -e %f");
    addProtocol("Kermit", 0, 1, "kermit -r", "kermit -s %f");
    addProtocol("Zeta", 0, 0, "zeta-in", "zeta-out %f");
    transfer::resetState();
    transfer::state().quietMs = 0;
    transfer::state().afterQuietMs = 0;
    // The countdown's pause is a wait like the input layer's: the clock
    // moves and the next piece the caller types arrives.
    transfer::state().pause = [this](int) {
      ++now;
      if (!typed.empty()) {
        for (char c : typed.front()) line.rx.push_back(uint8_t(c));
        typed.pop_front();
      }
    };
    transfer::state().run = [this](const std::string& command) {
      namespace fs = std::filesystem;
      commands.push_back(command);
      ranIn.push_back(fs::current_path().string());
      ranInModes.push_back(fs::status(".").permissions());
      for (const auto& [name, text] : arrives) {
        if (fs::path(name).has_parent_path()) fs::create_directories(fs::path(name).parent_path());
        std::ofstream(name) << text;
        if (modes.count(name)) fs::permissions(name, modes[name]);
      }
      for (const auto& [name, target] : links) fs::create_symlink(target, name);
    };
    line.sent.clear();
  }
  void TearDown() override {
    transfer::resetState();
    core::external::resetState();
    core::closeDataFiles();
    core::closeTrapFile();
    qtest::resetBoardModules();
    core::setConsoleSink(nullptr);
    TerminalTest::TearDown();
  }

  void file(const std::string& name, const std::string& text = "data") { dir.write("files/" + name, text); }
  std::string run(std::initializer_list<const char*> answers, const std::function<void()>& command) {
    for (const char* a : answers) typed.push_back(a);
    line.sent.clear();
    command();
    return line.sent;
  }
  bool inHome() const { return std::filesystem::current_path() == core::resolvePath(core::cfg().homePath); }
  std::string trap() {
    std::fflush(core::syslog::state().trapFile);
    return dir.readText("trap.log");
  }
  // The text of the last message posted in room r.
  std::string lastNote(int r) {
    messages::state().msgFile.flush();
    std::string all = dir.readText("msgs/MSG.DAT");
    const auto& tab = messages::state().msgTab;
    std::string note;
    for (size_t i = 0; i < messages::msgTabCount(); ++i) {
      if (tab[i].room != r) continue;
      size_t start = all.find(std::string("\0M", 2), tab[i].location) + 2;
      note = all.substr(start, all.find('\0', start) - start);
    }
    return note;
  }
  // No staging directory is left in the room.
  bool stagingGone() const {
    for (const auto& e : std::filesystem::directory_iterator(area))
      if (e.path().filename().string().rfind(".upload-", 0) == 0) return false;
    return true;
  }
  std::vector<std::string> roomFiles() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(area)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  FileInfoRecord record(const std::string& name) {
    EXPECT_EQ(core::changeDir(area), 1);
    FileInfoRecord r;
    EXPECT_TRUE(getFileInfo(name, r)) << name;
    core::changeDir(core::cfg().homePath);
    return r;
  }
};

// Plain templates put double quotes around an argument with a blank, while those starting with $
// or !$ get shell quoting, where it's.txt becomes 'it'\''s.txt'. A name with a leading dash gets
// ./ in front, so that the program cannot read it as an option. Without names, %f expands to
// nothing and the blank before it stays.
TEST_F(TransferTest, TemplatesGetEachNameAsOneArgumentInTheirOwnQuoting) {
  core::cfg().mdata = 2;
  core::cfg().application = "/opt/my apps";
  terminal::modem::state().baudIndex = 2;
  struct Case {
    const char* tmpl;
    std::vector<std::string> names;
    const char* line;
  } cases[] = {
      {"sz -b -e %f", {"readme"}, "sz -b -e readme"},
      {"sz %f", {"a.zip", "b b.zip"}, "sz a.zip \"b b.zip\""},
      {"sz %f", {"-rf", "x"}, "sz ./-rf x"},
      {"sz %f", {}, "sz "},
      {"dsz port %p speed %s %f", {"a"}, "dsz port 2 speed 2400 a"},
      {"door %a %n", {}, "door \"/opt/my apps\" \"Zed O'Neil\""},
      {"$sz %f; echo %n", {"it's.txt", "plain"}, "$sz 'it'\\''s.txt' plain; echo 'Zed O'\\''Neil'"},
      {"!$rz %a", {}, "!$rz '/opt/my apps'"},
      {"100%% %x", {}, "100% (NULL)"},
  };
  for (const Case& c : cases) EXPECT_EQ(buildCommandLine(c.tmpl, c.names), c.line) << c.tmpl;
  terminal::modem::resetState();
}

TEST_F(TransferTest, DownloadRunsTheSendTemplateInTheRoomAndLogsIt) {
  file("readme", std::string(3000, 'x'));
  // The answers are the protocol key, the file name, no to hanging up and yes to starting. The
  // name is found whatever its case: the command gets the spelling on disk, the log the one typed.
  std::string sent = run({"z", "README\r", "N", "Y"}, downloadCommand);
  ASSERT_EQ(commands, std::vector<std::string>{"sz -b -e readme"}) << sent;
  EXPECT_EQ(ranIn[0], area);
  EXPECT_NE(sent.find("\bDownload "), std::string::npos);
  EXPECT_NE(sent.find("\bZmodem"), std::string::npos) << sent;
  // 3000 bytes in blocks of 1024 make 2.93, rounded up to 3.
  EXPECT_NE(sent.find("File Size: 3 blocks, 3000 bytes"), std::string::npos) << sent;
  EXPECT_NE(sent.find("Hang up after file transfer"), std::string::npos);
  EXPECT_NE(trap().find("Zmodem download of file README in room Files]"), std::string::npos) << trap();
  EXPECT_TRUE(inHome());

  // A "no" to the last question runs nothing.
  commands.clear();
  run({"z", "readme\r", "N", "N"}, downloadCommand);
  EXPECT_TRUE(commands.empty());
  EXPECT_TRUE(inHome());
}

// The caller's program sends the last bytes of its protocol after the
// board's has ended: they must not reach the prompt as keys.
TEST_F(TransferTest, TheProtocolsLastBytesAreNotTakenForKeys) {
  file("readme", "x");
  terminal::carrier::state().haveCarrier = true;
  transfer::state().afterQuietMs = 20;
  transfer::state().afterQuietMaxMs = 500;
  // Puts the bytes on the line while the program is still running, so they are waiting when the
  // command takes over again.
  transfer::state().run = [this](const std::string& command) {
    commands.push_back(command);
    // The literal is broken after \x18 because the B and the digits behind it would be read as
    // part of the escape.
    for (char c : std::string("**\x18" "B0800000000022d\r\x8aOO")) line.rx.push_back(uint8_t(c));
  };
  run({"z", "readme\r", "N", "Y"}, downloadCommand);
  ASSERT_EQ(1u, commands.size());
  EXPECT_TRUE(line.rx.empty());
}

// The silence before the program starts is timed on the line's clock,
// which the wait's own pauses move: on another clock a board whose line
// time runs faster than the wall's (a harness, a fast modem) spun here.
TEST_F(TransferTest, TheQuietBeforeTheProgramIsTimedOnTheLinesClock) {
  file("readme", "x");
  terminal::carrier::state().haveCarrier = true;
  transfer::state().quietMs = 500;
  transfer::state().quietMaxMs = 3000;
  transfer::state().pause = nullptr;   // the line's own pause
  int64_t ms = 0;
  int pauses = 0;
  auto step = [&](int n) {
    ms += n;
    ++pauses;
  };
  terminal::setLineTiming({[&] { return ms; }, step, step});
  run({"z", "readme\r", "N", "Y"}, downloadCommand);
  terminal::setLineTiming({});
  ASSERT_EQ(1u, commands.size());
  EXPECT_GE(ms, 500);
  EXPECT_LT(pauses, 100);
}

TEST_F(TransferTest, DownloadRefusalsEndTheDialogueWithoutARun) {
  file("readme");
  file("a.zip");
  struct Case {
    std::vector<const char*> answers;
    const char* says;
  } cases[] = {
      {{"z", "*.zip\r"}, "Not a batch protocol."},
      {{"z", "../readme\r"}, "Invalid file ../readme."},
      {{"z", "gone.txt\r"}, "No file gone.txt."},
      {{"b", "*.arc readme\r"}, "No file *.arc."},
      {{"b", "readme gone\r"}, "No file gone."},
      {{"b", "readme /etc/passwd\r"}, "No file /etc/passwd."},
      {{"k"}, "Kermit is console or network only."},
      {{"q"}, " ?"},
  };
  // The dialogue must end at the first bad name, even when another one exists: *.arc readme is
  // refused although readme is there. Kermit is refused because this caller comes in by modem.
  for (const Case& c : cases) {
    for (const char* a : c.answers) typed.push_back(a);
    line.sent.clear();
    downloadFile(0);
    // 1 % size picks the file name when there are two answers and the key itself when there is
    // one.
    EXPECT_NE(line.sent.find(c.says), std::string::npos) << c.answers[1 % c.answers.size()] << ": " << line.sent;
    EXPECT_TRUE(commands.empty()) << c.says;
    EXPECT_TRUE(inHome()) << c.says;
  }
}

TEST_F(TransferTest, BatchDownloadExpandsPatternsIntoTheNamesOnDisk) {
  file("B.ZIP");
  file("a.zip");
  file("readme");
  users::callVars().userExpert = false;
  std::string sent = run({"b", "*.zip readme\r", "N", "Y"}, downloadCommand);
  // Names from a pattern are sorted without regard to case, so a.zip comes before B.ZIP, and
  // readme follows because it was typed after the pattern. The log keeps the pattern as typed.
  ASSERT_EQ(commands, std::vector<std::string>{"sz -b -e a.zip B.ZIP readme"}) << sent;
  EXPECT_NE(sent.find(" 3 files."), std::string::npos) << sent;
  EXPECT_NE(trap().find("Batch Zmodem download of file *.zip readme in room Files]"), std::string::npos);
}

TEST_F(TransferTest, TheFirstProtocolOfALetterWinsAndTheMenuFollowsTheLine) {
  file("readme");
  run({"z", "readme\r", "N", "Y"}, [] { downloadFile(0); });
  ASSERT_EQ(commands.size(), 1u);
  // rfind from position 0 looks at the start of the string alone, so this tests for a prefix.
  EXPECT_EQ(commands[0].rfind("sz ", 0), 0u) << commands[0];

  std::string sent = run({"?"}, [] { downloadFile(0); });
  // Both z protocols are listed, although the key reaches just the first. Kermit is left out for a
  // caller on the modem.
  EXPECT_NE(sent.find(" .DZ>modem \r\n .DB>atch Zmodem \r\n .DZ>eta \r\n .D?> -- this list"), std::string::npos)
      << sent;
  EXPECT_EQ(sent.find("Kermit"), std::string::npos);

  // At the console the console-or-network protocol is listed and runs.
  terminal::carrier::state().onConsole = true;
  // The argument is the direction letter shown in front of the key, hence .UK here and .DZ above.
  sent = run({}, [] { protocolMenu('U'); });
  EXPECT_NE(sent.find(" .UK>ermit"), std::string::npos) << sent;
  commands.clear();
  run({"k", "readme\r", "N", "Y"}, [] { downloadFile(0); });
  EXPECT_EQ(commands, std::vector<std::string>{"kermit -s readme"});
}

TEST_F(TransferTest, UploadRegistersTheFileLogsItAndTellsTheRoom) {
  file("old.txt");
  arrives = {{"new.txt", "fresh"}};
  std::string sent = run({"z", "new.txt\r", "my comment\r", "N", "Y"}, uploadCommand);
  ASSERT_EQ(commands, std::vector<std::string>{"rz -b -e"}) << sent;
  // The program ran in a private directory of its own inside the room,
  // which is gone afterwards.
  EXPECT_EQ(std::filesystem::path(ranIn[0]).parent_path(), area);
  EXPECT_EQ(ranInModes[0], std::filesystem::perms::owner_all);
  EXPECT_TRUE(stagingGone());
  FileInfoRecord r = record("new.txt");
  EXPECT_EQ(r.uploadedBy, "Zed O'Neil");
  EXPECT_EQ(r.comment, "my comment");
  // The file that was there before got its empty record first.
  EXPECT_EQ(record("old.txt").uploadedBy, "");
  EXPECT_NE(trap().find("Zmodem upload of file new.txt in room Files]"), std::string::npos) << trap();
  EXPECT_EQ(lastNote(rooms::state().curRoomNo), "new.txt uploaded by Zed O'Neil\n Comments: my comment");
  EXPECT_TRUE(inHome());
}

TEST_F(TransferTest, AnUploadThatBringsNothingLeavesNoRecordNoteOrLogLine) {
  // Nothing is put into arrives, so the program runs but leaves no file. Registration must depend
  // on the file and not on the run.
  std::string sent = run({"z", "new.txt\r", "\r", "N", "Y"}, uploadCommand);
  ASSERT_EQ(commands.size(), 1u) << sent;
  EXPECT_FALSE(dir.exists("files/new.txt"));
  EXPECT_EQ(trap().find("upload of file"), std::string::npos);
  EXPECT_EQ(lastNote(rooms::state().curRoomNo).find("uploaded by"), std::string::npos);

  // A name that is taken, or invalid, ends before any question is asked.
  file("taken.txt");
  // The name on disk is taken.txt: the check ignores case.
  sent = run({"z", "TAKEN.TXT\r"}, uploadCommand);
  EXPECT_NE(sent.find("File exists."), std::string::npos);
  sent = run({"z", "-x\r"}, uploadCommand);
  EXPECT_NE(sent.find("Invalid filename."), std::string::npos);
  // Still the single run from the start of the test.
  EXPECT_EQ(commands.size(), 1u);
  EXPECT_TRUE(inHome());
}

TEST_F(TransferTest, BatchUploadAsksAboutTheNewFilesOnly) {
  file("old.txt");
  file("n1.des", "described");    // descriptions exist: no editor is started
  file("n2.des", "described");
  arrives = {{"n1.txt", "one"}, {"n2.txt", "two"}};
  // A batch asks for no name beforehand: the answers are the key, yes to starting, then one
  // comment per new file, here first for n1.txt and an empty one for n2.txt.
  std::string sent = run({"b", "Y", "first\r", "\r"}, uploadCommand);
  ASSERT_EQ(commands, std::vector<std::string>{"rz -b -e"}) << sent;
  EXPECT_EQ(sent.find("Hang up after file transfer"), std::string::npos);
  EXPECT_EQ(sent.find("old.txt"), std::string::npos) << sent;
  EXPECT_EQ(record("n1.txt").comment, "first");
  EXPECT_EQ(record("n2.txt").uploadedBy, "Zed O'Neil");
  EXPECT_NE(trap().find("Batch Zmodem file upload in room Files]"), std::string::npos) << trap();
  // The whole batch shares one note, in which a file with an empty comment stands by its name
  // alone.
  EXPECT_EQ(lastNote(rooms::state().curRoomNo), "Batch upload by Zed O'Neil\n n1.txt: first\n n2.txt\n");
}

TEST_F(TransferTest, SenderNamedFilesJoinTheRoomOnlyUnderNamesATypedNameCouldHave) {
  namespace fs = std::filesystem;
  file("README.TXT", "the sysop's");
  file("good.des", "described");   // no editor is started for good.txt
  arrives = {{"FILEINFO.VEL", "forged"}, {"fileinfo.vel", "forged"}, {"readme.txt", "impostor"},
             {"CON", "x"},           {"a b.txt", "x"},      {"-x.txt", "x"},
             {"longname.text", "x"}, {"sub/in.txt", "x"},   {"a*.txt", "x"},
             {".hidden", "x"},       {"\x1b[2J.txt", "x"},  {"good.txt", "fine"}};
  modes["good.txt"] = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::set_uid;
  links = {{"link.txt", "../README.TXT"}};
  std::string sent = run({"b", "Y", "kept\r"}, uploadCommand);
  ASSERT_EQ(commands.size(), 1u) << sent;
  EXPECT_EQ(roomFiles(), (std::vector<std::string>{"FILEINFO.VEL", "README.TXT", "good.des", "good.txt"})) << sent;
  EXPECT_EQ(dir.readText("files/README.TXT"), "the sysop's");
  for (const char* told : {"FILEINFO.VEL: Invalid filename. Not kept.", "fileinfo.vel: Invalid filename. Not kept.",
                           "readme.txt: File exists. Not kept.", "CON: Invalid filename. Not kept.",
                           "a b.txt: Invalid filename. Not kept.", "-x.txt: Invalid filename. Not kept.",
                           "longname.text: Invalid filename. Not kept.", "sub/in.txt: Invalid filename. Not kept.",
                           "a*.txt: Invalid filename. Not kept.", ".hidden: Invalid filename. Not kept.",
                           "?[2J.txt: Invalid filename. Not kept.", "link.txt: Not a file. Not kept."})
    EXPECT_NE(sent.find(told), std::string::npos) << told << "\n" << sent;
  // The trap file keeps each refusal beside the uploads, the sender's name
  // as it was shown.
  for (const char* logged : {"Batch Zmodem upload of file FILEINFO.VEL in room Files] not kept: Invalid filename.",
                             "Batch Zmodem upload of file readme.txt in room Files] not kept: File exists.",
                             "Batch Zmodem upload of file ?[2J.txt in room Files] not kept: Invalid filename.",
                             "Batch Zmodem upload of file link.txt in room Files] not kept: Not a file."})
    EXPECT_NE(trap().find(logged), std::string::npos) << logged << "\n" << trap();
  // The record file holds the board's records only: the file that was
  // there, its description, and the one upload that passed.
  EXPECT_EQ(dir.read("files/FILEINFO.VEL").size(), 3 * fileInfoDisk::kSize);
  EXPECT_EQ(record("good.txt").comment, "kept");
  EXPECT_EQ(record("README.TXT").uploadedBy, "");
  EXPECT_EQ(lastNote(rooms::state().curRoomNo), "Batch upload by Zed O'Neil\n good.txt: kept\n");
  // What the sender's program said about the mode does not come along.
  const fs::perms p = fs::status(area + "/good.txt").permissions();
  EXPECT_NE(p & fs::perms::owner_write, fs::perms::none);
  EXPECT_EQ(p & (fs::perms::set_uid | fs::perms::owner_exec | fs::perms::others_exec), fs::perms::none);
  EXPECT_TRUE(stagingGone());
  EXPECT_TRUE(inHome());
}

TEST_F(TransferTest, AOneFileUploadIsStoredUnderTheNameTheCallerTyped) {
  namespace fs = std::filesystem;
  // What a board that went down mid-transfer left goes at the next upload.
  dir.mkdir("files/.upload-Old123/deep/er");
  dir.write("files/.upload-Old123/deep/er/half.bin", "half");
  arrives = {{"other.bin", "sent"}};
  modes["other.bin"] = fs::perms::owner_read;   // read-only is a DOS attribute here
  std::string sent = run({"z", "typed.bin\r", "mine\r", "N", "Y"}, uploadCommand);
  EXPECT_NE(sent.find("other.bin kept as typed.bin."), std::string::npos) << sent;
  EXPECT_EQ(dir.readText("files/typed.bin"), "sent");
  EXPECT_FALSE(dir.exists("files/other.bin"));
  EXPECT_NE(fs::status(area + "/typed.bin").permissions() & fs::perms::owner_write, fs::perms::none);
  EXPECT_EQ(record("typed.bin").comment, "mine");
  EXPECT_NE(trap().find("Zmodem upload of file typed.bin in room Files]"), std::string::npos) << trap();
  EXPECT_EQ(lastNote(rooms::state().curRoomNo), "typed.bin uploaded by Zed O'Neil\n Comments: mine");
  EXPECT_TRUE(stagingGone());

  // Two files: the one named as typed is kept, the other was not asked for.
  arrives = {{"EXTRA.BIN", "x"}, {"SECOND.BIN", "y"}};
  sent = run({"z", "second.bin\r", "\r", "N", "Y"}, uploadCommand);
  EXPECT_NE(sent.find("EXTRA.BIN: Not a batch protocol. Not kept."), std::string::npos) << sent;
  EXPECT_NE(trap().find("Zmodem upload of file EXTRA.BIN in room Files] not kept: Not a batch protocol."),
            std::string::npos) << trap();
  EXPECT_NE(sent.find("SECOND.BIN kept as second.bin."), std::string::npos) << sent;
  EXPECT_EQ(dir.readText("files/second.bin"), "y");
  // Two files and neither named: nothing is stored, nothing registered.
  arrives = {{"p.bin", "x"}, {"q.bin", "y"}};
  sent = run({"z", "r.bin\r", "\r", "N", "Y"}, uploadCommand);
  EXPECT_NE(sent.find("p.bin: Not a batch protocol. Not kept."), std::string::npos) << sent;
  EXPECT_NE(sent.find("q.bin: Not a batch protocol. Not kept."), std::string::npos) << sent;
  EXPECT_EQ(trap().find("upload of file r.bin"), std::string::npos);
  EXPECT_EQ(roomFiles(), (std::vector<std::string>{"FILEINFO.VEL", "second.bin", "typed.bin"}));

  // A typed name past the 8.3 form could not have its record: refused
  // before anything runs.
  sent = run({"z", "longername.txt\r"}, uploadCommand);
  EXPECT_NE(sent.find("Invalid filename."), std::string::npos) << sent;
  EXPECT_EQ(commands.size(), 3u);

  // The line drops during the transfer: the staging directory goes all the same.
  arrives = {{"late.bin", "z"}};
  transfer::State& t = transfer::state();
  auto fake = t.run;
  t.run = [this, fake](const std::string& command) {
    fake(command);
    line.carrier = false;
  };
  run({"z", "late.bin\r", "\r", "N", "Y"}, uploadCommand);
  EXPECT_EQ(commands.size(), 4u);
  EXPECT_TRUE(stagingGone());
  EXPECT_TRUE(inHome());
}

TEST_F(TransferTest, RoomFlagsAndLoginGuardTheCommands) {
  rooms::RoomRecord& rb = rooms::state().roomBuf;
  // The complement is an int, so it is cast back to the width of the flags.
  rb.flags &= uint16_t(~rooms::roomFlag::kDirectory);
  users::callVars().userExpert = false;
  EXPECT_NE(run({}, downloadCommand).find("Not a directory room."), std::string::npos);
  EXPECT_NE(run({}, uploadCommand).find("Not a directory room."), std::string::npos);
  // The room is made a directory again, so that the refusals below come from the missing login.
  rb.flags |= rooms::roomFlag::kDirectory;
  users::session::state().loggedIn = false;
  core::cfg().readOk = false;
  core::cfg().enterOk = false;
  EXPECT_NE(run({}, downloadCommand).find(" --Must log in to download."), std::string::npos);
  EXPECT_NE(run({}, uploadCommand).find("  --Must log in to upload."), std::string::npos);
  EXPECT_TRUE(commands.empty());
}

TEST_F(TransferTest, HangUpAfterTransferUnlessTheCountdownIsStopped) {
  file("readme");
  int hangUps = 0;
  terminal::modemControl().initModem = [&] { ++hangUps; };
  // ESC during the countdown keeps the caller on line.
  std::string sent = run({"z", "readme\r", "Y", "Y", "\x1b"}, downloadCommand);
  EXPECT_NE(sent.find("Countdown to logoff, ESC to abort."), std::string::npos) << sent;
  EXPECT_NE(sent.find(" Aborted!"), std::string::npos) << sent;
  EXPECT_TRUE(users::loggedIn());
  EXPECT_EQ(hangUps, 0);

  // The logout left for the Lobby; back to the file area, logged in.
  rooms::state().roomBuf.flags |= rooms::roomFlag::kDirectory;
  rooms::state().roomBuf.dirPath = area;
  users::session::state().loggedIn = true;
  sent = run({"z", "readme\r", "Y", "Y"}, downloadCommand);
  EXPECT_NE(sent.find(" . 1"), std::string::npos) << sent;
  EXPECT_NE(sent.find("logoff!\a"), std::string::npos) << sent;
  EXPECT_FALSE(users::loggedIn());
  EXPECT_EQ(hangUps, 1);
}

TEST_F(TransferTest, TextDownloadShowsTheFileRawAndLogsIt) {
  file("a.txt", "\x1b[1mbold\x1b[0m\nline two\n");
  file("b.txt", "second\n");
  std::string sent = run({"A.TXT\r"}, textDownloadCommand);
  // Escape sequences pass through unchanged, but a line feed goes out as CR LF.
  EXPECT_NE(sent.find("\x1b[1mbold\x1b[0m\r\nline two"), std::string::npos) << sent;
  EXPECT_NE(trap().find("Text download of file A.TXT in room Files]"), std::string::npos);
  sent = run({"*.txt\r"}, textDownloadCommand);
  EXPECT_LT(sent.find("bold"), sent.find("second")) << sent;
  sent = run({"../x.txt\r"}, textDownloadCommand);
  EXPECT_NE(sent.find("No file ../x.txt"), std::string::npos) << sent;
  EXPECT_TRUE(inHome());
}

TEST_F(TransferTest, TextUploadKeepsWhatWasTypedUntilCtrlZOrTheLostCarrier) {
  std::string sent = run({"notes.txt\r", "typed in\r", "first line\r\nsecond\rthird\x1a"}, textUploadCommand);
  // CR LF and a lone CR each become one newline, and the closing \x1a is not stored.
  EXPECT_EQ(dir.readText("files/notes.txt"), "first line\nsecond\nthird");
  EXPECT_EQ(record("notes.txt").comment, "typed in");
  EXPECT_EQ(lastNote(rooms::state().curRoomNo), " notes.txt uploaded by Zed O'Neil\n Comments: typed in");
  EXPECT_NE(trap().find("Text upload of file notes.txt in room Files]"), std::string::npos);
  EXPECT_TRUE(inHome());

  // The line drops half way: what came is kept and registered.
  typed = {"cut.txt\r", "\r", "half a li"};
  line.sent.clear();
  // Replaces the fixture's wait hook, which leaves the carrier up: once the typed pieces run out,
  // the next wait drops it.
  terminal::input::hooks().wait = [this](int) {
    ++now;
    if (!typed.empty()) {
      for (char c : typed.front()) line.rx.push_back(uint8_t(c));
      typed.pop_front();
    } else {
      line.carrier = false;
    }
  };
  textUploadCommand();
  // The unfinished line is kept as it came, with no newline added.
  EXPECT_EQ(dir.readText("files/cut.txt"), "half a li");
  // An empty comment leaves out the Comments line.
  EXPECT_EQ(lastNote(rooms::state().curRoomNo), " cut.txt uploaded by Zed O'Neil");
  EXPECT_TRUE(inHome());
}

}  // namespace
