// Room creation, the room edit menu, kill and the clean-ups, as an aide or
// sysop on the modem meets them over a scratch installation: what each step
// leaves in ROOM.DAT, the room and hall tables, the trap file and Aide; the
// generation a reused slot takes; the table full; the directory key with a
// forbidden path; and the refusals of the edit menu.
#include "admin/room_edit.h"
#include "board/command_hooks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/syslog.h"
#include "base/system.h"
#include "messages/msg_file.h"
#include "rooms/halls.h"
#include "rooms/room_record.h"
#include "tests/demo_board.h"
#include "tests/scratch_dir.h"
#include "tests/terminal_fakes.h"
#include "users/call_vars.h"
#include "login/login.h"
#include "users/state.h"
#include "users/user_log.h"

namespace {

namespace fs = std::filesystem;
using namespace rooms;

// SetUp puts this fixed time behind the message module's clock seam, so nothing the tests post
// depends on when they run.
constexpr int32_t kWhen = 1700000000;
constexpr int kGardeners = 5;   // a group the tests create

// Each test gets its own copy of the demo installation and three users whose rights differ: Alice
// has none, Zed is aide, Sam is aide and sysop. A test takes a user's place with become(), queues
// his replies with answer() or typeKeys(), calls the dialogue, and then compares three places that
// must agree: the tables in memory, the files on disk, and the text sent down the line.
class RoomEditTest : public qtest::TerminalTest {
 protected:
  void SetUp() override {
    TerminalTest::SetUp();
    qtest::copyDemoInstallation(dir);
    // The two usable patterns are /etc* and *secret*, which the path tests below rely on. The
    // second has its keyword in mixed case and its pattern in quotes; the last line has a keyword
    // but no pattern and so forbids nothing.
    dir.write("EXTERNAL.VEL",
              "; programs\n#EDITOR x ed\n#DIRECTORY /etc*\n#direCTORY \"*secret*\"\n#DIRECTORY\n");
    // Module state is global to the process, so what an earlier test left is cleared first. The
    // seams and hooks go in after this call, since it empties the edit hooks.
    resetModules();
    qtest::configureDemoBoard(dir, true);
    core::cfg().timeout = core::cfg().unlogTimeout = 30;
    users::installLoginSeams();
    messages::installReaderSeams();
    messages::state().seams.now = [] { return kWhen; };
    edit::hooks().helpFile = [this](const char* name) { helpShown.push_back(name); };
    // A failed ASSERT here returns from SetUp and gtest then skips the test body, so no test runs
    // with a user missing.
    for (const char* n : {"Alice", "Zed", "Sam"}) {
      ASSERT_EQ(0, users::createUser(n, std::string(n, 0, 2), "pw" + std::string(n)));
      users::saveCurUser();
    }
    editUser("Zed", [](users::LogRecord& r) { r.aide = true; });
    // Sam holds both rights and Zed just the first, which lets the refusal tests tell what an aide
    // lacks from what even a sysop on the modem may not do.
    editUser("Sam", [](users::LogRecord& r) { r.aide = r.sysop = true; });
    // A user belongs to the group when his own groupGen entry equals this generation, 9. Nobody is
    // made a member here; a test that needs it sets the entry in curUser.
    halls::Group& g = halls::state().groups[kGardeners];
    g.name = "Gardeners";
    g.gen = 9;
    g.flags = halls::groupFlag::kInUse;
  }
  void TearDown() override {
    // The files are closed while the module state still holds their handles. The scratch directory
    // outlives this method, as it is a member of the fixture.
    core::closeDataFiles();
    core::closeTrapFile();
    resetModules();
    core::setConsoleSink(nullptr);
    TerminalTest::TearDown();
  }
  static void resetModules() {
    qtest::resetBoardModules();
    // The helpFile hook captures this fixture's address, so it must be dropped before the fixture
    // is destroyed.
    edit::hooks() = {};
  }

  // Applies a change to a user's record by name. The ASSERT leaves just this helper, so after a
  // failure the calling test still goes on.
  template <class F>
  void editUser(const std::string& name, F change) {
    ASSERT_TRUE(qtest::editUserRecord(name, change)) << name;
  }
  users::LogRecord record(const std::string& name) {
    users::LogRecord r = qtest::userRecord(name);
    // ASSERT cannot be used in a function that returns a value, so a missing user is reported and
    // the record is returned all the same.
    EXPECT_TRUE(r.inUse) << name;
    return r;
  }

