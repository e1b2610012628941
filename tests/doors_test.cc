// The door interface as a door program meets it: the files written into the
// application directory before a run (exact bytes of the drop file and of
// output.apl, the record's byte image, the modes), the files a door leaves
// and what they change in the call, and whole runs through a fake program
// runner that plays the child, over a scratch installation configured from
// the demo CONFIG.VEL.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "board/command_loop.h"
#include "base/system.h"
#include "base/text.h"
#include "doors/applications.h"
#include "doors/door_files.h"
#include "doors/door_record.h"
#include "messaging/entry.h"
#include "messages/msg_file.h"
#include "rooms/halls.h"
#include "navigation/navigation.h"
#include "rooms/room_record.h"
#include "tests/demo_board.h"
#include "tests/rooms_fixture.h"
#include "tests/scratch_dir.h"
#include "tests/terminal_fakes.h"
#include "terminal/carrier.h"
#include "terminal/modem.h"
#include "terminal/modem_out.h"
#include "users/call_vars.h"
#include "login/login.h"
#include "users/state.h"

namespace {

using namespace doors;

// ---- the record --------------------------------------------------------

TEST(DoorRecord, EncodesEveryFieldAtItsOffset) {
  // The texts take 20 bytes each up to offset 80 and the two paths 64 each up to 208. The balance
  // follows, then the single bytes from 212, the two-byte baudIndex at 226 and the 48 reserved
  // bytes from 230 to 277.
  DoorUserRecord r;
  r.name = "Ann Marie Smith-Jones-Miller";   // cut to 19 characters
  r.surname = "Smith";
  r.nodeName = "Demo";
  r.roomName = "Lobby";
  r.tempPath = "/t";
  r.appPath = "/a";
  r.balance = 12.5f;
  r.group1 = 1, r.sysop = 0, r.aide = 1, r.problem = 0, r.expert = 1;
  r.width = 79, r.nulls = 2, r.linefeeds = 1, r.chatOff = 1, r.bellOff = 0;
  r.attr = 0x07, r.wattr = 0x0F, r.cattr = 0x0E, r.port = 2, r.baudIndex = -2;
  r.accounting = 1, r.ansi = 1;
  r.reserved[0] = 0xAA;
  r.reserved[47] = 0x55;
  // Numbers are stored low byte first: 12.5 is 0x41480000 and gives 00 00 48 41, and -2 gives fe
  // ff.
  std::vector<uint8_t> want = roomsTest::image(
      278, {{0, "416e6e204d6172696520536d6974682d4a6f6e65"},  // 19 characters, then NUL
            {20, "536d697468"},
            {40, "44656d6f"},
            {60, "4c6f626279"},
            {80, "2f74"},
            {144, "2f61"},
            {208, "00004841"},
            {212, "01 00 01 00 01 4f 02 01 01 00 07 0f 0e 02 feff 01 01 aa"},
            {277, "55"}});
  // The hex at offset 0 runs to twenty bytes; the last one, an e, falls on offset 19, which the
  // field keeps for its NUL.
  want[19] = 0;
  // The 0xEE filling shows up any byte that the encoder leaves unwritten, such as the rest of a
  // short text.
  std::vector<uint8_t> got(278, 0xEE);
  encodeDoorUser(r, got.data());
  EXPECT_EQ(want, got);

  DoorUserRecord back = decodeDoorUser(got.data());
  EXPECT_EQ("Ann Marie Smith-Jon", back.name);
  EXPECT_EQ(-2, back.baudIndex);
  EXPECT_EQ(12.5f, back.balance);
  std::vector<uint8_t> again(278);
  encodeDoorUser(back, again.data());
  EXPECT_EQ(got, again) << "decode then encode gives the same bytes, reserved ones too";
}

// With no NUL anywhere in the record, a text must stop at the end of its field, 20 bytes for
// surname and 64 for appPath, and not run on into the next one.
TEST(DoorRecord, ATextWithoutItsNulEndsAtItsField) {
  std::vector<uint8_t> b(278, 'x');
  DoorUserRecord r = decodeDoorUser(b.data());
  EXPECT_EQ(std::string(20, 'x'), r.surname);
  EXPECT_EQ(std::string(64, 'x'), r.appPath);
}

// The first word goes on the first line and the rest on the second, where each blank becomes an
// underscore. The blanks right after the first word are skipped. A missing part is written as ";",
// but "Bob " has a blank after the word and so gets an empty second line.
TEST(DoorNames, TheNameRuleMakesTwoLines) {
  struct Case {
    const char* name;
    const char* lines;
  } cases[] = {
      {"", ";\r\n;\r\n"},
      {"Sysop", "Sysop\r\n;\r\n"},
      {"Ann Marie Smith", "Ann\r\nMarie_Smith\r\n"},
      {"Ann   Marie  Smith", "Ann\r\nMarie__Smith\r\n"},
      {"Bob ", "Bob\r\n\r\n"},
  };
  for (const Case& c : cases) {
    std::FILE* f = std::tmpfile();
    ASSERT_NE(nullptr, f);
    writeNameLines(f, c.name);
    std::rewind(f);
    char buf[128] = {};
    size_t n = std::fread(buf, 1, sizeof buf, f);
    std::fclose(f);
    EXPECT_EQ(c.lines, std::string(buf, n)) << "name \"" << c.name << "\"";
  }
}

// ---- quoting -------------------------------------------------------------

TEST(DoorQuoting, OptionCharactersAreOnlyThoseAtTheFront) {
  EXPECT_EQ("!$", optionChars("!$door x"));
  EXPECT_TRUE(runsThroughShell("@$door"));
  // A $ further along belongs to the arguments and does not call for a shell.
  EXPECT_FALSE(runsThroughShell("door $x"));
  EXPECT_FALSE(runsThroughShell("?!door"));
}

// Quotes each value, puts it between two plain words and splits the line again. It must come back
// as the second of exactly three words, even if empty or holding blanks, quotes, backslashes or a
// tab.
TEST(DoorQuoting, AQuotedValueIsOneWordForTheSplitter) {
  for (const char* value : {"Ann", "Ann Marie Smith", "", "'quoted", "a\"b c", "back\\slash ^Z x\\n",
                            "tab\there"}) {
    std::string line = "door " + core::argQuote(value) + " last";
    std::vector<char> buf(line.begin(), line.end());
    // splitArgs gets a writable copy of the line, with two NULs behind the text.
    buf.resize(buf.size() + 2, '\0');
    char* args[core::kMaxArgs];
    int n = core::splitArgs(args, buf.data());
    ASSERT_EQ(3, n) << line;
    EXPECT_STREQ(value, args[1]) << line;
    EXPECT_STREQ("last", args[2]);
  }
  EXPECT_EQ("Ann", core::argQuote("Ann")) << "a plain word stays as it was";
}

// Sends the value through a real shell. If any part of it were left unquoted, the echo, $HOME or
// the backquotes would take effect and the output would differ from the name.
TEST(DoorQuoting, AShellQuotedValueRunsAsData) {
  const std::string name = "x'; echo pwned; 'y $HOME `id` \\ \"q\"";
  std::string cmd = "printf '[%s]' " + core::shellQuote(name);
  std::FILE* p = ::popen(cmd.c_str(), "r");
  ASSERT_NE(nullptr, p);
  char buf[256] = {};
  size_t n = std::fread(buf, 1, sizeof buf - 1, p);
  ::pclose(p);
  EXPECT_EQ("[" + name + "]", std::string(buf, n));
  EXPECT_EQ("Ann", core::shellQuote("Ann"));
  // An empty value needs the quotes, or the shell would see no argument at all.
  EXPECT_EQ("''", core::shellQuote(""));
}

// ---- the board -----------------------------------------------------------

constexpr int kDoorRoom = 5;

// The board with one caller, Ann, and one application room. The program runner is replaced, so a
// run is recorded in commands and child does what the door would do: it reads the files written
// for it and leaves its own.
class DoorsTest : public qtest::TerminalTest {
 protected:
  void SetUp() override {
    TerminalTest::SetUp();
    qtest::copyDemoInstallation(dir);
    resetModules();
    qtest::configureDemoBoard(dir);
    doors::resetState();
    terminal::modem::resetState();
    apps = core::cfg().application;
    // The room goes in before makeUser, since adding it ends by loading Lobby again, whose
    // generation makeUser copies from roomBuf.
    addRoom(kDoorRoom, "Door Lounge", "greet.sh");
    makeUser();
    users::installLoginSeams();
    setProgramRunner([this](const std::string& cmd) { fakeRunner(cmd); });
    // The hooks connect the message editor to the doors module; the external editor test calls it
    // through them.
    installDoorHooks();
  }
  void TearDown() override {
    // The runner captures this fixture, so it is taken off before anything else is closed.
    setProgramRunner(nullptr);
    core::closeDataFiles();
    resetModules();
    doors::resetState();
    core::setConsoleSink(nullptr);
    TerminalTest::TearDown();
  }
  static void resetModules() {
    qtest::resetBoardModules();
    rooms::nav::resetState();
  }

