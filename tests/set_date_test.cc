// The sysop's date and time command over a caller on the line.
#include "admin/set_date.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>

#include "base/clock.h"
#include "tests/terminal_fakes.h"

namespace {

class SetDateTest : public qtest::TerminalTest {
 protected:
  void SetUp() override {
    TerminalTest::SetUp();
    const char* tz = std::getenv("TZ");
    // Copied into a string before setenv, which may replace the text that getenv points to;
    // nullopt records that TZ was not set at all.
    oldTz = tz ? std::optional<std::string>(tz) : std::nullopt;
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // 1700000000 is 2023-11-14 22:13:20 UTC, the date and time that the command is expected to
    // show.
    platform::setClockSource({[] { return uint32_t(500); }, [] { return time_t(1700000000); }});
    platform::syncClock();
    // Records the time asked for and returns an errno value, 0 for success, so the host's clock is
    // not touched.
    core::setClockSetter([this](time_t t) {
      asked.push_back(t);
      return refuse;
    });
  }
  void TearDown() override {
    // The setter holds a pointer to this fixture, so it is removed before the fixture goes away.
    core::setClockSetter(nullptr);
    platform::resetClockState();
    if (oldTz) ::setenv("TZ", oldTz->c_str(), 1); else ::unsetenv("TZ");
    ::tzset();
    TerminalTest::TearDown();
  }
  std::vector<time_t> asked;
  int refuse = 0;
  std::optional<std::string> oldTz;
};

TEST_F(SetDateTest, ShowsTheClockAndSetsItFromTheSixAnswers) {
  // 2026 would not have been taken by the old 1985..1999 range.
  for (const char* answer : {"y", "2026\r", "12\r", "24\r", "18\r", "30\r", "5\r"}) typed.push_back(answer);
  core::setDateCommand();
  EXPECT_NE(line.sent.find(" Current date is now: 11/14/23"), std::string::npos) << line.sent;
  EXPECT_NE(line.sent.find(" Current time is now: 22:13:20"), std::string::npos) << line.sent;
  ASSERT_EQ(1u, asked.size());
  EXPECT_EQ(time_t(1798137005), asked[0]);  // 2026-12-24 18:30:05 UTC
}

TEST_F(SetDateTest, NoChangesNothingAndARefusedClockIsReported) {
  typed.push_back("n");
  core::setDateCommand();
  EXPECT_TRUE(asked.empty());

  line.sent.clear();
  refuse = EPERM;
  for (const char* answer : {"y", "2000\r", "1\r", "1\r", "0\r", "0\r", "0\r"}) typed.push_back(answer);
  core::setDateCommand();
  // The setter was called and then refused; the EPERM it returned becomes the text of the message.
  ASSERT_EQ(1u, asked.size());
  EXPECT_NE(line.sent.find(" The clock was not set: Operation not permitted"), std::string::npos)
      << line.sent;
  EXPECT_EQ(line.sent.find("Sorry, must be no more than"), std::string::npos);
}

TEST_F(SetDateTest, YearOutsideTheRangeIsAskedAgain) {
  // 2100 and 1984 are each refused and the year asked again, so 1999 is the year and the next five
  // answers are month, day, hour, minute and second.
  for (const char* answer : {"y", "2100\r", "1984\r", "1999\r", "2\r", "3\r", "4\r", "5\r", "6\r"})
    typed.push_back(answer);
  core::setDateCommand();
  EXPECT_NE(line.sent.find("Sorry, must be no more than 2099"), std::string::npos) << line.sent;
  EXPECT_NE(line.sent.find("Sorry, must be at least 1985"), std::string::npos);
  ASSERT_EQ(1u, asked.size());
  EXPECT_EQ(time_t(918014706), asked[0]);  // 1999-02-03 04:05:06 UTC
}

}  // namespace