  // The named user is on line from the modem, in Lobby and hall Root.
  void become(const std::string& name) {
    ASSERT_TRUE(qtest::becomeUser(name)) << name;
    halls::state().curHallNo = halls::ROOT;
    // Loading Lobby directly bypasses any access check and gives each step the same starting room,
    // whatever room the previous caller ended in.
    getRoom(LOBBY);
    messages::countRoomMessages();
    // Emptying the output keeps saw() from finding text meant for the previous caller, and raising
    // the carrier undoes a hang-up.
    line.sent.clear();
    line.carrier = true;
  }
  // What the caller saw, line ends and wrapping folded into single blanks.
  std::string seen() const {
    std::string out;
    for (char c : line.sent) {
      if (c == '\r' || c == '\n') c = ' ';
      // The test looks at the last character kept, so a mixed run shrinks to one blank: "a\r\n  b"
      // becomes "a b".
      if (c == ' ' && !out.empty() && out.back() == ' ') continue;
      out += c;
    }
    return out;
  }
  bool saw(const std::string& text) const {
    // The wanted text is folded like the output, so it may be written with "\n" and match wherever
    // the line was wrapped. A "\n" at its end demands a blank or line end after the text, not just
    // the words.
    std::string want;
    for (char c : text) {
      if (c == '\n') c = ' ';
      if (c == ' ' && !want.empty() && want.back() == ' ') continue;
      want += c;
    }
    return seen().find(want) != std::string::npos;
  }

  // Queues replies behind those still waiting. A single key such as "Y" stands alone, while a
  // typed line must carry its own "\r".
  void answer(std::initializer_list<const char*> pieces) {
    for (const char* p : pieces) typed.push_back(p);
  }

  // A room put straight into a free slot and hall Root; its number.
  int makeRoom(const std::string& name, uint16_t extraFlags = 0) {
    int r = findFreeRoom();
    EXPECT_GE(r, 0);
    // The current room is remembered because getRoom() below replaces it; the caller is put back
    // at the end and does not notice the new room.
    int here = state().curRoomNo;
    getRoom(r);
    state().roomBuf.name = name;
    state().roomBuf.flags = uint16_t(roomFlag::kInUse | roomFlag::kPublic | extraFlags);
    // The order matters: syncRoomTab() copies the buffer into the table entry of the current room,
    // so it must run before the old room is loaded again. Name and flags are all that is set, so
    // the slot keeps its stored generation.
    putRoom(r);
    syncRoomTab();
    halls::state().halls[halls::ROOT].rooms[size_t(r)] |= halls::hallRoom::kInHall;
    getRoom(here);
    return r;
  }

  // Posts through the one shared message buffer, which is cleared first so that no field of the
  // previous message survives. The number is read after registration, when newestMsg stands for
  // this message. An empty addressee leaves the message public.
  uint32_t post(int room, const std::string& author, const std::string& text, const std::string& to = "") {
    messages::MessageRecord& m = messages::state().curMsg;
    messages::clearMessage(m);
    m.room = uint8_t(room);
    m.author = author;
    m.text = text;
    m.to = to;
    messages::appendMessage();
    messages::registerMessage();
    return core::cfg().newestMsg;
  }
  // Answers from the message table in memory. The index is used unchecked, so the number must
  // belong to a message the table still holds.
  uint8_t roomOf(uint32_t number) {
    return messages::state().msgTab[size_t(messages::msgIndex(number))].room;
  }

