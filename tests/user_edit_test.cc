// The sysop's user edit screen as a sysop on the modem meets it, over a
// scratch installation configured from the demo CONFIG.VEL: what a save
// leaves in LOG.DAT, logTab and the trap file, and what an edit that is not
// saved leaves (nothing).
#include "admin/user_edit.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/syslog.h"
#include "base/system.h"
#include "base/name_hash.h"
#include "admin/group_admin.h"
#include "terminal/screen.h"
#include "tests/demo_board.h"
#include "tests/scratch_dir.h"
#include "tests/terminal_fakes.h"
#include "users/call_vars.h"
#include "login/login.h"
#include "users/password.h"
#include "users/state.h"
#include "users/user_log.h"

namespace {

using users::LogRecord;

// Each test queues the sysop's answers with keys(), runs editUser() to its end and then looks at
// four places: line.sent for what went over the modem, record() for LOG.DAT, tabOf() for the table
// in memory and trap() for the log. The answers must be queued before the call, because editUser()
// returns only when the edit is finished.
class UserEditTest : public qtest::TerminalTest {
 protected:
  ScratchDir dir;

  void SetUp() override {
    TerminalTest::SetUp();
    qtest::copyDemoInstallation(dir);
    qtest::resetBoardModules();
    qtest::configureDemoBoard(dir, true);
    // The settings a test depends on are fixed here, after the demo configuration has been loaded.
    // With accounting off the edit list has no minutes line, so tests about minutes switch it on
    // themselves.
    core::cfg().timeout = core::cfg().unlogTimeout = 30;
    core::cfg().trap.fill(1);
    core::cfg().accounting = false;
    users::installLoginSeams();
    core::setAidePoster([](const core::AideNote&) {});
    // Initials are the first two letters and the password is "pw" plus the name, so Alice gets
    // "Al" and "pwAlice".
    for (const char* n : {"Alice", "Bob", "Carol", "Sam"})
      ASSERT_EQ(0, users::createUser(n, std::string(n, 0, 2), "pw" + std::string(n)));
    // Sam's flags go into his record before he becomes the current user, so that his call starts
    // with sysop and aide rights.
    edit("Sam", [](LogRecord& r) { r.aide = r.sysop = true; });
    become("Sam");
  }
  void TearDown() override {
    core::setAidePoster(nullptr);
    core::closeDataFiles();
    core::closeTrapFile();
    qtest::resetBoardModules();
    core::setConsoleSink(nullptr);
    // One test installs hooks here; emptying them keeps the editor from being offered in a later
    // test.
    halls::adminHooks() = {};
    TerminalTest::TearDown();
  }

