// Time accounting as the caller and the sysop meet it, over a scratch copy
// of the demo installation with its blurbs, on a calendar clock the tests
// move by hand (in UTC): the GRPDATA.VEL reader's warnings and missing-file
// exit, the combination of the member groups' rules, the daily increment
// with its date correction, the per-prompt charge with free time, the
// low-balance warning and the end of a call whose time is up, transfers,
// and the login and logout of an accounted user.
#include "login/accounting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "board/command_loop.h"
#include "base/syslog.h"
#include "base/system.h"
#include "base/clock.h"
#include "rooms/halls.h"
#include "tests/demo_board.h"
#include "tests/scratch_dir.h"
#include "tests/terminal_fakes.h"
#include "login/login.h"
#include "users/state.h"
#include "users/user_log.h"

namespace {

using core::GroupAccount;
namespace account = core::account;

time_t utc(int y, int mo, int d, int h = 0, int mi = 0) {
  struct tm t {};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  return timegm(&t);
}

// Tuesday 15 February 2005, 10:00 UTC.
const time_t kTuesday10 = utc(2005, 2, 15, 10, 0);

size_t count(const std::string& text, const std::string& piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

class AccountingTest : public qtest::TerminalTest {
 protected:
  void SetUp() override {
    TerminalTest::SetUp();
    const char* tz = std::getenv("TZ");
    hadTz_ = tz != nullptr;
    if (hadTz_) oldTz_ = tz;
    setenv("TZ", "UTC0", 1);
    tzset();
    setCalendar(kTuesday10);

    qtest::resetBoardModules();
    account::resetState();
    qtest::copyDemoInstallation(dir, true);
    qtest::configureDemoBoard(dir, true);
    core::setConsoleSink([this](std::string_view t) { consoleOut += t; });
    users::installLoginSeams();
    core::installAccountingHooks();
    core::ConfigRecord& c = core::cfg();
    c.accounting = true;
    c.creditName = "credit";
    c.unloggedBalance = 10;
    c.newBal = 60;
    c.user.fill(0);
    users::setGuestDefaults();
    users::initUserRooms();
    // A caller on the modem, a guest under group 0's default rules.
    core::guestAccounting();
  }
  void TearDown() override {
    core::closeDataFiles();
    core::closeTrapFile();
    qtest::resetBoardModules();
    account::resetState();
    core::setConsoleSink(nullptr);
    platform::resetClockState();
    if (hadTz_) setenv("TZ", oldTz_.c_str(), 1); else unsetenv("TZ");
    tzset();
    TerminalTest::TearDown();
  }

  // The calendar reads `when` now and runs on with `mono`.
  void setCalendar(time_t when) {
    base_ = when - mono_;
    platform::setClockSource({[this] { return mono_; }, [this] { return base_ + time_t(mono_); }});
  }
  // The sysop sets the clock to `when`: the board takes the new offset.
  void setClockBack(time_t when) {
    base_ = when - mono_;
    platform::syncClock();
  }
  void advanceMinutes(double m) { mono_ += uint32_t(std::lround(m * 60)); }

  // Alice is registered and logged in on the modem, a member of Null only.
  void logInAlice(float balance) {
    ASSERT_GE(users::createUser("Alice", "ab", "secret1"), 0);
    users::state().curUser.balance = balance;
    users::session::state().startBalance = balance;
    core::combineGroups();
    account::state().lastCharge = platform::timeOfDay();
    line.sent.clear();
  }

  // The goodbye blurb, the hang-up, and the balance stored in the record.
  void expectSentAway(float stored) {
    EXPECT_NE(std::string::npos, line.sent.find("today's minutes are used")) << line.sent;
    EXPECT_FALSE(users::loggedIn());
    EXPECT_FALSE(line.carrier) << "hung up";
    EXPECT_GE(line.dtrDrops, 1);
    EXPECT_FLOAT_EQ(stored, qtest::userRecord("Alice").balance);
  }

  GroupAccount& rules(int g) { return account::state().accountTab[size_t(g)]; }
  float balance() { return users::state().curUser.balance; }

  void parse(const std::string& text) {
    dir.write("GRPDATA.VEL", text);
    std::FILE* f = std::fopen("GRPDATA.VEL", "r");
    ASSERT_NE(nullptr, f);
    core::parseGroupData(f, "GRPDATA.VEL");
    std::fclose(f);
  }

  ScratchDir dir;
  std::string consoleOut;

 private:
  uint32_t mono_ = 5000;
  time_t base_ = 0;
  bool hadTz_ = false;
  std::string oldTz_;
};

// --- the reader ---------------------------------------------------------------

TEST_F(AccountingTest, ReaderTakesEachKeywordAndWarnsAboutBadNames) {
  halls::state().groups[5] = halls::Group{"Writers", 3, "", halls::groupFlag::kInUse, 0};
  parse(
      "#DAY_INC 99\n"                       // before any #GROUP: nothing to apply it to
      "#group null\n"
      "#Days Mon Fri Caturday\n"
      "#HOURS 8 9 24 -1\n"
      "#SPECIAL 22 23 99\n"
      "#DAY_INC 12.5\n"
      "#MAX_BAL 100\n"
      "#PRIORITY\n"                         // without a value: unchanged
      "#DL_MULT -2\n"
      "#UL_MULT 3\n"
      "#BOGUS 7\n"
      "#GROUP Nobody\n"
      "#DAY_INC 77\n"                       // ignored: the group is unknown
      "#HOURS 99\n"                         // ... and so is its warning
      "#GROUP Writers\n"
      "#DAYS Any\n");
  EXPECT_EQ(
      "GRPDATA.VEL - Warning: Unknown day Caturday \n"
      "GRPDATA.VEL - Warning: Invalid hour 24 \n"
      "GRPDATA.VEL - Warning: Invalid hour -1 \n"
      "GRPDATA.VEL - Warning: Invalid special hour 99 \n"
      "GRPDATA.VEL - Warning: Unknown group Nobody\n",
      consoleOut);

  const GroupAccount& n = rules(0);
  EXPECT_TRUE(n.defined);
  EXPECT_EQ((std::array<uint8_t, 7>{0, 1, 0, 0, 0, 1, 0}), n.days);
  for (size_t h = 0; h < 24; ++h) {
    EXPECT_EQ(h == 8 || h == 9, n.hours[h] != 0) << h;
    EXPECT_EQ(h >= 22, n.special[h] != 0) << h;
  }
  EXPECT_FLOAT_EQ(12.5f, n.dayInc);
  EXPECT_FLOAT_EQ(100, n.maxBal);
  EXPECT_FLOAT_EQ(0, n.priority);
  EXPECT_FLOAT_EQ(-2, n.dlMult);
  EXPECT_FLOAT_EQ(3, n.ulMult);

  // "Any" day leaves the hours as they were: all of them, by default.
  const GroupAccount& w = rules(5);
  EXPECT_TRUE(w.defined);
  EXPECT_EQ((std::array<uint8_t, 7>{1, 1, 1, 1, 1, 1, 1}), w.days);
  EXPECT_EQ(24, std::count(w.hours.begin(), w.hours.end(), 1));
  EXPECT_EQ(0, std::count(w.special.begin(), w.special.end(), 1));
  EXPECT_FLOAT_EQ(0, w.dayInc);
  for (int g : {1, 2, 63}) EXPECT_FALSE(rules(g).defined) << g;

  // A second read starts from the defaults again.
  consoleOut.clear();
  parse("#GROUP Writers\n#HOURS Any\n");
  EXPECT_FALSE(rules(0).defined);
  EXPECT_FLOAT_EQ(-1.0f, rules(0).dlMult);
  EXPECT_EQ(24, std::count(rules(0).hours.begin(), rules(0).hours.end(), 1));
  EXPECT_EQ("", consoleOut);
}

void readMissingToStderr(const ScratchDir& dir) {
  core::setConsoleSink([](std::string_view s) { std::fwrite(s.data(), 1, s.size(), stderr); });
  core::cfg().homePath = dir.path();
  core::readGroupData();
  std::exit(0);
}

TEST_F(AccountingTest, MissingFileEndsTheStartButNotTheReRead) {
  ASSERT_FALSE(dir.exists("GRPDATA.VEL"));
  EXPECT_EXIT(readMissingToStderr(dir), ::testing::ExitedWithCode(1), "Can't find GRPDATA.VEL!");

  dir.write("GRPDATA.VEL", "#GROUP Null\n#DAY_INC 5\n");
  ASSERT_TRUE(core::rereadGroupData());
  EXPECT_FLOAT_EQ(5, rules(0).dayInc);
  std::filesystem::remove(dir / "GRPDATA.VEL");
  consoleOut.clear();
  EXPECT_FALSE(core::rereadGroupData());
  EXPECT_EQ("Can't find GRPDATA.VEL!\n", consoleOut);
  EXPECT_FLOAT_EQ(5, rules(0).dayInc) << "the rules in force stay";
}

TEST_F(AccountingTest, TheDemoFileReadsWithoutWarnings) {
  std::filesystem::copy_file(std::string(QVEL_SOURCE_DIR) + "/demo/GRPDATA.VEL", dir / "GRPDATA.VEL");
  core::cfg().homePath = dir.path();
  core::readGroupData();
  EXPECT_EQ("", consoleOut);
  EXPECT_TRUE(rules(halls::NULLGROUP).defined);
  EXPECT_TRUE(rules(halls::RESERVED2GROUP).defined);
  EXPECT_GT(rules(halls::RESERVED2GROUP).dayInc, 0);
  EXPECT_EQ(1, rules(halls::RESERVED2GROUP).special[2]);
}

// --- combining the member groups ------------------------------------------------

TEST_F(AccountingTest, TheHighestPriorityGroupSetsTimesAndMultipliers) {
  logInAlice(50);
  // Alice belongs to Null and Reserved_2; group 5 is defined but not hers.
  users::LogRecord& u = users::state().curUser;
  u.groupGen[1] = halls::state().groups[1].gen;
  GroupAccount& null = rules(0);
  null.defined = true;
  null.dayInc = 40;
  null.maxBal = 500;
  null.dlMult = -3;
  null.hours.fill(0);
  null.hours[9] = 1;
  GroupAccount& trusted = rules(1);
  trusted.defined = true;
  trusted.priority = 5;
  trusted.dayInc = 10;
  trusted.maxBal = 200;
  trusted.dlMult = -0.5f;
  trusted.ulMult = 2;
  trusted.days.fill(0);
  trusted.days[2] = 1;
  trusted.special[3] = 1;
  GroupAccount& other = rules(5);
  other.defined = true;
  other.priority = 9;
  other.dayInc = 1000;

  core::combineGroups();
  const GroupAccount& c = account::state().curAccount;
  EXPECT_TRUE(c.defined);
  EXPECT_EQ((std::array<uint8_t, 7>{0, 0, 1, 0, 0, 0, 0}), c.days);
  EXPECT_EQ(24, std::count(c.hours.begin(), c.hours.end(), 1)) << "Reserved_2's hours, not Null's";
  EXPECT_EQ(1, c.special[3]);
  // The higher priority starts the comparison afresh with its own values;
  // a larger increment of the lower group before it does not count.
  EXPECT_FLOAT_EQ(10, c.dayInc);
  EXPECT_FLOAT_EQ(200, c.maxBal);
  EXPECT_FLOAT_EQ(-0.5f, c.dlMult);
  EXPECT_FLOAT_EQ(2, c.ulMult);

  // Without a defined member group: group 0's times and the plain defaults.
  null.defined = trusted.defined = false;
  core::combineGroups();
  EXPECT_FALSE(c.defined);
  EXPECT_EQ(1, c.hours[9]);
  EXPECT_EQ(0, c.hours[10]);
  EXPECT_FLOAT_EQ(0, c.dayInc);
  EXPECT_FLOAT_EQ(-1.0f, c.dlMult);
  EXPECT_FLOAT_EQ(1.0f, c.ulMult);
}

// --- the daily increment ----------------------------------------------------------

TEST_F(AccountingTest, DailyIncrementIsCappedAndCorrectsAClockGoneBack) {
  logInAlice(10);
  users::LogRecord& u = users::state().curUser;
  core::GroupAccount& c = account::state().curAccount;

  struct Case {
    float before, dayInc, maxBal;
    double daysSince;
    float after;
  } cases[] = {
      {10, 0, 0, 3, 10},       // no rules: the balance is kept, not cut to 0
      {10, 30, 600, 2, 70},
      {10, 30, 60, 2, 60},     // capped
      {80, 30, 60, 2, 80},     // already above the cap: kept
      {10, 30, 600, 0.5, 25},  // part of a day counts
  };
  for (const Case& k : cases) {
    u.balance = k.before;
    c.dayInc = k.dayInc;
    c.maxBal = k.maxBal;
    u.lastCall = int32_t(platform::timeOfDay() - time_t(k.daysSince * 86400));
    core::dailyIncrement();
    EXPECT_FLOAT_EQ(k.after, u.balance) << k.before << " + " << k.dayInc << " x " << k.daysSince;
    EXPECT_FLOAT_EQ(k.after, users::session::state().startBalance);
    EXPECT_EQ(platform::timeOfDay(), account::state().lastCharge);
  }
  EXPECT_EQ(std::string::npos, line.sent.find("Date correction"));

  // The last call lies in the future: the clock was set back.
  u.balance = 10;
  c.dayInc = 30;
  c.maxBal = 600;
  u.lastCall = int32_t(platform::timeOfDay());
  setClockBack(kTuesday10 - 5 * 86400);
  core::dailyIncrement();
  EXPECT_NE(std::string::npos, line.sent.find("[Date correction made.]"));
  EXPECT_FLOAT_EQ(40, u.balance) << "one day's increment";
  EXPECT_EQ(platform::timeOfDay(), time_t(u.lastCall));
}

// --- the charge before each prompt ------------------------------------------------

TEST_F(AccountingTest, DefaultsChargeOneUnitPerMinute) {
  logInAlice(60);
  advanceMinutes(3);
  core::chargeTime();
  EXPECT_FLOAT_EQ(57, balance());
  advanceMinutes(0.5);
  core::chargeTime();
  EXPECT_FLOAT_EQ(56.5f, balance());
  EXPECT_EQ("", line.sent) << "nothing to say above 5 units";
  EXPECT_TRUE(users::loggedIn());
}

TEST_F(AccountingTest, FreeTimeIsAnnouncedOnceEachWayAndCostsNothing) {
  setCalendar(utc(2005, 2, 15, 22, 50));
  logInAlice(60);
  account::state().curAccount.special[23] = 1;
  advanceMinutes(5);
  core::chargeTime();
  EXPECT_FLOAT_EQ(55, balance());
  EXPECT_EQ("", line.sent);

  advanceMinutes(10);   // 23:05
  core::chargeTime();
  EXPECT_TRUE(account::state().freeTime);
  const float atStart = balance();
  EXPECT_FLOAT_EQ(55, atStart) << "the minutes up to the prompt in the free hour are free";
  for (int i = 0; i < 5; ++i) {
    advanceMinutes(10);
    core::chargeTime();
  }
  EXPECT_FLOAT_EQ(atStart, balance());
  EXPECT_EQ(1u, count(line.sent, "Free time is now beginning, you have no time limit."));
  EXPECT_EQ(0u, count(line.sent, "Free time is over"));

  advanceMinutes(10);   // 00:05, the free hour is over
  core::chargeTime();
  advanceMinutes(2);
  core::chargeTime();
  EXPECT_EQ(1u, count(line.sent, "Free time is over. You have 55 credits left today."));
  EXPECT_EQ(1u, count(line.sent, "Free time is now beginning"));
  EXPECT_FLOAT_EQ(53, balance()) << "charged again from the end of free time";
}

TEST_F(AccountingTest, LowBalanceWarningRoundsTheAmountAndTruncatesForThePlural) {
  struct Case {
    float balance;
    const char* warning;
  } cases[] = {
      {4.6f, " Only 5 credits left today!"},
      {1.7f, " Only 2 credit left today!"},   // 1 when truncated: no "s"
      {0.6f, " Only 1 credits left today!"},
      {5.0f, nullptr},
  };
  logInAlice(60);
  for (const Case& k : cases) {
    users::state().curUser.balance = k.balance;
    line.sent.clear();
    core::chargeTime();
    if (k.warning) EXPECT_NE(std::string::npos, line.sent.find(k.warning)) << line.sent;
    else EXPECT_EQ(std::string::npos, line.sent.find("Only")) << line.sent;
    EXPECT_TRUE(users::loggedIn()) << k.balance;
  }
}

TEST_F(AccountingTest, UsedUpBalanceSaysGoodbyeAndHangsUp) {
  logInAlice(0.5f);
  advanceMinutes(1);
  core::chargeTime();
  expectSentAway(-0.5f);
}

TEST_F(AccountingTest, ForbiddenHourSaysGoodbyeAndHangsUp) {
  logInAlice(50);
  account::state().curAccount.hours[10] = 0;
  advanceMinutes(1);
  core::chargeTime();
  expectSentAway(49);
}

TEST_F(AccountingTest, TheConsoleIsNeverChargedNorSentAway) {
  logInAlice(0);
  terminal::carrier::state().haveCarrier = false;
  terminal::carrier::state().onConsole = true;
  terminal::output::state().whichIO = terminal::IO_CONSOLE;
  account::state().curAccount.hours.fill(0);
  advanceMinutes(30);
  core::chargeTime();
  EXPECT_FLOAT_EQ(0, balance());
  EXPECT_TRUE(users::loggedIn());
  EXPECT_EQ(0, line.dtrDrops);
  EXPECT_EQ(std::string::npos, line.sent.find("minutes are used"));
  EXPECT_TRUE(core::loginAllowed()) << "the console may always log in";
  EXPECT_FALSE(core::chargeTransfer(0, 600, false));
  EXPECT_FLOAT_EQ(0, balance());
}

// --- transfers ---------------------------------------------------------------------

TEST_F(AccountingTest, DownloadsCostTheirMinutesAndUploadsShowTwiceTheirMinutes) {
  logInAlice(60);
  struct Case {
    int seconds;
    bool upload;
    float after;
    const char* report;
  } cases[] = {
      {180, false, 57, " Your transfer took 3.00 minutes. You have been charged 3.00 credits."},
      {120, true, 59, " Your transfer took 2.00 minutes. You have been credited 4.00 credits."},
      {60, false, 58, " Your transfer took 1.00 minute. You have been charged 1.00 credit."},
      {30, true, 58.5f, " Your transfer took 0.50 minutes. You have been credited 1.00 credit."},
  };
  for (const Case& k : cases) {
    terminal::newLine();   // each report starts a line, unwrapped
    line.sent.clear();
    const time_t start = platform::timeOfDay();
    advanceMinutes(k.seconds / 60.0);
    EXPECT_TRUE(core::chargeTransfer(start, platform::timeOfDay(), k.upload));
    EXPECT_NE(std::string::npos, line.sent.find(k.report)) << line.sent;
    EXPECT_FLOAT_EQ(k.after, balance()) << k.report;
    // The transfer's minutes are not charged a second time at the prompt.
    core::chargeTime();
    EXPECT_FLOAT_EQ(k.after, balance());
  }
  account::state().freeTime = true;
  EXPECT_FALSE(core::chargeTransfer(0, 600, false));
  EXPECT_FLOAT_EQ(58.5f, balance());
}

// --- login, the welcome report and logout ------------------------------------------

TEST_F(AccountingTest, LoginOutsideTheCallingHoursIsRefused) {
  logInAlice(60);
  users::terminate(false, 0);
  line.sent.clear();
  rules(0).defined = true;
  rules(0).hours.fill(0);
  rules(0).hours[20] = 1;
  users::login("ab", "secret1");
  EXPECT_NE(std::string::npos, line.sent.find("your account may not call right now")) << line.sent;
  EXPECT_FALSE(users::loggedIn());
  EXPECT_FALSE(line.carrier);
}

TEST_F(AccountingTest, WelcomeInFreeTimeAndTheLogoutReport) {
  core::cfg().loginStats = true;
  logInAlice(60);
  // The call began a day ago: it becomes his last call at logout.
  users::session::state().loginTime = platform::timeOfDay() - 86400;
  users::terminate(false, 0);
  EXPECT_FLOAT_EQ(10, balance()) << "a guest again";

  rules(0).defined = true;
  rules(0).dayInc = 20;
  rules(0).maxBal = 500;
  rules(0).special[10] = 1;
  line.sent.clear();
  users::login("ab", "secret1");
  ASSERT_TRUE(users::loggedIn()) << line.sent;
  EXPECT_NE(std::string::npos, line.sent.find("You have unlimited time.")) << line.sent;
  EXPECT_FLOAT_EQ(80, balance()) << "60 and one day of 20";

  // Free time ends at 11:00; then seven minutes on line.
  advanceMinutes(60);
  core::chargeTime();
  advanceMinutes(7);
  core::chargeTime();
  EXPECT_FLOAT_EQ(73, balance());
  line.sent.clear();
  users::terminate(false, 2);
  EXPECT_NE(std::string::npos, line.sent.find(" 7.0 credits used this call")) << line.sent;
  EXPECT_NE(std::string::npos, line.sent.find(" Your balance is 73 credits")) << line.sent;
  EXPECT_NE(std::string::npos, dir.readText("trap.log").find("Cost was 7"));
  EXPECT_FLOAT_EQ(73, qtest::userRecord("Alice").balance);
  EXPECT_FLOAT_EQ(10, balance()) << "the line is back to guest accounting";
}

TEST_F(AccountingTest, NewUserStartsWithTheConfiguredBalance) {
  core::cfg().newBal = 4.6f;
  ASSERT_GE(users::createUser("Bob", "bo", "secret2"), 0);
  core::newUserBalance();
  EXPECT_FLOAT_EQ(4.6f, balance());
  EXPECT_EQ(platform::timeOfDay(), time_t(users::state().curUser.lastCall));
  EXPECT_EQ(platform::timeOfDay(), account::state().lastCharge);
  // The next prompt warns at once.
  core::combineGroups();
  core::chargeTime();
  EXPECT_NE(std::string::npos, line.sent.find(" Only 5 credits left today!"));
}

}  // namespace
