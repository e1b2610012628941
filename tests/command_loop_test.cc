// The command loop as a caller on the modem meets it, over a scratch
// installation configured from the demo CONFIG.VEL with the demo help
// files: the unknown-key hints, Terminate and its confirmation, the eXpert,
// exclusion and terminal toggles, the forced login, the relogin, the help
// blurbs, advertisements, external commands, the greeting, and the Enter,
// Read and Goto menus with their echoes and refusals.
#include "board/command_loop.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "board/configure.h"
#include "base/syslog.h"
#include "base/system.h"
#include "messages/msg_file.h"
#include "rooms/halls.h"
#include "navigation/room_prompt.h"
#include "rooms/room_record.h"
#include "terminal/line_timing.h"
#include "tests/demo_board.h"
#include "tests/scratch_dir.h"
#include "tests/terminal_fakes.h"
#include "users/call_vars.h"
#include "login/login.h"
#include "users/state.h"
#include "users/user_log.h"

namespace {

namespace fs = std::filesystem;
using core::cmd::hooks;

// Counts every place where the text starts, overlapping ones included, because the search resumes
// one character after the last hit: "aa" in "aaa" counts 2. Tests use it where the number of
// prompts or hints matters and not just their presence.
size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

// Runs the real command loop inside the test. run() queues pieces of typing in typed; when the
// board waits for input, the wait hook moves the next piece into line.rx, and when none is left it
// throws InputDone, which run() catches. What the board sent gathers in line.sent, which run()
// does not clear, so a test that counts text or denies it has to clear it first or allow for
// earlier output.
class CommandTest : public qtest::TerminalTest {
 protected:
  void SetUp() override {
    TerminalTest::SetUp();
    qtest::copyDemoInstallation(dir, true);
    resetModules();
    qtest::configureDemoBoard(dir, true);
    // These settings go in after configureDemoBoard() so that they are the ones in force. With
    // forceLogin off and adChance 0 the prompts stay predictable; a test that needs either turns
    // it on itself.
    core::cfg().unlogTimeout = 30;
    core::cfg().timeout = 30;
    core::cfg().forceLogin = false;
    core::cfg().adChance = 0;
    users::installLoginSeams();
    users::setGuestDefaults();
    users::initUserRooms();
    users::state().curUser.lastVisit.fill(core::cfg().newestMsg);
    // Line timing runs on the counter ms: the second and third functions only add their argument
    // to it, so pauses cost no real time. They capture this, so TearDown has to replace them
    // before the fixture goes.
    terminal::setLineTiming({[this] { return ms; }, [this](int n) { ms += n; },
                             [this](int n) { ms += n; }});
    // When the caller has typed everything and the board waits for more,
    // the loop under test is left where it waits, the call still going on.
    terminal::input::hooks().wait = [this](int) {
      ++now;
      // The test for an empty queue has to come before front(), which may not be called on an
      // empty container. Throwing here is what ends a run.
      if (typed.empty()) throw InputDone{};
      // A whole piece arrives at one wait, so ".S" brings both keys together, while "." and "S" as
      // two pieces come at separate waits.
      for (char c : typed.front()) line.rx.push_back(uint8_t(c));
      typed.pop_front();
    };
  }
  // The data and trap files are closed while the scratch directory still exists: dir is a member
  // of the fixture and is destroyed only after TearDown.
  void TearDown() override {
    core::closeDataFiles();
    core::closeTrapFile();
    resetModules();
    terminal::setLineTiming({});
    core::setConsoleSink(nullptr);
    TerminalTest::TearDown();
  }
  static void resetModules() {
    qtest::resetBoardModules();
  }

  struct InputDone {};

  // The keys go to the loop, each piece at its own wait.
  void run(std::initializer_list<const char*> pieces) {
    for (const char* p : pieces) typed.push_back(p);
    try {
      core::commandLoop();
      // The loop is expected to leave by the exception, so a normal return is recorded as a
      // failure.
      ADD_FAILURE() << "the loop ended";
    } catch (const InputDone&) {
    }
    // The exception leaves the input code in the middle of a prompt, so the prompt state is put
    // back by hand before another run() enters the loop.
    terminal::input::state().promptState = terminal::PROMPT_NONE;
    loggedInAtEnd = users::loggedIn();
  }

