// The aide and privileged-function menus as an aide or sysop meets them,
// on the modem or at the console, over a scratch installation: the refusals
// (directory rooms, remote sysops, halls without #AIDEHALL), the unknown
// keys, the sub-menus' lists, the input device and rights of the console's
// menu, the delete by pattern, and keys that start real operations.
#include "admin/admin_menus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/command_hooks.h"
#include "board/command_loop.h"
#include "base/syslog.h"
#include "base/system.h"
#include "rooms/halls.h"
#include "admin/room_edit.h"
#include "rooms/room_record.h"
#include "tests/demo_board.h"
#include "tests/scratch_dir.h"
#include "tests/terminal_fakes.h"
#include "users/call_vars.h"
#include "login/login.h"
#include "users/state.h"
#include "users/user_log.h"

namespace {

using namespace rooms;

// Every test starts from a fresh scratch board with three users: Alice without rights, Zed as
// aide, Sam as aide and sysop. Caller input goes in through typeKeys() or typed, and console input
// through consoleKeys(). Results are read from line.sent by saw(), from trap.log by trap(), or
// from the hooks a test has set.
class AdminMenusTest : public qtest::TerminalTest {
 protected:
  void SetUp() override {
    TerminalTest::SetUp();
    qtest::copyDemoInstallation(dir, true);
    resetModules();
    qtest::configureDemoBoard(dir, true);
    core::cfg().timeout = core::cfg().unlogTimeout = 30;
    core::cfg().trap.fill(1);
    users::installLoginSeams();
    // Aide notes are swallowed by a poster that does nothing, so a menu action that posts one
    // changes nothing a test looks at. TearDown takes the poster out again.
    core::setAidePoster([](const core::AideNote&) {});
    // The second argument is the first two letters of the name and the password is "pw" plus the
    // name, so Zed gets "Ze" and "pwZed".
    for (const char* n : {"Alice", "Zed", "Sam"})
      ASSERT_EQ(0, users::createUser(n, std::string(n, 0, 2), "pw" + std::string(n)));
    ASSERT_TRUE(qtest::editUserRecord("Zed", [](users::LogRecord& r) { r.aide = true; }));
    ASSERT_TRUE(qtest::editUserRecord("Sam", [](users::LogRecord& r) { r.aide = r.sysop = true; }));
  }
  // The data files and the trap file are closed while the scratch directory still exists, since
  // dir is destroyed only with the fixture, after TearDown.
  void TearDown() override {
    core::setAidePoster(nullptr);
    core::closeDataFiles();
    core::closeTrapFile();
    resetModules();
    core::setConsoleSink(nullptr);
    TerminalTest::TearDown();
  }
  // Runs before and after each test. Clearing the menu hooks matters because tests install lambdas
  // that capture their own locals by reference, and these would dangle once the test body has
  // returned.
  static void resetModules() {
    qtest::resetBoardModules();
    menus::hooks() = {};
  }