  // A room in use in the slot, an application room when applic is given.
  static void addRoom(int r, const std::string& name, const std::string& applic) {
    rooms::RoomRecord rec;
    // The room change test looks for this generation in the caller's visit record.
    rec.gen = 3;
    rec.flags = uint16_t(rooms::roomFlag::kInUse | rooms::roomFlag::kPublic |
                         (applic.empty() ? 0 : rooms::roomFlag::kApplication));
    rec.name = name;
    rec.applic = applic;
    rooms::State& s = rooms::state();
    s.roomBuf = rec;
    s.curRoomNo = r;
    rooms::putRoom(r);
    rooms::syncRoomTab();
    // Lobby goes back into roomBuf, so that the tests start there and not in the new room.
    rooms::getRoom(rooms::LOBBY);
  }

  // Ann on the modem at 2400 bit/s, an aide, in Lobby and Root.
  void makeUser() {
    users::LogRecord& u = users::state().curUser;
    u.inUse = true;
    u.name = "Ann Marie Smith";
    u.surname = "Smith";
    u.title = "Dr";
    u.balance = 12.5f;
    u.expert = true;
    u.width = 79;
    u.nulls = 0;
    u.linefeeds = true;
    u.linesPerScreen = 24;
    u.permanent = true;
    u.noMail = true;
    // A caller belongs to a group when the generation in his record equals the group's own, so
    // this makes Ann a member of group 1.
    u.groupGen[1] = halls::state().groups[1].gen;
    for (auto& v : u.roomVisit) v.gen = 99;   // knows no room yet
    u.roomVisit[rooms::LOBBY].gen = rooms::state().roomBuf.gen;
    u.roomVisit[rooms::LOBBY].visitIndex = 1;
    users::CallVars& v = users::callVars();
    v.userAide = true;
    v.userExpert = true;
    v.termWidth = 79;
    v.termLinefeeds = true;
    v.termAnsi = true;
    v.termIBM = true;
    users::session::state().loggedIn = true;
    terminal::modem::state().baudIndex = 2;
    // This count and the next come out in output.apl as the lines _1234 and `56.
    terminal::modemout::state().charsSent = 1234;
    terminal::carrier::state().charsReceived = 56;
    core::ConfigRecord& c = core::cfg();
    // As a signed byte 0x9F is 159 - 256 = -97, which is how output.apl shows it.
    c.battr = 0x9F;
    // This value must never turn up in output.apl, nor change through input.apl.
    c.f6Password = "hush";
    c.bellsOff = true;
  }