  // The texts of the messages of a room, oldest first, read from MSG.DAT.
  std::vector<std::string> textsIn(int room) {
    // The file is read back by another route than the one that writes it, so buffered output has
    // to reach the disk first.
    messages::state().msgFile.flush();
    std::string all = dir.readText("msgs/MSG.DAT");
    std::vector<std::string> out;
    const auto& tab = messages::state().msgTab;
    for (size_t i = 0; i < messages::msgTabCount(); ++i) {
      if (tab[i].room != room) continue;
      // The text starts after a NUL and an 'M' and runs to the next NUL. The length 2 is given
      // because a plain literal would end at its first NUL and the search would match at once.
      size_t start = all.find(std::string("\0M", 2), tab[i].location) + 2;
      out.push_back(all.substr(start, all.find('\0', start) - start));
    }
    return out;
  }
  // The steps under test leave their notes as messages in Aide, so the newest one there is the
  // note of the last step. Without any note the result is empty and the comparison fails cleanly.
  std::string lastNote() {
    std::vector<std::string> t = textsIn(AIDEROOM);
    return t.empty() ? std::string() : t.back();
  }
  std::string trap() {
    // The log is a buffered C stream; unflushed, its latest lines would be missing from the file
    // read here.
    std::fflush(core::syslog::state().trapFile);
    return dir.readText("trap.log");
  }
  // Reads a room from ROOM.DAT without disturbing the caller's room. The buffer is saved and put
  // back whole, as loading the current room again would throw away unsaved changes that the tests
  // want to inspect.
  RoomRecord stored(int r) {
    int here = state().curRoomNo;
    RoomRecord saved = state().roomBuf;
    getRoom(r);
    RoomRecord out = state().roomBuf;
    state().curRoomNo = here;
    state().roomBuf = saved;
    return out;
  }