  // Registers the user at his first call; later calls just log in.
  void logInAs(const char* initials, const char* password, const char* name) {
    // The name must end with the return key, as "Alice\r" does: its last character is cut off
    // unconditionally to get the name that findUser() looks up.
    std::string nym(name);
    nym.pop_back();
    if (users::findUser(nym) < 0)
      for (const char* p : {"Y", "Y", name, "Y"}) typed.push_back(p);
    // For a new user the login dialogue takes the four queued answers, Y, Y, the name and Y; for a
    // known one nothing is queued, since initials and password are passed as arguments.
    users::login(initials, password);
    // An answer left in the queue would be typed into the command loop later, so the queue has to
    // be empty here. A failed assertion returns from this helper only; the calling test goes on.
    ASSERT_TRUE(typed.empty());
    ASSERT_TRUE(users::loggedIn()) << line.sent;
    line.sent.clear();
  }
  void logIn() { logInAs("ab", "secret1", "Alice\r"); }

  // A caller connects: the carrier watch reports him once, as modem
  // control does.
  void incomingCall() {
    auto previous = terminal::modemControl().carrierWatch;
    // The lambda is mutable because it keeps first between calls: its first call sets the carrier
    // flags and returns true, and each later one is passed on to the watch that was there before.
    terminal::modemControl().carrierWatch = [previous, first = true]() mutable {
      if (!first) return previous();
      first = false;
      auto& c = terminal::carrier::state();
      c.haveCarrier = c.newCarrier = c.modStat = true;
      return true;
    };
  }

  // What the caller saw after the login, from the first key on.
  const std::string& seen() const { return line.sent; }

