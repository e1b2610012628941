// Login, new users and logout as a caller on the modem meets them, over a
// scratch installation configured from the demo CONFIG.VEL: registering
// through the new-user form, "Poor password", the reserved name, the
// welcome report of a later call, the private system that reviews new
// users, the message base cleared between calls, the logout's record and
// log lines, and the account commands.
#include "login/login.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "board/configure.h"
#include "base/syslog.h"
#include "base/system.h"
#include "messages/msg_file.h"
#include "rooms/halls.h"
#include "rooms/room_record.h"
#include "tests/demo_board.h"
#include "tests/scratch_dir.h"
#include "tests/terminal_fakes.h"
#include "terminal/line_timing.h"
#include "terminal/modem.h"
#include "users/call_vars.h"
#include "login/login_guard.h"
#include "users/password.h"
#include "users/state.h"
#include "users/user_log.h"

namespace {

namespace fs = std::filesystem;
using namespace users;

// Runs the login, logout and account code over a copied installation with the caller's side faked:
// answers queue in `typed`, what the board sends gathers in line.sent, and the names of help files
// land in helpShown. The dialogues run to their end inside one call such as login(), so the
// answers must be queued before it. A test with several calls ends each session first and then
// uses hangUpAndRedial().
class LoginTest : public qtest::TerminalTest {
 protected:
  void SetUp() override {
    // The order counts: the fake line first, then the files, then the board, which reads its
    // configuration from those files.
    TerminalTest::SetUp();
    qtest::copyDemoInstallation(dir);
    startBoard();
  }
  void TearDown() override {
    stopBoard();
    // The sink holds `this`; left in place it would write into a fixture that no longer exists.
    core::setConsoleSink(nullptr);
    TerminalTest::TearDown();
  }

  // What initSystem does, over the scratch home.
  void startBoard() {
    // Also needed for the second start inside one test, which must take its state from the files
    // and not from what the first run left in memory.
    resetModules();
    core::state().startDir = dir.path();
    core::setConsoleSink([this](std::string_view t) { consoleOut += t; });
    core::configure();
    core::openDataFiles();
    core::openTrapFile();
    halls::getGroup();
    halls::getHall();
    rooms::getRoom(0);
    // Minutes, set after configure() so that they hold whatever the demo configuration says. They
    // are long enough that the idle time-outs stay out of the dialogues.
    core::cfg().unlogTimeout = 30;
    core::cfg().timeout = 30;
    installLoginSeams();
    session::hooks().helpFile = [this](const char* name) { helpShown.push_back(name); };
    setGuestDefaults();
    initUserRooms();
    // The guest's marks all stand at the newest message, so nothing counts as new for him; a
    // logout must bring the same state back.
    state().curUser.lastVisit.fill(core::cfg().newestMsg);
  }
  void stopBoard() {
    core::closeDataFiles();
    core::closeTrapFile();
    resetModules();
  }
  static void resetModules() { qtest::resetBoardModules(); }

  // Each piece answers one prompt.
  void answer(std::initializer_list<const char*> pieces) {
    // Prompts that read a line need the closing "\r" in the piece; yes/no questions and menu keys
    // are single characters without it.
    for (const char* p : pieces) typed.push_back(p);
  }

  // A caller registers with the answers of the dialogue that follow the
  // login's initials and password.
  void registerUser(const char* initials, const char* password, const char* name) {
    // The name must come with its "\r": it is typed as it stands, and the check below adds "\r" to
    // the stored name before comparing.
    answer({"Y", "Y", name, "Y"});   // new user, options OK, nym, credentials OK
    login(initials, password);
    ASSERT_TRUE(loggedIn()) << line.sent;
    ASSERT_EQ(std::string(name), state().curUser.name + "\r");
  }

  // Brings the carrier back for the next call. It logs nobody out, so the session has to be over
  // already, and it empties line.sent so that later searches see only the new call's text.
  void hangUpAndRedial() {
    ++terminal::modem::state().connectTime;   // a call of its own
    line.carrier = true;
    terminal::carrier::state().haveCarrier = true;
    terminal::carrier::state().justLostCarrier = false;
    line.sent.clear();
  }

  // Looks the name up in the stored user log, not in state().curUser, so it shows what was really
  // saved. An unknown name fails the test but still returns a record with default values.
  LogRecord storedRecordOf(const std::string& name) {
    LogRecord r;
    EXPECT_GE(findUserRecord(name, r), 0) << name;
    return r;
  }