  template <class F>
  void edit(const std::string& name, F change) {
    // A failing ASSERT leaves only this helper, not the test that called it, so the name is
    // printed to show which edit went wrong.
    ASSERT_TRUE(qtest::editUserRecord(name, change)) << name;
  }
  LogRecord record(const std::string& name) {
    LogRecord r = qtest::userRecord(name);
    // EXPECT is used because ASSERT can't stand in a function that returns a value. A missing user
    // is reported and the record is still returned.
    EXPECT_TRUE(r.inUse) << name;
    return r;
  }
  void become(const std::string& name) {
    ASSERT_TRUE(qtest::becomeUser(name)) << name;
    // Output from before this point is dropped, so later checks on line.sent see only what the new
    // caller was sent.
    line.sent.clear();
    line.carrier = true;
  }
  // Each piece arrives at its own wait: a one-letter piece is a key, a
  // longer one a line (CR added).
  void keys(std::initializer_list<std::string> pieces) {
    // "S" is queued as the bare byte, "Knave" as "Knave" and CR. The test is on length 1, so an
    // empty piece would become a lone CR.
    for (const std::string& p : pieces) typed.push_back(p.size() == 1 ? p : p + "\r");
  }
  // After the queued keys, the caller hangs up.
  void dropAfterKeys() {
    // Replaces the wait hook, so it must be called after the keys are queued. Each wait delivers
    // one piece; the first wait that finds the queue empty takes the carrier away instead.
    terminal::input::hooks().wait = [this](int ms) {
      // The fake clock moves at least one second for each wait: 2500 ms counts as 2 seconds, 100
      // ms as 1. Time limits can therefore run out without real waiting.
      now += ms >= 1000 ? ms / 1000 : 1;
      // A loop that ignores the lost carrier would wait forever; after 100000 waits the program is
      // asked to exit.
      if (++waits > 100000) core::state().exitRequest = 1;
      if (!typed.empty()) {
        for (char c : typed.front()) line.rx.push_back(uint8_t(c));
        typed.pop_front();
      } else {
        line.carrier = false;
      }
    };
  }
  // Returns the whole trap file so far, including lines from earlier edits in the same test. A
  // check for new text needs wording that an earlier edit did not write.
  std::string trap() const {
    std::ifstream in(core::resolvePath(core::cfg().trapFile));
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The raw bytes allow a test to show that nothing in the file changed, not just the fields it
  // thinks of.
  std::vector<uint8_t> logDat() {
    std::ifstream in(dir / "LOG.DAT", std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  std::string screenText() {
    std::string all;
    // The newline after each row keeps a search from matching text that runs from one row into the
    // next.
    for (int r = 0; r < terminal::screen::state().grid.rows(); ++r) all += terminal::rowText(r) + "\n";
    return all;
  }
  bool sent(const std::string& text) const { return line.sent.find(text) != std::string::npos; }
  const users::LogTabEntry& tabOf(const std::string& name) {
    int i = users::findUser(name);
    EXPECT_GE(i, 0) << name;
    // If the user is missing, index 0 is used so that the failed expectation does not turn into an
    // access outside the table. The result refers to the live entry: copy it to compare values
    // from before and after an edit.
    return users::logTab()[size_t(i < 0 ? 0 : i)];
  }
};

TEST_F(UserEditTest, ShowsTheListAndSavesToggles) {
  // All eight flags start false, so each key has to turn its flag on. Verified is shown as the
  // opposite of the stored field: unverified = false reads "Yes", and V makes it "No".
  edit("Alice", [](LogRecord& r) {
    r.sysop = r.aide = r.node = r.permanent = r.netUser = r.problemUser = r.noMail = r.unverified = false;
  });
  keys({"S", "A", "O", "E", "T", "P", "M", "V", "Q", "Y"});
  users::editUser("alice");
  for (const char* t : {"<N>ame............... Alice", "<S>ysop.............. No",
                        "<V>erified........... Yes", "<R>eset messages..... No",
                        "<Q> to save and quit.", "Change: ", "Sysop Yes", "Aide Yes", "nOde Yes",
                        "pErmanent Yes", "neTuser Yes", "Problem user Yes", "no Mail Yes",
                        "Verified No", "Quit", "Save changes? (Y/N)[N]:"})
    EXPECT_TRUE(sent(t)) << t;
  // The sysop is an expert: the list is shown once.
  EXPECT_EQ(line.sent.find("<N>ame"), line.sent.rfind("<N>ame"));
  // Without accounting there is no minutes line.
  EXPECT_FALSE(sent("m<I>nutes"));
  LogRecord a = record("Alice");
  EXPECT_TRUE(a.sysop && a.aide && a.node && a.permanent && a.netUser && a.problemUser && a.noMail &&
              a.unverified);
  // The permanent flag is also held in the table, so a save has to update both the record and the
  // entry.
  EXPECT_EQ(1, tabOf("Alice").permanent);
  EXPECT_NE(std::string::npos,
            trap().find("alice has: Sysop Priv: Aide Priv: Node status: Permanent Log Entry: Network "
                        "User: Problem User: No Mail: Un-Verified:"));
}

TEST_F(UserEditTest, ListIsShownAgainForNonExpertsAndUnknownKeysAnswered) {
  // The flag belongs to the call of Sam, who is editing, and not to Bob's record.
  users::callVars().userExpert = false;
  keys({"x", "?", "Q", "N"});
  users::editUser("Bob");
  EXPECT_TRUE(sent("X ? for help"));
  EXPECT_TRUE(sent("Menu"));
  size_t count = 0;
  // The search restarts one character after the last match, so each listing is counted once.
  for (size_t p = line.sent.find("<N>ame"); p != std::string::npos; p = line.sent.find("<N>ame", p + 1))
    ++count;
  EXPECT_EQ(3u, count);   // at the start, after the unknown key, after Menu
}

// Calls editLogLine() directly, without an edit session. The cases fix the order of the words as
// well as their choice, since the whole line is compared.
TEST_F(UserEditTest, EditLogLineListsExactlyTheSetFlags) {
  core::cfg().creditName = "minute";
  struct Case {
    bool accounting;
    void (*set)(LogRecord&);
    const char* line;
  };
  // With accounting on, the balance is rounded to a whole number, 41.6 giving 42, and a balance of
  // 0 is still written. An account with noAccounting gets "No Accounting:" in place of the
  // balance. With accounting off neither appears, even when noAccounting is set.
  const Case cases[] = {
      {false, [](LogRecord&) {}, "Bob has:"},
      {false, [](LogRecord& r) { r.aide = r.unverified = true; }, "Bob has: Aide Priv: Un-Verified:"},
      {false, [](LogRecord& r) { r.noAccounting = true; r.node = true; }, "Bob has: Node status:"},
      {true, [](LogRecord& r) { r.balance = 41.6f; }, "Bob has: 42 minute:"},
      {true, [](LogRecord& r) { r.noAccounting = r.sysop = true; }, "Bob has: Sysop Priv: No Accounting:"},
      {true, [](LogRecord& r) { r.netUser = r.noMail = r.problemUser = r.permanent = true; },
       "Bob has: 0 minute: Permanent Log Entry: Network User: Problem User: No Mail:"},
  };
  for (const Case& c : cases) {
    core::cfg().accounting = c.accounting;
    LogRecord r;
    c.set(r);
    EXPECT_EQ(c.line, users::editLogLine("Bob", r));
  }
}

TEST_F(UserEditTest, AnotherSysopsLockedTitleAndSurnameStayButHisOwnDoNot) {
  edit("Carol", [](LogRecord& r) {
    r.sysop = r.nameLocked = true;
    r.title = "Queen";
    r.surname = "of Hearts";
  });
  // No text is queued after Z and U because a locked name is refused before the question. Were the
  // question asked, the next piece would be taken as its answer and the rest would go wrong.
  keys({"Z", "U", "L", "Q", "Y"});
  users::editUser("Carol");
  EXPECT_TRUE(sent("User has locked their title!"));
  EXPECT_TRUE(sent("User has locked their surname!"));
  EXPECT_TRUE(sent("Surname Locked Yes"));
  // This is the answer to L: another sysop's lock can be seen but not taken off.
  EXPECT_TRUE(sent("You can not change that!"));
  EXPECT_FALSE(sent("new title"));
  LogRecord c = record("Carol");
  EXPECT_EQ("Queen", c.title);
  EXPECT_EQ("of Hearts", c.surname);
  EXPECT_TRUE(c.nameLocked);

  // Without the sysop flag the lock protects nothing.
  edit("Carol", [](LogRecord& r) { r.sysop = false; });
  line.sent.clear();
  keys({"Z", "Knave", "L", "Q", "Y"});
  users::editUser("Carol");
  EXPECT_TRUE(sent("Please enter new title [Queen]:"));
  EXPECT_TRUE(sent("Surname Locked No"));
  EXPECT_EQ("Knave", record("Carol").title);
  EXPECT_FALSE(record("Carol").nameLocked);

  // Carol, a sysop with the lock, edits herself.
  edit("Carol", [](LogRecord& r) { r.sysop = r.nameLocked = true; });
  // Besides changing the caller, become() empties line.sent, so the refusals sent to Sam can't be
  // mistaken for an answer to Carol.
  become("Carol");
  // The surname is stored with its outer blanks removed and each inner run of blanks cut to one:
  // "the Red".
  keys({"U", "  the   Red  ", "L", "Q", "Y"});
  users::editUser("Carol");
  EXPECT_FALSE(sent("locked their"));
  EXPECT_EQ("the Red", record("Carol").surname);
  EXPECT_FALSE(record("Carol").nameLocked);
  // Carol is on the line, so the copy of her record in memory must change along with LOG.DAT.
  // Otherwise a later save of the current user could bring the old surname back.
  EXPECT_EQ("the Red", users::state().curUser.surname);
}

TEST_F(UserEditTest, RenameUpdatesTheNameHashAndNothingElse) {
  // A copy, not a reference, because the edit changes the entry itself.
  const users::LogTabEntry before = tabOf("Bob");
  keys({"N", "Robert", "Q", "Y"});
  users::editUser("BOB");
  EXPECT_TRUE(sent("Please enter new name [Bob]:"));
  EXPECT_EQ(-1, users::findUser("Bob"));
  ASSERT_GE(users::findUser("robert"), 0);
  const users::LogTabEntry after = tabOf("Robert");
  EXPECT_EQ(messages::nameHash("Robert"), after.nameHash);
  EXPECT_EQ(before.passwordHash, after.passwordHash);
  EXPECT_EQ(before.initialsHash, after.initialsHash);
  // The slot ties the entry to its place in LOG.DAT; a rename rewrites the record where it is.
  EXPECT_EQ(before.slot, after.slot);
  EXPECT_EQ("Robert", record("Robert").name);
  // The log line names him as he was asked for.
  EXPECT_NE(std::string::npos, trap().find("BOB has:"));

  // A blank answer keeps the name.
  keys({"N", "   ", "Q", "Y"});
  users::editUser("Robert");
  EXPECT_GE(users::findUser("Robert"), 0);
}

TEST_F(UserEditTest, ResetMakesEveryMessageNew) {
  edit("Alice", [](LogRecord& r) {
    // Values other than zero, so that the zeros expected after the reset can only come from it.
    for (auto& v : r.roomVisit) v.visitIndex = 7;
    r.lastVisit.fill(900);
  });
  // No at the question changes nothing.
  keys({"R", "N", "R", "Y", "Q", "Y"});
  users::editUser("Alice");
  EXPECT_EQ(1u, [&] {
    size_t n = 0;
    for (size_t p = line.sent.find("Resetting all messages to new"); p != std::string::npos;
         p = line.sent.find("Resetting all messages to new", p + 1))
      ++n;
    return n;
  }());
  LogRecord a = record("Alice");
  for (const auto& v : a.roomVisit) ASSERT_EQ(0, v.visitIndex);
  for (uint32_t m : a.lastVisit) ASSERT_EQ(0u, m);

  // The list reports a reset of this edit.
  line.sent.clear();
  users::callVars().userExpert = false;
  // The edit ends without a save, yet the list says Yes: the line tells about the edit in progress
  // and not about the stored record.
  keys({"R", "Y", "Q", "N"});
  users::editUser("Alice");
  EXPECT_TRUE(sent("<R>eset messages..... Yes"));
}

TEST_F(UserEditTest, NoAtSaveAndADroppedCallWriteNothing) {
  const std::vector<uint8_t> before = logDat();
  const std::string trapBefore = trap();
  keys({"S", "N", "Eve", "Q", "N"});
  users::editUser("Alice");
  // Shows that the toggle did reach the working copy, so the unchanged file below means the copy
  // was dropped and not that the keys were lost.
  EXPECT_TRUE(sent("Sysop Yes"));
  EXPECT_EQ(before, logDat());
  EXPECT_EQ(trapBefore, trap());

  // The caller drops at the next key, and in the middle of a question.
  for (auto pieces : {std::vector<std::string>{"S", "A"}, std::vector<std::string>{"S", "Q"}}) {
    line.carrier = true;
    // The drop in the first round leaves the carrier marked as lost. Without setting both flags
    // back, the second edit would start with a caller already gone.
    terminal::carrier::state().haveCarrier = true;
    terminal::carrier::state().justLostCarrier = false;
    for (const std::string& p : pieces) typed.push_back(p);
    dropAfterKeys();
    users::editUser("Alice");
    EXPECT_EQ(before, logDat());
    EXPECT_EQ(trapBefore, trap());
    EXPECT_GE(users::findUser("Alice"), 0);
  }
}

TEST_F(UserEditTest, UnknownOrEmptyNameIsNobody) {
  // An empty name goes through the same lookup and must not match a free entry. The answer quotes
  // it as ''.
  for (const char* n : {"Nobody", ""}) {
    line.sent.clear();
    users::editUser(n);
    EXPECT_TRUE(sent(std::string("No '") + n + "' known. ")) << n;
    EXPECT_FALSE(sent("Change: "));
  }
  keys({"Nobody"});
  users::editUserAsk();
  EXPECT_TRUE(sent("Please enter who:"));
  EXPECT_TRUE(sent("No 'Nobody' known."));
}

TEST_F(UserEditTest, InitialsAndPasswordOnTheConsoleOnlyAndThePasswordNeverShown) {
  const std::string stored = record("Alice").password;
  // The checks below look for a piece of the stored hash, which proves something only if the
  // password is stored hashed.
  ASSERT_TRUE(users::isHashedPassword(stored));
  keys({"Q", "N"});
  users::editUser("Alice");
  const std::string screen = screenText();
  EXPECT_NE(std::string::npos, screen.find("Initials............. Al"));
  EXPECT_NE(std::string::npos, screen.find("Password............. (set)"));
  // Ten characters from the third on are enough to recognise the hash, even if a row of the screen
  // were to cut it short.
  EXPECT_EQ(std::string::npos, screen.find(stored.substr(2, 10)));
  EXPECT_FALSE(sent("Initials"));
  EXPECT_FALSE(sent("Password"));
  EXPECT_FALSE(sent(stored.substr(2, 10)));
}

TEST_F(UserEditTest, SelfEditKeepsTheRecordsSysopFlagAndUpdatesTheCall) {
  // Sam's call has the sysop privilege of the moment; his record has not.
  edit("Sam", [](LogRecord& r) { r.sysop = false; });
  become("Sam");
  // Raised after become(), so only the call has the privilege. The save must not carry it into the
  // record.
  users::callVars().userSysop = true;
  users::callVars().termWidth = 64;   // a call setting not yet saved
  keys({"A", "Q", "Y"});
  users::editUser("sam");
  EXPECT_TRUE(sent("<S>ysop.............. No"));
  LogRecord s = record("Sam");
  EXPECT_FALSE(s.sysop);
  EXPECT_FALSE(s.aide);
  // When the edited user is also the caller, the call's settings are saved with the record, so the
  // unsaved width of 64 is not lost.
  EXPECT_EQ(64, s.width);
  EXPECT_FALSE(users::state().curUser.aide);
  EXPECT_FALSE(users::callVars().userAide);
  // After the save the call takes its rights from the record, and the temporary sysop privilege
  // ends.
  EXPECT_FALSE(users::callVars().userSysop);
}

TEST_F(UserEditTest, MinutesWithAndWithoutAccounting) {
  keys({"I", "Q", "N"});
  users::editUser("Alice");
  EXPECT_TRUE(sent("mInutes"));
  EXPECT_TRUE(sent("Accounting turned off for system."));

  core::cfg().accounting = true;
  core::cfg().maxBalance = 120;
  core::cfg().creditName = "minute";
  edit("Alice", [](LogRecord& r) { r.balance = 30.7f; r.noAccounting = false; });
  line.sent.clear();
  // N keeps accounting on for Alice, 500 is refused as above the limit of 120 and the question
  // comes again, and 90 is accepted.
  keys({"I", "N", "500", "90", "Q", "Y"});
  users::editUser("Alice");
  EXPECT_TRUE(sent("m<I>nutes............ 31"));
  EXPECT_TRUE(sent("Disable user's accounting? (Y/N)[N]:"));
  // The list rounds the balance and the question cuts it: 30.7 is shown as 31 above and offered as
  // 30 here.
  EXPECT_TRUE(sent("Please enter minutes left [30]:"));
  EXPECT_TRUE(sent("Sorry, must be no more than 120"));
  EXPECT_FLOAT_EQ(90, record("Alice").balance);
  EXPECT_NE(std::string::npos, trap().find("Alice has: 90 minute:"));

  // Disabling asks for no balance.
  line.sent.clear();
  keys({"I", "Y", "Q", "Y"});
  users::editUser("Alice");
  EXPECT_FALSE(sent("minutes left"));
  EXPECT_TRUE(record("Alice").noAccounting);
  // Disabling only sets the flag. The 90 minutes stay in the record, though the list then shows
  // N/A.
  EXPECT_FLOAT_EQ(90, record("Alice").balance);
  line.sent.clear();
  keys({"Q", "N"});
  users::editUser("Alice");
  EXPECT_TRUE(sent("m<I>nutes............ N/A"));
}

TEST_F(UserEditTest, VerificationOffersTheEditor) {
  users::installUserEditHooks();
  // Bob is left as the only unverified account among the four, so the queued answers meet just one
  // user.
  for (const char* n : {"Alice", "Carol", "Sam"}) edit(n, [](LogRecord& r) { r.unverified = false; });
  edit("Bob", [](LogRecord& r) { r.unverified = true; });
  // Verify, edit (rename), no groups.
  keys({"Y", "Y", "N", "Bobby", "Q", "Y", "N"});
  halls::verifyUsers();
  EXPECT_TRUE(sent("Edit account"));
  EXPECT_TRUE(sent("<N>ame............... Bob"));
  LogRecord b = record("Bobby");
  // Bob was verified before the editor opened, and the save under the new name must keep that.
  EXPECT_FALSE(b.unverified);
  EXPECT_EQ(-1, users::findUser("Bob"));
}

}  // namespace