  ScratchDir dir;
  int64_t ms = 0;
  bool loggedInAtEnd = false;
};

constexpr const char* kHint = "'?' for menu, 'H' for help.";

TEST_F(CommandTest, UnknownKeysGetTheHintOrForExpertsAQuestionMark) {
  struct Case {
    const char* keys;
    bool expert;
    bool sysop;
    bool unknown;
  } cases[] = {
      {"M", false, false, true}, {"@", false, false, true}, {"M", true, false, true},
      {"S", false, true, true},  {".S", false, true, true},   // no sysop menu connected
      {"A", false, false, true}, {"G", false, false, true},   // no aide rights; no goto
      {"C", false, false, true}, {"J", false, false, true}, {"+", false, false, true},
      {"I", false, false, false},
  };
  logIn();
  for (const Case& c : cases) {
    line.sent.clear();
    users::callVars().userExpert = c.expert;
    users::callVars().userSysop = c.sysop;
    run({c.keys});
    SCOPED_TRACE(c.keys);
    if (!c.unknown) {
      EXPECT_EQ(0u, count(seen(), kHint)) << seen();
      EXPECT_EQ(std::string::npos, seen().find(" ?\r"));
    } else if (c.expert) {
      // For an expert the key is answered with a question mark, M giving "M ?", in place of the
      // long hint.
      EXPECT_NE(std::string::npos, seen().find(std::string(c.keys) + " ?")) << seen();
      EXPECT_EQ(0u, count(seen(), kHint));
    } else {
      EXPECT_EQ(1u, count(seen(), kHint)) << seen();
    }
  }
}

TEST_F(CommandTest, SysopMenuOpensOnlyInTheExtendedFormAndOnlyForTheSysop) {
  int opened = 0;
  hooks().sysopMenu = [&] { ++opened; };
  logIn();
  users::callVars().userSysop = true;
  // The bare S draws the one hint counted below, and the loop goes on to take the dot form, which
  // calls the hook once.
  run({"S", ".", "S"});
  EXPECT_EQ(1, opened);
  EXPECT_EQ(1u, count(seen(), kHint)) << "S alone";
  EXPECT_NE(std::string::npos, seen().find("\b\bSysop Menu"));
  // The hook stays connected while the flag is taken away, so the refusal that follows comes from
  // the missing right and not from a missing menu.
  users::callVars().userSysop = false;
  run({"/", "S"});
  EXPECT_EQ(1, opened);
}

TEST_F(CommandTest, TerminateAsksConfirmAndOnlyYesLogsOutAndHangsUp) {
  logIn();
  run({"T", "N"});
  EXPECT_TRUE(loggedInAtEnd);
  EXPECT_NE(std::string::npos, seen().find("Quit-also")) << seen();
  EXPECT_NE(std::string::npos, seen().find("Confirm? (Y/N)[N]:"));
  // dtrDrops counts how often the line was hung up: N must leave it at 0, and Y must raise it.
  EXPECT_EQ(0, line.dtrDrops);

  line.sent.clear();
  // Alice was registered by the first logIn(), so this one queues no answers.
  logIn();
  run({"T", "Y"});
  EXPECT_FALSE(users::loggedIn());
  EXPECT_FALSE(loggedInAtEnd);
  EXPECT_GE(line.dtrDrops, 1) << "hung up";
  EXPECT_NE(std::string::npos, seen().find("Alice logged out"));
}

TEST_F(CommandTest, ExtendedTerminateLettersListStayAndQuitWithoutConfirm) {
  logIn();
  run({".", "T", "?"});
  EXPECT_TRUE(loggedInAtEnd);
  for (const char* s : {"Logout options:", "Q>uit-also", "S>tay on line", "V>erbose", "? -- this"})
    EXPECT_NE(std::string::npos, seen().find(s)) << s;

  run({".", "T", "X"});
  EXPECT_TRUE(loggedInAtEnd);
  EXPECT_NE(std::string::npos, seen().find("? for help"));

  // V asks for the long report and waits for a further letter; S then logs the user out but does
  // not drop the line. That is why he has to log in again before Q is tried.
  run({".", "T", "V", "S"});
  EXPECT_FALSE(loggedInAtEnd);
  EXPECT_EQ(0, line.dtrDrops) << "Stay keeps the line";
  EXPECT_NE(std::string::npos, seen().find("You were logged in for:")) << "verbose report";

  logIn();
  run({".", "T", "Q"});
  EXPECT_FALSE(loggedInAtEnd);
  // logIn() cleared the output, so this search looks at .TQ alone.
  EXPECT_EQ(std::string::npos, seen().find("Confirm"));
  EXPECT_GE(line.dtrDrops, 1);
}

TEST_F(CommandTest, XTogglesTheRoomsExclusionAndExtendedXTheExpertMode) {
  logIn();
  // Room 0 is where the user stands after the login, so a plain X acts on this entry, and the
  // reference shows its state after each run.
  auto& visit = users::state().curUser.roomVisit[0];
  run({"X"});
  EXPECT_TRUE(visit.excluded);
  EXPECT_NE(std::string::npos, seen().find("Room now excluded from G)oto loop."));
  run({"X"});
  EXPECT_FALSE(visit.excluded);
  EXPECT_NE(std::string::npos, seen().find("Room now in G)oto loop."));

  run({".", "X"});
  EXPECT_TRUE(users::callVars().userExpert);
  EXPECT_NE(std::string::npos, seen().find("eXpert On"));
  // The comma opens the extended form just as the dot does. The room's exclusion, which a plain X
  // would have toggled, is checked last to be untouched.
  run({",", "X"});
  EXPECT_FALSE(users::callVars().userExpert);
  EXPECT_NE(std::string::npos, seen().find("eXpert Off"));
  EXPECT_FALSE(visit.excluded);
}

TEST_F(CommandTest, TildeAndBangToggleAnsiAndIbmGraphics) {
  logIn();
  // Both flags get a known start because the keys toggle them. In the second run ~ turns ANSI off
  // again while ! turns the IBM graphics on, which shows that each key acts on its own flag.
  users::callVars().termAnsi = false;
  users::callVars().termIBM = false;
  run({"~"});
  EXPECT_TRUE(users::callVars().termAnsi);
  EXPECT_NE(std::string::npos, seen().find("Ansi On"));
  run({"~", "!"});
  EXPECT_FALSE(users::callVars().termAnsi);
  EXPECT_TRUE(users::callVars().termIBM);
  EXPECT_NE(std::string::npos, seen().find("Ansi Off"));
  EXPECT_NE(std::string::npos, seen().find("IBM Graphics On"));
}

TEST_F(CommandTest, PAtTheMainPromptIsSwallowedWithoutEcho) {
  logIn();
  // M comes last to prove that the loop was still reading: it draws the one hint counted, so
  // neither P nor p drew any. The search for a capital P covers all output since the login,
  // prompts included.
  run({"P", "p", "M"});
  EXPECT_EQ(1u, count(seen(), kHint));
  EXPECT_EQ(std::string::npos, seen().find('P'));
}

TEST_F(CommandTest, ForcedLoginGivesANewCallerFourTriesThenHangsUp) {
  core::cfg().forceLogin = true;
  incomingCall();
  // Unknown initials each time, and no new account.
  run({"xx\r", "yy\r", "N", "xx\r", "yy\r", "N", "xx\r", "yy\r", "N", "xx\r", "yy\r", "N"});
  EXPECT_EQ(4u, count(seen(), "your initials")) << seen();
  EXPECT_EQ(std::string::npos, seen().find("H for Help"));
  EXPECT_NE(std::string::npos, seen().find("Welcome to Demo Board, Localhost"));
  EXPECT_NE(std::string::npos, seen().find("Running Quorvel v41x"));
  EXPECT_EQ(1, line.dtrDrops) << "the modem re-initialised after the fourth failure";
  EXPECT_FALSE(terminal::carrier::state().newCarrier);
}

TEST_F(CommandTest, ForcedLoginStopsTryingWhenTheLoginSucceeds) {
  core::cfg().forceLogin = true;
  incomingCall();
  // The first three pieces are a failed try and the other six register a new user, so the initials
  // are asked for twice.
  run({"xx\r", "yy\r", "N", "ab\r", "secret1\r", "Y", "Y", "Alice\r", "Y"});
  EXPECT_TRUE(loggedInAtEnd) << seen();
  EXPECT_EQ(2u, count(seen(), "your initials"));
  EXPECT_EQ(0, line.dtrDrops);
}

TEST_F(CommandTest, GreetingShowsHelloWelcomeLinesAndLobbyCount) {
  dir.write("help/hello.blb", "HELLO FROM THE DEMO\n");
  incomingCall();
  // A key that arrives during the greeting's pause is not a command.
  bool typedEarly = false;
  // The second timing function puts a z on the line the first time it is called. typedEarly keeps
  // it to one z and proves afterwards that the pause took place.
  terminal::setLineTiming({[this] { return ms; }, [&, this](int n) {
                             ms += n;
                             if (!typedEarly) line.rx.push_back('z');
                             typedEarly = true;
                           },
                           [this](int n) { ms += n; }});
  // No typing is queued, so the loop gives the greeting and is left at the first wait that finds
  // the queue empty.
  run({});
  EXPECT_TRUE(typedEarly);
  EXPECT_NE(std::string::npos, seen().find("HELLO FROM THE DEMO")) << seen();
  for (const char* s : {"Welcome to Demo Board, Localhost", "Running Quorvel v41x", "H for Help",
                        "? for Menu", "L to Login", "messages "})
    EXPECT_NE(std::string::npos, seen().find(s)) << s;
  EXPECT_EQ(0u, count(seen(), kHint)) << "z was discarded";
  EXPECT_EQ(23, users::state().curUser.linesPerScreen);
}

TEST_F(CommandTest, LoginWhileLoggedInAsksConfirmAndReloginsOnYes) {
  logIn();
  run({"L", "N"});
  EXPECT_TRUE(loggedInAtEnd);
  EXPECT_NE(std::string::npos, seen().find("Logout/Login"));
  EXPECT_NE(std::string::npos, seen().find("Confirm"));
  EXPECT_EQ(std::string::npos, seen().find("your initials"));

  line.sent.clear();
  // Initials and password go in as one line joined by a semicolon, so a single piece answers the
  // whole login.
  run({"L", "Y", "ab;secret1\r"});
  EXPECT_TRUE(loggedInAtEnd) << seen();
  EXPECT_NE(std::string::npos, seen().find("Alice logged out"));
  EXPECT_NE(std::string::npos, seen().find("your initials"));
  EXPECT_NE(std::string::npos, seen().find("Welcome back, Alice!"));
  EXPECT_EQ(0, line.dtrDrops) << "stay on line";
}

TEST_F(CommandTest, MenuHelpAndIntroShowTheirBlurbs) {
  // Each file gets a text of its own, because the output is not cleared between the runs below and
  // the searches have to tell the blurbs apart.
  dir.write("help/dohelp.blb", "DOHELP TEXT\n");
  dir.write("help/helpopt.blb", "HELPOPT TEXT\n");
  dir.write("help/intro.blb", "INTRO TEXT\n");
  dir.write("help/rooms.hlp", "ROOMS TOPIC\n");
  logIn();
  run({"?"});
  EXPECT_NE(std::string::npos, seen().find("Main menu of the qvel demo board"));
  EXPECT_NE(std::string::npos, seen().find("No external commands."));
  run({"H"});
  EXPECT_NE(std::string::npos, seen().find("Help File(s)"));
  EXPECT_NE(std::string::npos, seen().find("DOHELP TEXT"));
  run({"I"});
  EXPECT_NE(std::string::npos, seen().find("Intro to Demo Board"));
  EXPECT_NE(std::string::npos, seen().find("INTRO TEXT"));
  run({".", "H", "?"});
  EXPECT_NE(std::string::npos, seen().find("HELPOPT TEXT"));
  run({".", "H", "rooms\r"});
  EXPECT_NE(std::string::npos, seen().find("ROOMS TOPIC"));
  run({".", "H", "nothere\r"});
  EXPECT_NE(std::string::npos, seen().find("No helpfile nothere.hlp"));
}

TEST_F(CommandTest, AdChanceIsThePercentageOfPromptsWithAnAdvertisement) {
  dir.write("help/AD.blb", "BUY MORE MODEMS\n");
  // The numbered advertisements are taken away so that neither can be shown in place of the text
  // that is counted.
  fs::remove(dir.path() + "/help/AD1.blb");
  fs::remove(dir.path() + "/help/AD2.blb");
  logIn();
  core::cfg().adChance = 100;
  run({"~", "~", "~"});
  EXPECT_EQ(4u, count(seen(), "BUY MORE MODEMS")) << "three commands and the prompt after";
  line.sent.clear();
  core::cfg().adChance = 0;
  run({"~", "~", "~"});
  EXPECT_EQ(0u, count(seen(), "BUY MORE MODEMS"));
}

TEST_F(CommandTest, ExternalCommandsComeFirstAndLocalOnesStayOffTheModem) {
  std::vector<std::string> ran;
  // The table holds a plain command, one marked local by its third field, an entry with an empty
  // name, which ends the list, and Zork behind it, which is therefore not reached.
  hooks().externalCommands = [] {
    return std::vector<core::cmd::ExternalCommand>{
        {"Games", "games.exe", false}, {"Backup", "backup.bat", true}, {"", "never", false},
        {"Zork", "zork.exe", false}};
  };
  hooks().runApplication = [&](const std::string& cmd, const std::string& drop) {
    ran.push_back(cmd + " " + drop);
  };
  int gotos = 0;
  hooks().gotoNextRoom = [&](bool) { ++gotos; };
  hooks().gotoRoom = [&](const std::string&, bool) { ++gotos; };
  logIn();
  // G starts Games because external commands are looked at before the built-in keys. .G with a
  // name calls gotoRoom, and B, whose Backup is local, falls through to gotoNextRoom, so gotos
  // becomes 2.
  run({"G", ".", "G", "Lobby\r", "B", "Z"});
  EXPECT_EQ((std::vector<std::string>{"games.exe DORINFO1.DEF"}), ran) << "Zork is past the end";
  EXPECT_EQ(2, gotos) << ".G is Goto, B (local Backup) is Bypass";
  EXPECT_NE(std::string::npos, seen().find("\bGames"));
  run({"?"});
  EXPECT_NE(std::string::npos, seen().find("External Commands:"));
  EXPECT_NE(std::string::npos, seen().find("ames"));
  EXPECT_EQ(std::string::npos, seen().find("ackup"));

  // At the console the local command is listed and runs.
  line.sent.clear();
  // Both the console flag and the output choice are switched, and the key goes into the console's
  // own queue, since typed feeds the modem line. The drop file changes with them, from
  // DORINFO1.DEF to DORINFO0.DEF.
  terminal::carrier::state().onConsole = true;
  terminal::output::state().whichIO = terminal::IO_CONSOLE;
  console.keys.push_back('B');
  run({});
  EXPECT_EQ("backup.bat DORINFO0.DEF", ran.back());
}

TEST_F(CommandTest, CorruptRoomTableStopsTheBoardAtThePrompt) {
  rooms::roomTab()[0].name = "Lobbx";
  // The statement runs in a child process and the predicate accepts any exit status. The proof is
  // the message in crash.vel, which the child leaves on disk for the parent to read.
  EXPECT_EXIT(rooms::roomPrompt(), [](int) { return true; }, "");
  EXPECT_NE(std::string::npos, dir.readText("crash.vel").find("Dependent variables mismatch!"));
}

TEST_F(CommandTest, LineRequestMakesTheLineBusyOnceNobodyIsOn) {
  core::cmd::state().systemRequest = true;
  logIn();
  run({"~"});
  EXPECT_TRUE(core::cmd::state().systemRequest) << "a caller is on";
  // The carrier is taken away both in the board's state and on the fake line, and then the user is
  // logged out, so that the next run finds nobody on.
  terminal::carrier::state().haveCarrier = false;
  line.carrier = false;
  users::terminate(false, 0);
  core::cfg().offHook = false;
  // Read only after terminate(), so that a drop made by the logout itself does not count and the
  // comparison below measures the next run alone.
  int drops = line.dtrDrops;
  run({});
  EXPECT_FALSE(core::cmd::state().systemRequest);
  EXPECT_GT(line.dtrDrops, drops);
}

// --- the menus ------------------------------------------------------------------

class MenuTest : public CommandTest {
 protected:
  // The hooks only record the request they are given, so a test sees the modes that each accepted
  // command produced, and a refused command leaves its vector as it was. They are set after the
  // base SetUp, which resets the board's modules.
  void SetUp() override {
    CommandTest::SetUp();
    hooks().enterMessage = [this](const core::cmd::EntryModes& m) { entries.push_back(m); };
    hooks().showMess = [this](const core::cmd::ReadRequest& r) { reads.push_back(r); };
  }
  std::vector<core::cmd::EntryModes> entries;
  std::vector<core::cmd::ReadRequest> reads;
};

TEST_F(MenuTest, GuestWithoutEnterOkMayOnlyWriteToTheSysop) {
  core::cfg().enterOk = false;
  // There is no logIn() here, so the caller is a guest. The pieces form three commands, E, .EG and
  // .EX, and each is refused once.
  run({"E", ".", "E", "G", ".", "E", "X"});
  EXPECT_EQ(3u, count(seen(), "--Must log in to enter.")) << seen();
  ASSERT_TRUE(entries.empty());
  run({".", "E", "E"});
  ASSERT_EQ(1u, entries.size());
  EXPECT_TRUE(entries[0].mailMode);
  EXPECT_NE(std::string::npos, seen().find("Exclusive message"));
}

TEST_F(MenuTest, EnterLettersSetTheModesAndEchoAsASentence) {
  logIn();
  // Four commands in the order of the entries: .ELE, .ELM, .EOG and E. L and O are modifiers that
  // wait for another letter, while the E, M or G after them finishes the command.
  run({".", "E", "L", "E", ".", "E", "L", "M", ".", "E", "O", "G", "E"});
  ASSERT_EQ(4u, entries.size());
  EXPECT_TRUE(entries[0].groupMode && entries[0].mailMode) << "mail to a whole group";
  EXPECT_TRUE(entries[1].groupMode && !entries[1].mailMode);
  EXPECT_TRUE(entries[2].oldMode && entries[2].groupMode);
  EXPECT_FALSE(entries[3].groupMode || entries[3].oldMode) << "the usual E starts afresh";
  EXPECT_NE(std::string::npos, seen().find("Limited-access "));
  EXPECT_NE(std::string::npos, seen().find("Old-message "));
  EXPECT_NE(std::string::npos, seen().find("Group-only Message"));

  // The asterisk is refused outright, and Q is no letter of this menu and brings up its help text.
  // Neither adds an entry, so the count stays at 4.
  run({".", "E", "*", ".", "E", "Q"});
  EXPECT_NE(std::string::npos, seen().find("--You can't enter a file-linked message."));
  EXPECT_NE(std::string::npos, seen().find("Enter menu: type .E and then a letter.")) << "entopt";
  EXPECT_EQ(4u, entries.size());
}

TEST_F(MenuTest, EnterRefusalsForReadOnlyRoomsTheRoomLimitAndNoMail) {
  logIn();
  int entered = 3;
  // The hook captures entered by reference, so the test can change the count later. With the limit
  // also at 3, the refusal comes as soon as the limit is reached, before a fourth message.
  hooks().messagesEnteredIn = [&](int) { return entered; };
  core::cfg().messageRoom = 3;
  run({"E"});
  EXPECT_NE(std::string::npos, seen().find("--Only 3 messages per room."));
  EXPECT_TRUE(entries.empty());
  users::callVars().userAide = true;
  run({"E"});
  EXPECT_EQ(1u, entries.size()) << "an aide may go on";
  users::callVars().userAide = false;
  // With the count back at 0 the room limit cannot be the reason for the refusals that follow.
  entered = 0;

  users::state().curUser.noMail = true;
  run({".", "E", "E"});
  EXPECT_NE(std::string::npos, seen().find("--You can't enter mail."));
  EXPECT_EQ(1u, entries.size());

  // A read-only room of a group the user is not in.
  rooms::roomTab()[0].flags |= rooms::roomFlag::kGroupOnly | rooms::roomFlag::kReadOnly;
  rooms::roomTab()[0].group = 5;
  run({"E"});
  EXPECT_NE(std::string::npos, seen().find("--Room is readonly."));
  EXPECT_EQ(1u, entries.size());
}

TEST_F(MenuTest, EnterWithoutMessageEntryAnswersAsAnUnknownLetter) {
  // Takes away the recorder that SetUp installed, so the Enter command has nothing to call.
  hooks().enterMessage = nullptr;
  logIn();
  run({"E"});
  EXPECT_NE(std::string::npos, seen().find("M? ")) << seen();
  EXPECT_NE(std::string::npos, seen().find("Enter menu: type .E and then a letter."));
  EXPECT_EQ(0u, count(seen(), kHint)) << "E itself is a command";
}

TEST_F(MenuTest, SurnameAndTitleFollowTheSettings) {
  logIn();
  // Each step removes one obstacle: surnames are off altogether, then allowed but not for users to
  // enter, then open, and at the end locked for this one user.
  core::cfg().surnames = false;
  run({".", "E", "S"});
  EXPECT_NE(std::string::npos, seen().find("Surnames & Titles are not allowed on this system."));
  core::cfg().surnames = true;
  core::cfg().enterSur = false;
  run({".", "E", "S"});
  EXPECT_NE(std::string::npos, seen().find("--Users can't enter their surname."));
  core::cfg().enterSur = true;
  // The title is asked for first and then the surname; the blanks around Doctor are trimmed before
  // it is stored.
  run({".", "E", "S", "  Doctor \r", "Who\r"});
  EXPECT_EQ("Doctor", users::state().curUser.title);
  EXPECT_EQ("Who", users::state().curUser.surname);
  users::state().curUser.nameLocked = true;
  run({".", "E", "S"});
  EXPECT_NE(std::string::npos, seen().find("--Your surname has been locked!"));
}

TEST_F(MenuTest, ReadFormsAndOptions) {
  logIn();
  // Five requests: N, R, O and F act at once, while .RVN only gathers options until the return key
  // ends it. R and O read backwards, N and F forwards.
  run({"N", "R", "O", "F", ".", "R", "V", "N", "\r"});
  ASSERT_EQ(5u, reads.size());
  EXPECT_EQ(core::cmd::READ_NEW, reads[0].range);
  EXPECT_FALSE(reads[0].reverse || reads[0].verbose);
  EXPECT_EQ(core::cmd::READ_ALL, reads[1].range);
  EXPECT_TRUE(reads[1].reverse);
  EXPECT_EQ(core::cmd::READ_OLD, reads[2].range);
  EXPECT_TRUE(reads[2].reverse);
  EXPECT_EQ(core::cmd::READ_ALL, reads[3].range);
  EXPECT_FALSE(reads[3].reverse);
  EXPECT_EQ(core::cmd::READ_NEW, reads[4].range) << ".R V N: N after R keeps the direction";
  EXPECT_TRUE(reads[4].reverse);
  EXPECT_TRUE(reads[4].verbose);

  // E and P add their flags together in one request. It is the sixth because reads still holds the
  // five from before.
  run({".", "R", "E", "P", "\r"});
  ASSERT_EQ(6u, reads.size());
  EXPECT_EQ(core::cmd::readFlag::kExclusive | core::cmd::readFlag::kPublic, reads[5].readFlags);
}

TEST_F(MenuTest, ReadDirectoryLettersOutsideADirectoryRoom) {
  logIn();
  run({".", "R", "D"});
  EXPECT_NE(std::string::npos, seen().find("Directory"));
  EXPECT_NE(std::string::npos, seen().find("Not a directory room."));
  // An expert gets the choice echoed with a question mark in place of the explanation. The output
  // is cleared so that the refusal given to D is not found again.
  users::callVars().userExpert = true;
  line.sent.clear();
  run({".", "R", "Z"});
  EXPECT_NE(std::string::npos, seen().find("ZIP-file(s)? "));
  EXPECT_EQ(std::string::npos, seen().find("Not a directory room."));
  EXPECT_TRUE(reads.empty());

  // In a directory room the listing's module is asked, with V's long form.
  bool longForm = false;
  hooks().directoryList = [&](bool v) { longForm = v; };
  rooms::roomTab()[0].flags |= rooms::roomFlag::kDirectory;
  run({".", "R", "V", "D"});
  EXPECT_TRUE(longForm);
  bool zipLong = false;
  int zips = 0;
  // Assignment binds tighter than the comma, so v is stored first and zips is then raised as a
  // separate step.
  hooks().zipView = [&](bool v) { zipLong = v, ++zips; };
  run({".", "R", "V", "Z"});
  EXPECT_EQ(zips, 1);
  EXPECT_TRUE(zipLong);
  run({".", "R", "Z"});
  EXPECT_EQ(zips, 2);
  // V was given in the command before this one; the long form lasts for one command and is not
  // carried over.
  EXPECT_FALSE(zipLong);
  EXPECT_TRUE(reads.empty());
}

TEST_F(MenuTest, ByUserInAnAnonymousRoomOnlyForTheSysop) {
  logIn();
  rooms::roomTab()[0].flags |= rooms::roomFlag::kAnonymous;
  // Aide rights are given first to show that they are not enough here. The refused form ends at B,
  // so no return key is queued; the sysop's form goes on to take options and needs one.
  users::callVars().userAide = true;
  run({".", "R", "B"});
  EXPECT_NE(std::string::npos, seen().find("Not allowed in anonymous rooms."));
  EXPECT_TRUE(reads.empty());
  users::callVars().userSysop = true;
  run({".", "R", "B", "\r"});
  ASSERT_EQ(1u, reads.size());
  EXPECT_EQ(core::cmd::readFlag::kByUser, reads[0].readFlags);
}

TEST_F(MenuTest, ReadingNeedsALoginUnlessReadOk) {
  // The caller is a guest throughout, so the same key is refused or served according to readOk
  // alone.
  core::cfg().readOk = false;
  run({"N"});
  EXPECT_NE(std::string::npos, seen().find("--Must log in to read."));
  EXPECT_TRUE(reads.empty());
  core::cfg().readOk = true;
  run({"N"});
  EXPECT_EQ(1u, reads.size());
}

TEST_F(MenuTest, GotoAndBypassForms) {
  std::vector<std::string> moves;
  int listed = 0;
  hooks().gotoNextRoom = [&](bool bypass) { moves.push_back(bypass ? "bypass" : "goto"); };
  hooks().gotoRoom = [&](const std::string& name, bool bypass) {
    moves.push_back((bypass ? "bypass " : "goto ") + name);
  };
  hooks().listUnreadRooms = [&] { ++listed; };
  logIn();
  // G and B alone ask for the next room; after the dot they take a name, whose outer blanks are
  // cut off, so "  mail " arrives as "mail". A question mark in place of the name lists the unread
  // rooms and moves nowhere, which keeps moves at four.
  run({"G", "B", ".", "G", "  mail \r", ".", "B", "Aide\r", ".", "G", "?"});
  EXPECT_EQ((std::vector<std::string>{"goto", "bypass", "goto mail", "bypass Aide"}), moves);
  EXPECT_EQ(1, listed);
  EXPECT_NE(std::string::npos, seen().find("Goto "));
  EXPECT_NE(std::string::npos, seen().find("Bypass to "));
}

TEST_F(MenuTest, KnownRoomsLettersAndOptions) {
  std::vector<std::string> lists;
  hooks().showRoomList = [&](int mode, bool info, bool counts) {
    // Packs a call into one word, the mode number with v for info and # for counts, so that the
    // whole sequence can be compared at once.
    lists.push_back(std::to_string(mode) + (info ? "v" : "") + (counts ? "#" : ""));
  };
  logIn();
  // K alone and .K with the return key both give mode 0, .KN gives 1, .KV#X gives 10 with both
  // options set, and .KA gives 6. V and # wait for a further letter.
  run({"K", ".", "K", "N", ".", "K", "V", "#", "X", ".", "K", "\r", ".", "K", "A"});
  EXPECT_EQ((std::vector<std::string>{"0", "1", "10v#", "0", "6"}), lists);
  EXPECT_NE(std::string::npos, seen().find("Rooms "));
  EXPECT_NE(std::string::npos, seen().find("Verbose # of Messages "));
  EXPECT_NE(std::string::npos, seen().find("eXcluded Rooms "));
  EXPECT_NE(std::string::npos, seen().find("No external commands.")) << "after application rooms";
  run({".", "K", "Q"});
  EXPECT_NE(std::string::npos, seen().find("Known rooms: K lists them all")) << "known blurb";
  EXPECT_EQ(5u, lists.size());
}

}  // namespace