  // The named user is on line from the modem, in Lobby and hall Root.
  void become(const std::string& name, bool expert = true) {
    // A failed ASSERT leaves only this helper, not the calling test, which then runs on with the
    // user it had before.
    ASSERT_TRUE(qtest::becomeUser(name)) << name;
    users::callVars().userExpert = expert;
    halls::state().curHallNo = halls::ROOT;
    // This loads the room buffer from the Lobby record, so changes a test makes to the buffer must
    // come after become(), not before it.
    getRoom(LOBBY);
    line.sent.clear();
    line.carrier = true;
  }
  // The current room becomes a directory room of the scratch directory.
  void makeDirectoryRoom() {
    // Only the buffer is changed; there is no putRoom(), so the directory flag lasts until a room
    // is next loaded.
    state().roomBuf.flags |= roomFlag::kDirectory;
    state().roomBuf.dirPath = dir.path();
  }
  // What the caller saw, line ends and wrapping folded into single blanks.
  static std::string folded(const std::string& text) {
    // The result is built up so that a blank following a blank is dropped: "a\r\n  b" becomes "a
    // b". A leading run also shrinks to one blank but does not vanish, and backspaces stay as they
    // are.
    std::string out;
    for (char c : text) {
      if (c == '\r' || c == '\n') c = ' ';
      if (c == ' ' && !out.empty() && out.back() == ' ') continue;
      out += c;
    }
    return out;
  }
  std::string seen() const { return folded(line.sent); }
  // The expected text is folded as well, so tests may write "\n " where the board sends "\r\n" or
  // wraps the line at another place.
  bool saw(const std::string& text) const { return seen().find(folded(text)) != std::string::npos; }
  std::string trap() {
    // The log is written through a buffered stdio stream, so an entry still in the buffer would be
    // absent from the file read on the next line.
    std::fflush(core::syslog::state().trapFile);
    return dir.readText("trap.log");
  }
  void consoleKeys(const std::string& keys) {
    for (char c : keys) console.keys.push_back(uint8_t(c));
  }