  // Plays the program runner: the door files are written before the child
  // unless the line carries `?`, and read back after it.
  void fakeRunner(const std::string& cmd) {
    commands.push_back(cmd);
    // The directory is noted during the run, since the current one is put back afterwards.
    runDir = currentDir();
    bool keep = optionChars(cmd).find('?') != std::string_view::npos;
    if (!keep) writeDoorFiles();
    if (child) child();
    // With `?` the argument is false: the files are still taken in, but input.apl and output.apl
    // stay on the disk. readme.apl and message.apl go in either case.
    readDoorFiles(!keep);
  }
  static std::string currentDir() {
    char buf[4096];
    return ::getcwd(buf, sizeof buf) ? buf : "";
  }

  std::string app(const std::string& name) const { return apps + "/" + name; }
  void put(const std::string& name, const std::string& bytes) const {
    roomsTest::writeFile(app(name), std::vector<uint8_t>(bytes.begin(), bytes.end()));
  }
  std::string get(const std::string& name) const { return roomsTest::readText(app(name)); }
  bool has(const std::string& name) const { return std::filesystem::exists(app(name)); }

  // What the caller saw, without the carriage returns.
  std::string shown() {
    // NULs are dropped too, and the sent text is cleared, so each call gives only what came since
    // the last one.
    std::string out;
    for (char c : line.sent)
      if (c != '\r' && c != '\0') out += c;
    line.sent.clear();
    return out;
  }
  static std::string consoleText() {
    std::string out;
    for (int r = 0; r < terminal::screen::state().grid.rows(); ++r) out += terminal::rowText(r) + "\n";
    return out;
  }

  // The stored bytes of message `number`, from its start marker.
  std::string storedMessage(uint32_t number) {
    // A negative index means there is no such message, and the empty string then fails the
    // caller's searches.
    int16_t slot = messages::msgIndex(number);
    if (slot < 0) return "";
    uint32_t at = messages::state().msgTab[size_t(slot)].location;
    // A fixed 600 bytes are taken, fewer at the end of the file, so the result may run on into
    // later messages. The room number is its second byte, which the tests read as m[1].
    return dir.readText("msgs/MSG.DAT").substr(at, 600);
  }
  // Adds the NUL that ends a stored field, so a search for a name does not match a longer one that
  // begins with it.
  static std::string N(const std::string& s) { return s + std::string(1, '\0'); }

  // A 72-byte msginfo.apl.
  static std::string msgInfo(const std::string& room, const std::string& author) {
    // The room's name starts at offset 0 and the author's at 31; the other bytes stay NUL.
    std::string b(72, '\0');
    b.replace(0, room.size(), room);
    b.replace(31, author.size(), author);
    return b;
  }

