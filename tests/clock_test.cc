#include "platform/clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

class ClockTest : public testing::Test {
 protected:
  void SetUp() override {
    platform::setClockSource({[this] { return mono_; }, [this] { return calendar_; }});
  }
  void TearDown() override {
    unsetenv("QVEL_FAKE_TIME");
    platform::resetClockState();
  }
  uint32_t mono_ = 500;
  time_t calendar_ = 700000000;
};

TEST_F(ClockTest, SecondsNeverGoBack) {
  EXPECT_EQ(500u, platform::seconds());
  mono_ = 450;  // a source that jumps back does not take the count with it
  EXPECT_EQ(500u, platform::seconds());
  mono_ = 86400 * 3 + 7;  // an idle wait across midnights just keeps rising
  EXPECT_EQ(86400u * 3 + 7, platform::seconds());
}

TEST_F(ClockTest, TimeOfDayFollowsTheSecondsUntilTheNextSync) {
  EXPECT_EQ(700000000, platform::timeOfDay());  // synchronised on first use
  mono_ += 60;
  calendar_ += 3600;  // the date was changed meanwhile
  EXPECT_EQ(700000060, platform::timeOfDay());
  platform::syncClock();
  EXPECT_EQ(700003600, platform::timeOfDay());
  EXPECT_EQ(700003600, platform::calendarTime());
}

TEST_F(ClockTest, FakeTimeFromTheEnvironment) {
  struct Case {
    const char* value;
    bool fake;
    time_t want;
  } cases[] = {
      {"698161977", true, 698161977},
      {"0", true, 0},  // a PC whose clock was never set
      {"12abc", false, 0},
      {"-5", false, 0},
      {"", false, 0},
  };
  for (const Case& c : cases) {
    setenv("QVEL_FAKE_TIME", c.value, 1);
    platform::resetClockState();
    time_t before = std::time(nullptr);
    time_t got = platform::calendarTime();
    if (c.fake) {
      EXPECT_EQ(c.want, got) << c.value;
      EXPECT_EQ(c.want, platform::timeOfDay()) << c.value;
    } else {
      EXPECT_GE(got, before) << c.value;
      EXPECT_LE(got, std::time(nullptr)) << c.value;
    }
  }
}

}  // namespace