  ScratchDir dir;
};

// Every hook counts its calls under its key's name.
struct Calls {
  std::vector<std::string> made;
  // The hooks keep a pointer to this object, so it must stay alive for as long as the test calls
  // menus.
  void install() {
    menus::Hooks& h = menus::hooks();
    auto count = [this](const char* name) { return [this, name] { made.push_back(name); }; };
    h.changeAttributes = count("attributes");
    h.renameFile = count("rename");
    h.setFileInfoCommand = count("setinfo");
    h.unlinkFile = count("unlink");
    h.fileSet = count("fileset");
    h.moveFile = count("move");
    h.cronMenu = count("cron");
    h.resetFileInfo = count("reset");
    h.editUserAsk = count("edituser");
    h.readExternalFile = count("external");
    h.readGroupData = count("grpdata");
    h.dosShell = [this](bool swap) { made.push_back(swap ? "shell swap" : "shell"); };
    // Returning 0 tells the menu that nothing was deleted, so no "reset" entry follows "delete
    // *.zip" in the list of calls.
    h.deleteMatching = [this](const std::string& p, bool) {
      made.push_back("delete " + p);
      return 0;
    };
  }
};

TEST_F(AdminMenusTest, FileKeysRefuseARoomThatIsNoDirectoryRoom) {
  Calls calls;
  calls.install();
  struct Case { bool sysopMenu; char key; const char* echo; };
  const Case cases[] = {{false, 'A', "Attributes "}, {false, 'R', "Rename file "},
                        {false, 'S', "Set file info\n "}, {false, 'U', "Unlink file\n "},
                        {true, 'R', "Reset file info\n "}, {true, '*', "Unlink file(s)\n "}};
  for (bool expert : {true, false}) {
    for (const Case& c : cases) {
      become("Sam", expert);
      if (c.sysopMenu) {
        // The sysop menu asks for another key after each function, so the extra A is there to
        // leave it; aideMenu() returns after a single key.
        typeKeys(std::string(1, c.key) + "A");
        sysopMenu();
      } else {
        typeKeys(std::string(1, c.key));
        aideMenu(true, 0);
      }
      // For Sam as an expert, the R key of the aide menu must give "Rename file ? "; otherwise it
      // must give "Rename file Not a directory room."
      std::string want = std::string(c.echo) + (expert ? "? " : "\n Not a directory room.");
      EXPECT_TRUE(saw(want)) << c.key << " expert " << expert << ": " << line.sent;
    }
  }
  // The streamed front() is evaluated only when the expectation fails, which is when the list has
  // an entry, so it is not called on an empty vector.
  EXPECT_TRUE(calls.made.empty()) << calls.made.front();

  // In a directory room the same keys reach their operations.
  become("Sam");
  makeDirectoryRoom();
  typeKeys("A");
  aideMenu(true, 0);
  // With false as first argument the menu takes the key from the caller instead of reading one.
  // The small r shows that case does not matter.
  aideMenu(false, 'r');
  aideMenu(false, 'S');
  aideMenu(false, 'U');
  // Input is consumed in order: R, then *, then the line that answers the pattern prompt, then A
  // to leave.
  typeKeys("R*");
  typed.push_back("*.zip\r");
  typeKeys("A");
  sysopMenu();
  EXPECT_EQ((std::vector<std::string>{"attributes", "rename", "setinfo", "unlink", "reset", "delete *.zip"}),
            calls.made);
}

TEST_F(AdminMenusTest, ARemoteSysopCannotExitOrRunAShell) {
  Calls calls;
  calls.install();
  become("Sam");
  // None of the four keys before A may take effect from the modem: no exit request, no shell hook,
  // no ATM0H1 sent, and input and output stay on the modem.
  typeKeys("X!@OA");
  sysopMenu();
  EXPECT_TRUE(saw("Exit to MS-DOS\n  Remote sysops can not exit to DOS\n")) << line.sent;
  EXPECT_EQ(0, core::state().exitRequest);
  EXPECT_TRUE(calls.made.empty());
  EXPECT_EQ(std::string::npos, line.sent.find("ATM0H1"));
  EXPECT_EQ(terminal::IO_MODEM, terminal::output::state().whichIO);
  EXPECT_FALSE(terminal::carrier::state().onConsole);
  EXPECT_TRUE(users::callVars().userSysop);

  // At the console both shells run, and Exit asks first.
  terminal::carrier::state().haveCarrier = false;
  // The board's own carrier flag and the fake line must both be down for the menu to count as run
  // from the console.
  line.carrier = false;
  consoleKeys("!@XN");
  sysopMenu();
  EXPECT_EQ((std::vector<std::string>{"shell", "shell swap"}), calls.made);
  EXPECT_EQ(0, core::state().exitRequest);
  consoleKeys("XY");
  sysopMenu();
  EXPECT_EQ(1, core::state().exitRequest);
}

TEST_F(AdminMenusTest, TheConsolesMenuRunsWithSysopRightsAndGivesTheCallerHisBack) {
  become("Alice", false);   // an ordinary caller on the modem
  ASSERT_FALSE(users::callVars().userSysop);
  struct Seen { uint8_t io; bool onConsole, sysop; uint8_t prompt; };
  // The state is recorded from inside the cron hook, because the menu puts the caller's values
  // back before it returns and nothing would show afterwards.
  std::vector<Seen> during;
  menus::hooks().cronMenu = [&] {
    during.push_back({terminal::output::state().whichIO, terminal::carrier::state().onConsole,
                      users::callVars().userSysop, terminal::input::state().promptState});
  };
  // A key from the caller is not the menu's: only the console's count.
  typeKeys("K");
  consoleKeys("C");
  // The aide menu reached from here changes halls with the sysop's rights.
  consoleKeys("FW");
  consoleKeys("Y");
  consoleKeys("A");
  // A message is left pending on purpose: the menu must have dealt with it by the time it returns.
  core::aideMessage("left over\n");
  sysopMenu();

  ASSERT_EQ(1u, during.size());
  EXPECT_EQ(terminal::IO_CONSOLE, during[0].io);
  EXPECT_TRUE(during[0].onConsole);
  EXPECT_TRUE(during[0].sysop);
  EXPECT_EQ(terminal::PROMPT_NONE, during[0].prompt);
  EXPECT_TRUE(halls::state().halls[halls::ROOT].rooms[LOBBY] & halls::hallRoom::kWindow);
  EXPECT_FALSE(saw("Must be a Sysop!"));
  // This text would appear if the menu had taken the K typed by the caller.
  EXPECT_FALSE(saw("Kill account")) << line.sent;
  EXPECT_FALSE(core::aideMessagePending());

  EXPECT_EQ(terminal::IO_MODEM, terminal::output::state().whichIO);
  EXPECT_FALSE(terminal::carrier::state().onConsole);
  EXPECT_FALSE(users::callVars().userSysop);
  EXPECT_EQ(terminal::PROMPT_NONE, terminal::input::state().promptState);
}

TEST_F(AdminMenusTest, ThePrivilegedPromptWaitsInItsOwnPromptState) {
  become("Sam");
  std::vector<uint8_t> states;
  auto wait = terminal::input::hooks().wait;
  // The wrapper notes the prompt state at each wait and then calls the saved hook, so waiting
  // itself works as in the other tests.
  terminal::input::hooks().wait = [&](int ms) {
    states.push_back(terminal::input::state().promptState);
    wait(ms);
  };
  typeKeys("A");
  sysopMenu();
  // Stops the test before front() would be called on an empty vector.
  ASSERT_FALSE(states.empty());
  EXPECT_EQ(terminal::PROMPT_SYSOP, states.front());
  // The key is echoed first, then a backspace wipes it and the full name is written over it, hence
  // "A\bAbort".
  EXPECT_TRUE(saw("Privileged function: A\bAbort")) << line.sent;
}

TEST_F(AdminMenusTest, HallwayChangesAndWindowsNeedASysopUnlessAidesMayChangeHalls) {
  become("Zed");
  aideMenu(false, 'W');
  aideMenu(false, 'H');
  EXPECT_TRUE(saw("Window into hallway\n  Must be a Sysop!")) << line.sent;
  EXPECT_TRUE(saw("Hallway changes\n  \n Must be a Sysop!")) << line.sent;
  EXPECT_FALSE(halls::state().halls[halls::ROOT].rooms[LOBBY] & halls::hallRoom::kWindow);

  core::cfg().aideHall = true;
  // Without this the refusals above would still be in the text and the check for their absence
  // would fail.
  line.sent.clear();
  typeKeys("Y");
  aideMenu(false, 'W');
  EXPECT_FALSE(saw("Must be a Sysop!"));
  EXPECT_TRUE(halls::state().halls[halls::ROOT].rooms[LOBBY] & halls::hallRoom::kWindow);
  EXPECT_NE(std::string::npos, trap().find("made visible from room Lobby> by Zed"));
}

TEST_F(AdminMenusTest, UnknownKeysAnswerExpertsShortly) {
  using Menu = void (*)();
  const std::vector<std::pair<const char*, Menu>> menus = {
      {"aide", [] { aideMenu(true, 0); }}, {"group", groupMenu}, {"hall", hallMenu}, {"config", configMenu}};
  for (bool expert : {true, false}) {
    for (const auto& [name, menu] : menus) {
      become("Sam", expert);
      typeKeys("Q");
      menu();
      // Stricter than saw(): everything from the first Q to the end must match, so a further
      // prompt or message after the answer would fail here. The sysop menu below prompts again, so
      // it is checked with saw() instead.
      EXPECT_EQ(folded(expert ? "Q ?\n " : "Q\n '?' for menu.\n "),
                seen().substr(seen().find('Q')))
          << name << " expert " << expert;
    }
    become("Sam", expert);
    typeKeys("QA");
    sysopMenu();
    EXPECT_TRUE(saw(expert ? "Q ?\n " : "Q\n '?' for menu.\n ")) << line.sent;
  }
}

TEST_F(AdminMenusTest, TheSubMenusListTheirKeysAndTheMainMenusShowTheirFiles) {
  struct Case { void (*menu)(); const char* list; };
  const Case cases[] = {
      {groupMenu, "\n <K>ill group\n <N>ew group\n <G>lobal membership\n <U>ser global membership\n\n <R>ename group"},
      {hallMenu, "\n <F>orce\n <G>lobal hall func\n <K>ill\n <L>ist\n <N>ew\n <R>ename "},
      {configMenu, "\n <C>onfiguration file\n <E>xternal file\n <G>roup file\n"}};
  for (const Case& c : cases) {
    become("Sam");
    typeKeys("?");
    c.menu();
    EXPECT_TRUE(saw(c.list)) << line.sent;
  }
  become("Sam");
  typeKeys("?");
  aideMenu(true, 0);
  EXPECT_TRUE(saw("Aide special functions:")) << line.sent;
  line.sent.clear();
  typeKeys("?A");
  sysopMenu();
  std::string menuFile = dir.readText("help/sysop.mnu");
  // An empty file would give an empty search text, which is found in any output, and the check
  // below would prove nothing.
  ASSERT_FALSE(menuFile.empty());
  EXPECT_TRUE(saw(menuFile.substr(0, menuFile.find('\n')))) << line.sent;
}

TEST_F(AdminMenusTest, KeysStartTheirOperations) {
  // K kills the room the aide is in.
  become("Zed");
  int r = findFreeRoom();
  // The room is set up by loading a free slot, changing the buffer, storing it, and then bringing
  // the room table in step, since the check after the kill reads the table.
  getRoom(r);
  state().roomBuf.name = "Shed";
  state().roomBuf.flags = uint16_t(roomFlag::kInUse | roomFlag::kPublic);
  putRoom(r);
  syncRoomTab();
  typeKeys("Y");
  aideMenu(false, 'K');
  EXPECT_TRUE(saw("K\bKill room\n ")) << line.sent;
  EXPECT_FALSE(roomTab()[size_t(r)].flags & roomFlag::kInUse);
  EXPECT_EQ(LOBBY, state().curRoomNo);

  // G N makes a group; L lets the next caller make an account.
  become("Sam");
  typeKeys("GN");
  typed.push_back("Potters\r");
  typed.push_back("clay\r");
  typeKeys("NNYN");   // not locked, not hidden, confirmed, nobody added
  typeKeys("LA");
  sysopMenu();
  EXPECT_TRUE(saw("Group special: N\bNew group")) << line.sent;
  int g = halls::findGroup("Potters");
  // A negative result means the group was not made; stopping here keeps it from being used as an
  // index below.
  ASSERT_GE(g, 0) << line.sent;
  EXPECT_EQ("clay", halls::state().groups[size_t(g)].description);
  EXPECT_TRUE(users::session::state().loginEnabled) << line.sent;
}

TEST_F(AdminMenusTest, TheConfigurationIsReadAgainWhileTheBoardRuns) {
  become("Sam");
  std::string text = dir.readText("CONFIG.VEL");
  size_t at = text.find("\"Demo Board\"");
  ASSERT_NE(std::string::npos, at);
  // The 12 characters replaced are the ten of the name and its two quotation marks; the rest of
  // the file is unchanged, so messageK must come out the same after the re-read.
  text.replace(at, 12, "\"Second Name\"");
  dir.write("CONFIG.VEL", text);
  const int16_t messageK = core::cfg().messageK;
  typeKeys("C");
  configMenu();
  EXPECT_TRUE(saw("C\bCONFIG.VEL\n")) << line.sent;
  EXPECT_EQ("Second Name", core::cfg().nodeName);
  EXPECT_EQ(messageK, core::cfg().messageK);
}

TEST_F(AdminMenusTest, DeleteByPatternReportsTheCountAndTidiesTheFileInformation) {
  std::vector<std::string> calls;
  menus::hooks().resetFileInfo = [&] { calls.push_back("reset"); };
  int deleted = 3;
  // The count is captured by reference, so changing deleted later in the test changes what the
  // same hook reports.
  menus::hooks().deleteMatching = [&](const std::string& p, bool inRoom) {
    calls.push_back(p + (inRoom ? " in room" : ""));
    return deleted;
  };
  become("Sam");
  makeDirectoryRoom();
  typeKeys("*");
  typed.push_back("*.zip\r");
  typeKeys("A");
  sysopMenu();
  EXPECT_TRUE(saw("Unlink file(s)\n Please enter file(s) to unlink: *.zip\n(3) file(s) unlinked\n"))
      << line.sent;
  // The order counts: the files are deleted first, and the file information is tidied afterwards.
  EXPECT_EQ((std::vector<std::string>{"*.zip in room", "reset"}), calls);
  EXPECT_NE(std::string::npos, trap().find("File(s) *.zip unlinked in room Lobby]"));

  // Nothing deleted: nothing to tidy; an empty pattern ends at once.
  calls.clear();
  deleted = 0;
  typeKeys("*");
  typed.push_back("x.txt\r");
  typeKeys("*");
  typed.push_back("\r");
  typeKeys("A");
  sysopMenu();
  EXPECT_EQ((std::vector<std::string>{"x.txt in room"}), calls);
  EXPECT_TRUE(saw("(0) file(s) unlinked")) << line.sent;
}

TEST_F(AdminMenusTest, AKeyWhoseOperationIsNotConnectedOnlyEchoesItsName) {
  become("Sam");
  // SetUp has cleared the menu hooks and this test installs none, so the key finds an empty one;
  // the menu must pass over it without calling it.
  aideMenu(false, 'F');
  EXPECT_EQ(folded("\bAide special fn: F\bFile set\n  \n"), seen());
  line.sent.clear();
  typeKeys("CUA");
  sysopMenu();
  EXPECT_TRUE(saw("C\bCron special: \n Privileged function: U\bUserlog edit\n \n Privileged function: A"))
      << line.sent;
}

TEST_F(AdminMenusTest, ChatRunsWithTheChatOffSwitchClearedOnTheInputsSide) {
  std::vector<std::pair<bool, bool>> chats;   // console side, chat off during
  // The hook records the switch while the chat runs: it must read false there although the test
  // set it to true, and be true again at the end. The side follows whichIO, giving false for the
  // modem and true for the console.
  menus::hooks().chat = [&](bool consoleSide) { chats.push_back({consoleSide, core::cfg().chatOff}); };
  core::cfg().chatOff = true;
  become("Zed");
  aideMenu(false, 'C');
  terminal::output::state().whichIO = terminal::IO_CONSOLE;
  aideMenu(false, 'C');
  EXPECT_EQ((std::vector<std::pair<bool, bool>>{{false, false}, {true, false}}), chats);
  EXPECT_TRUE(core::cfg().chatOff);
}

TEST_F(AdminMenusTest, TheCommandLoopReachesTheMenus) {
  core::installAdminCommands();
  core::cmd::Hooks& cmd = core::cmd::hooks();
  // Calling an empty std::function throws, so the test stops here if the installation left one of
  // these unset.
  ASSERT_TRUE(cmd.aideMenu && cmd.sysopMenu && cmd.sysopFunctions);
  become("Zed");
  cmd.aideMenu('V');
  EXPECT_TRUE(saw("V\bView Help Text File\n ")) << line.sent;
  std::string help = dir.readText("help/aide.hlp");
  EXPECT_TRUE(saw(help.substr(0, help.find('\n')))) << line.sent;
  become("Sam");
  typeKeys("A");
  cmd.sysopFunctions();
  EXPECT_TRUE(saw("Privileged function: A\bAbort")) << line.sent;
}

TEST_F(AdminMenusTest, ARemoteSysopsMenuEndsWithHisCarrier) {
  become("Sam");
  typeKeys("?");
  // Only the line drops, and no A is queued, so the lost carrier alone must end the menu. It must
  // not carry on as a console menu, hence the check that output still belongs to the modem.
  line.carrier = false;
  sysopMenu();   // returns: the test's wait would otherwise fail
  EXPECT_TRUE(users::callVars().userSysop);
  EXPECT_EQ(terminal::IO_MODEM, terminal::output::state().whichIO);
}

}  // namespace