  // Holds the whole installation; its apps directory is where the door files go.
  ScratchDir dir;
  std::string apps;
  std::vector<std::string> commands;
  std::string runDir;
  // What the door does during a run. It may be left empty, and then the run does nothing between
  // writing and reading.
  std::function<void()> child;
};

TEST_F(DoorsTest, DropFileAndOutputFileHaveTheirExactBytes) {
  writeDoorFiles();
  EXPECT_EQ(dir.path(), currentDir()) << "the directory current before is current again";
  // The lines end in CR LF. The seventh and eighth are the caller's name cut by the name rule; 20
  // is the level of an aide, and 999 stands in the last line while accounting is off.
  EXPECT_EQ("Demo Board\r\nSysop\r\n;\r\nCOM1\r\n2400 BAUD,N,8,1\r\n0\r\nAnn\r\nMarie_Smith\r\n"
            "Anytown, USA\r\n1\r\n20\r\n999\r\n",
            get("DORINFO1.DEF"));
  const core::ConfigRecord& c = core::cfg();
  // A line is one code character with its value right behind it: 679 is code 6 with the width 79,
  // 724 is code 7 with 24 lines. The byte 0xFF closes the list.
  std::string want = " Ann Marie Smith\n!Smith\n\"Dr\n#0\n$1\n%0\n&1\n'12.500000\n(1\n)0\n*1\n+1\n"
                     "20\n31\n40\n51\n;1\n679\n724\n80\n91\n:2\nFDemo Board\nGLocalhost\nIRoot\n"
                     "JLobby\nK" + c.tempPath + "\nT\nL" + c.application + "\nM" + c.helpPath +
                     "\nN" + c.homePath + "\nO" + c.roomPath + "\nP" + c.msgPath + "\nQ" +
                     c.printer + "\nR" + c.trapFile +
                     "\nS0\nZ7\n[15\n\\14\n]11\n^-97\n_1234\n`56\na0\nb\nc1\nd1\ne0\nf0\n\xFF\n";
  EXPECT_EQ(want, get("output.apl")) << "the console password is never written";

  std::vector<uint8_t> image = roomsTest::readFile(app("userdato.apl"));
  ASSERT_EQ(278u, image.size());
  DoorUserRecord du = decodeDoorUser(image.data());
  EXPECT_EQ("Ann Marie Smith", du.name);
  EXPECT_EQ("Lobby", du.roomName);
  EXPECT_EQ(1, du.group1);
  EXPECT_EQ(1, du.aide);
  EXPECT_EQ(0, du.sysop);
  EXPECT_EQ(1, du.port);
  EXPECT_EQ(2, du.baudIndex);
  EXPECT_EQ(0, du.chatOff);
  EXPECT_EQ(1, du.bellOff);

  for (const char* name : {"userdato.apl", "DORINFO1.DEF", "output.apl"}) {
    struct stat st{};
    ASSERT_EQ(0, ::stat(app(name).c_str(), &st)) << name;
    // The files hold the caller's data, so only the owner may read or write them.
    EXPECT_EQ(0600u, st.st_mode & 07777) << name;
  }
}

TEST_F(DoorsTest, AtTheConsoleThePortIsZero) {
  terminal::carrier::state().onConsole = true;
  // Drop files from earlier runs go before a new one is written, whatever their port digit or
  // case; otherwise a door could read the wrong caller's.
  put("DORINFO1.DEF", "stale");
  put("dorinfo7.def", "stale");
  writeDoorFiles();
  EXPECT_FALSE(has("DORINFO1.DEF"));
  EXPECT_FALSE(has("dorinfo7.def"));
  std::string drop = get("DORINFO0.DEF");
  EXPECT_NE(std::string::npos, drop.find("\r\nCOM0\r\n")) << drop;
  // Code 9 with port 0; on the modem the same line is 91.
  EXPECT_NE(std::string::npos, get("output.apl").find("\n90 (LOCAL)\n"));

  doors::runApplication("greet.sh");
  ASSERT_EQ(1u, commands.size());
  // A door gets LOCAL in place of COM1, and the name is quoted so that it arrives as one argument.
  EXPECT_EQ("greet.sh LOCAL 2400 0 \"Ann Marie Smith\"", commands[0]);
  EXPECT_EQ(dir.path() + "/apps", runDir);
  EXPECT_FALSE(has("DORINFO0.DEF")) << "removed after the run";
}

TEST_F(DoorsTest, LineSpeedAndAccountingLinesOfTheDropFile) {
  // Indexes 0 and 7 have no speed for this line and are both written as 0 BAUD.
  struct Case {
    int index;
    const char* line5;
  } cases[] = {{0, "0 BAUD,N,8,1"}, {1, "1200 BAUD,N,8,1"}, {6, "38400 BAUD,N,8,1"}, {7, "0 BAUD,N,8,1"}};
  for (const Case& c : cases) {
    doors::state().doorUser.baudIndex = int16_t(c.index);
    ASSERT_EQ(0, writeDropFile("d.def", doors::state().doorUser, "Sysop", "Anytown", "USA"));
    // writeDropFile was called directly, without a change of directory, so the file is in the
    // installation's own directory, one above apps.
    std::string text = get("../d.def");
    EXPECT_NE(std::string::npos, text.find("\r\n" + std::string(c.line5) + "\r\n")) << c.index;
  }
  core::cfg().accounting = true;
  users::callVars().userSysop = true;
  writeDoorFiles();
  std::string drop = get("DORINFO1.DEF");
  // The last ten characters are the level and the balance. A sysop gets 30 instead of 20, and with
  // accounting on the balance 12.5 takes the place of 999, written as 12.
  EXPECT_EQ("\r\n30\r\n12\r\n", drop.substr(drop.size() - 10)) << "sysop level, balance without its fraction";
  EXPECT_NE(std::string::npos, get("output.apl").find("\nS1\n"));
}

TEST_F(DoorsTest, InputFileChangesTheCall) {
  users::LogRecord& u = users::state().curUser;
  // Some codes have the opposite sense of the field they set: +0 makes the caller unverified and
  // d0 turns chat off. 6200 is code 6 with the value 200. Nothing after the 0xFF line is read, so
  // the second surname must not take effect.
  put("input.apl", "!" + std::string(40, 's') + "\n+0\nd0\n6200\n'7.25\n(0\n*2\n# 1\nb stolen\n"
                   "oNoSuchGroup\nINoSuchHall\n\xFF\n!after the end\n");
  readDoorFiles(true);
  // The 40 letters are cut to the 29 that the surname can hold.
  EXPECT_EQ(std::string(29, 's'), u.surname);
  EXPECT_TRUE(u.unverified);
  EXPECT_TRUE(core::cfg().chatOff);
  EXPECT_EQ(200, users::callVars().termWidth);
  EXPECT_EQ(7.25f, u.balance);
  EXPECT_FALSE(u.permanent);
  EXPECT_FALSE(u.noMail) << "bit 0 of 2";
  EXPECT_TRUE(users::callVars().userSysop);
  EXPECT_EQ("hush", core::cfg().f6Password) << "not settable";
  std::string console = consoleText();
  // An unknown group or hall is reported on the console, and the lines after it are still handled.
  EXPECT_NE(std::string::npos, console.find("AP: No group \"NoSuchGroup\"!"));
  EXPECT_NE(std::string::npos, console.find("AP: No such hall NoSuchHall!"));
  EXPECT_FALSE(has("input.apl"));

  // Without door messages no empty lines are sent, so the count stays as set.
  put("input.apl", "_-5\n\xFF\n");
  doors::state().doorMessages = 0;
  readDoorFiles(true);
  // The negative number is kept as its unsigned pattern, 4294967291.
  EXPECT_EQ(uint32_t(-5), terminal::modemout::state().charsSent);
}

TEST_F(DoorsTest, GroupLettersJoinAndLeave) {
  halls::Group& g = halls::state().groups[7];
  g.name = "Gamers";
  g.gen = 0;
  g.flags = halls::groupFlag::kInUse;
  users::LogRecord& u = users::state().curUser;
  put("input.apl", "ogamers\n\xFF\n");
  readDoorFiles(true);
  // Group names match in any case, and joining copies the group's generation, 0, into the caller's
  // record.
  EXPECT_EQ(0, u.groupGen[7]);
  put("input.apl", "pGamers\n\xFF\n");
  readDoorFiles(true);
  // Leaving stores the generation before the group's own, so the two no longer match. From 0 it
  // wraps to 127, not to 255.
  EXPECT_EQ(127, u.groupGen[7]);
}

TEST_F(DoorsTest, RoomChangeMovesOnlyToAnotherRoom) {
  users::LogRecord& u = users::state().curUser;
  // New messages are set up here, so that the count falling to 0 below shows the old room was
  // marked as read.
  messages::state().roomMsgCount[rooms::LOBBY].news = 3;
  put("input.apl", "Jlobby\n\xFF\n");
  // The caller is already in Lobby, so naming it in any case must not mark its messages as read.
  readDoorFiles(true);
  EXPECT_EQ(rooms::LOBBY, rooms::state().curRoomNo);
  EXPECT_EQ(1, u.roomVisit[rooms::LOBBY].visitIndex) << "nothing changes";
  EXPECT_EQ(std::string::npos, shown().find("Room change"));

  put("input.apl", "JDoor Lounge\n\xFF\n");
  readDoorFiles(true);
  EXPECT_EQ(kDoorRoom, rooms::state().curRoomNo);
  EXPECT_EQ("Door Lounge", rooms::state().roomBuf.name);
  EXPECT_NE(std::string::npos, shown().find(" Room change to: Door Lounge\n"));
  EXPECT_EQ(0, u.roomVisit[rooms::LOBBY].visitIndex) << "the old room is read";
  EXPECT_EQ(0, messages::state().roomMsgCount[rooms::LOBBY].news);
  EXPECT_EQ(15, u.roomVisit[kDoorRoom].visitIndex) << "a room new to him is all new";
  EXPECT_EQ(3, u.roomVisit[kDoorRoom].gen);

  put("input.apl", "JNowhere\n\xFF\n");
  readDoorFiles(true);
  // A name that is not found leaves the caller where the last change put him.
  EXPECT_EQ(kDoorRoom, rooms::state().curRoomNo);
  EXPECT_NE(std::string::npos, consoleText().find("AP: No such room: Nowhere!"));
}

TEST_F(DoorsTest, UnknownCodesGiveEmptyLinesOnlyWhileDoorMessagesAreOn) {
  // The code here is the blank, under which output.apl gives the caller's name: a door may read it
  // but not set it.
  put("input.apl", " Not settable\n\xFF\n");
  line.sent.clear();
  readDoorFiles(true);
  EXPECT_EQ("\n\n", shown());

  put("input.apl", " Not settable\n\xFF\n");
  // Switching the messages off holds for a single read, so it has to be done right before it.
  doors::state().doorMessages = 0;
  readDoorFiles(true);
  EXPECT_EQ("", shown());
  EXPECT_EQ(1, doors::state().doorMessages) << "back on after every read";
}

TEST_F(DoorsTest, BlankMessageIsStoredOnlyWithAnInputFile) {
  uint32_t newest = core::cfg().newestMsg;
  put("message.apl", "  \r\n");
  readDoorFiles(true);
  EXPECT_EQ(newest, core::cfg().newestMsg) << "blank, and no input.apl";
  EXPECT_FALSE(has("message.apl"));

  put("message.apl", "  \r\n");
  // The byte codes give the message its author, recipient and room. The last literal is split
  // because the D of Door is a hex digit and would be taken into the escape.
  put("input.apl", "\xC8Robot\n\xC9Sysop\n\xCB" "Door Lounge\n\xFF\n");
  readDoorFiles(true);
  ASSERT_EQ(newest + 1, core::cfg().newestMsg);
  std::string m = storedMessage(newest + 1);
  EXPECT_EQ(char(kDoorRoom), m[1]);
  EXPECT_NE(std::string::npos, m.find("A" + N("Robot")));
  EXPECT_NE(std::string::npos, m.find("T" + N("Sysop")));
  // The blank text is stored as it was, apart from the carriage return.
  EXPECT_NE(std::string::npos, m.find("M" + N("  \n")));
  EXPECT_FALSE(has("message.apl"));
}

TEST_F(DoorsTest, MessageInfoNamesRoomAndAuthor) {
  uint32_t newest = core::cfg().newestMsg;
  // The length of 28 is given because the text holds a NUL. The carriage return and the 0xFF are
  // dropped, and the message ends at the NUL, so "ignored" is not stored.
  put("message.apl", std::string("Hello\r\nfrom \xFF" "a door\n\0ignored", 28));
  put("msginfo.apl", msgInfo("door lounge", "Bot"));
  readDoorFiles(true);
  ASSERT_EQ(newest + 1, core::cfg().newestMsg);
  std::string m = storedMessage(newest + 1);
  // The room comes from msginfo.apl, matched in any case, not from where the caller is.
  EXPECT_EQ(char(kDoorRoom), m[1]);
  EXPECT_NE(std::string::npos, m.find("A" + N("Bot")));
  EXPECT_NE(std::string::npos, m.find("M" + N("Hello\nfrom a door\n")));
  EXPECT_FALSE(has("msginfo.apl"));

  // A short msginfo.apl or one naming no room: nothing stored, both removed.
  put("message.apl", "text");
  put("msginfo.apl", msgInfo("Nowhere", ""));
  readDoorFiles(true);
  put("message.apl", "text");
  // Five bytes are too short for the 72 of a msginfo.apl, so not even a good room name in it
  // counts.
  put("msginfo.apl", "Lobby");
  readDoorFiles(true);
  EXPECT_EQ(newest + 1, core::cfg().newestMsg);
  EXPECT_FALSE(has("message.apl") || has("msginfo.apl"));
  EXPECT_NE(std::string::npos, consoleText().find("AP: No room \"Nowhere\"!"));

  // Without msginfo.apl the board signs it in the current room.
  put("message.apl", "Unsigned");
  readDoorFiles(true);
  std::string u = storedMessage(newest + 2);
  EXPECT_EQ(char(rooms::LOBBY), u[1]);
  // The author is then the board's own name.
  EXPECT_NE(std::string::npos, u.find("A" + N("Demo Board")));
}

TEST_F(DoorsTest, UserFileIsTakenBackWholeOrNotAtAll) {
  users::LogRecord& u = users::state().curUser;
  DoorUserRecord du = doors::state().doorUser;
  du.surname = "Newname";
  // Flags are read from bit 0 alone, so 0xFE means not expert, and the 2 in bellOff means the
  // bells are on.
  du.expert = 0xFE;           // bit 0 only
  du.balance = 99.f;
  du.chatOff = 1;
  du.bellOff = 2;             // bit 0 clear
  du.group1 = 0;
  du.problem = 1;
  du.port = 4;
  du.reserved[3] = 0x42;
  std::vector<uint8_t> image(278);
  encodeDoorUser(du, image.data());

  // One byte short of 278: none of it is used, though the file is removed all the same.
  put("userdati.apl", std::string(image.begin(), image.end() - 1));
  readDoorFiles(true);
  EXPECT_EQ("Smith", u.surname) << "a short file gives nothing";
  EXPECT_FALSE(has("userdati.apl"));

  uint8_t gen = halls::state().groups[1].gen;
  put("userdati.apl", std::string(image.begin(), image.end()));
  put("DORINFO4.DEF", "the door's");
  readDoorFiles(true);
  EXPECT_EQ("Newname", u.surname);
  EXPECT_FALSE(u.expert);
  EXPECT_EQ(99.f, u.balance);
  EXPECT_TRUE(core::cfg().chatOff);
  EXPECT_FALSE(core::cfg().bellsOff);
  // Clearing group1 puts the caller one generation behind the group, which ends his membership.
  EXPECT_EQ(uint8_t(gen - 1), u.groupGen[1]) << "left group 1";
  EXPECT_FALSE(halls::inGroup(1, halls::GroupGens(u.groupGen)));
  EXPECT_TRUE(users::callVars().userProblem);
  EXPECT_FALSE(has("DORINFO4.DEF")) << "the drop file of the port the door gave";

  // Offset 212 is group1. The file was removed by the last read, so the changed image is written
  // again.
  image[212] = 1;
  put("userdati.apl", std::string(image.begin(), image.end()));
  readDoorFiles(true);
  EXPECT_EQ(gen, u.groupGen[1]) << "member again";

  writeDoorFiles();
  // 233 is 230 + 3, the place of reserved[3]. The value a door left there is given to the next
  // door.
  EXPECT_EQ(0x42, roomsTest::readFile(app("userdato.apl"))[233]) << "reserved bytes kept";
}

TEST_F(DoorsTest, QuestionMarkKeepsTheFilesButTakesThemIn) {
  put("output.apl", "old");
  child = [this] {
    put("readme.apl", "Read me, caller.\n");
    // The 0xFF line ends the input, and the name is in capitals to show that it is found in any
    // case.
    put("INPUT.APL", "!Kept\n\xFF\n");
    put("message.apl", "Kept message");
  };
  uint32_t newest = core::cfg().newestMsg;
  line.sent.clear();
  runExternalCommand("?door %f", "DORINFO1.DEF");
  EXPECT_EQ("?door DORINFO1.DEF", commands.at(0));
  // With `?` nothing is written before the run, so the old output.apl is still there, and nothing
  // clears it away afterwards.
  EXPECT_EQ("old", get("output.apl")) << "nothing written before the run";
  EXPECT_NE(std::string::npos, shown().find("Read me, caller."));
  EXPECT_EQ("Kept", users::state().curUser.surname) << "input.apl found ignoring case";
  EXPECT_EQ(newest + 1, core::cfg().newestMsg);
  // The two files that `?` keeps; the next line checks the ones that go even so, since they were
  // shown or posted.
  EXPECT_TRUE(has("INPUT.APL") && has("output.apl"));
  EXPECT_FALSE(has("readme.apl") || has("message.apl"));
  EXPECT_EQ(dir.path(), currentDir());
}

TEST_F(DoorsTest, RoomApplicationRunsOnlyInAnApplicationRoom) {
  // The caller is in Lobby, which has no application, so he gets the message and the runner is not
  // called.
  line.sent.clear();
  roomApplication();
  std::string s = shown();
  EXPECT_NE(std::string::npos, s.find("\n  -- Room has no application.")) << s;
  EXPECT_TRUE(commands.empty());

  rooms::getRoom(kDoorRoom);
  rooms::state().curRoomNo = kDoorRoom;
  roomApplication();
  ASSERT_EQ(1u, commands.size());
  EXPECT_EQ("greet.sh COM1 2400 0 \"Ann Marie Smith\"", commands[0]);
  EXPECT_EQ(dir.path(), currentDir());
}

TEST_F(DoorsTest, MissingApplicationDirectoryRunsNothing) {
  std::filesystem::remove_all(apps);
  line.sent.clear();
  runApplication("greet.sh");
  runExternalCommand("door %n", "DORINFO1.DEF");
  // Without the directory neither call reaches the runner, so no program starts somewhere else.
  EXPECT_TRUE(commands.empty());
  std::string seen = shown();
  EXPECT_NE(std::string::npos, seen.find("  -- Can't find application directory."));
  // The door files are not scattered into the directory that was current.
  writeDoorFiles();
  readDoorFiles(true);
  EXPECT_FALSE(dir.exists("userdato.apl") || dir.exists("output.apl"));
}

TEST_F(DoorsTest, TemplateLettersAndQuoting) {
  users::callVars().userSysop = true;
  // An unknown letter such as %x gives (NULL), and %% gives one percent sign. The name is put in
  // double quotes for the board's own splitter.
  runExternalCommand("door %f %p %b %a %n %s %x%%", "DORINFO1.DEF");
  runExternalCommand("$door %n", "x y");
  terminal::carrier::state().onConsole = true;
  terminal::modem::state().baudIndex = 4;
  runExternalCommand("@door %p %b", "");
  ASSERT_EQ(3u, commands.size());
  EXPECT_EQ("door DORINFO1.DEF 1 2400 " + core::cfg().application + " \"Ann Marie Smith\" 1 (NULL)%",
            commands[0]);
  // A leading $ sends the line through the shell, so the name is quoted in the shell's manner,
  // with single quotes.
  EXPECT_EQ("$door 'Ann Marie Smith'", commands[1]);
  EXPECT_EQ("@door 0 9600", commands[2]);
}

TEST_F(DoorsTest, ADoorTalksMovesTheCallerAndPostsAMessage) {
  rooms::getRoom(kDoorRoom);
  rooms::state().curRoomNo = kDoorRoom;
  // The visit matches the room's generation, so Ann knows this room already.
  users::state().curUser.roomVisit[kDoorRoom].gen = 3;
  uint32_t newest = core::cfg().newestMsg;
  std::string seenOutput;
  child = [&] {
    // The door reads what it was given...
    seenOutput = get("output.apl");
    EXPECT_TRUE(has("userdato.apl") && has("DORINFO1.DEF"));
    // ...and leaves its results.
    // With input.apl the message takes its fields from there.
    put("input.apl", "JLobby\n\xC8Greeter\n\xFF\n");
    put("message.apl", "A door was here.\n");
    put("readme.apl", "Thanks for visiting.\n");
  };
  line.sent.clear();
  roomApplication();
  EXPECT_NE(std::string::npos, seenOutput.find("\nJDoor Lounge\n"));
  std::string seen = shown();
  EXPECT_NE(std::string::npos, seen.find("Thanks for visiting."));
  EXPECT_NE(std::string::npos, seen.find(" Room change to: Lobby\n"));
  EXPECT_EQ(rooms::LOBBY, rooms::state().curRoomNo);
  ASSERT_EQ(newest + 1, core::cfg().newestMsg);
  std::string m = storedMessage(newest + 1);
  // The message goes into the room where the door was run, though the J line of the same input.apl
  // moves the caller to Lobby.
  EXPECT_EQ(char(kDoorRoom), m[1]);
  EXPECT_NE(std::string::npos, m.find("A" + N("Greeter")));
  for (const char* f : {"userdato.apl", "DORINFO1.DEF", "output.apl", "input.apl", "message.apl",
                        "readme.apl"})
    EXPECT_FALSE(has(f)) << f;
}

TEST_F(DoorsTest, ExternalEditorsMessageFileIsLeftToTheEditor) {
  uint32_t newest = core::cfg().newestMsg;
  bool offDuringRun = false;
  child = [&] {
    // Noted inside the run, because the setting is back at 1 when the editor returns.
    offDuringRun = doors::state().doorMessages == 0;
    EXPECT_EQ("the draft", get("message.apl")) << "kept for the editor";
    put("message.apl", "edited");
  };
  // The editor works on message.apl in the very directory where doors leave their messages, so a
  // plain run would post the draft and remove it.
  ASSERT_EQ(0, ::chdir(apps.c_str()));
  put("message.apl", "the draft");
  messages::entry::hooks().runEditor("ed %f", "message.apl");
  EXPECT_TRUE(offDuringRun);
  EXPECT_EQ("ed message.apl", commands.at(0));
  EXPECT_EQ("edited", get("message.apl")) << "neither posted nor removed";
  EXPECT_EQ(newest, core::cfg().newestMsg);
  EXPECT_EQ(1, doors::state().doorMessages);
}

TEST_F(DoorsTest, ShellIsStartedInTheHomeOrFileDirectory) {
  ::setenv("COMSPEC", "/bin/sh", 1);
  dosShell(true);
  dosShell(false);
  ::unsetenv("COMSPEC");
  ASSERT_EQ(2u, commands.size());
  EXPECT_EQ("!/bin/sh", commands[0]);
  EXPECT_EQ("/bin/sh", commands[1]);
  // runDir holds the last run only, the one from dosShell(false).
  EXPECT_EQ(dir.path(), runDir);
  EXPECT_EQ(dir.path(), currentDir());
}

}  // namespace