  ScratchDir dir;
  std::vector<std::string> helpShown;
};

TEST_F(RoomEditTest, AideCreatesEditsAndKillsARoomAndEachStepIsLoggedAndNoted) {
  become("Zed");
  users::state().curUser.groupGen[kGardeners] = 9;   // a member
  const int r = findFreeRoom();
  // Slots 0 to 3 belong to Lobby, Mail, Aide and Dump, so 4 is the first a new room can take.
  ASSERT_EQ(4, r);
  // In order: the name, the info line, yes to a public room, yes to installing it.
  answer({"Garden\r", "A quiet place\r", "Y", "Y"});
  createRoom(false);
  ASSERT_EQ(r, state().curRoomNo) << line.sent;
  EXPECT_TRUE(saw("Install \"Garden\" as a public room")) << line.sent;
  // A reference into the live table, so later reads through it show the entry as it is then; the
  // generation has to be copied before the edit to be compared afterwards.
  const RoomTabEntry& t = roomTab()[size_t(r)];
  EXPECT_EQ("Garden", t.name);
  EXPECT_EQ(roomFlag::kInUse | roomFlag::kPublic, t.flags);
  EXPECT_EQ("A quiet place", stored(r).infoLine);
  EXPECT_TRUE(halls::state().halls[halls::ROOT].rooms[size_t(r)] & halls::hallRoom::kInHall);
  EXPECT_TRUE(halls::state().halls[halls::MAINTENANCE].rooms[size_t(r)] & halls::hallRoom::kInHall);
  EXPECT_EQ(t.gen, users::state().curUser.roomVisit[size_t(r)].gen);
  EXPECT_NE(std::string::npos, trap().find("Garden> created by Zed"));
  EXPECT_EQ("Garden> created by Zed", lastNote());

  // Hidden and owned by the group: the generation moves on, and only the
  // aide who hid it keeps knowing it.
  const uint8_t before = t.gen;
  // H and its "Y" hide the room, G takes a "Y" and the group's name, S and its "Y" save.
  answer({"H", "Y", "G", "Y", "Gardeners\r", "S", "Y"});
  line.sent.clear();
  EXPECT_TRUE(editRoom()) << line.sent;
  RoomRecord saved = stored(r);
  // Comparing the whole word also shows that hiding took the public bit away.
  EXPECT_EQ(roomFlag::kInUse | roomFlag::kGroupOnly, saved.flags);
  EXPECT_EQ(kGardeners, saved.group);
  EXPECT_EQ(9, saved.groupGen);
  // Hiding and changing the group in one edit move the generation one step, not two.
  EXPECT_EQ(halls::nextGen(before), saved.gen);
  EXPECT_EQ(saved.gen, roomTab()[size_t(r)].gen);
  EXPECT_EQ(saved.gen, users::state().curUser.roomVisit[size_t(r)].gen);
  EXPECT_NE(std::string::npos, trap().find("Room 'Garden' changed to 'Garden' by Zed"));
  EXPECT_EQ(
      "Room 'Garden' changed to 'Garden' by Zed \n Room Garden, owned by group Gardeners, hidden\n"
      " Room Info-line is: A quiet place",
      lastNote());

  // Killed: its messages go to Dump, it leaves every hall, the aide lands
  // in Lobby.
  uint32_t n = post(r, "Alice", "a garden message");
  answer({"Y"});
  killRoom();
  EXPECT_EQ(DUMP, roomOf(n));
  EXPECT_FALSE(roomTab()[size_t(r)].flags & roomFlag::kInUse);
  EXPECT_FALSE(stored(r).flags & roomFlag::kInUse);
  EXPECT_EQ(LOBBY, state().curRoomNo);
  for (const halls::Hall& h : halls::state().halls) EXPECT_EQ(0, h.rooms[size_t(r)]);
  EXPECT_NE(std::string::npos, trap().find("Garden> killed by Zed"));
  EXPECT_EQ("Garden> killed by Zed", lastNote());
}

TEST_F(RoomEditTest, ANewRoomInAReusedSlotIsUnknownToThoseWhoKnewTheOldOne) {
  become("Zed");
  const int r = makeRoom("Old");
  const uint8_t oldGen = roomTab()[size_t(r)].gen;
  const uint32_t left = post(r, "Alice", "left behind");
  // Alice now knows the old room: her visit entry holds its generation.
  editUser("Alice", [&](users::LogRecord& a) { a.roomVisit[size_t(r)].gen = oldGen; });
  // The slot is free but the table still holds a message of its old room.
  getRoom(r);
  state().roomBuf.flags = 0;
  putRoom(r);
  syncRoomTab();
  getRoom(LOBBY);

  answer({"Fresh\r", "\r", "\r", "Y"});
  createRoom(false);
  ASSERT_EQ(r, state().curRoomNo) << line.sent;
  const uint8_t gen = roomTab()[size_t(r)].gen;
  // The new room must not start at the old generation, or Alice's entry would still match.
  // Generations wrap, so a slot last at 127 would come back at 0.
  EXPECT_EQ(halls::nextGen(oldGen), gen);
  EXPECT_EQ(DUMP, roomOf(left));
  EXPECT_FALSE(knowsRoom(r, record("Alice").roomVisit[size_t(r)].gen));
  EXPECT_TRUE(knowsRoom(r, users::state().curUser.roomVisit[size_t(r)].gen));
}

TEST_F(RoomEditTest, CreatingAGroupRoomNeedsAGroupTheUserBelongsTo) {
  become("Zed");
  answer({"Club\r", "Garden\r"});   // not a member of Gardeners
  createRoom(true);
  EXPECT_TRUE(saw("No such group.")) << line.sent;
  EXPECT_EQ(LOBBY, state().curRoomNo);
  // The refusal comes before a slot is taken, so no half-made room is left.
  EXPECT_EQ(-1, lookupRoom("Club"));

  users::state().curUser.groupGen[kGardeners] = 9;
  // Name, group, yes to read-only, an empty info line, no to public, yes to installing. "Garden"
  // is enough to find Gardeners.
  answer({"Club\r", "Garden\r", "Y", "\r", "N", "Y"});
  line.sent.clear();
  createRoom(true);
  int r = lookupRoom("Club");
  ASSERT_GE(r, 0) << line.sent;
  EXPECT_TRUE(saw("Install \"Club\" as a private room"));
  EXPECT_EQ(roomFlag::kInUse | roomFlag::kGroupOnly | roomFlag::kReadOnly, roomTab()[size_t(r)].flags);
  EXPECT_EQ(kGardeners, roomTab()[size_t(r)].group);

  // One reply suffices, because a name already in use ends the dialogue before the next question.
  answer({"Lobby\r"});
  line.sent.clear();
  createRoom(false);
  EXPECT_TRUE(saw(" A \"Lobby\" room already exists.\n")) << line.sent;
  EXPECT_EQ(r, state().curRoomNo);   // back where he was
}

TEST_F(RoomEditTest, AFullTableFirstLosesItsEmptyRoomsOrSaysItIsFull) {
  become("Zed");
  int empty = -1;
  while (findFreeRoom() >= 0) {
    // Permanent rooms survive the clean-up even when empty, so filling the table with them leaves
    // rooms 100 and 101 as the sole candidates.
    int r = makeRoom("R" + std::to_string(findFreeRoom()), roomFlag::kPermanent);
    if (r == 100) {
      empty = r;
      getRoom(r);
      // Without the permanent bit this empty room may be reclaimed; being moderated does not
      // protect it.
      state().roomBuf.flags = uint16_t(roomFlag::kInUse | roomFlag::kModerated);
      putRoom(r);
      syncRoomTab();
    } else if (r == 101) {
      post(r, "Alice", "keeps room 101");
      getRoom(r);
      // Room 101 is not permanent either, but it holds a message, and that alone must save it.
      state().roomBuf.flags = roomFlag::kInUse;
      putRoom(r);
      syncRoomTab();
    }
  }
  getRoom(LOBBY);
  answer({"Annex\r", "\r", "\r", "Y"});
  createRoom(false);
  ASSERT_EQ(empty, lookupRoom("Annex")) << line.sent;
  EXPECT_TRUE(roomTab()[101].flags & roomFlag::kInUse);

  // Nothing left to free: the new room is not empty for long.
  post(empty, "Zed", "first words");
  getRoom(LOBBY);
  line.sent.clear();
  // No replies are queued: a full table is reported before the name is asked for.
  createRoom(false);
  EXPECT_TRUE(saw(" Room table full.")) << line.sent;
  EXPECT_EQ(LOBBY, state().curRoomNo);
}

TEST_F(RoomEditTest, SysopOnTheModemWhoPointsARoomAtAForbiddenPathLosesHisRightsAndTheLine) {
  become("Sam");
  const int r = makeRoom("Files");
  getRoom(r);
  const RoomRecord before = stored(r);
  // The path falls under the pattern /etc*. Nothing is queued after it, since the violation ends
  // the edit without returning to the menu.
  answer({"D", "Y", "/etc/./\r"});
  EXPECT_FALSE(editRoom());
  EXPECT_TRUE(saw("Security violation, your account is being held for sysop's review"))
      << line.sent;
  EXPECT_FALSE(users::callVars().userAide);
  EXPECT_FALSE(users::callVars().userSysop);
  EXPECT_TRUE(record("Sam").unverified);
  EXPECT_GT(line.dtrDrops, 0);
  EXPECT_EQ("Security violation on directory /etc/./ by Sam\n User unverified.", lastNote());
  // Sam had already said yes to a directory room, so the buffer must lose that bit as well as the
  // file never receiving it.
  EXPECT_FALSE(state().roomBuf.flags & roomFlag::kDirectory);
  EXPECT_EQ(before.flags, stored(r).flags);
}

TEST_F(RoomEditTest, DirectoryPathsThatExistAreTakenOthersCreatedOrTheTempPath) {
  become("Sam");
  const int r = makeRoom("Files");
  getRoom(r);
  dir.mkdir("area");
  // An existing directory is taken without a further question. The missing ones below need one
  // more reply: "Y" creates the directory, "N" falls back to the configured temporary path.
  answer({"D", "Y", "area\r", "S", "Y"});
  ASSERT_TRUE(editRoom()) << line.sent;
  EXPECT_EQ("area", stored(r).dirPath);
  EXPECT_TRUE(stored(r).flags & roomFlag::kDirectory);

  answer({"D", "Y", "made\r", "Y", "S", "Y"});
  ASSERT_TRUE(editRoom()) << line.sent;
  EXPECT_TRUE(fs::is_directory(dir / "made"));
  EXPECT_EQ("made", stored(r).dirPath);

  answer({"D", "Y", "nowhere\r", "N", "S", "Y"});
  ASSERT_TRUE(editRoom()) << line.sent;
  EXPECT_TRUE(saw("nowhere does not exist! "));
  EXPECT_EQ(core::cfg().tempPath, stored(r).dirPath);
  EXPECT_FALSE(record("Sam").unverified);
}

// Parsing a line needs no installation, so this runs without the fixture. The keyword may be
// shortened to "#dire" but not to "#DIR", must start the line, and needs a pattern after it.
// Quotes let a pattern contain blanks, and what follows them is ignored.
TEST(DirectoryPermission, LinesThatCountAndTheirPattern) {
  struct Case {
    const char* line;
    bool counts;
    const char* pattern;
  } cases[] = {
      {"#DIRECTORY /etc*", true, "/etc*"},
      {"#dire \"c:/my dir\" extra", true, "c:/my dir"},
      {"#DIRECTORY", false, ""},
      {" #DIRECTORY /x", false, ""},
      {"#DIR /x", false, ""},
      {"#EDITOR x ed", false, ""},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    std::string pattern;
    EXPECT_EQ(c.counts, directoryPatternOf(c.line, pattern)) << c.line;
    if (c.counts) {
      EXPECT_EQ(c.pattern, pattern) << c.line;
    }
  }
}

// "/ETC/passwd" matches because case is ignored. "//etc" and "/tmp/../etc" do not fit /etc* as
// typed, and are caught by the directory they lead to. "/home/x/secret/y" matches *secret* in the
// middle of the path.
TEST_F(RoomEditTest, ForbiddenPathsMatchAsTypedAndAsTheDirectoryTheyName) {
  struct Case {
    const char* path;
    bool forbidden;
  } cases[] = {
      {"/etc", true},       {"/ETC/passwd", true}, {"//etc", true},     {"/tmp/../etc", true},
      {"/srv/files", false}, {"/home/x/secret/y", true}, {"temp", false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.forbidden, dirForbidden(c.path)) << c.path;
}

TEST_F(RoomEditTest, AMissingExternalFileEndsTheBoardWhenAPathIsTested) {
  fs::remove(dir / "EXTERNAL.VEL");
  // The call runs in a child process, so the test program outlives it. The file was still there
  // during SetUp, which shows that the check reads it when it is called.
  EXPECT_DEATH(dirForbidden("/srv"), "");
}

TEST_F(RoomEditTest, RefusalsLeaveTheRoomAsItWas) {
  struct Case {
    const char* user;
    int room;   // -1: an ordinary room
    const char* keys;
    const char* refusal;
  } cases[] = {
      {"Zed", -1, "A", "Must be Sysop at console to enter application."},
      {"Sam", -1, "A", "Must be Sysop at console to enter application."},   // on the modem
      {"Zed", -1, "D", "Must be Sysop to make directories."},
      {"Zed", -1, "F", "Must be Sysop and have Room descriptions configured."},
      {"Zed", -1, "M", "Must be Sysop to make Moderated rooms."},
      {"Zed", -1, "N", "Must be Sysop to make Shared rooms."},
      {"Zed", -1, "Y", "Must be a sysop to make Anonymous rooms."},
      {"Zed", -1, "R", "Must be a group only room to be Read only."},
      {"Sam", LOBBY, "G", "Lobby> can never be group only"},
      {"Zed", AIDEROOM, "G", "Must be Sysop to change group for Mail> or Aide)"},
      {"Sam", LOBBY, "H", "Must be Sysop to make Lobby>, Mail> or Aide) hidden."},
      {"Zed", MAILROOM, "H", "Must be Sysop to make Lobby>, Mail> or Aide) hidden."},
      {"Sam", DUMP, "P", "Lobby> Mail> Aide) or Dump> always Permanent."},
  };
  // One ordinary room serves all cases, which works because each case must leave it unchanged.
  const int plain = makeRoom("Plain");
  for (const Case& c : cases) {
    become(c.user);
    getRoom(c.room < 0 ? plain : c.room);
    const RoomRecord before = state().roomBuf;
    typeKeys(c.keys);
    // The refusal, then Quit without saving.
    answer({"Q", "N"});
    EXPECT_FALSE(editRoom());
    EXPECT_TRUE(saw(c.refusal)) << c.keys << " " << line.sent;
    // Both copies are checked: quitting must leave the buffer in memory as it was, not just the
    // file.
    EXPECT_EQ(before.flags, state().roomBuf.flags) << c.keys;
    EXPECT_EQ(before.flags, stored(state().curRoomNo).flags) << c.keys;
  }
}

TEST_F(RoomEditTest, SaveAsksWithDefaultNoAndQuitWithDefaultYes) {
  become("Zed");
  const int r = makeRoom("Plain");
  getRoom(r);
  // A bare return takes the default: no after S here, yes after Q further down. Declining the save
  // still leaves the menu, with false as the result.
  answer({"P", "Y", "S", "\r"});
  EXPECT_FALSE(editRoom());
  EXPECT_TRUE(saw("Save changes? (Y/N)[N]:"));
  EXPECT_FALSE(stored(r).flags & roomFlag::kPermanent);
  // The unsaved change is gone from the buffer too, which is why the next round has to set P
  // again.
  EXPECT_FALSE(state().roomBuf.flags & roomFlag::kPermanent);

  line.sent.clear();
  answer({"P", "Y", "C", "Arbour\r", "Q", "\r"});
  EXPECT_TRUE(editRoom());
  EXPECT_TRUE(saw("Save changes? (Y/N)[Y]:"));
  EXPECT_TRUE(stored(r).flags & roomFlag::kPermanent);
  EXPECT_EQ(r, lookupRoom("Arbour"));
  EXPECT_NE(std::string::npos, trap().find("Room 'Plain' changed to 'Arbour' by Zed"));

  // A name another room has is refused.
  answer({"C", "Mail\r", "Q", "\r"});
  line.sent.clear();
  EXPECT_TRUE(editRoom());
  EXPECT_TRUE(saw("A \"Mail\" room already exists.\n"));
  EXPECT_EQ("Arbour", stored(r).name);
}

TEST_F(RoomEditTest, ALostCallerLeavesTheEditWithNothingWritten) {
  become("Zed");
  const int r = makeRoom("Plain");
  getRoom(r);
  answer({"P", "Y"});
  // The line drops once the answers are used up.
  terminal::input::hooks().wait = [this](int) {
    // Each wait hands over one queued reply. When none is left the carrier falls, so the edit
    // finds itself without a caller in the middle of the menu.
    if (typed.empty()) {
      line.carrier = false;   // the carrier watch does the rest
      return;
    }
    for (char c : typed.front()) line.rx.push_back(uint8_t(c));
    typed.pop_front();
  };
  EXPECT_FALSE(editRoom());
  EXPECT_FALSE(stored(r).flags & roomFlag::kPermanent);
  EXPECT_FALSE(state().roomBuf.flags & roomFlag::kPermanent);
}

TEST_F(RoomEditTest, InfoTextShowsEachFlagInOrderAndThePathsToWhoMaySeeThem) {
  become("Zed");
  // The text is built from this buffer and the caller's rights, so the record is filled in place
  // and never written.
  RoomRecord& rb = state().roomBuf;
  rb.name = "All";
  // The public bit is left out, and that is what yields "hidden". The directory bit adds no word
  // to the list; it gives the path line instead.
  rb.flags = uint16_t(roomFlag::kInUse | roomFlag::kGroupOnly | roomFlag::kModerated | roomFlag::kAnonymous |
                      roomFlag::kReadOnly | roomFlag::kDownloadOnly | roomFlag::kShared |
                      roomFlag::kApplication | roomFlag::kPermanent | roomFlag::kDirectory);
  rb.group = kGardeners;
  rb.dirPath = "area";
  rb.applic = "door.exe";
  rb.descFile = "all.txt";
  rb.infoLine = "everything";
  const std::string flags =
      " Room All, owned by group Gardeners, hidden, moderated, anonymous, read-only, download only,"
      " networked/shared, application, permanent room";
  // An aide sees the directory path but not the application or the description file; those appear
  // once the sysop right is set. With neither right just the flags and the info line remain.
  EXPECT_EQ(flags + "\n Directory room:  path is area\n Room Info-line is: everything", roomInfoText());
  users::callVars().userSysop = true;
  EXPECT_EQ(flags +
                "\n Directory room:  path is area\n Application is door.exe\n Room description file is all.txt"
                "\n Room Info-line is: everything",
            roomInfoText());
  users::callVars().userAide = users::callVars().userSysop = false;
  EXPECT_EQ(flags + "\n Room Info-line is: everything", roomInfoText());
}

TEST_F(RoomEditTest, RoomInfoNamesTheHallsTheRoomIsAWindowOf) {
  become("Alice");
  // getRoom() checks no access, so Alice can be placed in Aide although she is not an aide.
  getRoom(AIDEROOM);
  showRoomInfo();
  EXPECT_TRUE(saw("Windowed in Halls Root: Maintenance: Room Aide is contained in Root: "
                                              "Maintenance: "))
      << line.sent;
}

TEST_F(RoomEditTest, ZapEmptyRoomsDeletesOnlyEmptyRoomsThatAreNotPermanent) {
  become("Sam");
  const int empty = makeRoom("Bare", roomFlag::kModerated);
  const int kept = makeRoom("Kept", roomFlag::kPermanent);
  const int used = makeRoom("Used");
  post(used, "Alice", "in use");
  // Sam stands in a room about to be deleted, so the clean-up also has to move him.
  getRoom(empty);
  answer({"Y"});
  zapEmptyRooms();
  EXPECT_EQ(0, roomTab()[size_t(empty)].flags);
  EXPECT_EQ(0, stored(empty).flags);
  EXPECT_TRUE(roomTab()[size_t(kept)].flags & roomFlag::kInUse);
  EXPECT_TRUE(roomTab()[size_t(used)].flags & roomFlag::kInUse);
  EXPECT_EQ(LOBBY, state().curRoomNo);   // his room went
  EXPECT_EQ("The following empty rooms deleted by Sam: Bare> ", lastNote());
  EXPECT_NE(std::string::npos, trap().find("The following empty rooms deleted by Sam: "));
}

TEST_F(RoomEditTest, KillUserMessagesMovesOneAuthorsMessagesToDump) {
  become("Sam");
  uint32_t a = post(LOBBY, "Bob", "one");
  // The author differs from the name asked for in case alone and must still be counted.
  uint32_t b = post(MAILROOM, "bob", "two", "Alice");
  uint32_t c = post(LOBBY, "Alice", "three");
  // Already in Dump, this one is not counted, so the total is 2 and not 3.
  post(DUMP, "Bob", "already gone");
  answer({"Bob\r", "Y"});
  killUserMessages();
  EXPECT_TRUE(saw("2 messages killed")) << line.sent;
  EXPECT_EQ(DUMP, roomOf(a));
  EXPECT_EQ(DUMP, roomOf(b));
  EXPECT_EQ(LOBBY, roomOf(c));
  EXPECT_NE(std::string::npos, trap().find("All messages from Bob deleted"));

  answer({"Alice\r", "N"});
  killUserMessages();
  EXPECT_EQ(LOBBY, roomOf(c));
}

TEST_F(RoomEditTest, ReadByNumberShowsWhatTheSysopMaySee) {
  become("Sam");
  post(LOBBY, "Alice", "msg-public");
  // An empty reply to the number question is enough to reach the message just posted.
  answer({"\r"});
  readByNumber();
  EXPECT_TRUE(saw("msg-public")) << line.sent;

  become("Alice");
  // Alice is neither author nor addressee here and has no rights, so this private message must
  // stay closed to her.
  post(MAILROOM, "Sam", "msg-private", "Zed");
  answer({"\r"});
  readByNumber();
  EXPECT_TRUE(saw("Message not viewable.")) << line.sent;
  // The raw output is searched, so the text may not slip out even beside the refusal.
  EXPECT_EQ(std::string::npos, line.sent.find("msg-private"));
}

}  // namespace

namespace {

TEST_F(RoomEditTest, TheEnterMenuReachesTheDialogueAndItsGroupForm) {
  core::installAdminCommands();
  // The Limited-access letter is served only beside message entry.
  core::cmd::hooks().enterMessage = [](const core::cmd::EntryModes&) {};
  become("Zed");
  users::state().curUser.groupGen[kGardeners] = 9;
  // L asks for the limited-access form and R for a room, which leads to the dialogue that includes
  // the group question.
  typeKeys("LR");
  // Name, group, no to read-only, defaults for the info line and the public question, then yes to
  // installing.
  answer({"Shed\r", "Gardeners\r", "N", "\r", "\r", "Y"});
  core::enterMenu(true, 0);
  int r = lookupRoom("Shed");
  ASSERT_GE(r, 0) << line.sent;
  EXPECT_TRUE(roomTab()[size_t(r)].flags & roomFlag::kGroupOnly);

  answer({"\r", "\r"});
  getRoom(r);
  line.sent.clear();
  // Called through the hook and not by name, to show that installAdminCommands() connected it.
  core::cmd::hooks().roomInfo();
  EXPECT_TRUE(saw("Room Shed, owned by group Gardeners")) << line.sent;
}

}  // namespace