namespace {

TEST_F(CommandTest, ConsoleEventRequestRunsOnlyWithoutACallerAndIsNeverLeftStanding) {
  int events = 0;
  hooks().runNextEvent = [&] { ++events; };
  logIn();
  // A request made while a caller is on is dropped and not kept for later: after the run the flag
  // is false and the hook was not called. The second half therefore has to set it again.
  terminal::input::state().eventRequest = true;
  run({"~"});
  EXPECT_EQ(0, events) << "a caller is on the line";
  EXPECT_FALSE(terminal::input::state().eventRequest);
  // One prompt comes before the ~ and one after it.
  EXPECT_EQ(2u, count(seen(), "Lobby>")) << "the prompt does not repeat by itself";

  users::terminate(false, 0);
  terminal::carrier::state().haveCarrier = false;
  line.carrier = false;
  terminal::input::state().eventRequest = true;
  // The key goes into the console's queue because nobody is on the line any more.
  console.keys.push_back('~');
  run({});
  EXPECT_EQ(1, events);
}

TEST_F(CommandTest, NodeCallingInGetsTheExchangeAndIsLoggedOutAfterwards) {
  int exchanges = 0;
  hooks().answerNode = [&] { ++exchanges; };
  logIn();
  // The node flag on the logged-in user is what leads to the exchange. doCommand() is called
  // directly and not through run(), as no key is typed.
  users::state().curUser.node = true;
  // Taken before the call so that the check needs no fixed number: the exchange has to add exactly
  // one.
  const uint32_t calls = core::cfg().callCount;
  // A caller arriving is a key-less return of getChar: the loop's key 0.
  EXPECT_FALSE(core::doCommand(false, 0));
  EXPECT_EQ(1, exchanges);
  EXPECT_FALSE(users::loggedIn());
  EXPECT_EQ(calls + 1, core::cfg().callCount);
  EXPECT_FALSE(terminal::carrier::state().haveCarrier);
}

}  // namespace