namespace {

// The demonstration doors themselves, played through the fake runner with
// what the caller types on their standard input.
TEST_F(DoorsTest, DemoDoorsMoveTheCallerAndPostAPostcard) {
  const std::string demoApps = std::string(QVEL_SOURCE_DIR) + "/demo/apps/";
  // child refers to this string, so giving it a new value changes what the next door reads.
  std::string typed;
  child = [&] {
    // The option characters are for the board and not part of the script's name, so "$postcard.sh"
    // becomes "postcard.sh".
    std::string cmd = commands.back().substr(optionChars(commands.back()).size());
    std::string script = cmd.substr(0, cmd.find(' '));
    // The script is taken from the source tree, while its arguments stay quoted as the board built
    // them. printf turns the \r\n in typed into the Enter key. The current directory is still the
    // application directory, where the scripts leave their files.
    std::string run = "printf '" + typed + "' | sh " + demoApps + script + cmd.substr(script.size()) +
                      " >/dev/null";
    EXPECT_EQ(0, std::system(run.c_str())) << run;
  };
  rooms::getRoom(kDoorRoom);
  rooms::state().curRoomNo = kDoorRoom;
  typed = "green\\r\\n";
  roomApplication();
  EXPECT_EQ(rooms::LOBBY, rooms::state().curRoomNo);

  uint32_t newest = core::cfg().newestMsg;
  typed = "Greetings from the door\\r\\n";
  runExternalCommand("$postcard.sh %n", "DORINFO1.DEF");
  ASSERT_EQ(newest + 1, core::cfg().newestMsg);
  std::string m = storedMessage(newest + 1);
  EXPECT_EQ(char(rooms::LOBBY), m[1]);
  EXPECT_NE(std::string::npos, m.find("A" + N("Ann Marie Smith")));
  EXPECT_NE(std::string::npos, m.find("M" + N("Postcard from Ann Marie Smith:\nGreetings from the door\n")));
}

}  // namespace

