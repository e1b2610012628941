#include "base/clock.h"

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

// Clocks read to the nanosecond, whose seconds tick at different moments:
// the machine's monotonic clock and its calendar are never in step.
class SubSecondClock : public testing::Test {
 protected:
  static constexpr int64_t kSec = 1000000000;
  void SetUp() override {
    platform::ClockSource c;
    c.monotonicNs = [this] { return mono_; };
    c.calendarNs = [this] { return mono_ + apart_; };
    c.monotonic = [this] { return uint32_t(mono_ / kSec); };
    c.calendar = [this] { return time_t((mono_ + apart_) / kSec); };
    platform::setClockSource(c);
  }
  void TearDown() override { platform::resetClockState(); }
  time_t calendarSecond() const { return time_t((mono_ + apart_) / kSec); }
  int64_t mono_ = 0;
  int64_t apart_ = 0;
};

TEST_F(SubSecondClock, TimeStampsFollowTheCalendarAndNeverStepBack) {
  // Cut to whole seconds at each synchronisation (the input wait makes one
  // at every idle start), these pairs gave offsets that differed by one
  // from one synchronisation to the next: the time stamps stepped back.
  struct Case {
    int64_t monoStart, apart;
  } cases[] = {
      {50 * kSec + 900000000, 49 * kSec + 100000000},
      {50 * kSec + 100000000, 49 * kSec + 950000000},
      {7 * kSec + 500000000, 700000000 * kSec + 499999999},
      {kSec, 700000000 * kSec},
  };
  for (const Case& c : cases) {
    platform::resetClockState();
    SetUp();
    mono_ = c.monoStart;
    apart_ = c.apart;
    platform::syncClock();
    time_t last = platform::timeOfDay();
    uint32_t firstSecs = platform::seconds();
    for (int step = 0; step < 400; ++step) {
      mono_ += 37000000;   // 37 ms: every phase of both clocks comes by
      if (step % 3 == 0) platform::syncClock();
      time_t now = platform::timeOfDay();
      ASSERT_GE(now, last) << "case apart " << c.apart << " step " << step;
      ASSERT_EQ(calendarSecond(), now) << "case apart " << c.apart << " step " << step;
      last = now;
    }
    // The interval clock keeps its pace: 400 steps of 37 ms are 14.8 s.
    uint32_t elapsed = platform::seconds() - firstSecs;
    EXPECT_TRUE(elapsed == 14 || elapsed == 15) << elapsed;
  }
}

TEST_F(SubSecondClock, FollowsADateChangeButNotALessThanASecondStepBack) {
  mono_ = 100 * kSec + 250000000;
  apart_ = 800000000 * kSec + 600000000;
  platform::syncClock();
  EXPECT_EQ(calendarSecond(), platform::timeOfDay());
  // The machine's clock is put back by 0.4 s (a time server's small step):
  // the board's time stamps stand still rather than go back.
  time_t before = platform::timeOfDay();
  apart_ -= 400000000;
  for (int step = 0; step < 40; ++step) {
    mono_ += 50000000;
    platform::syncClock();
    time_t now = platform::timeOfDay();
    ASSERT_GE(now, before) << step;
    before = now;
  }
  // The sysop sets the date an hour back, then a day forward: followed.
  apart_ -= 3600 * kSec;
  platform::syncClock();
  EXPECT_EQ(calendarSecond(), platform::timeOfDay());
  apart_ += 86400 * kSec;
  platform::syncClock();
  EXPECT_EQ(calendarSecond(), platform::timeOfDay());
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