  // Reads the file while the board may still have it open, so it shows only lines that have
  // already reached it.
  std::string trap() { return dir.readText("trap.log"); }

  ScratchDir dir;
  std::string consoleOut;
  std::vector<std::string> helpShown;
};

TEST_F(LoginTest, NewUserRegistersThroughTheFormAndTheRecordKeepsHisChoices) {
  // Taken before the login, because the registration itself counts as a call and raises the number
  // by one.
  const uint32_t calls = core::cfg().callCount;
  // The form: not OK; width 40; pause at 24 lines; list in userlog off; save.
  answer({"Y", "N", "W", "40\r", "S", "24\r", "I", "Q", "Alice\r", "Y"});
  login("ab", "secret1");
  ASSERT_TRUE(loggedIn()) << line.sent;
  EXPECT_NE(line.sent.find("Screen <W>idth"), std::string::npos);
  EXPECT_NE(line.sent.find("Save changes"), std::string::npos);
  EXPECT_EQ(std::vector<std::string>{"password"}, helpShown);
  EXPECT_EQ(calls + 1, core::cfg().callCount);

  // Asked for in lower case although the name was typed as "Alice": the lookup ignores case and
  // the record keeps the spelling.
  LogRecord r = storedRecordOf("alice");
  EXPECT_EQ("Alice", r.name);
  EXPECT_EQ("ab", r.initials);
  EXPECT_TRUE(isHashedPassword(r.password));
  EXPECT_EQ(40, r.width);
  EXPECT_EQ(24, r.linesPerScreen);
  EXPECT_TRUE(r.unlisted);
  EXPECT_TRUE(r.permanent) << "#USER PERMANENT";
  EXPECT_EQ(calls + 1, r.callNumber);
  // Membership is a matching generation number: the new user's number equals that of group 0 and
  // must differ from that of group 1, or he would start inside a group nobody put him in.
  EXPECT_EQ(halls::state().groups[0].gen, r.groupGen[0]);
  EXPECT_NE(halls::state().groups[1].gen, r.groupGen[1]);
  EXPECT_EQ(0, state().logTab[0].slot == state().curUserSlot ? 0 : 1);
  EXPECT_NE(trap().find("New user Alice"), std::string::npos);
  // The password is stored only as a hash, so its text must not turn up anywhere in the user file.
  EXPECT_EQ(std::string::npos, dir.readText("LOG.DAT").find("secret1"));
}

TEST_F(LoginTest, ReservedAndTakenNamesAndPoorPasswordsAreAskedAgain) {
  registerUser("ab", "secret1", "Alice\r");
  terminate(false, 0);
  hangUpAndRedial();
  // "SYSOP" and a name taken in another case, then a one-character password
  // (from the login), then the same initials and password as Alice's.
  answer({"Y", "Y", "SYSOP\r", "aLiCe\r", "Bob\r", "ab;secret1\r", "bo\r", "pw2\r", "Y"});
  // Initials and password may come in one line with a semicolon between them, as "ab;secret1"
  // does, or at two prompts, as "bo" and "pw2" do.
  login("bo", "x");
  ASSERT_TRUE(loggedIn()) << line.sent;
  EXPECT_NE(line.sent.find("We already have a SYSOP, try again"), std::string::npos);
  EXPECT_NE(line.sent.find("We already have a aLiCe, try again"), std::string::npos);
  size_t first = line.sent.find("Poor password");
  ASSERT_NE(first, std::string::npos);
  // The search starts one character past the first hit, so it needs a second refusal. A pair
  // already in use has to be refused because initials and password together pick the account at
  // login; the initials alone may be shared.
  EXPECT_NE(line.sent.find("Poor password", first + 1), std::string::npos) << "Alice's pair";
  EXPECT_EQ("Bob", state().curUser.name);
  EXPECT_EQ("bo", state().curUser.initials);
  EXPECT_TRUE(passwordMatches(state().curUser.password, "pw2"));
}

TEST_F(LoginTest, LaterCallIsWelcomedBackWithTheCountsSinceTheLast) {
  // Posted before Alice registers, so it lies behind her marks and must not be among the 2 new
  // messages counted later.
  messages::postAideNote(core::AideNote{"Demo Board", rooms::LOBBY, "a first note for the lobby"});
  registerUser("ab", "secret1", "Alice\r");
  terminate(false, 0);
  hangUpAndRedial();
  // Bob's registration is the one call by one person that Alice is told about.
  registerUser("cd", "secret2", "Bob\r");
  terminate(false, 0);
  for (int i = 0; i < 2; ++i)
    messages::postAideNote(core::AideNote{"Demo Board", rooms::LOBBY, "news for every caller"});
  hangUpAndRedial();
  const uint32_t calls = core::cfg().callCount;

  // Upper case on purpose: neither the initials nor the password depend on case.
  login("AB", "SECRET1");
  ASSERT_TRUE(loggedIn());
  const std::string& s = line.sent;
  EXPECT_NE(s.find("Welcome back, Alice!"), std::string::npos) << s;
  EXPECT_NE(s.find("You are caller " + std::to_string(calls + 1)), std::string::npos) << s;
  EXPECT_NE(s.find("1 person has made 1 call and left"), std::string::npos) << s;
  EXPECT_NE(s.find("2 new Messages since you were last here."), std::string::npos) << s;
  EXPECT_NE(s.find("You last called on: "), std::string::npos);
  EXPECT_EQ(calls + 1, core::cfg().callCount);
  EXPECT_EQ("bulletin", helpShown.back());
  // The log table is kept with the latest caller first, so Alice moves to the front although Bob
  // registered after her.
  EXPECT_EQ(state().curUserSlot, state().logTab[0].slot);

  // Nobody called in between: the next call is told so.
  terminate(false, 0);
  hangUpAndRedial();
  login("ab", "secret1");
  // Only her own logout lies between the two calls, so there is no other caller to count.
  EXPECT_NE(line.sent.find("You were just here."), std::string::npos) << line.sent;
}

TEST_F(LoginTest, PrivateSystemMarksNewUserUnverifiedAndLaterCallsAreTurnedAway) {
  core::cfg().privateMode = 4;
  // Stands in for the message the newcomer writes to the sysop, and checks the length limit that
  // the login passes along.
  session::hooks().newUserMessage = [](int limit) {
    EXPECT_EQ(2048, limit);
    return std::string("I would like an account please.");
  };
  // Request access; form OK; nym; credentials OK; title, surname, real
  // name, phone.
  answer({"Y", "Y", "Carol\r", "Y", "Doctor\r", "\r", "Carol Real\r", "(555)123-4567\r"});
  // The account is created and saved, but the caller is logged out and hung up in the same call,
  // so the test looks at the stored record and not at curUser.
  login("cr", "carolpw");
  EXPECT_FALSE(loggedIn()) << "logged out again after registering";
  EXPECT_NE(line.sent.find("Thank you, Good-Bye."), std::string::npos) << line.sent;
  EXPECT_GE(line.dtrDrops, 1);
  EXPECT_EQ("userinfo", helpShown.front());
  LogRecord r = storedRecordOf("Carol");
  EXPECT_TRUE(r.unverified);
  std::string log = dir.readText("newuser.log");
  // The title goes in brackets before the name, and the surname left empty adds no stray blank
  // before the line's end.
  EXPECT_NE(log.find(" Nym:       [Doctor] Carol\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" Real name: Carol Real\n"), std::string::npos);
  EXPECT_NE(log.find(" Phone:     (555)123-4567\n"), std::string::npos);
  EXPECT_NE(log.find(" Baud:      2400\n\nI would like an account please."), std::string::npos) << log;

  hangUpAndRedial();
  helpShown.clear();
  // The first call has already dropped the line, so only a rise above this count shows that the
  // second was hung up too.
  const int drops = line.dtrDrops;
  // The password is right this time; the unverified flag alone turns him away, with the "verified"
  // help file as explanation.
  login("cr", "carolpw");
  EXPECT_EQ(std::vector<std::string>{"verified"}, helpShown);
  EXPECT_GT(line.dtrDrops, drops);
  EXPECT_TRUE(terminal::carrier::state().justLostCarrier);
}

TEST_F(LoginTest, PrivateSystemCallerWhoDeclinesGetsNoAccount) {
  core::cfg().privateMode = 2;
  bool mailed = false;
  session::hooks().mailToSysop = [&] { mailed = true; };
  // N declines the request for access: no mail hook and no farewell. With Y this mode leads to the
  // mail hook and ends the call, where mode 4 in the test above goes through the form and makes an
  // account.
  answer({"N"});
  login("zz", "nobody1");
  EXPECT_FALSE(mailed);
  EXPECT_EQ(std::string::npos, line.sent.find("Good-Bye"));
  hangUpAndRedial();
  answer({"Y"});
  login("zz", "nobody1");
  EXPECT_TRUE(mailed);
  EXPECT_NE(line.sent.find("Thank you, Good-Bye."), std::string::npos);
  EXPECT_FALSE(loggedIn());
}

TEST_F(LoginTest, ClearedMessageBaseIsReportedOnceAtTheNextLogin) {
  // Three notes put Alice's saved marks above 1, the number at which the new base starts. Marks
  // beyond the newest message are the trace a lost base leaves in her record.
  for (int i = 0; i < 3; ++i)
    messages::postAideNote(core::AideNote{"Demo Board", rooms::LOBBY, "a note that will be lost"});
  registerUser("ab", "secret1", "Alice\r");
  terminate(false, 0);

  // The files have to be closed before one is removed; the restart then creates an empty message
  // base while the user log keeps Alice.
  stopBoard();
  fs::remove(dir.path() + "/msgs/MSG.DAT");
  startBoard();
  ASSERT_EQ(1u, core::cfg().newestMsg);
  hangUpAndRedial();
  login("ab", "secret1");
  ASSERT_TRUE(loggedIn());
  EXPECT_NE(line.sent.find("Message base destroyed since last call!"), std::string::npos);
  EXPECT_NE(line.sent.find("All message pointers reset."), std::string::npos);
  // This logout stores the reset marks, which is why the next login has nothing to report.
  terminate(false, 0);
  hangUpAndRedial();
  login("ab", "secret1");
  EXPECT_EQ(std::string::npos, line.sent.find("Message base destroyed"));
}

TEST_F(LoginTest, TerminateSavesTheCallAndWritesItsLogLines) {
  registerUser("ab", "secret1", "Alice\r");
  // Set by hand in place of real reading and writing; the logout takes its farewell and its log
  // lines from these counters.
  session::state().msgsEntered = 2;
  session::state().msgsRead = 7;
  rooms::state().curRoomNo = rooms::LOBBY;
  // An index of 5 means the room was last read five visits ago. Leaving from this room must set it
  // to 0, the mark of the present call.
  state().curUser.roomVisit[0].visitIndex = 5;
  // Copied before terminate(): the record keeps the time of the login as lastCall, not the time of
  // the logout.
  const time_t loginTime = session::state().loginTime;
  terminate(true, 2);
  EXPECT_FALSE(loggedIn());
  EXPECT_GE(line.dtrDrops, 1) << "hung up";
  EXPECT_NE(line.sent.find("You entered 2 messages and read 7."), std::string::npos) << line.sent;
  EXPECT_NE(line.sent.find("Alice logged out"), std::string::npos);

  LogRecord r = storedRecordOf("Alice");
  EXPECT_EQ(core::cfg().callCount, r.callNumber);
  EXPECT_EQ(int32_t(loginTime), r.lastCall);
  // Mark 0 takes the newest message at logout; together with the room's index 0 it says that
  // everything in the room up to there has been seen.
  EXPECT_EQ(core::cfg().newestMsg, r.lastVisit[0]);
  EXPECT_EQ(0, r.roomVisit[0].visitIndex) << "the room he left is read";
  EXPECT_EQ(core::cfg().callCount, state().logTab[0].callNumber);

  std::string t = trap();
  EXPECT_NE(t.find("Logout Alice"), std::string::npos) << t;
  EXPECT_NE(t.find("  -----    2 messages entered"), std::string::npos);
  EXPECT_NE(t.find("  -----    7 messages read"), std::string::npos);
  EXPECT_NE(t.find("Cost was 0"), std::string::npos);
  EXPECT_EQ(std::string::npos, t.find("Carrier dropped"));

  // The guest keeps nothing of him.
  EXPECT_TRUE(state().curUser.name.empty());
  EXPECT_TRUE(state().curUser.password.empty());
  for (uint32_t m : state().curUser.lastVisit) EXPECT_EQ(core::cfg().newestMsg, m);
  EXPECT_EQ(core::cfg().width, callVars().termWidth);

  // A caller who drops is logged out with the carrier noted.
  hangUpAndRedial();
  login("ab", "secret1");
  line.carrier = false;
  // Both the fake line and the flag are cleared by hand, as nothing here waits for input and so
  // notices the loss before terminate().
  terminal::carrier::state().haveCarrier = false;
  terminate(false, 0);
  EXPECT_NE(trap().find("Carrier dropped"), std::string::npos);
}

TEST_F(LoginTest, KillAccountClearsTheSlotAndTheAccountCanNoLongerLogIn) {
  registerUser("ab", "secret1", "Alice\r");
  // Remembered now, because once the account is gone its name no longer leads to the slot.
  int slot = state().curUserSlot;
  terminate(false, 0);
  hangUpAndRedial();
  // A second account does the killing, since nobody may remove the one he is logged in with.
  registerUser("sy", "sysoppw", "Boss\r");

  answer({"Boss\r"});
  killAccount();
  EXPECT_NE(line.sent.find("Cannot kill your own account, log out first."), std::string::npos);
  answer({"nobody\r"});
  killAccount();
  EXPECT_NE(line.sent.find("No 'nobody' known."), std::string::npos);
  answer({"alice\r", "N"});
  killAccount();
  EXPECT_GE(findUser("Alice"), 0) << "not confirmed";
  answer({"alice\r", "Y"});
  killAccount();
  EXPECT_NE(line.sent.find("'Alice' terminated."), std::string::npos);
  EXPECT_EQ(-1, findUser("Alice"));
  LogRecord r;
  // Read by slot number: the record stays in the file with its fields emptied, and the slot is
  // free when inUse is off.
  getLog(r, slot);
  EXPECT_FALSE(r.inUse);
  EXPECT_FALSE(r.permanent);
  EXPECT_TRUE(r.name.empty() && r.initials.empty() && r.password.empty());
  EXPECT_NE(trap().find("User Alice terminated"), std::string::npos);

  terminate(false, 0);
  hangUpAndRedial();
  // The old initials and password now match nobody, so the login asks whether this is a new user
  // and needs an answer.
  answer({"N"});
  login("ab", "secret1");
  EXPECT_FALSE(loggedIn());
  EXPECT_NE(line.sent.find("No record: Enter as new user"), std::string::npos);
}

TEST_F(LoginTest, ChangedPasswordLogsInAndTheStoredOneIsNeverShown) {
  registerUser("ab", "secret1", "Alice\r");
  // The old hash is kept so that the searches below can look for it as well as for the new one.
  const std::string stored = state().curUser.password;
  line.sent.clear();
  // Y agrees to the change; "xy;n" brings new initials but a password of one character, which is
  // refused; "newpass" then completes the pair used to log in below.
  answer({"Y", "xy;n\r", "newpass\r"});
  changePassword();
  EXPECT_NE(line.sent.find(" pw: \r"), std::string::npos) << "nothing after the label";
  EXPECT_NE(line.sent.find("Poor password"), std::string::npos) << "one character";
  EXPECT_NE(line.sent.find(" pw: newpass"), std::string::npos) << "what he typed, shown back";
  EXPECT_NE(trap().find("Password changed"), std::string::npos);

  // Every display of his record.
  showUser(state().curUser);
  answer({"alice\r"});
  showUserAsk();
  userLogList(true);
  std::string now = state().curUser.password;
  // The hashes are searched for whole and without their first two characters, so a display that
  // cuts off the beginning is caught too.
  for (const std::string& secret : {stored, now, stored.substr(2), now.substr(2)})
    EXPECT_EQ(std::string::npos, line.sent.find(secret));

  terminate(false, 0);
  hangUpAndRedial();
  login("xy", "newpass");
  EXPECT_TRUE(loggedIn());
  terminate(false, 0);
  hangUpAndRedial();
  answer({"N"});
  // The old pair must stop working, or a change of password would leave two ways into the account.
  login("ab", "secret1");
  EXPECT_FALSE(loggedIn());
}

TEST_F(LoginTest, AutoLoginByTextOrByName) {
  registerUser("ab", "secret1", "Alice\r");
  terminate(false, 0);
  hangUpAndRedial();
  core::StartupOptions opts;
  // A name alone logs in without a password; blanks around it and the case of its letters do not
  // matter.
  opts.autoLoginName = "  alice ";
  autoLogin(opts);
  ASSERT_TRUE(loggedIn());
  EXPECT_EQ("Alice", state().curUser.name);
  terminate(false, 0);
  hangUpAndRedial();
  // Cleared first, so that the name from the last round cannot do the login and hide a failure of
  // the text.
  opts = {};
  opts.autoLoginText = "ab;secret1";
  autoLogin(opts);
  EXPECT_TRUE(loggedIn());
  terminate(false, 0);
  hangUpAndRedial();
  opts = {};
  opts.autoLoginName = "nobody";
  autoLogin(opts);
  EXPECT_FALSE(loggedIn());
}

TEST_F(LoginTest, UserlogHidesUnlistedUsersFromOthersButNotFromAides) {
  answer({"Y", "N", "I", "Q", "Shy\r", "Y"});   // unlisted
  login("sh", "shypass");
  ASSERT_TRUE(loggedIn());
  state().curUser.node = true;
  saveCurUser();
  terminate(false, 0);
  hangUpAndRedial();
  registerUser("ab", "secret1", "Alice\r");
  line.sent.clear();
  userLogList(false);
  EXPECT_NE(line.sent.find(" Alice"), std::string::npos);
  EXPECT_EQ(std::string::npos, line.sent.find("Shy"));
  // Set on the call's variables, not in her record: the listing goes by the rights of the present
  // call.
  callVars().userAide = true;
  line.sent.clear();
  userLogList(false);
  EXPECT_NE(line.sent.find("Shy"), std::string::npos);
  EXPECT_NE(line.sent.find("  PU       (Node)"), std::string::npos) << line.sent;
}

// Failed logins, with locks of a minute and no delays (the delays have a
// test of their own).
class GuardedLoginTest : public LoginTest {
 protected:
  // The limits go in before the two registrations, whose first tries therefore run through the
  // guard as well. trapMark comes last, so count() sees only what the test itself causes.
  void SetUp() override {
    LoginTest::SetUp();
    core::loginLimits().tries = 3;
    core::loginLimits().lock = 60;
    core::loginLimits().delay = 0;
    registerUser("ab", "secret1", "Alice\r");
    terminate(false, 0);
    hangUpAndRedial();
    registerUser("bo", "bobpw12", "Bob\r");
    terminate(false, 0);
    hangUpAndRedial();
    trapMark = trap().size();
  }
  // A try that fails is answered No to the new-user question.
  void fail(const char* initials, const char* password) {
    // Use fail() only where the try does not meet a lock. A locked login asks no new-user
    // question, and the N would stay queued and answer a later prompt.
    answer({"N"});
    login(initials, password);
    ASSERT_FALSE(loggedIn());
  }
  // Lines since the set-up (whose new users' first tries failed too).
  size_t count(const std::string& text) {
    std::string t = trap().substr(trapMark);
    size_t n = 0;
    for (size_t at = t.find(text); at != std::string::npos; at = t.find(text, at + 1)) ++n;
    return n;
  }
  const std::string lockText = "Too many failed logins: try again in 1 minute.";
  size_t trapMark = 0;
};

TEST_F(GuardedLoginTest, AnAccountLocksAfterItsFailuresAndOnlyForTheLockTime) {
  fail("ab", "guess01");
  fail("ab", "guess02");
  line.sent.clear();
  // login() is called directly here because the third failure reaches tries = 3 and leaves no
  // question for an N to answer.
  login("ab", "guess03");   // the third: locked, and no new-user question
  EXPECT_NE(line.sent.find(lockText), std::string::npos) << line.sent;
  EXPECT_EQ(std::string::npos, line.sent.find("Enter as new user"));
  EXPECT_EQ(3u, count("Failed login [ab] from line"));
  EXPECT_EQ(1u, count("Logins of Alice locked for 60 seconds"));

  // Her right password is refused like a wrong one, and leaves the caller
  // the guest he was: nothing of her record (groups, rooms) is his.
  const LogRecord guest = state().curUser;
  // Half the lock has passed and about 30 seconds remain, which the caller is still told as "1
  // minute".
  now += 30;
  line.sent.clear();
  login("ab", "secret1");
  EXPECT_FALSE(loggedIn());
  EXPECT_NE(line.sent.find(lockText), std::string::npos) << line.sent;
  EXPECT_TRUE(state().curUser.name.empty());
  EXPECT_EQ(guest.groupGen, state().curUser.groupGen);
  EXPECT_EQ(1u, count("Refused login [ab] from line: locked"));

  // Another account is not locked.
  login("bo", "bobpw12");
  EXPECT_TRUE(loggedIn());
  terminate(false, 0);
  hangUpAndRedial();

  // The tries during the lock did not make it longer.
  fail("zz", "other01");   // unknown initials are no try against her
  // 30 + 31 = 61 seconds after the lock began, just past its 60. Had the refused try at 30 seconds
  // started it afresh, 29 would still be left.
  now += 31;
  login("ab", "secret1");
  EXPECT_TRUE(loggedIn()) << line.sent;
  terminate(false, 0);
  hangUpAndRedial();

  // Her login forgot her failures: two more do not lock her.
  fail("ab", "guess04");
  fail("ab", "guess05");
  login("ab", "secret1");
  EXPECT_TRUE(loggedIn());
  // Neither the guesses nor the right password may reach the log; the initials tried are written
  // there.
  for (const char* pw : {"guess01", "guess03", "secret1"})
    EXPECT_EQ(std::string::npos, trap().find(pw)) << pw;
}

TEST_F(GuardedLoginTest, UnknownInitialsLockTheLineButNotTheConsole) {
  // Initials that belong to nobody count against the line, whatever they are. After the wait of 61
  // seconds this failure is gone, so zz, yy and xx below make up the three; if it still counted,
  // yy would already lock.
  fail("zz", "guess01");
  now += 61;   // an old failure is forgotten
  fail("zz", "guess02");
  fail("yy", "guess03");
  line.sent.clear();
  login("xx", "guess04");
  EXPECT_NE(line.sent.find(lockText), std::string::npos) << line.sent;
  EXPECT_EQ(1u, count("Logins on the line locked for 60 seconds"));
  // Bob's password is right and his own account has no failures, yet he is refused: the lock on
  // the line covers all logins that come over it.
  login("bo", "bobpw12");
  EXPECT_FALSE(loggedIn());
  EXPECT_EQ(1u, count("Refused login [bo] from line: locked"));

  // The sysop at the keyboard is never locked out; his failures are logged.
  terminal::carrier::state().onConsole = true;
  answer({"N"});
  login("ab", "typo123");
  EXPECT_EQ(1u, count("Failed login [ab] from console"));
  terminal::carrier::state().onConsole = true;   // No gave the line back
  login("ab", "secret1");
  EXPECT_TRUE(loggedIn());
}

TEST_F(GuardedLoginTest, NewUsersFirstTriesAreNoFailures) {
  // A new user's try with initials of his own fails before his account is
  // made; three in a row must not lock the line.
  registerUser("c1", "carol01", "Carol\r");
  terminate(false, 0);
  registerUser("d1", "dave001", "Dave\r");
  terminate(false, 0);
  registerUser("e1", "erin001", "Erin\r");
  terminate(false, 0);
  // The only failure that may still count on the line. If the three registrations were not taken
  // back, the line would be locked by now and Bob's login refused.
  fail("zz", "guess01");
  login("bo", "bobpw12");
  EXPECT_TRUE(loggedIn());
  EXPECT_EQ(0u, count("locked"));
  terminate(false, 0);
  hangUpAndRedial();

  // A new account with initials that are someone's buys no failure back.
  fail("ab", "guess01");
  // With initials that exist, this registration's first try counts as Alice's second failure and
  // stays counted. Otherwise a guesser could clear a failure by registering after each one.
  registerUser("ab", "guess02", "Mallory\r");
  terminate(false, 0);
  line.sent.clear();
  login("ab", "guess03");
  EXPECT_NE(line.sent.find(lockText), std::string::npos) << line.sent;
  EXPECT_EQ(1u, count("Logins of Alice locked"));
}

TEST_F(GuardedLoginTest, EachFailureOnACallWaitsLongerAndAHangUpEndsTheWait) {
  core::loginLimits().delay = 2;
  // High enough that the failures of this test lead to delays only and never to a lock, which
  // would ask other questions.
  core::loginLimits().tries = 10;
  int64_t ms = 0;
  // Sleeps move `ms` instead of taking real time, so the difference around a login is exactly the
  // delay it asked for.
  terminal::setLineTiming({[&] { return ms; }, [&](int n) { ms += n; }, [&](int n) { ms += n; }});
  std::vector<int64_t> waited;
  for (const char* pw : {"guess01", "guess02", "guess03", "guess04"}) {
    int64_t before = ms;
    fail("ab", pw);
    waited.push_back(ms - before);
  }
  EXPECT_EQ((std::vector<int64_t>{0, 2000, 4000, 8000}), waited);

  // A new call starts again; a caller who hangs up is not waited for.
  hangUpAndRedial();
  fail("ab", "guess05");
  int64_t before = ms;
  // The second failure of a call would cost 2000 ms. Here the carrier goes with the first step of
  // the sleep, so the wait has to check the line in steps of at most 250 ms to pass.
  terminal::setLineTiming({[&] { return ms; },
                           [&](int n) {
                             ms += n;
                             line.carrier = false;
                           },
                           [&](int n) { ms += n; }});
  login("ab", "guess06");
  EXPECT_LE(ms - before, 250);
  // The functions installed above refer to the local `ms`, so they must be gone before the test
  // returns.
  terminal::setLineTiming({});
}

TEST(LoginGuardRules, FailuresLocksAndForgiveness) {
  LoginGuard g;
  // Three failures lock, for 100 seconds; the guard is handed the time in seconds with each call
  // and keeps no clock of its own.
  const LoginGuard::Rules r{3, 100};
  EXPECT_TRUE(g.fail({7}, 0, r).empty());
  EXPECT_TRUE(g.fail({7, 9}, 10, r).empty());   // shared initials: both accounts
  // fail() returns only those locked by this very try: 7 has failed at 0, 10 and 20, while 9 has
  // failed twice.
  EXPECT_EQ(std::vector<int>{7}, g.fail({7, 9}, 20, r));
  // Locked at 20 for 100 seconds, so until 120: at 40 there are 80 left, and at 120 itself the
  // lock is over.
  EXPECT_EQ(80, g.accountLocked(7, 40));
  EXPECT_EQ(0, g.accountLocked(9, 40));
  EXPECT_EQ(0, g.accountLocked(7, 120));
  // Failures against known accounts leave the line's own count alone.
  EXPECT_EQ(0, g.lineLocked(40));
  // A failure older than the lock time is forgotten.
  EXPECT_TRUE(g.fail({9}, 200, r).empty());
  EXPECT_TRUE(g.fail({9}, 250, r).empty());
  // The failures of 9 at 10 and 20 were too old by 200, so the three that count are 200, 250 and
  // 260.
  EXPECT_EQ(std::vector<int>{9}, g.fail({9}, 260, r));
  // A success clears, forgiveness takes one back, the line counts alone.
  g.fail({5}, 300, r);
  g.fail({5}, 301, r);
  g.succeeded(5);
  EXPECT_TRUE(g.fail({5}, 302, r).empty());
  // An empty list means that the initials matched no account. Two failures less one forgiven leave
  // one, so 302 makes two and 303 the third, which locks the line itself.
  g.fail({}, 300, r);
  g.fail({}, 301, r);
  g.forgive({});
  EXPECT_TRUE(g.fail({}, 302, r).empty());
  EXPECT_EQ(std::vector<int>{LoginGuard::kLine}, g.fail({}, 303, r));
  EXPECT_EQ(100, g.lineLocked(303));
  // No tries or no lock time: nothing ever locks.
  for (LoginGuard::Rules never : {LoginGuard::Rules{0, 100}, LoginGuard::Rules{3, 0}}) {
    LoginGuard h;
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(h.fail({1}, i, never).empty());
  }
}

TEST(LoginGuardRules, DelayDoublesFromTheSecondFailure) {
  // The wait is base * 2^(n - 2) from the second failure on, at most 60: base 2 gives 4 at the
  // third, and the seventh's 64 becomes 60. The hundredth must still give 60, so the doubling may
  // not overflow on the way. Base 0 or no failure gives no wait.
  struct Case { int base, n, seconds; } cases[] = {
      {2, 1, 0}, {2, 2, 2}, {2, 3, 4}, {2, 4, 8}, {2, 7, 60}, {2, 100, 60},
      {0, 5, 0}, {50, 3, 60}, {1, 0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.seconds, failureDelay(c.base, c.n)) << c.base << " " << c.n;
}


TEST(NewUserLog, MessageWrapsAtTheFirstBlankFromColumn74) {
  std::string longWord(80, 'x');
  // The blank itself becomes the line break. One at column 73 stays, one at column 74 breaks; a
  // word of 80 is never split and breaks at the blank behind it. Ten tabs count as 80 columns, not
  // ten, and a newline in the text starts the count again, so "c d" stays whole.
  struct Case { std::string in, out; } cases[] = {
      {"short text", "short text"},
      {std::string(74, 'a') + " b", std::string(74, 'a') + "\nb"},
      {std::string(73, 'a') + " b", std::string(73, 'a') + " b"},
      {longWord + " y", longWord + "\ny"},
      {std::string(10, '\t') + " z", std::string(10, '\t') + "\nz"},
      {std::string(74, 'a') + "\n" + "c d", std::string(74, 'a') + "\nc d"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.out, wrapForNewUserLog(c.in)) << c.in;
}

}  // namespace