namespace {

// Whatever a broken door leaves, the board reads it without harm.
TEST_F(DoorsTest, GarbageInTheResultFilesIsReadWithoutHarm) {
  // A fixed seed gives the same noise in every run, so a failure can be repeated.
  uint32_t seed = 12345;
  auto next = [&] { return uint8_t((seed = seed * 1103515245u + 12345u) >> 16); };
  auto noise = [&](size_t n, bool lines) {
    std::string s;
    // With lines set about one byte in nine becomes a newline, so the noise falls into many short
    // lines with random codes.
    for (size_t i = 0; i < n; ++i) s += char(lines && next() % 9 == 0 ? '\n' : next());
    return s;
  };
  for (int round = 0; round < 40; ++round) {
    put("input.apl", noise(size_t(next()) * 4, true));
    put("message.apl", noise(next(), false));
    if (round % 2) put("msginfo.apl", noise(72, false));
    // The full 278 bytes, since a shorter file would be passed over and its fields never used.
    if (round % 3 == 0) put("userdati.apl", noise(278, false));
    // Every fourth round leaves input.apl in place, as a run with `?` does.
    readDoorFiles(round % 4 != 0);
    int r = rooms::state().curRoomNo;
    ASSERT_TRUE(r >= 0 && r < core::MAXROOMS);
    // Whatever was read, the room number and the loaded room must still belong together.
    EXPECT_EQ(r, rooms::lookupRoom(rooms::state().roomBuf.name));
  }
}

}  // namespace

// A path as long as its field allows reaches output.apl whole.
TEST_F(DoorsTest, AFullLengthPathLineIsNotCut) {
  // 63 characters and the NUL fill a field of 64 bytes.
  const std::string path = "/" + std::string(62, 't');
  core::cfg().tempPath = path;
  for (const ApEntry& e : apTable()) {
    if (e.letter == 'K') {
      EXPECT_EQ(apLine(e), "K" + path + "\n");
    }
  }
}
